// Marker search and unescaping of the update service's reply.

#include "TestEnv.h"

#include "update/Strings.h"

#include <QObject>
#include <QTest>

namespace {

// How the check reads one string field out of a reply.
QString ReadField(const QString &Reply, const QString &Key)
{
    // The cut comes before the unescaping, so an escaped quote still has its backslash while the
    // closing quote is searched for. Unescaping first would end the value say \"hi\" now at its
    // first inner quote. The start marker takes in the colon and the opening quote, so a field
    // matches only when its value is a string written without blanks around the colon.
    return JsonUnescape(ExtractBetween(Reply, QLatin1Char('"') + Key + QStringLiteral("\":\""),
                                       QStringLiteral("\"")));
}

} // namespace

// Qt Test runs each _data slot before the slot of the same name and then calls that slot once per
// row. The expected values pin down a plain text search, not a JSON parser, so several rows hold
// results that a parser would not give.
class TestStrings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readField_data();
    void readField();
    void infoObject_data();
    void infoObject();
    void findBetween_data();
    void findBetween();
    void jsonUnescape_data();
    void jsonUnescape();
    void isWebLink_data();
    void isWebLink();
};

void TestStrings::readField_data()
{
    // Values are streamed in the order of the columns. Qt Test stores a plain character literal as
    // a QString, which is why literals fit these columns without a conversion.
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << R"({"update":"https://dl.example/p.exe","notify":""})"
                           << "update"
                           << "https://dl.example/p.exe";
    // Case is ignored in finding the marker, yet the value comes out of the reply as written, not
    // out of a lower-cased copy.
    QTest::newRow("key in capitals, value keeps its case")
        << R"({"UPDATE":"https://Dl.Example/P.exe"})"
        << "update"
        << "https://Dl.Example/P.exe";
    QTest::newRow("key in mixed case") << R"({"NoTiFy":"https://n.example/"})"
                                       << "notify"
                                       << "https://n.example/";
    // The blank splits the quote from the colon, so the marker is not found and the field reads as
    // empty.
    QTest::newRow("blank before the colon") << R"({"update" :"https://dl.example/"})"
                                            << "update"
                                            << "";
    QTest::newRow("blank after the colon") << R"({"update": "https://dl.example/"})"
                                           << "update"
                                           << "";
    QTest::newRow("escaped quote inside the value") << R"({"update":"say \"hi\" now","x":"y"})"
                                                    << "update"
                                                    << R"(say "hi" now)";
    QTest::newRow("value ending in an escaped backslash runs on to the next bare quote")
        << R"({"update":"C:\\","notify":"x"})"
        << "update"
        << R"(C:\",)";
    // No quote follows the colon, so the marker fails here, and the string of the next field is
    // not taken instead.
    QTest::newRow("null") << R"({"update":null,"notify":"https://n.example/"})"
                          << "update"
                          << "";
    QTest::newRow("number") << R"({"update":5})"
                            << "update"
                            << "";
    QTest::newRow("missing") << R"({"notify":"https://n.example/"})"
                             << "update"
                             << "";
    // Without a closing quote the result is empty, not the rest of the reply.
    QTest::newRow("unterminated") << R"({"update":"https://dl.example/)"
                                  << "update"
                                  << "";
    QTest::newRow("escaped slashes") << R"({"update":"https:\/\/dl.example\/a"})"
                                     << "update"
                                     << "https://dl.example/a";
    QTest::newRow("first occurrence wins") << R"({"update":"one","update":"two"})"
                                           << "update"
                                           << "one";
    QTest::newRow("unicode escape") << R"({"text":"caf\u00e9"})"
                                    << "text" << QString::fromUtf8("café");
    // An empty value and a missing field give the same result, so a caller of ReadField cannot
    // tell them apart.
    QTest::newRow("empty value") << R"({"update":""})"
                                 << "update"
                                 << "";
}

void TestStrings::readField()
{
    QFETCH(QString, reply);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(ReadField(reply, key), expected);
}

