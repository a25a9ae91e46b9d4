/*
 * Checks the limits put on a source before a conversion tool sees it: how its bytes are read, what
 * size and frame count its header claims, and which refusal text follows. The claims come from
 * readers that parse headers in this process, from ImageMagick or from Ghostscript, and all of
 * them arrive in one InputExtent whose Known flag says whether the numbers mean anything. Lower
 * tests feed single readers and the pure judging functions with made-up headers and real files;
 * the last test runs the combined check on files on disk. The tests share no state, so they can
 * run alone and in any order. Expected messages are compared word for word, so a changed limit or
 * wording has to be changed here too.
 */
#include "HostileFiles.h"
#include "TestEnv.h"

#include "convert/system/SourceFile.h"
#include "convert/input/DocumentExtent.h"
#include "convert/tools/DocumentPages.h"
#include "convert/input/InputLimits.h"
#include "convert/input/RasterExtent.h"
#include "convert/input/SvgExtent.h"
#include "convert/input/SvgSafety.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/stat.h>

namespace {

// A short write counts as failure, because the returned count must equal the data's size; empty
// data succeeds with 0 bytes. The file closes when the function returns, so a reader or tool
// started afterwards finds the whole content on disk.
bool writeFile(const QString &Path, const QByteArray &Data)
{
    QFile file(Path);
    return file.open(QIODevice::WriteOnly) && file.write(Data) == Data.size();
}

// Empty when no such program is on the PATH; the tests that need it skip in that case instead of
// failing.
QString imageMagick()
{
    return QStandardPaths::findExecutable(QStringLiteral("convert"));
}

} // namespace

