/*
 * Feeds recorded failure texts to PlainReason and checks both halves of its answer: a short plain
 * line, the one PlainReasonLine picks, and the tool's own tidied text below it. plainWords_data
 * holds a row for each recorded text, with the plain line it must give, the pieces that must
 * survive and the pieces that must vanish; plainWords puts the rows through the same checks. The
 * expected lines are English literals, so initTestCase has to set the language before a row runs,
 * and followsTheLanguage has to put English back after its turn in French.
 */
#include "TestEnv.h"

#include "convert/engine/PlainReason.h"
#include "translate/Translate.h"

#include <QTest>

// The words a failed file's reason starts with, over what the tools really said of real files
// (collected from runs of both engines on cut-short, password-protected, oversized and bogus
// files), and what never shows of this program's hidden names.
class TestReasons : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first row. Without a fixed language the plain lines
    // could come out in another one and fail against the English literals below.
    void initTestCase()
    {
        InitTranslation();
        SetCurrentLanguage(QStringLiteral("en"));
    }

    void plainWords_data()
    {
        // Rows stream their values by position, in this order, while plainWords fetches them by
        // name: a column renamed here must be renamed in its QFETCH too.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("plain");     // the first line; empty: no plain line
        QTest::addColumn<QStringList>("shows"); // in the tool's text after it
        QTest::addColumn<QStringList>("hides");

        // Compared letter for letter with the program's English wording, so a reworded message has
        // to be changed here as well.
        const QString damaged = QStringLiteral("The file is damaged or incomplete");
        const QString locked = QStringLiteral("The PDF is password-protected");
        const QString notPicture = QStringLiteral("This file is not a picture");
        // The second and third messages are the same, and the source location after "@" goes from
        // all of them. Three messages therefore leave two lines under the plain one.
        QTest::newRow("cut-short JPEG, tools")
            << QStringLiteral(
                   "magick: Premature end of JPEG file `/p/cut.jpg' @ "
                   "warning/jpeg.c/JPEGWarningHandler/389.\nmagick: Corrupt JPEG data: premature "
                   "end of data segment `/p/cut.jpg' @ warning/jpeg.c/JPEGWarningHandler/389.\n"
                   "magick: Corrupt JPEG data: premature end of data segment `/p/cut.jpg' @ "
                   "warning/jpeg.c/JPEGWarningHandler/389.")
            << QStringLiteral("cut.jpg") << damaged
            << QStringList{QStringLiteral("magick: Premature end of JPEG file `/p/cut.jpg'"),
                           QStringLiteral("magick: Corrupt JPEG data: premature end of data "
                                          "segment `/p/cut.jpg'")}
            << QStringList{QStringLiteral("@ warning/"), QStringLiteral("389")};
        // Two engines speak in one reason, the second inside "(tools: ...)". Cutting the location
        // of the first must stop before that bracket, or the words of VipsJpeg would go with it.
        QTest::newRow("cut-short JPEG, fast")
            << QStringLiteral("magick: Premature end of JPEG file `/p/cut.jpg' @ "
                              "warning/jpeg.c/JPEGWarningHandler/389. (tools: VipsJpeg: Premature "
                              "end of input file)")
            << QString() << damaged << QStringList{QStringLiteral("VipsJpeg")} << QStringList();
        // Removed after it was listed: the reader's words, not a damaged file.
        QTest::newRow("file gone before its turn")
            << QStringLiteral("magick: unable to open image `/p/gone.png': No such file or "
                              "directory @ error/blob.c/OpenBlob/2924.\nmagick: no images "
                              "defined `/out/.gone.pictrail-Ab12Cd.jpg' @ "
                              "error/convert.c/ConvertImageCommand/3234.")
            << QStringLiteral("gone.png") << QString()
            << QStringList{QStringLiteral("No such file or directory")}
            << QStringList{QStringLiteral("pictrail-Ab12Cd")};
        // A signal is enough for the damaged line, while the plain exit code in the last row gives
        // none.
        QTest::newRow("tool killed on a damaged file")
            << QStringLiteral("ImageMagick was killed by signal 6") << QString() << damaged
            << QStringList{QStringLiteral("ImageMagick was killed by signal 6")} << QStringList();
        // "no images defined" counts as damage here. In the row of the vanished file the same
        // words follow "No such file or directory" and give no plain line, so the missing file has
        // to outweigh them. The output's name loses its leading dot and its middle part but keeps
        // its extension: .fake.pictrail-DYQTgl.webp becomes fake.webp.
        QTest::newRow("PNG of garbage, hidden output name")
            << QStringLiteral("magick: no images defined `/out/.fake.pictrail-DYQTgl.webp' @ "
                              "error/convert.c/ConvertImageCommand/3234.")
            << QStringLiteral("fake.png") << damaged
            << QStringList{QStringLiteral("magick: no images defined `/out/fake.webp'")}
            << QStringList{QStringLiteral(".pictrail-"), QStringLiteral(".fake"),
                           QStringLiteral("DYQTgl")};
        // A blank and brackets are part of the name, so the search for a hidden name cannot end at
        // the first blank.
        QTest::newRow("hidden name with spaces")
            << QStringLiteral("magick: no images defined `/out/.cut (1).pictrail-wwv93a.webp' @ "
                              "error/convert.c/ConvertImageCommand/3234.")
            << QString() << damaged << QStringList{QStringLiteral("`/out/cut (1).webp'")}
            << QStringList{QStringLiteral("pictrail-wwv93a")};
        QTest::newRow("GIF without a frame")
            << QStringLiteral("magick: negative or zero image size `/p/huge.gif' @ "
                              "error/gif.c/ReadGIFImage/1421.\nmagick: no images defined "
                              "`/out/.huge.pictrail-rlx3Yz.webp' @ "
                              "error/convert.c/ConvertImageCommand/3234. (tools: libvips: "
                              "gifload_source: no frames in GIF)")
            << QString() << damaged << QStringList{QStringLiteral("`/out/huge.webp'")}
            << QStringList{QStringLiteral("rlx3Yz")};
        // "Couldn't initialise file" stands in this text and in that of the damaged PDF below. The
        // password has to win when both are said, or a locked file would be called damaged.
        QTest::newRow("password PDF, Ghostscript")
            << QStringLiteral("page 1: no page produced: GPL Ghostscript 10.00.0:\n**** This file "
                              "requires a password for access.\n**** Error: Couldn't initialise "
                              "file.")
            << QString() << locked << QStringList{QStringLiteral("requires a password")}
            << QStringList();
        QTest::newRow("password PDF, poppler")
            << QStringLiteral("page 1: no page produced: GPL Ghostscript 10.00.0:\n**** This file "
                              "requires a password for access.\n**** Error: Couldn't initialise "
                              "file. (tools: libvips: glib: Document is encrypted)")
            << QString() << locked << QStringList{QStringLiteral("Document is encrypted")}
            << QStringList();
        // The same Ghostscript error without a word about a password: now it does mean damage.
        QTest::newRow("damaged PDF")
            << QStringLiteral("no pages produced: **** Error: Couldn't initialise file.\nOutput "
                              "may be incorrect.\nRequested FirstPage is greater than the number "
                              "of pages in the file: 0 (tools: libvips: glib: PDF document is "
                              "damaged)")
            << QString() << damaged << QStringList{QStringLiteral("Couldn't initialise file")}
            << QStringList();
        // The plain line says it all, so the reason is not repeated under it.
        QTest::newRow("no type") << QStringLiteral("unknown type") << QString() << notPicture
                                 << QStringList() << QStringList{QStringLiteral("unknown type")};
        QTest::newRow("no reader")
            << QStringLiteral("magick: no decode delegate for this image format `XYZ' @ "
                              "error/constitute.c/ReadImage/581.")
            << QString() << notPicture << QStringList{QStringLiteral("no decode delegate")}
            << QStringList{QStringLiteral("constitute.c")};
        // The plain line names the limits only. The picture's own size stays in the text below,
        // where it can be held against them.
        QTest::newRow("too large")
            << QStringLiteral("picture too large: 20000 x 20000 pixels (the limit is 16000 pixels "
                              "a side and 128 megapixels)")
            << QString()
            << QStringLiteral(
                   "The picture is too large (at most 16000 pixels a side and 128 megapixels)")
            << QStringList{QStringLiteral("20000 x 20000")} << QStringList();
        QTest::newRow("too many frames")
            << QStringLiteral("too many frames: 20000 (the limit is 1000)") << QString()
            << QStringLiteral("Too many frames or pages (at most 1000)")
            << QStringList{QStringLiteral("20000")} << QStringList();
        // The title takes the place of the whole path between the quote marks, folder and file
        // name alike: input.png is a name from the private folder and would tell the user nothing
        // about photo.png.
        QTest::newRow("file in a private folder")
            << QStringLiteral("magick: unable to open image "
                              "`/home/u/.cache/Vantorel/Pictrail/job-Ab12Cd/input.png': No such "
                              "file or directory @ error/blob.c/OpenBlob/2924.")
            << QStringLiteral("photo.png") << QString()
            << QStringList{QStringLiteral("`photo.png'")}
            << QStringList{QStringLiteral("job-Ab12Cd"), QStringLiteral(".cache")};
        QTest::newRow("other failure")
            << QStringLiteral("cjpeg failed with exit code 1") << QString() << QString()
            << QStringList{QStringLiteral("cjpeg failed with exit code 1")} << QStringList();
    }

    void plainWords()
    {
        QFETCH(QString, reason);
        QFETCH(QString, title);
        QFETCH(QString, plain);
        QFETCH(QStringList, shows);
        QFETCH(QStringList, hides);

        const QString text = PlainReason(reason, title);
        const QStringList lines = text.split(QLatin1Char('\n'));
        // Asked without the title: the choice of the plain line rests on the tool's words alone,
        // and both functions must agree on it.
        QCOMPARE(PlainReasonLine(reason), plain);
        // With no plain line nothing may be put in front, not even an empty line; the whole answer
        // is then the cleaned text.
        if (!plain.isEmpty())
            QCOMPARE(lines.first(), plain);
        else
            QCOMPARE(text, CleanToolText(reason, title));
        // The search covers the first line too, so a piece listed in shows must not occur in the
        // plain line, or finding it would prove nothing about the tool's text. "20000" fits: the
        // plain line for too many frames has just 1000.
        for (const QString &part : shows)
            QVERIFY2(text.contains(part), qPrintable(text));
        for (const QString &part : hides)
            QVERIFY2(!text.contains(part), qPrintable(text));
        // A line the tool said twice is shown once.
        QCOMPARE(QSet<QString>(lines.begin(), lines.end()).size(), lines.size());
    }

    // The plain words follow the interface's language; the tool's text stays as it was said.
    void followsTheLanguage()
    {
        SetCurrentLanguage(QStringLiteral("fr"));
        const QString text = PlainReason(QStringLiteral("ImageMagick was killed by signal 6"));
        // Set back before the comparison: a failing QCOMPARE returns from the function at once and
        // would leave French behind.
        SetCurrentLanguage(QStringLiteral("en"));
        QCOMPARE(text, QStringLiteral("Le fichier est endommagé ou incomplet\nImageMagick was "
                                      "killed by signal 6"));
    }
};

// The class has Q_OBJECT and is defined in a .cpp, so the code moc generates for it must be
// included below, after the class; without it the program would not link.
PICTRAIL_TEST_MAIN_CORE(TestReasons)
#include "tst_reasons.moc"