void TestStrings::infoObject_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("text");

    QTest::newRow("fields of the info object")
        << R"({"update":"https://u/","info":{"style":"hold","text":"Don\u0027t ask","url":""}})"
        << "hold"
        << "Don't ask";
    QTest::newRow("info key in capitals") << R"({"INFO":{"STYLE":"note","Text":"More"}})"
                                          << "note"
                                          << "More";
    // The object ends at "a", so the text value has no closing quote and the style is cut off.
    QTest::newRow("a brace inside a value ends the object")
        << R"({"info":{"text":"a}b","style":"hold"}})"
        << ""
        << "";
    QTest::newRow("no info object, style elsewhere is not read") << R"({"style":"hold","text":"t"})"
                                                                 << ""
                                                                 << "";
}

void TestStrings::infoObject()
{
    QFETCH(QString, reply);
    QFETCH(QString, style);
    QFETCH(QString, text);
    // The object is cut at the first closing brace, without counting nested ones. Both fields are
    // then read from this piece alone, so a style or text elsewhere in the reply is not picked up.
    const QString info = ExtractBetween(reply, QStringLiteral("\"info\":{"), QStringLiteral("}"));
    QCOMPARE(ReadField(info, QStringLiteral("style")), style);
    QCOMPARE(ReadField(info, QStringLiteral("text")), text);
}

void TestStrings::findBetween_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    // Positions count from 1: in a[one]b[two] the brackets open at 2 and 8. A search from 8 still
    // finds the second one, a search from 9 finds none.
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("expected");

    QTest::newRow("from 1") << "a[one]b[two]"
                            << "["
                            << "]" << 1 << "one";
    QTest::newRow("from past the first start") << "a[one]b[two]"
                                               << "["
                                               << "]" << 3 << "two";
    QTest::newRow("from at the second start") << "a[one]b[two]"
                                              << "["
                                              << "]" << 8 << "two";
    QTest::newRow("from past every start") << "a[one]b[two]"
                                           << "["
                                           << "]" << 9 << "";
    // An empty start marker matches right at the starting position, so the result is everything
    // from there up to the end marker.
    QTest::newRow("empty start marker") << "abc]def"
                                        << ""
                                        << "]" << 1 << "abc";
    QTest::newRow("empty end marker runs to the end") << "key=Value"
                                                      << "KEY="
                                                      << "" << 1 << "Value";
    QTest::newRow("both empty") << "whole"
                                << ""
                                << "" << 1 << "whole";
    QTest::newRow("lower-case marker finds capitals") << "<B>Bold</B>"
                                                      << "<b>"
                                                      << "</b>" << 1 << "Bold";
    // The escaped apostrophe is passed over but its backslash stays in the result: the search does
    // not unescape.
    QTest::newRow("apostrophe end marker skips an escaped apostrophe") << R"(v='it\'s' rest)"
                                                                       << "v='"
                                                                       << "'" << 1 << R"(it\'s)";
    // Passing over escaped quotes does not extend to this two-character end marker. The first ";
    // ends the text even with a backslash before it, leaving a and the backslash.
    QTest::newRow("escaped quote is not hidden for other end markers") << R"(x="a\";b";c)"
                                                                       << "x=\""
                                                                       << "\";" << 1 << "a\\";
    // If É and é were folded together, the first bracket pair would match and the result would be
    // x[é]. The match is the last pair, with nothing after it.
    QTest::newRow("letters outside ASCII are not folded")
        << QString::fromUtf8("[É]x[é]") << QString::fromUtf8("[é]") << "" << 1 << "";
}

void TestStrings::findBetween()
{
    QFETCH(QString, text);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(int, from);
    QFETCH(QString, expected);
    QCOMPARE(FindBetween(text, start, end, from), expected);
    // ExtractBetween takes no position and has to agree with a search from 1, so the other rows do
    // not apply to it.
    if (from == 1)
        QCOMPARE(ExtractBetween(text, start, end), expected);
}

