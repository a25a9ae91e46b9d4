/*
 * Checks that SVG input is searched for references leading outside the document, and that a copy
 * without them is used in its place. The table-driven tests pass bytes straight to
 * SvgOutsideReferences, then search the output of StripSvgReferences again with the same function.
 * The file-based tests go through MakeSvgSafe and look at the path, reason and removed list it
 * returns. One of them also renders both the source and the copy with ImageMagick and compares the
 * pixel at the centre, so it is skipped where that program is absent.
 */
#include "TestEnv.h"

#include "convert/input/SvgSafety.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// The root element is left open, so each well-formed case must append "</svg>". The 40x40 size
// puts the centre at pixel 20,20, which centreColour reads.
const QByteArray kOpen = "<svg xmlns='http://www.w3.org/2000/svg' "
                         "xmlns:xlink='http://www.w3.org/1999/xlink' width='40' height='40'>";

// A short write counts as failure. The file closes when the function returns, so other code can
// then read it by path. The folder must already exist.
bool writeFile(const QString &Path, const QByteArray &Data)
{
    QFile file(Path);
    return file.open(QIODevice::WriteOnly) && file.write(Data) == Data.size();
}

QString imageMagick()
{
    // The result is empty when no such program is on the PATH, and the drawing test skips on that.
    return QStandardPaths::findExecutable(QStringLiteral("convert"));
}

// The colour ImageMagick renders at the centre of an SVG, as "r,g,b".
QString centreColour(const QString &Svg, const QString &Png)
{
    // A failed start, a crash or an error exit all give an empty string, which matches no expected
    // colour, so the caller's comparison fails.
    if (QProcess::execute(imageMagick(), {Svg, Png}) != 0)
        return {};
    QProcess identify;
    // The channels run from 0 to 1 and are scaled by 255, so a red pixel prints "255,0,0". Writing
    // to "info:" sends the text to standard output.
    identify.start(imageMagick(),
                   {Png, QStringLiteral("-format"),
                    QStringLiteral("%[fx:round(255*p{20,20}.r)],%[fx:round(255*p{20,20}.g)],"
                                   "%[fx:round(255*p{20,20}.b)]"),
                    QStringLiteral("info:")});
    identify.waitForFinished();
    return QString::fromUtf8(identify.readAllStandardOutput()).trimmed();
}

} // namespace

class TestSvgSafety : public QObject
{
    Q_OBJECT

private slots:
    void references_data()
    {
        // Column names and types must match the QFETCH lines in references(), which runs once for
        // each row.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("shapes only")
            << QByteArray("<rect width='4' height='4' fill='red'/>") << QStringList{};
        // A "#g" target lies in the same document and a data: URL carries its own bytes, so
        // neither is expected in the list.
        QTest::newRow("fragment and data")
            << QByteArray("<defs><linearGradient id='g'/></defs><use href='#g'/>"
                          "<rect fill='url(#g)'/><image href='data:image/png;base64,AAAA'/>")
            << QStringList{};
        QTest::newRow("absolute picture")
            << QByteArray("<image href='/home/u/photo.png'/>") << QStringList{"/home/u/photo.png"};
        QTest::newRow("xlink picture") << QByteArray("<image xlink:href='file:///etc/x.png'/>")
                                       << QStringList{"file:///etc/x.png"};
        QTest::newRow("other document's fragment")
            << QByteArray("<use href='other.svg#a'/><rect fill=\"url('/x.svg#g')\"/>")
            << QStringList{"other.svg#a", "/x.svg#g"};
        QTest::newRow("style attribute")
            << QByteArray("<rect style='fill: url(/x.png) red'/>") << QStringList{"/x.png"};
        // The lists are compared in order: the url() target is expected before the @import rule,
        // although the rule comes first in the text.
        QTest::newRow("style sheet")
            << QByteArray("<style>@import 'a.css'; rect { fill: url(b.svg#p) }</style>")
            << QStringList{"b.svg#p", "@import 'a.css';"};
        QTest::newRow("xinclude") << QByteArray(
                                         "<xi:include xmlns:xi='http://www.w3.org/2001/XInclude' "
                                         "href='/etc/passwd' parse='text'/>")
                                  << QStringList{"/etc/passwd"};
    }