// Qt Test runs the private slots and pairs each one with the slot of the same name ending in
// _data, calling it once for every row. A renamed slot must therefore keep its pair in step. Tests
// that need files make their own temporary folder, which is removed when the test function
// returns.
class TestInputLimits : public QObject
{
    Q_OBJECT

private slots:
    // A source is read only as a regular file, and never past a set size, whatever size it
    // claims: a device claims none and never ends.
    void boundedSourceRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("tooLarge");
        QTest::addColumn<QString>("error");
        // An empty file is a good read of no bytes: neither TooLarge nor an error is set.
        QTest::newRow("empty") << "file" << 0 << false << "";
        QTest::newRow("at the limit") << "file" << 1000 << false << "";
        // With the test's limit of 1000, byte 1000 is still accepted and byte 1001 is not. Going
        // past the limit sets TooLarge and leaves Error empty, so a caller has to look at both.
        QTest::newRow("one past the limit") << "file" << 1001 << true << "";
        QTest::newRow("many pieces past") << "file" << 300000 << true << "";
        // The path is a symbolic link, so the kind has to be judged on what the link leads to;
        // judged on the link itself, the device would not be named.
        QTest::newRow("/dev/zero")
            << "zero" << 0 << false << "not a regular file: a character device";
        QTest::newRow("named pipe") << "fifo" << 0 << false << "not a regular file: a named pipe";
        QTest::newRow("folder") << "folder" << 0 << false << "not a regular file: a folder";
    }
    void boundedSourceRead()
    {
        QFETCH(QString, kind);
        QFETCH(int, bytes);
        QFETCH(bool, tooLarge);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("source"));
        // The block's end closes the file and flushes Qt's write buffer. Without that, the read
        // below could see fewer bytes than the row asks for.
        if (kind == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(QByteArray(bytes, 'x')), qint64(bytes));
        } else if (kind == QLatin1String("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == QLatin1String("fifo")) {
            // Nothing ever opens the writing end of this pipe. An ordinary blocking open for
            // reading would wait for a writer and hang the test, so the kind has to be found out
            // without such an open.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QVERIFY(QDir().mkpath(path));
        }
        const SourceBytes read = ReadSourceBytes(path, 1000);
        QCOMPARE(read.Error, error);
        QCOMPARE(read.TooLarge, tooLarge);
        // A refused source gives no bytes at all, not the first 1000 of them, so a cut-off file
        // cannot be mistaken for a whole one.
        QCOMPARE(read.Data.size(), tooLarge || !error.isEmpty() ? 0 : bytes);
        // The reason alone, the bounded read and the opening must agree on what a regular file is.
        // A file of 1001 bytes is still regular: it has no reason here and OpenSource opens it,
        // since size is judged only by the read.
        QCOMPARE(IrregularSourceReason(path), error);
        QFile opened;
        QCOMPARE(OpenSource(opened, path), error.isEmpty());
    }

    // The header readers and the SVG and PDF scanners on a link to /dev/zero, called directly:
    // each gives up at once instead of reading until memory runs out.
    void scannersOnEndlessSource()
    {
        QTemporaryDir dir;
        const QString svg = dir.filePath(QStringLiteral("zero.svg"));
        const QString pdf = dir.filePath(QStringLiteral("zero.pdf"));
        const QString eps = dir.filePath(QStringLiteral("zero.eps"));
        const QString png = dir.filePath(QStringLiteral("zero.png"));
        // The extensions match the reader each link is handed to, while the content behind all
        // four is the same endless run of zero bytes.
        for (const QString &link : {svg, pdf, eps, png})
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), link));
        QVERIFY(!ReadSvgExtent(svg, 96).Known);
        QVERIFY(!ReadPdfExtent(pdf, 96).Known);
        QVERIFY(!ReadEpsExtent(eps, 96).Known);
        QVERIFY(!ReadRasterExtent(png).Known);
        // A refusal shows as an empty Path together with a Reason. The text after the prefix is
        // the same one that the bounded read gives for a device.
        const SafeSvg safe = PrepareSvg(svg, dir.path());
        QVERIFY(safe.Path.isEmpty());
        QCOMPARE(
            safe.Reason,
            QStringLiteral("SVG cannot be read safely: not a regular file: a character device"));
    }

    void reasons_data()
    {
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<QString>("reason");
        const QString limit =
            QStringLiteral(" (the limit is 16000 pixels a side and 128 megapixels)");
        // 16000 x 8000 is 128,000,000 pixels, which meets the side limit and the area limit
        // exactly; both limits are inclusive.
        QTest::newRow("within") << qint64(16000) << qint64(8000) << qint64(1) << QString();
        QTest::newRow("within frames") << qint64(1) << qint64(1) << qint64(1000) << QString();
        // Four of the largest pictures, and not five: the total over all frames is bounded.
        QTest::newRow("within total") << qint64(16000) << qint64(8000) << qint64(4) << QString();
        // 1000 frames are within the frame limit and each picture is within the picture limit, so
        // only the total refuses this one: 1000 x 128 megapixels against 512. The row above it
        // reaches 4 x 128 = 512 and still passes.
        QTest::newRow("total") << qint64(16000) << qint64(8000) << qint64(1000)
                               << QStringLiteral("animation too large: 1000 frames of 16000 x 8000 "
                                                 "pixels (the limit is 512 megapixels over all "
                                                 "frames)");
        // A frame count of -1 means that the reader stopped counting once it was past the limit.
        // The message then says "more than 1000", since the real number was never found.
        QTest::newRow("frames uncounted")
            << qint64(1) << qint64(1) << qint64(-1)
            << QStringLiteral("too many frames: more than 1000 (the limit is 1000)");
        // Only 160,010 pixels in all, so the area is far below its limit and the side of 16001
        // alone causes the refusal.
        QTest::newRow("side") << qint64(16001) << qint64(10) << qint64(1)
                              << QStringLiteral("picture too large: 16001 x 10 pixels") + limit;
        // Both sides are under 16000, but 12000 x 12000 is 144 megapixels, so the area limit is
        // needed beside the side limit.
        QTest::newRow("area") << qint64(12000) << qint64(12000) << qint64(1)
                              << QStringLiteral("picture too large: 12000 x 12000 pixels") + limit;
        QTest::newRow("frames") << qint64(1) << qint64(1) << qint64(1001)
                                << QStringLiteral("too many frames: 1001 (the limit is 1000)");
    }

    void reasons()
    {
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(qint64, frames);
        QFETCH(QString, reason);
        QCOMPARE(ExtentLimitReason(InputExtent{true, width, height, frames}), reason);
        // Nothing read, nothing refused: the tools' own limits hold then.
        QCOMPARE(ExtentLimitReason(InputExtent{false, width, height, frames}), QString());
    }

    void timeLimit_data()
    {
        QTest::addColumn<qint64>("pixels");
        QTest::addColumn<qint64>("ms");
        // The time is one minute plus one second for each megapixel begun. One pixel already adds
        // a whole second (61000 ms), 12 megapixels give 60 + 12 = 72 seconds, and the largest
        // picture allowed gives 60 + 128 = 188 seconds.
        QTest::newRow("nothing") << qint64(0) << qint64(60000);
        QTest::newRow("one pixel") << qint64(1) << qint64(61000);
        QTest::newRow("12 MP") << qint64(12000000) << qint64(72000);
        QTest::newRow("largest allowed") << qint64(128000000) << qint64(188000);
    }

    void timeLimit()
    {
        QFETCH(qint64, pixels);
        QFETCH(qint64, ms);
        QCOMPARE(ToolTimeLimitMs(pixels), ms);
    }

    // Headers read in this process, without decoding: what each claims, the hostile ones
    // included, made small here.
    void rasterHeaders_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("known");
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<qint64>("frames");
        // The readers report what a header claims, even far past the limits; refusing is left to
        // ExtentLimitReason. That is why sizes which would never be converted are expected here as
        // Known.
        QTest::newRow("png 100000 squared")
            << pngHeader(100000, 100000) << true << qint64(100000) << qint64(100000) << qint64(1);
        QTest::newRow("gif 1000 frames")
            << gif(1000) << true << qint64(1) << qint64(1) << qint64(1000);
        // A GIF's frames are counted to the end, so the message can name 20000, whereas the long
        // TIFF further down stops early and reports -1.
        QTest::newRow("gif 20000 frames")
            << gif(20000) << true << qint64(1) << qint64(1) << qint64(20000);
        // The second argument shifts a frame of one pixel 30000 to the right, so the picture needs
        // 30000 + 1 = 30001 columns. Taking the width from the canvas alone would miss the size
        // that the frames reach.
        QTest::newRow("gif frame past the canvas")
            << gif(2, 30000) << true << qint64(30001) << qint64(1) << qint64(2);
        // Cut inside the fourth frame's descriptor: three frames are whole.
        QTest::newRow("gif cut short")
            << gif(5).left(113) << true << qint64(1) << qint64(1) << qint64(3);
        // Frames and canvas each sit at their own limit, so this header passes both of those
        // checks and only the total over all frames can refuse it, as checkBeforeTools shows with
        // the same data.
        QTest::newRow("webp 1000 frames on a large canvas")
            << animatedWebp(1000, 16000, 8000) << true << qint64(16000) << qint64(8000)
            << qint64(1000);
        QTest::newRow("apng 1000 frames") << apngHeader(16000, 8000, 1000) << true << qint64(16000)
                                          << qint64(8000) << qint64(1000);
        QTest::newRow("tiff 3 pages")
            << tiffPages(3, 300, 200) << true << qint64(300) << qint64(200) << qint64(3);
        // The walk stops past the limit, so its time does not grow with the pages.
        QTest::newRow("tiff 10000 pages")
            << tiffPages(10000, 1, 1) << true << qint64(1) << qint64(1) << qint64(-1);
        QTest::newRow("jxl codestream 12000 squared")
            << jxlCodestream(12000, 12000) << true << qint64(12000) << qint64(12000) << qint64(1);
        QTest::newRow("jxl container")
            << jxlContainer(30001, 700) << true << qint64(30001) << qint64(700) << qint64(1);
        QTest::newRow("unknown") << QByteArray("II*\0 not read here") << false << qint64(0)
                                 << qint64(0) << qint64(0);
    }

    // When nothing could be read, the numbers must be 0 as well as Known being false, so no
    // half-read size is left behind in the result.
    void rasterHeaders()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, known);
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(qint64, frames);
        const InputExtent extent = ReadRasterExtentData(data);
        QCOMPARE(extent.Known, known);
        QCOMPARE(extent.Width, width);
        QCOMPARE(extent.Height, height);
        QCOMPARE(extent.Frames, frames);
    }

    // Real files of each format read here agree with what ImageMagick reads from them.
    void agreesWithImageMagick_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("make");
        QTest::addColumn<qint64>("frames");
        // The sides differ and are both odd, so swapped axes or a size rounded to an even number
        // would show.
        QTest::newRow("png") << "a.png" << QStringList{"-size", "37x21", "xc:red"} << qint64(1);
        QTest::newRow("jpeg") << "a.jpg" << QStringList{"-size", "37x21", "xc:red"} << qint64(1);
        QTest::newRow("bmp") << "a.bmp" << QStringList{"-size", "37x21", "xc:red"} << qint64(1);
        QTest::newRow("webp") << "a.webp" << QStringList{"-size", "37x21", "xc:red"} << qint64(1);
        QTest::newRow("webp lossless")
            << "b.webp" << QStringList{"-size", "37x21", "xc:red", "-define", "webp:lossless=true"}
            << qint64(1);
        QTest::newRow("animated gif")
            << "a.gif" << QStringList{"-size", "37x21", "xc:red", "xc:blue", "xc:green"}
            << qint64(3);
        QTest::newRow("multi-page tiff")
            << "a.tiff" << QStringList{"-size", "37x21", "xc:red", "xc:blue", "xc:green"}
            << qint64(3);
        // TIFF stores its numbers in either byte order, named by the first two bytes of the file.
        // This row forces the order that is not native on x86, so a reader that ignores the mark
        // would get wrong sizes.
        QTest::newRow("big-endian tiff")
            << "m.tiff" << QStringList{"-size", "37x21", "xc:red", "-define", "tiff:endian=msb"}
            << qint64(1);
        // BigTIFF has 8-byte offsets and its own directory layout, so it takes another path
        // through the reader than the classic TIFF rows. Two pages make the reader follow a link
        // between directories too.
        QTest::newRow("bigtiff") << "b.tiff"
                                 << QStringList{"-size",   "37x21",   "xc:red",
                                                "xc:blue", "-define", "tiff:format=bigtiff"}
                                 << qint64(2);
    }

    void agreesWithImageMagick()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, make);
        QFETCH(qint64, frames);
        if (imageMagick().isEmpty())
            QSKIP("ImageMagick is not installed");
        QTemporaryDir dir;
        // A coder before the name ("TIFF64:") chooses how ImageMagick writes it.
        const QString path = dir.filePath(name.section(QLatin1Char(':'), -1));
        const QString coder = name.contains(QLatin1Char(':'))
                                  ? name.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':')
                                  : QString();
        // The output path has to come last, after the images and the defines that shape how they
        // are written. The exit code is compared with 0, so a format that this ImageMagick cannot
        // write fails here and not later as a puzzling size.
        QCOMPARE(QProcess::execute(imageMagick(), make + QStringList{coder + path}), 0);
        const InputExtent extent = ReadRasterExtent(path);
        QVERIFY(extent.Known);
        QCOMPARE(extent.Width, 37);
        QCOMPARE(extent.Height, 21);
        QCOMPARE(extent.Frames, frames);
        // The tool is asked about the same file, so the two ways of reading an extent are held to
        // each other and not just to the numbers in the table.
        const InputExtent byTool = ReadExtentWithTool(imageMagick(), path);
        QVERIFY(byTool.Known);
        QCOMPARE(byTool.Width, extent.Width);
        QCOMPARE(byTool.Height, extent.Height);
        QCOMPARE(byTool.Frames, frames);
    }

    // Real JPEG XL files of each way the size header is written (small multiples of 8, a fixed
    // ratio, widths of each length), bare and in the container, read as cjxl wrote them.
    void jxlAgreesWithCjxl_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("container");
        QTest::newRow("odd") << 37 << 21 << false;
        // 64 and 48 are both multiples of 8, and their ratio is one of the fixed ones the format
        // can name, so the header can leave the width out and the reader must work it out from the
        // height: 48 x 4 / 3 = 64.
        QTest::newRow("small, ratio 4:3") << 64 << 48 << false;
        QTest::newRow("square") << 1000 << 1000 << false;
        // The width and the height need different numbers of bits, so a reader that used one field
        // length for both would lose its place.
        QTest::newRow("wide") << 9000 << 7 << false;
        QTest::newRow("in the container") << 300 << 200 << true;
    }

    void jxlAgreesWithCjxl()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, container);
        const QString cjxl = QStandardPaths::findExecutable(QStringLiteral("cjxl"));
        if (imageMagick().isEmpty() || cjxl.isEmpty())
            QSKIP("ImageMagick or cjxl is not installed");
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("a.png"));
        const QString jxl = dir.filePath(QStringLiteral("a.jxl"));
        QCOMPARE(QProcess::execute(imageMagick(), {QStringLiteral("-size"),
                                                   QStringLiteral("%1x%2").arg(width).arg(height),
                                                   QStringLiteral("gradient:"), png}),
                 0);
        // Effort 1 is the encoder's fastest setting. Only the header is read back, so the quality
        // of the compression does not matter here.
        QStringList args{png, jxl, QStringLiteral("-e"), QStringLiteral("1"),
                         QStringLiteral("--quiet")};
        if (container)
            args << QStringLiteral("--container=1");
        QCOMPARE(QProcess::execute(cjxl, args), 0);
        QFile file(jxl);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        // A bare codestream begins with the bytes FF 0A, while the container begins with a box.
        // This confirms that cjxl wrote the form the row is meant to test before the reader is
        // judged on it.
        QCOMPARE(data.startsWith("\xff\x0a"), !container);
        const InputExtent extent = ReadRasterExtentData(data);
        QVERIFY(extent.Known);
        QCOMPARE(extent.Width, width);
        QCOMPARE(extent.Height, height);
    }

    // A format read by no code here: ImageMagick's ping answers.
    void pcxThroughTheTool()
    {
        if (imageMagick().isEmpty())
            QSKIP("ImageMagick is not installed");
        QTemporaryDir dir;
        // Made under a plain name: ImageMagick would read the '%d' of the real one as a pattern.
        const QString plain = dir.filePath(QStringLiteral("plain.pcx"));
        const QString path = dir.filePath(QStringLiteral("a%d b.pcx"));
        QCOMPARE(QProcess::execute(imageMagick(), {QStringLiteral("-size"), QStringLiteral("40x30"),
                                                   QStringLiteral("xc:red"), plain}),
                 0);
        QVERIFY(QFile::rename(plain, path));
        // This must stay unread by the in-process reader; if PCX support were added there, the
        // test would no longer show that the tool is the fallback. The space and the '%d' in the
        // name then check that the path reaches ImageMagick literally.
        QVERIFY(!ReadRasterExtent(path).Known);
        const InputExtent extent = ReadExtentWithTool(imageMagick(), path);
        QVERIFY(extent.Known);
        QCOMPARE(extent.Width, 40);
        QCOMPARE(extent.Height, 30);
        QCOMPARE(extent.Frames, 1);
    }

    void documents_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<bool>("known");
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<qint64>("pages");
        // 200 x 200 inches at the document route's 384 dpi.
        QTest::newRow("pdf 200 inch page") << pdf({}, "/MediaBox [0 0 14400 14400]") << 384.0
                                           << true << qint64(76800) << qint64(76800) << qint64(1);
        // A part of a pixel counts as a whole one: 595.28 / 72 x 384 = 3174.8 becomes 3175, and
        // 841.89 / 72 x 384 = 4490.1 becomes 4491. Rounding to the nearest would give 4490.
        QTest::newRow("pdf a4") << pdf({}, "/MediaBox[0 0 595.28 841.89]") << 384.0 << true
                                << qint64(3175) << qint64(4491) << qint64(1);
        // The box stands on the page tree's node and not on the page, and pages inherit it from
        // there.
        QTest::newRow("pdf box given for all pages")
            << pdf("/MediaBox[0 0 14400 14400]", {}) << 384.0 << true << qint64(76800)
            << qint64(76800) << qint64(1);
        // The size is the distance between the corners, not the upper corner: 72 - (-72) = 144 and
        // 144 - (-72) = 216 points, which are as many pixels at 72 dpi.
        QTest::newRow("pdf box off the origin") << pdf({}, "/MediaBox[-72 -72 72 144]") << 72.0
                                                << true << qint64(144) << qint64(216) << qint64(1);
        // The scanner does not follow references to other objects. It answers unknown, which
        // leaves the measuring to Ghostscript, instead of guessing a size.
        QTest::newRow("pdf box by reference")
            << pdf({}, "/MediaBox 9 0 R") << 384.0 << false << qint64(0) << qint64(0) << qint64(0);
        // An object stream holds further objects in packed form, which a scan of the plain text
        // cannot see. A page or a larger box could be in there, so the readable box of 10 x 10
        // must not be taken as the answer.
        QTest::newRow("pdf object stream")
            << pdf({}, "/MediaBox[0 0 10 10]") + "4 0 obj<</Type/ObjStm>>endobj" << 384.0 << false
            << qint64(0) << qint64(0) << qint64(0);
        // The page's unit scales its box: 10 units of 1000/72 inch.
        QTest::newRow("pdf user unit") << pdf({}, "/MediaBox[0 0 10 10]/UserUnit 1000") << 384.0
                                       << true << qint64(53334) << qint64(53334) << qint64(1);
        // With two pages the scan cannot tell which of them the unit belongs to, so it gives no
        // size. In the row above there is one page, and 10 x 1000 / 72 x 384 = 53333.3 is rounded
        // up to 53334.
        QTest::newRow("pdf user unit, two pages")
            << pdf({}, "/MediaBox[0 0 10 10]/UserUnit 1000") + "4 0 obj<</Type/Page>>endobj"
            << 384.0 << false << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("eps 100000 points")
            << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100000 100000\nshowpage\n")
            << 96.0 << true << qint64(133334) << qint64(133334) << qint64(1);
        // "(atend)" puts the real box off to the trailer, so the reader has to go on past the
        // header comments. 72 x 36 points at 96 dpi are 96 x 48 pixels.
        QTest::newRow("eps at end")
            << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%EndComments\n"
                          "showpage\n%%Trailer\n%%BoundingBox: 0 0 72 36\n%%EOF\n")
            << 96.0 << true << qint64(96) << qint64(48) << qint64(1);
        QTest::newRow("eps without a box") << QByteArray("%!PS-Adobe-3.0\nshowpage\n") << 96.0
                                           << false << qint64(0) << qint64(0) << qint64(0);
    }

    void documents()
    {
        QFETCH(QByteArray, data);
        QFETCH(double, dpi);
        QFETCH(bool, known);
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(qint64, pages);
        // The row's own first bytes choose the reader: PDF data starts with "%PDF" and the
        // PostScript rows with "%!PS".
        const InputExtent extent =
            data.startsWith("%PDF") ? ReadPdfExtentData(data, dpi) : ReadEpsExtentData(data, dpi);
        QCOMPARE(extent.Known, known);
        QCOMPARE(extent.Width, width);
        QCOMPARE(extent.Height, height);
        QCOMPARE(extent.Frames, pages);
    }

    // Ghostscript measures what cannot be read here, under -dSAFER and reading only that file.
    void pdfThroughGhostscript_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("side");
        QTest::addColumn<qint64>("pages");
        QTest::newRow("big page") << pdf({}, "/MediaBox [0 0 14400 14400]") << qint64(76800)
                                  << qint64(1);
        // Ghostscript renders a page at its /UserUnit: 100 units of 75/72 inch.
        QTest::newRow("user unit on one of two pages")
            << QByteArray("%PDF-1.6\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                          "2 0 obj<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>endobj\n"
                          "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]>>endobj\n"
                          "4 0 obj<</Type/Page/Parent 2 0 R/UserUnit 75/MediaBox[0 0 100 100]>>"
                          "endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n")
            << qint64(40000) << qint64(2);
    }

    // The size reported is that of the largest page. In the second row page 3's object is only 100
    // / 72 x 384 = 533.3 pixels wide, while the other is 100 x 75 / 72 x 384 = 40000; a measure of
    // the first page alone, or one that ignored the unit, would let the document through.
    void pdfThroughGhostscript()
    {
        QFETCH(QByteArray, data);
        QFETCH(qint64, side);
        QFETCH(qint64, pages);
        const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
        if (gs.isEmpty())
            QSKIP("Ghostscript is not installed");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big page.pdf"));
        QVERIFY(writeFile(path, data));
        const InputExtent extent = ReadPdfExtentWithGhostscript(gs, path, 384);
        QVERIFY(extent.Known);
        QCOMPARE(extent.Width, side);
        QCOMPARE(extent.Height, side);
        QCOMPARE(extent.Frames, pages);
    }

    // A count is taken only from a Ghostscript run that reported no error: a pdfTeX manual whose
    // Type 3 font stopped pdf_info.ps after page 1 counts all its pages; a document Ghostscript
    // cannot open, or repairs, has no count.
    void pdfCountThroughGhostscript_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("percent"); // of its bytes kept
        QTest::addColumn<bool>("known");
        QTest::addColumn<qint64>("pages");
        QTest::newRow("pdfTeX manual") << "bibtool-changes.pdf" << 100 << true << qint64(16);
        // Half of the file has lost the cross-reference table at its end, so Ghostscript could
        // open it only by repairing it. The count is then unknown and Frames stays 0.
        QTest::newRow("pdfTeX manual cut in half")
            << "bibtool-changes.pdf" << 50 << false << qint64(0);
        QTest::newRow("groff paper") << "cvs-paper.pdf" << 100 << true << qint64(12);
    }
    void pdfCountThroughGhostscript()
    {
        QFETCH(QString, document);
        QFETCH(int, percent);
        QFETCH(bool, known);
        QFETCH(qint64, pages);
        const QString gs = QStandardPaths::findExecutable(QStringLiteral("gs"));
        QVERIFY(!gs.isEmpty());
        QFile source(QStringLiteral(PICTRAIL_FIXTURES "/documents/") + document);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray data = source.readAll();
        QTemporaryDir dir;
        // Parentheses delimit strings in PostScript and a percent sign starts a comment, so a path
        // put into PostScript without escaping would break on this name. '%d' is also
        // Ghostscript's pattern for page numbers in output names.
        const QString path = dir.filePath(QStringLiteral("a (b) %d.pdf"));
        QVERIFY(writeFile(path, data.left(data.size() * percent / 100)));
        const InputExtent extent = ReadPdfExtentWithGhostscript(gs, path, 384);
        QCOMPARE(extent.Known, known);
        QCOMPARE(extent.Frames, pages);
        if (known) {
            // A4 and groff's page, at 384 dpi.
            QCOMPARE(extent.Width, document.startsWith(QLatin1String("bibtool")) ? 3175 : 3174);
        }
    }

    // The one rule by which both engines judge a rendered page of a document.
    void pageVerdicts_data()
    {
        QTest::addColumn<bool>("countKnown");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<bool>("made");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("reason");
        const QString pastEnd =
            QStringLiteral("Requested FirstPage is greater than the number of pages in the "
                           "file: 16\n   No pages will be processed (FirstPage > LastPage).\n");
        // The page exists, its number is within the known count of 16 and nothing was printed: the
        // plain case, with no reason and no notes.
        QTest::newRow("a page") << true << qint64(3) << true << QString() << false
                                << int(PageVerdict::Counts) << QString();
        // When the count is unknown, pages are asked for until one is past the end. Ghostscript's
        // message about FirstPage is what tells this ordinary end from a page that failed, so it
        // gives PastEnd and no reason.
        QTest::newRow("past the end, count unknown")
            << false << qint64(17) << false << pastEnd << false << int(PageVerdict::PastEnd)
            << QString();
        // With the count known, page 2 of 16 has to exist, so a missing file is a failure even
        // though the tool printed nothing.
        QTest::newRow("a missing page, count known")
            << true << qint64(2) << false << QString() << false << int(PageVerdict::Fails)
            << QStringLiteral("page 2: no page produced");
        // An unknown count must not turn each missing page into the end of the document. Without
        // the FirstPage message the page fails, and the tool's text is added to the reason;
        // otherwise the pages after it would be dropped silently.
        QTest::newRow("a page not drawn, count unknown")
            << false << qint64(2) << false << QStringLiteral("Error: /undefined in x\n") << false
            << int(PageVerdict::Fails)
            << QStringLiteral("page 2: no page produced: Error: /undefined in x");
        // The same message that ends a document at page 17 is a failure at page 1, because a
        // conversion without any page has made nothing. The reason keeps both lines of the tool's
        // text with their indentation removed.
        QTest::newRow("no first page")
            << false << qint64(1) << false << pastEnd << false << int(PageVerdict::Fails)
            << QStringLiteral("no pages produced: Requested FirstPage is greater than the number "
                              "of pages in the file: 16\nNo pages will be processed (FirstPage > "
                              "LastPage).");
        // Page 1001 was made, yet it fails: with an unknown count, its existence is the proof that
        // the document is over the limit. Page 1000 in the next row still counts.
        QTest::newRow("one past the page limit")
            << false << qint64(1001) << true << QString() << false << int(PageVerdict::Fails)
            << QStringLiteral("too many pages: more than 1000 (the limit is 1000)");
        QTest::newRow("the last page the limit allows")
            << false << qint64(1000) << true << QString() << false << int(PageVerdict::Counts)
            << QString();
        QTest::newRow("a note") << true << qint64(1) << true
                                << QStringLiteral("   **** Warning: a font is substituted\n")
                                << false << int(PageVerdict::Counts) << QString();
        // Text and page are the same as in the row above; only strict differs, and it turns the
        // note into the reason for a failure.
        QTest::newRow("a note, strict")
            << true << qint64(1) << true
            << QStringLiteral("   **** Warning: a font is substituted\n") << true
            << int(PageVerdict::Fails)
            << QStringLiteral("page 1: **** Warning: a font is substituted");
    }
    void pageVerdicts()
    {
        QFETCH(bool, countKnown);
        QFETCH(qint64, number);
        QFETCH(bool, made);
        QFETCH(QString, text);
        QFETCH(bool, strict);
        QFETCH(int, result);
        QFETCH(QString, reason);
        const InputExtent pages{countKnown, 3175, 4490, countKnown ? 16 : 0};
        const PageVerdict verdict = JudgeDocumentPage(pages, number, made, text, strict);
        QCOMPARE(int(verdict.Result), result);
        QCOMPARE(verdict.Reason, reason);
        // A page that counts may still have something to tell, and the text must come back as a
        // note. The comparison expects a single trimmed entry, so it fits rows with one line of
        // text.
        if (verdict.Result == PageVerdict::Counts && !text.isEmpty())
            QCOMPARE(verdict.Notes, QStringList{text.trimmed()});
    }

    void svgSizes_data()
    {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<bool>("known");
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        const QByteArray comment = "<!-- " + QByteArray(1024, 'c') + " -->\n";
        QTest::newRow("pixels") << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' "
                                              "width='120' height='80px'/>")
                                << true << qint64(120) << qint64(80);
        // 100 mm at 96 dpi are 100 / 25.4 x 96 = 377.95 pixels, given as 378; one inch is 96.
        QTest::newRow("millimetres")
            << QByteArray("<svg width='100mm' height='1in'/>") << true << qint64(378) << qint64(96);
        // A width in percent has no size of its own and the height is missing, so the view box
        // decides. Its numbers are separated by spaces and a comma together, and both separators
        // must be accepted.
        QTest::newRow("view box") << QByteArray("<svg viewBox='0 0 300,200' width='100%'/>") << true
                                  << qint64(300) << qint64(200);
        // A byte order mark, an XML declaration and a comment of over 1000 characters come before
        // the root element. A reader that looked only at the very start of the file would miss the
        // size.
        QTest::newRow("after a comment and a declaration")
            << "\xef\xbb\xbf<?xml version='1.0'?>\n" + comment +
                   "<svg width='100000' height='100000'/>"
            << true << qint64(100000) << qint64(100000);
        // No size and no view box give an unknown extent, not a default size made up by the
        // reader.
        QTest::newRow("no size") << QByteArray("<svg/>") << false << qint64(0) << qint64(0);
    }

    void svgSizes()
    {
        QFETCH(QByteArray, svg);
        QFETCH(bool, known);
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        const InputExtent extent = ReadSvgExtent(svg, 96);
        QCOMPARE(extent.Known, known);
        QCOMPARE(extent.Width, width);
        QCOMPARE(extent.Height, height);
    }

    // The check before any tool: each hostile file is refused with a reason that names the
    // limit; a plain one passes.
    void checkBeforeTools_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("reason");
        const QString limit =
            QStringLiteral(" (the limit is 16000 pixels a side and 128 megapixels)");
        QTest::newRow("png") << "huge.png"
                             << "PNG" << 96.0 << pngHeader(100000, 100000)
                             << "picture too large: 100000 x 100000 pixels" + limit;
        QTest::newRow("gif") << "many.gif"
                             << "GIF" << 96.0 << gif(20000)
                             << QStringLiteral("too many frames: 20000 (the limit is 1000)");
        QTest::newRow("pdf") << "big.pdf"
                             << "PDF" << 384.0 << pdf({}, "/MediaBox [0 0 14400 14400]")
                             << "picture too large: 76800 x 76800 pixels" + limit;
        QTest::newRow("eps") << "big.eps"
                             << "EPS" << 96.0
                             << QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n"
                                           "%%BoundingBox: 0 0 100000 100000\nshowpage\n")
                             << "picture too large: 133334 x 133334 pixels" + limit;
        // The type says AI, but the content is a PDF and is measured as one. At 96 dpi the page of
        // 200 inches is 200 x 96 = 19200 pixels a side, still over the limit.
        QTest::newRow("ai as pdf") << "big.ai"
                                   << "AI" << 96.0 << pdf({}, "/MediaBox [0 0 14400 14400]")
                                   << "picture too large: 19200 x 19200 pixels" + limit;
        QTest::newRow("svg") << "big.svg"
                             << "SVG" << 96.0 << QByteArray("<svg width='20000' height='10'/>")
                             << "picture too large: 20000 x 10 pixels" + limit;
        QTest::newRow("animated webp")
            << "frames.webp"
            << "WEBP" << 96.0 << animatedWebp(1000, 16000, 8000)
            << QStringLiteral("animation too large: 1000 frames of 16000 x 8000 pixels (the limit "
                              "is 512 megapixels over all frames)");
        QTest::newRow("tiff pages")
            << "pages.tiff"
            << "TIFF" << 96.0 << tiffPages(10000, 1, 1)
            << QStringLiteral("too many frames: more than 1000 (the limit is 1000)");
        QTest::newRow("jxl") << "big.jxl"
                             << "JXL" << 96.0 << jxlCodestream(12000, 12000)
                             << "picture too large: 12000 x 12000 pixels" + limit;
        // The picture itself is only 10 x 10, so the two rows that build on this header can be
        // refused for their text chunks alone.
        const QByteArray png = pngHeader(10, 10);
        // The chunk claims 1 GiB while the file holds a single byte of it. The refusal rests on
        // the claimed length, so nothing of that size has to be read or set aside first.
        QTest::newRow("png stored text")
            << "text.png"
            << "PNG" << 96.0 << png + be32(1u << 30) + "zTXt" + "k"
            << QStringLiteral(
                   "PNG chunk too large: zTXt of 1073741824 bytes (the limit is 16 MiB)");
        // The body of a zTXt chunk: the keyword "k", the zero byte that ends it, the compression
        // method 0, then a zlib stream. qCompress puts a length of 4 bytes before its stream,
        // which mid(4) removes. 64 MiB of spaces pack into a small chunk, so only inflating it
        // shows that it passes 16 MiB.
        const QByteArray bomb =
            "k" + QByteArray(2, '\0') + qCompress(QByteArray(64 << 20, ' ')).mid(4);
        QTest::newRow("png inflated text")
            << "bomb.png"
            << "PNG" << 96.0 << png + be32(quint32(bomb.size())) + "zTXt" + bomb + be32(0)
            << QStringLiteral(
                   "PNG chunk too large: zTXt inflates to more than 16 MiB (the limit is "
                   "16 MiB)");
        // The claimed 16000 x 8000 is exactly within the limits, so the size cannot be the cause
        // and the refusal must come from the missing picture data.
        QTest::newRow("jpeg without data")
            << "nodata.jpg"
            << "JPG" << 96.0 << jpegWithoutData(16000, 8000)
            << QStringLiteral("JPEG has no picture data: the file ends after its header");
        // One byte of picture data is the decoder's to judge.
        QTest::newRow("jpeg with data")
            << "data.jpg"
            << "JPG" << 96.0 << jpegWithoutData(16000, 8000) + '\0' << QString();
        // The box alone would be about 533 pixels a side at 384 dpi and pass; the unit of 75
        // raises it to 40000. The combined check has to take the unit into account as the PDF
        // reader does.
        QTest::newRow("pdf user unit")
            << "unit.pdf"
            << "PDF" << 384.0 << pdf({}, "/UserUnit 75/MediaBox [0 0 100 100]")
            << "picture too large: 40000 x 40000 pixels" + limit;
        QTest::newRow("plain png") << "ok.png"
                                   << "PNG" << 96.0 << pngHeader(4000, 3000) << QString();
    }

    void checkBeforeTools()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(double, dpi);
        QFETCH(QByteArray, data);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(writeFile(path, data));
        InputExtent extent;
        QCOMPARE(CheckInputLimits(path, type, dpi, &extent), reason);
        // The extent is handed back whether the file passed or was refused. Every row has a
        // readable header, so a row whose format the check could not read fails here, even if no
        // refusal was expected.
        QVERIFY(extent.Known);
    }
};

PICTRAIL_TEST_MAIN_CORE(TestInputLimits)
#include "tst_inputlimits.moc"