void TestStrings::jsonUnescape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("no escapes") << "plain text"
                                << "plain text";
    QTest::newRow("simple escapes") << R"(\"\'\/\\)"
                                    << R"("'/\)";
    // The left side is raw and holds backslash and letter pairs; the right side is an ordinary
    // literal and holds the control characters themselves.
    QTest::newRow("control escapes") << R"(a\bb\fc\nd\re\tf)" << QStringLiteral("a\bb\fc\nd\re\tf");
    QTest::newRow("u00e9") << R"(caf\u00e9!)" << QString::fromUtf8("café!");
    QTest::newRow("upper-case hex") << R"(\u00C9)" << QString::fromUtf8("É");
    // Each escape gives one UTF-16 unit. D83D and DE00 side by side in a QString already form the
    // one character U+1F600.
    QTest::newRow("surrogate pair") << R"(\ud83d\ude00)" << QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("korean") << R"(\uc5c5\ub370\uc774\ud2b8)" << QString::fromUtf8("업데이트");
    QTest::newRow("backslash x drops both") << R"(\x41)"
                                            << "41";
    QTest::newRow("unknown escape") << R"(a\qb)"
                                    << "ab";
    QTest::newRow("trailing backslash") << R"(abc\)"
                                        << "abc";
    // Decoding is a single pass: the backslash that comes out of the pair does not start a new
    // escape with the n, so no line feed appears.
    QTest::newRow("escaped backslash then letter") << R"(\\n)"
                                                   << R"(\n)";
    // At the end of the text fewer than four digits are accepted: 263 is read as U+0263, and the
    // next row reads a lone 4 as U+0004.
    QTest::newRow("u with three characters left") << R"(ab\u263)" << QStringLiteral("ab\u0263");
    QTest::newRow("u with one character left") << R"(ab\u4)" << QStringLiteral("ab\u0004");
    QTest::newRow("u at the very end") << R"(ab\u)"
                                       << "ab";
    // The four characters after the u are used up even when they are no number, so ZZZZ vanishes
    // and decoding resumes at the b.
    QTest::newRow("u not hexadecimal yields nothing, decoding goes on")
        << R"(a\uZZZZb\u00e9)" << QString::fromUtf8("abé");
    // The digits before the G are not salvaged: 12G4 is dropped as a whole.
    QTest::newRow("u partly hexadecimal") << R"(a\u12G4b)"
                                          << "ab";
    // Number parsers such as QString::toUInt accept a leading plus and would read +123 as U+0123,
    // so the digits need a check of their own.
    QTest::newRow("u with a sign is not hexadecimal") << R"(a\u+123b)"
                                                      << "ab";
}

void TestStrings::jsonUnescape()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(JsonUnescape(text), expected);
}

void TestStrings::isWebLink_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    QTest::newRow("http") << "http://dl.example/a" << true;
    QTest::newRow("https") << "https://dl.example/a" << true;
    QTest::newRow("capitals") << "HTTPS://DL.EXAMPLE/" << true;
    QTest::newRow("mixed case") << "hTtP://x" << true;
    // The prefix is enough: nothing has to follow the slashes for the text to count as a link.
    QTest::newRow("scheme only") << "https://" << true;
    QTest::newRow("ftp") << "ftp://dl.example/a" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("windows path") << R"(C:\Windows\notepad.exe)" << false;
    QTest::newRow("unix path") << "/usr/bin/xterm" << false;
    QTest::newRow("no slashes") << "https:dl.example" << false;
    // The text is not trimmed, so the scheme has to start at the first character.
    QTest::newRow("leading blank") << " https://dl.example" << false;
    QTest::newRow("empty") << "" << false;
    // The bytes C5 BF are U+017F, which Unicode case folding turns into s. A comparison that
    // ignores case by Unicode rules would take this for https.
    QTest::newRow("long s is not an s") << QString::fromUtf8("http\xC5\xBF://x") << false;
}

void TestStrings::isWebLink()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(IsWebLink(text), expected);
}

PICTRAIL_TEST_MAIN_CORE(TestStrings)
#include "tst_strings.moc"