    void references()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, found);
        const QByteArray svg = kOpen + body + "</svg>";
        QString error;
        QCOMPARE(SvgOutsideReferences(svg, &error), found);
        QCOMPARE(error, QString());
        // The copy without them has none left, and keeps what was inside.
        const QByteArray stripped = StripSvgReferences(svg, &error);
        // Checked first, so that the empty list below comes from a copy with content.
        QVERIFY(!stripped.isEmpty());
        QCOMPARE(SvgOutsideReferences(stripped, &error), QStringList{});
        if (body.contains("url(#g)"))
            QVERIFY(stripped.contains("url(#g)"));
    }

    // What comes before the root, and a DOCTYPE that names outside things.
    void prologue_data()
    {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<QStringList>("found");
        // The comment takes 5 + 1024 + 5 = 1034 bytes, which pushes the root element past the
        // first kilobyte.
        const QByteArray comment = "<!-- " + QByteArray(1024, 'c') + " -->\n";
        QTest::newRow("bom, declaration, long comment")
            << "\xef\xbb\xbf<?xml version='1.0' encoding='UTF-8'?>\n" + comment + kOpen +
                   "<image href='/x.png'/></svg>"
            << QStringList{"/x.png"};
        QTest::newRow("style-sheet instruction")
            << "<?xml-stylesheet href='/x.css'?>" + kOpen + "</svg>"
            << QStringList{"href='/x.css'"};
        // A DOCTYPE is reported as a fixed marker, not by the path it names.
        QTest::newRow("external entity") << "<!DOCTYPE svg [<!ENTITY e SYSTEM '/etc/passwd'>]>" +
                                                kOpen + "<text>&e;</text></svg>"
                                         << QStringList{"<!DOCTYPE ... SYSTEM>"};
        // The entity's text is in the DOCTYPE itself, so nothing is reported, yet prologue() still
        // requires the copy to have no DOCTYPE.
        QTest::newRow("internal entity")
            << "<!DOCTYPE svg [<!ENTITY e 'hello'>]>" + kOpen + "<text>&e;</text></svg>"
            << QStringList{};
    }

    void prologue()
    {
        QFETCH(QByteArray, svg);
        QFETCH(QStringList, found);
        QString error;
        QCOMPARE(SvgOutsideReferences(svg, &error), found);
        QCOMPARE(error, QString());
        // The copy names nothing outside, not even in a DOCTYPE or an instruction.
        const QByteArray stripped = StripSvgReferences(svg, &error);
        QCOMPARE(SvgOutsideReferences(stripped, &error), QStringList{});
        // "/x." covers both /x.png and /x.css from the rows above.
        QVERIFY2(!stripped.contains("DOCTYPE") && !stripped.contains("/etc/passwd") &&
                     !stripped.contains("/x."),
                 stripped.constData());
    }

    void notWellFormedIsRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("broken.svg"));
        // Neither the image nor the root element is closed.
        QVERIFY(writeFile(path, kOpen + "<image href='/x.png'>"));
        const SafeSvg safe = MakeSvgSafe(path, dir.path());
        // Refusal shows as an empty path together with a reason; only the fixed start of the
        // reason is compared.
        QCOMPARE(safe.Path, QString());
        QVERIFY2(safe.Reason.startsWith(QStringLiteral("SVG cannot be read safely: ")),
                 qPrintable(safe.Reason));
    }

    // An SVG that draws a picture from an absolute path: ImageMagick draws it from the file as
    // given, and draws nothing of it from the copy, with or without a long comment first.
    void absolutePictureNotDrawn_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::newRow("plain") << QByteArray();
        QTest::newRow("1 KB comment first") << "<!-- " + QByteArray(1024, 'c') + " -->\n";
    }

    void absolutePictureNotDrawn()
    {
        QFETCH(QByteArray, prefix);
        if (imageMagick().isEmpty())
            QSKIP("ImageMagick is not installed");
        QTemporaryDir dir;
        const QString red = dir.filePath(QStringLiteral("private/red.png"));
        // Neither ImageMagick nor writeFile creates folders, so both must exist before the files
        // are written.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("private"))));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("scratch"))));
        QCOMPARE(QProcess::execute(imageMagick(), {QStringLiteral("-size"), QStringLiteral("40x40"),
                                                   QStringLiteral("xc:red"), red}),
                 0);
        const QString source = dir.filePath(QStringLiteral("in.svg"));
        // The picture covers the whole white rectangle, so the centre is red if it is drawn and
        // white if it is not.
        QVERIFY(writeFile(source, prefix + kOpen +
                                      "<rect width='40' height='40' fill='white'/>"
                                      "<image width='40' height='40' xlink:href='" +
                                      red.toUtf8() + "'/></svg>"));
        // The danger is real: as given, the foreign picture is drawn.
        QCOMPARE(centreColour(source, dir.filePath(QStringLiteral("as-given.png"))),
                 QStringLiteral("255,0,0"));

        const SafeSvg safe = MakeSvgSafe(source, dir.filePath(QStringLiteral("scratch")));
        QCOMPARE(safe.Reason, QString());
        QCOMPARE(safe.Removed, QStringList{red});
        // The copy must land in the scratch folder, apart from the source and the picture.
        QCOMPARE(QFileInfo(safe.Path).path(), dir.filePath(QStringLiteral("scratch")));
        // White, not an empty string, shows that the copy still renders and kept its rectangle.
        QCOMPARE(centreColour(safe.Path, dir.filePath(QStringLiteral("safe.png"))),
                 QStringLiteral("255,255,255"));
    }

    void cleanFileIsUsedAsItIs()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clean.svg"));
        QVERIFY(writeFile(path, kOpen + "<rect width='4' height='4'/></svg>"));
        // The scratch folder is the source's own folder, so a needless copy left there would show
        // up in the listing below.
        const SafeSvg safe = MakeSvgSafe(path, dir.path());
        QCOMPARE(safe.Path, path);
        QCOMPARE(safe.Reason, QString());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"clean.svg"});
    }
};

PICTRAIL_TEST_MAIN_CORE(TestSvgSafety)
#include "tst_svgsafety.moc"
