// Camera RAW files: typed by their camera format, developed by LibRaw's tools for both engines
// (or taken from their embedded preview), their EXIF kept, their declared size bounded, and a
// TIFF named as one converted as the TIFF it is. pictrail-cli runs as a user runs it; outputs
// are read back by ImageMagick and exiftool, the reference pictures made by dcraw_emu itself.
#include "TestEnv.h"
#include "TestPsnr.h"

#include "config/Config.h"
#include "config/SavedOptions.h"
#include "convert/fast/FastCamera.h"
#include "convert/system/Runner.h"
#include "convert/tools/CameraRaw.h"
#include "list/Detect.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Debian's rawtran-doc ships a Canon EOS 30D photo; too large to keep in the repository.
const QString kCr2 = QStringLiteral("/usr/share/doc/rawtran/IMG_5952.CR2");
// The rows rely on what this file holds: a sensor of 96 x 64 held upright, no preview, and lens,
// exposure and GPS tags. writeDoctored() also needs it to be a little-endian TIFF.
const QString kDng = QStringLiteral(PICTRAIL_FIXTURES "/raw/camera.dng");

// applicationDirPath() needs the application object, so this is a function called from the tests
// and not a constant set up before main().
QString binFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

QString tool(const char *Name)
{
    return binFolder() + QStringLiteral("vendor/") + QLatin1String(Name);
}

// One pictrail-cli run with --json: the JSON line of its one file, and its exit code.
struct CliLine
{
    // Stays -1 if the program did not start or did not finish in time. The JSON is then empty, so
    // text() and output() give empty strings and the tests' comparisons fail without a special
    // case.
    int exitCode = -1;
    QJsonObject json;
    QString text(const char *Key) const { return json.value(QLatin1String(Key)).toString(); }
    QString output() const
    {
        const auto outputs = json.value(QStringLiteral("outputs")).toArray();
        return outputs.isEmpty() ? QString() : outputs.first().toString();
    }
};

CliLine runCli(const QStringList &Args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display to connect to, the command line has to do its work without a window system.
    env.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(env);
    process.start(binFolder() + QStringLiteral("pictrail-cli"),
                  QStringList{QStringLiteral("--json"), QStringLiteral("--quiet")} + Args);
    CliLine line;
    // Five minutes leave room for developing and encoding a full-size photo.
    if (!process.waitForStarted() || !process.waitForFinished(300000))
        return line;
    line.exitCode = process.exitCode();
    const QByteArray out = process.readAllStandardOutput().trimmed();
    // Only the first line of the output is parsed. Text that is not a JSON object gives an empty
    // object.
    line.json = QJsonDocument::fromJson(out.split('\n').value(0)).object();
    // Prints both streams, which helps to explain a failed row. The row with an unknown --raw
    // value can end up here too, as it stops with exit code 2.
    if (line.json.isEmpty())
        qWarning().noquote() << out << process.readAllStandardError();
    return line;
}

// ImageMagick's ping of the first frame: "%w %h" or "%z".
QString ping(const QString &Path, const char *Format)
{
    // "[0]" matters for files with several frames: their values would be printed one after another
    // and sizeOf() could not split them.
    return RunAndCapture(tool("magick"), {QStringLiteral("-ping"), Path + QStringLiteral("[0]"),
                                          QStringLiteral("-format"), QLatin1String(Format),
                                          QStringLiteral("info:")})
        .trimmed();
}

QSize sizeOf(const QString &Path)
{
    // Anything but two parts, such as an error message or no output, gives an invalid QSize, which
    // equals none of the expected sizes.
    const QStringList wh = ping(Path, "%w %h").split(QLatin1Char(' '));
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

int depthOf(const QString &Path)
{
    return ping(Path, "%z").toInt();
}

// One tag as exiftool prints it (-s3: the value alone).
QString exifTag(const QString &Path, const char *Tag)
{
    // -n asks for plain numbers, so an orientation reads "1" instead of a sentence and an exposure
    // of 1/250 s reads "0.004". A tag that is not there prints nothing, and the checks for removed
    // tags rely on that. exiftool itself comes from the PATH, not from the vendor folder.
    QProcess exiftool;
    exiftool.start(QStringLiteral("exiftool"), {QStringLiteral("-s3"), QStringLiteral("-n"),
                                                QLatin1Char('-') + QLatin1String(Tag), Path});
    exiftool.waitForFinished(30000);
    return QString::fromUtf8(exiftool.readAllStandardOutput()).trimmed();
}

// dcraw_emu's own development of Raw, as the reference for what the program makes of it.
QString reference(const QString &Raw, bool SixteenBits, const QString &Folder)
{
    // The name holds the file's base name and the depth, as in reference-IMG_5952-16.ppm. Rows
    // that need the same development share it, so the slow step runs once for each pair.
    const QString out = Folder + QStringLiteral("/reference-%1-%2.ppm")
                                     .arg(QFileInfo(Raw).completeBaseName())
                                     .arg(SixteenBits ? 16 : 8);
    if (!QFileInfo::exists(out)) {
        const ToolRun run =
            RunTool(tool("dcraw_emu"), DevelopArguments(SixteenBits, Raw, out), nullptr);
        // An empty path tells the caller that dcraw_emu failed.
        if (!run.succeeded())
            return {};
    }
    return out;
}

// A copy of the DNG fixture whose first directory claims Side x Side pixels.
bool writeDoctored(const QString &Path, quint32 Side)
{
    // Changes only the claimed size and no pixel data, so the result is a file that says it is
    // huge while staying small on disk.
    QFile source(kDng);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = source.readAll();
    // Puts the low byte first, which is right for the little-endian fixture only.
    const auto u16 = [&data](qsizetype At) {
        return quint16(uchar(data[At]) | uchar(data[At + 1]) << 8);
    };
    // Bytes 4 onwards of a TIFF header hold the offset of the first directory. Three of them are
    // read, enough for an offset below 16 MiB.
    const qsizetype ifd = qsizetype(uchar(data[4]) | uchar(data[5]) << 8 | uchar(data[6]) << 16);
    for (int i = 0; i < u16(ifd); ++i) {
        // A directory is a 2-byte count followed by 12-byte entries: tag, type, count and value,
        // the value 8 bytes in. With the directory at 8, entry 1 starts at 8 + 2 + 12 = 22 and its
        // value at 30.
        const qsizetype entry = ifd + 2 + 12 * i;
        const quint16 tag = u16(entry);
        // Tags 256 and 257 are the width and the height. Type 4 is a 32-bit number; a 16-bit entry
        // could not hold 100000, so other types are left alone.
        if ((tag == 256 || tag == 257) && u16(entry + 2) == 4) {
            // Writes the low byte first: 100000 is 0x000186A0 and is stored as A0 86 01 00.
            for (int b = 0; b < 4; ++b)
                data[entry + 8 + b] = char((Side >> (8 * b)) & 0xff);
        }
    }
    QFile out(Path);
    return out.open(QIODevice::WriteOnly) && out.write(data) == data.size();
}

// Returns nothing because QVERIFY returns from the function it stands in. A failure here ends this
// helper and marks the test as failed, but the calling test goes on to its next line.
void writeBytes(const QString &Path, const QByteArray &Data)
{
    QFile file(Path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Data);
}

} // namespace

// All the tests work in one temporary folder, and the rows share developments and made files
// there. Most go through runCli() and judge the JSON line first, then the picture itself; the
// others call the header, preview and argument functions directly.
class TestRaw : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void detection_data();
    void detection();
    void developArguments();
    void header();
    void headerInProcess_data();
    void headerInProcess();
    void previewInProcess();
    void memoryBound();
    void develops_data();
    void develops();
    void otherTargets_data();
    void otherTargets();
    void preview_data();
    void preview();
    void previewAlikeOnBothEngines();
    void rawOption_data();
    void rawOption();
    void refused_data();
    void refused();
    void plainTiffNamedAsCamera_data();
    void plainTiffNamedAsCamera();

private:
    // Lives as long as the test object, so a name must not be reused for something else. The tests
    // build their output folders from the engine, the format or the row for that reason.
    QTemporaryDir m_dir;
};

// If a check fails here, Qt Test runs none of the other tests, so a machine without the photo or
// the tools gives one clear message instead of many odd failures.
void TestRaw::initTestCase()
{
    QVERIFY2(QFileInfo::exists(kCr2), "the Canon CR2 comes with rawtran-doc (scripts/setup.sh)");
    QVERIFY(QFileInfo::exists(tool("dcraw_emu")));
    QVERIFY(QFileInfo::exists(tool("raw-identify")));
    QVERIFY(QFileInfo::exists(tool("simple_dcraw")));
}

void TestRaw::detection_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    // CR2, DNG, NEF, ARW and PEF files all begin like a plain TIFF, so for this head the extension
    // decides. The explicit length keeps the zero bytes.
    const QByteArray tiffLe("II*\0\x08\0\0\0", 8);
    const QByteArray tiffBe("MM\0*\0\0\0\x08", 8);
    QTest::newRow("cr2") << tiffLe << "a.cr2"
                         << "CR2";
    QTest::newRow("dng upper case") << tiffLe << "a.DNG"
                                    << "DNG";
    QTest::newRow("nef big-endian") << tiffBe << "a.nef"
                                    << "NEF";
    QTest::newRow("arw") << tiffLe << "a.arw"
                         << "ARW";
    QTest::newRow("pef") << tiffLe << "a.pef"
                         << "PEF";
    QTest::newRow("tif stays TIFF") << tiffLe << "a.tif"
                                    << "TIFF";
    // Only a camera extension changes the type; any other name leaves the TIFF what its content
    // says.
    QTest::newRow("jpg name, TIFF inside") << tiffLe << "a.jpg"
                                           << "TIFF";
    // The literal is split after \x18 because the "f" of "ftyp" is a hex digit and would be read
    // as part of the escape. The name says nothing here, so the type has to come from the brand
    // "crx".
    QTest::newRow("cr3 by its brand") << QByteArray("\0\0\0\x18"
                                                    "ftypcrx ",
                                                    12)
                                      << "a.bin"
                                      << "CR3";
    QTest::newRow("raf by its name") << QByteArray("FUJIFILMCCD-RAW 0201") << "a.raf"
                                     << "RAF";
    QTest::newRow("rw2") << QByteArray("IIU\0\x08\0\0\0", 8) << "a.rw2"
                         << "RW2";
    QTest::newRow("orf row") << QByteArray("IIRO\x08\0\0\0", 8) << "a.orf"
                             << "ORF";
    // The extension picks among camera formats only if the content could be one. A PNG signature
    // wins over a .cr2 name.
    QTest::newRow("cr2 name, PNG inside")
        << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) << "a.cr2"
        << "PNG";
}

void TestRaw::detection()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, name);
    QFETCH(QString, type);
    const QString path = m_dir.filePath(QStringLiteral("detect-") + name);
    // The zeros make the file longer than its signature, and the prefix leaves the extension under
    // test unchanged.
    writeBytes(path, head + QByteArray(64, '\0'));
    QCOMPARE(DetectImageType(path), type);
}

void TestRaw::developArguments()
{
    QCOMPARE(DevelopArguments(false, QStringLiteral("/in/a.cr2"), QStringLiteral("/p/d.ppm")),
             (QStringList{"-w", "-o", "1", "-Z", "/p/d.ppm", "/in/a.cr2"}));
    // "-6" is the only difference from the 8-bit list. It goes in front of "-Z", because the
    // argument right after "-Z" is taken as the output path.
    QCOMPARE(DevelopArguments(true, QStringLiteral("/in/a.cr2"), QStringLiteral("/p/d.ppm")),
             (QStringList{"-w", "-o", "1", "-6", "-Z", "/p/d.ppm", "/in/a.cr2"}));
    // The lower-case "png" shows that case does not matter.
    for (const char *format : {"PNG", "TIFF", "JXL", "png"})
        QVERIFY(DevelopsSixteenBits(QLatin1String(format)));
    for (const char *format : {"JPG", "WEBP", "GIF", "AVIF"})
        QVERIFY(!DevelopsSixteenBits(QLatin1String(format)));
}

void TestRaw::header()
{
    const CameraHeader cr2 = ReadCameraHeader(tool("raw-identify"), kCr2);
    QVERIFY(cr2.Opened);
    QCOMPARE(QSize(int(cr2.Width), int(cr2.Height)), QSize(3522, 2348));
    QCOMPARE(QSize(int(cr2.PreviewWidth), int(cr2.PreviewHeight)), QSize(1728, 1152));
    // Held upright: the sides of what is developed are swapped.
    const CameraHeader dng = ReadCameraHeader(tool("raw-identify"), kDng);
    QVERIFY(dng.Opened);
    // A flip of 6 is a quarter turn. The header already gives the turned size, 64 x 96 from a
    // sensor of 96 x 64, so callers must not swap the sides again.
    QCOMPARE(dng.Flip, 6);
    QCOMPARE(QSize(int(dng.Width), int(dng.Height)), QSize(64, 96));
    // A width of 0 is how the header says that there is no preview.
    QCOMPARE(dng.PreviewWidth, 0);

    // The reason is the part after the file name and its colon, without the newline, so the user
    // does not read the name twice.
    const CameraHeader refused =
        ParseCameraHeader(QStringLiteral("Cannot decode x.cr2: Unsupported file format or not "
                                         "RAW file\n"));
    QVERIFY(!refused.Opened);
    QCOMPARE(refused.Reason, QStringLiteral("Unsupported file format or not RAW file"));
}

void TestRaw::headerInProcess_data()
{
    QTest::addColumn<QString>("raw");
    QTest::newRow("CR2 with a preview") << kCr2;
    QTest::newRow("DNG held upright, no preview") << kDng;
    QTest::newRow("not a camera file") << QStringLiteral(PICTRAIL_FIXTURES "/raw/README.md");
}

// The fast engine's worker reads the header with LibRaw itself: it says what raw-identify says.
void TestRaw::headerInProcess()
{
    QFETCH(QString, raw);
    const CameraHeader identified = ReadCameraHeader(tool("raw-identify"), raw);
    const CameraFile camera(raw);
    const CameraHeader &here = camera.header();
    QCOMPARE(here.Opened, identified.Opened);
    QCOMPARE(here.Width, identified.Width);
    QCOMPARE(here.Height, identified.Height);
    QCOMPARE(here.PreviewWidth, identified.PreviewWidth);
    QCOMPARE(here.PreviewHeight, identified.PreviewHeight);
    QCOMPARE(here.Flip, identified.Flip);
    // The wording may differ from raw-identify's, so only the rule is checked that a reason is
    // given exactly when the file did not open.
    QCOMPARE(here.Reason.isEmpty(), here.Opened);
}

// The preview the worker takes is the very file simple_dcraw writes for the tools, so both
// engines convert the same JPEG; a file without one gives none.
void TestRaw::previewInProcess()
{
    // simple_dcraw writes the preview next to its input, under the input's name with .thumb.jpg
    // added. Going through a link puts that file in the test's folder and not beside the installed
    // photo.
    const QString link = m_dir.filePath(QStringLiteral("extracted.cr2"));
    QVERIFY(QFile::link(kCr2, link));
    QVERIFY(RunTool(tool("simple_dcraw"), {QStringLiteral("-e"), link}, nullptr).succeeded());
    QFile extracted(link + QStringLiteral(".thumb.jpg"));
    QVERIFY(extracted.open(QIODevice::ReadOnly));
    const QByteArray expected = extracted.readAll();
    // FF D8 starts a JPEG. Without this check two empty results would count as equal.
    QVERIFY(expected.startsWith("\xFF\xD8"));
    CameraFile camera(kCr2);
    QCOMPARE(camera.preview(), expected);
    CameraFile dng(kDng);
    // Shows that the file was opened, so the empty preview below means there is none and not that
    // reading failed.
    QVERIFY(dng.header().Opened);
    QVERIFY(dng.preview().isEmpty());
}

void TestRaw::memoryBound()
{
    // The development's memory is bounded like ImageMagick's: far too little leaves no picture
    // (dcraw_emu still exits with 0, only the picture's header tells), the limit the CR2's size
    // gives lets it through.
    const QString out = m_dir.filePath(QStringLiteral("bounded.ppm"));
    const QStringList args = DevelopArguments(true, kCr2, out);
    // 64 << 20 is 67,108,864 bytes. The finished picture alone, 3522 x 2348 with three 16-bit
    // channels, takes 49,617,936, which leaves too little for the work of developing it.
    const ToolRun starved = RunTool(tool("dcraw_emu"), args, {nullptr, {}, 0, qint64(64) << 20});
    QVERIFY(starved.Started);
    // Either sign will do, a failed run or a file without a readable picture size, because the
    // exit code alone does not tell.
    QVERIFY(!starved.succeeded() || DevelopedSize(out).isEmpty());
    // Writes to the same path, so the starved run's leftover is replaced before the size is read
    // again.
    const ToolRun bounded =
        RunTool(tool("dcraw_emu"), args, {nullptr, {}, 0, DevelopMemoryLimit(3522 * 2348)});
    QVERIFY2(bounded.succeeded(), qPrintable(bounded.Output));
    QCOMPARE(DevelopedSize(out), QSize(3522, 2348));
    // ImageMagick has to agree with DevelopedSize(), which the check after the starved run
    // depended on.
    QCOMPARE(sizeOf(out), QSize(3522, 2348));
}

void TestRaw::develops_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("taken");
    QTest::addColumn<QString>("camera");
    // Two engines, three formats and two files make 12 rows, each expecting the same size and tags
    // whichever engine does the work.
    for (const char *engine : {"tools", "fast"}) {
        for (const char *format : {"JPG", "PNG", "WEBP"}) {
            QTest::addRow("CR2 %s %s", engine, format)
                << kCr2 << "CR2" << engine << format << QSize(3522, 2348) << "2009:07:21 13:03:20"
                << "Canon EOS 30D";
            // Taken with the camera held upright: the sensor's 96 x 64 comes out 64 x 96.
            QTest::addRow("DNG %s %s", engine, format)
                << kDng << "DNG" << engine << format << QSize(64, 96) << "2024:05:06 07:08:09"
                << "TestCam";
        }
    }
}

void TestRaw::develops()
{
    QFETCH(QString, raw);
    QFETCH(QString, type);
    QFETCH(QString, engine);
    QFETCH(QString, format);
    QFETCH(QSize, size);
    QFETCH(QString, taken);
    QFETCH(QString, camera);
    // Both photos of one engine and format go to this folder; their different base names keep the
    // outputs apart.
    const QString out = m_dir.filePath(QStringLiteral("develop-%1-%2").arg(engine, format));
    const CliLine line =
        runCli({QStringLiteral("--engine"), engine, QStringLiteral("-f"), format,
                QStringLiteral("-q"), QStringLiteral("95"), QStringLiteral("-o"), out, raw});
    QCOMPARE(line.text("status"), QStringLiteral("success"));
    QCOMPARE(line.text("type"), type);
    // Not handed to the tools: libvips read what LibRaw developed.
    QCOMPARE(line.text("engine"), engine);
    const QString output = line.output();
    QCOMPARE(sizeOf(output), size);

    // The very development dcraw_emu makes, 16 bits kept where the target keeps them.
    const bool sixteen = format == QLatin1String("PNG");
    // JPEG and WebP hold 8 bits a channel, so of these three targets only PNG can keep 16.
    QCOMPARE(depthOf(output), sixteen ? 16 : 8);
    const QString ref = reference(raw, sixteen, m_dir.path());
    QVERIFY(!ref.isEmpty());
    const double db = psnr(output, ref);
    // JPEG and WebP lose a little even at quality 95; 35 dB allows for that but not for a
    // different white balance or colour space.
    QVERIFY2(db >= 35, qPrintable(QStringLiteral("PSNR %1 dB").arg(db)));
    // PNG is lossless and the reference has 16 bits as well, so no pixel may differ. The cast is
    // needed because QCOMPARE wants both sides of one type and INFINITY is a float.
    if (sixteen)
        QCOMPARE(db, double(INFINITY));

    QCOMPARE(exifTag(output, "DateTimeOriginal"), taken);
    QCOMPARE(exifTag(output, "Model"), camera);
    // The pixels are already turned upright. If the camera's value, 6 for the DNG, were copied
    // along, viewers would turn the picture a second time.
    QCOMPARE(exifTag(output, "Orientation"), QStringLiteral("1"));
    // A developed picture has no sensor pattern left to describe.
    QCOMPARE(exifTag(output, "CFAPattern2"), QString());
    QCOMPARE(exifTag(output, "DNGVersion"), QString());
    // Only the fixture's values for these tags are known here. 0.004 is 1/250 s as a plain number.
    if (raw == kDng) {
        QCOMPARE(exifTag(output, "LensModel"), QStringLiteral("Pictrail 35mm"));
        QCOMPARE(exifTag(output, "ExposureTime"), QStringLiteral("0.004"));
        QCOMPARE(exifTag(output, "GPSLatitude"), QStringLiteral("48.85"));
    }
}

void TestRaw::otherTargets_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("exif");
    // GIF has 8 bits a channel and is expected to carry no EXIF. TIFF and JPEG XL keep the 16
    // bits, while AVIF is written with 8.
    for (const char *engine : {"tools", "fast"}) {
        QTest::addRow("%s GIF", engine) << engine << "GIF" << 8 << false;
        QTest::addRow("%s TIFF", engine) << engine << "TIFF" << 16 << true;
        QTest::addRow("%s AVIF", engine) << engine << "AVIF" << 8 << true;
        QTest::addRow("%s JXL", engine) << engine << "JXL" << 16 << true;
    }
}

void TestRaw::otherTargets()
{
    QFETCH(QString, engine);
    QFETCH(QString, format);
    QFETCH(int, depth);
    QFETCH(bool, exif);
    const QString out = m_dir.filePath(QStringLiteral("target-%1-%2").arg(engine, format));
    const CliLine line = runCli({QStringLiteral("--engine"), engine, QStringLiteral("-f"), format,
                                 QStringLiteral("-o"), out, kDng});
    QCOMPARE(line.text("status"), QStringLiteral("success"));
    QCOMPARE(line.text("type"), QStringLiteral("DNG"));
    QCOMPARE(line.text("engine"), engine);
    QString picture = line.output();
    if (format == QLatin1String("JXL")) {
        // ImageMagick 6 reads no JPEG XL: libjxl's own decoder does.
        const QString png = out + QStringLiteral("/decoded.png");
        // The decoded PNG stands in for the picture in the size and depth checks below; the EXIF
        // is still read from the JPEG XL file itself.
        QVERIFY(RunTool(tool("djxl"), {picture, png}).succeeded());
        picture = png;
    }
    QCOMPARE(sizeOf(picture), QSize(64, 96));
    QCOMPARE(depthOf(picture), depth);
    if (exif)
        QCOMPARE(exifTag(line.output(), "DateTimeOriginal"), QStringLiteral("2024:05:06 07:08:09"));
}

void TestRaw::preview_data()
{
    // An empty note means that the photo was developed although the preview was asked for;
    // otherwise the note names the preview and its size.
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("resize");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("note");
    const QString preview = QStringLiteral("embedded preview, 1728×1152");
    for (const char *engine : {"tools", "fast"}) {
        // The preview of 1728 x 1152 has the photo's 3:2 shape, so a width of 1200 gives a height
        // of 1200 x 1152 / 1728 = 800.
        QTest::addRow("%s CR2 at 1200 wide from its preview", engine)
            << kCr2 << engine << QStringList{"--width", "1200"} << QSize(1200, 800) << preview;
        // The largest output the preview covers: exactly its own height, so nothing has to be
        // enlarged.
        QTest::addRow("%s CR2 1152 high from its preview", engine)
            << kCr2 << engine << QStringList{"--height", "1152"} << QSize(1728, 1152) << preview;
        // One pixel past the preview, and at its own size: developed.
        QTest::addRow("%s CR2 1153 high developed", engine)
            << kCr2 << engine << QStringList{"--height", "1153"} << QSize(1730, 1153) << QString();
        // A DNG without a preview is developed.
        QTest::addRow("%s DNG without one", engine)
            << kDng << engine << QStringList{"--width", "32"} << QSize(32, 48) << QString();
    }
    QTest::addRow("tools CR2 at its own size developed")
        << kCr2 << "tools" << QStringList{} << QSize(3522, 2348) << QString();
}

void TestRaw::preview()
{
    QFETCH(QString, raw);
    QFETCH(QString, engine);
    QFETCH(QStringList, resize);
    QFETCH(QSize, size);
    QFETCH(QString, note);
    // mid(2) drops the two dashes, giving names like preview-tools-width-1200. value() returns an
    // empty string past the end of the list, so the row without a resize works too.
    const QString out = m_dir.filePath(QStringLiteral("preview-%1-%2-%3")
                                           .arg(engine)
                                           .arg(resize.value(0).mid(2), resize.value(1)));
    const CliLine line =
        runCli(QStringList{QStringLiteral("--engine"), engine, QStringLiteral("--raw"),
                           QStringLiteral("preview"), QStringLiteral("-o"), out, raw} +
               resize);
    QCOMPARE(line.text("status"), QStringLiteral("success"));
    QCOMPARE(line.text("engine"), engine);
    QCOMPARE(line.text("note"), note);
    // The reason mentions the preview exactly when the note does, so the two fields cannot
    // contradict each other.
    QCOMPARE(line.text("reason").contains(QStringLiteral("embedded preview")), !note.isEmpty());
    QCOMPARE(sizeOf(line.output()), size);
    // The camera file's EXIF, not the preview's own.
    QCOMPARE(exifTag(line.output(), "Model"),
             raw == kCr2 ? QStringLiteral("Canon EOS 30D") : QStringLiteral("TestCam"));
    // Holds for the upright DNG as well: it is turned while it is developed, and the tag has to
    // say so.
    QCOMPARE(exifTag(line.output(), "Orientation"), QStringLiteral("1"));
    if (!note.isEmpty()) {
        // The preview is the developed photo as the camera saw it: close to LibRaw's, scaled.
        const QString ref = reference(raw, false, m_dir.path());
        const QString scaled = out + QStringLiteral("/reference.png");
        // The "!" makes ImageMagick use exactly this size instead of fitting within it, so both
        // pictures have the same sides when they are compared.
        QVERIFY(
            RunAndCapture(tool("magick"),
                          {ref, QStringLiteral("-resize"),
                           QStringLiteral("%1x%2!").arg(size.width()).arg(size.height()), scaled})
                .isEmpty());
        // A low bar on purpose: the camera applies its own tones and colours to the preview, so it
        // only resembles LibRaw's development. It still shows that the preview is of this photo.
        QVERIFY(psnr(line.output(), scaled) > 15);
    }
}

// The fast engine takes the preview in its worker, the tools with simple_dcraw: the same JPEG,
// so the two outputs differ only by their resamplers and encoders.
void TestRaw::previewAlikeOnBothEngines()
{
    QStringList outputs;
    for (const char *engine : {"tools", "fast"}) {
        const QString out = m_dir.filePath(QStringLiteral("alike-") + QLatin1String(engine));
        const CliLine line =
            runCli({QStringLiteral("--engine"), QLatin1String(engine), QStringLiteral("--raw"),
                    QStringLiteral("preview"), QStringLiteral("--long-edge"),
                    QStringLiteral("1200"), QStringLiteral("-o"), out, kCr2});
        QCOMPARE(line.text("status"), QStringLiteral("success"));
        QCOMPARE(line.text("engine"), QLatin1String(engine));
        QCOMPARE(line.text("note"), QStringLiteral("embedded preview, 1728×1152"));
        // The long edge is the width here, so 1728 x 1152 comes down to 1200 x 800 on both engines
        // and the outputs can be compared pixel by pixel.
        QCOMPARE(sizeOf(line.output()), QSize(1200, 800));
        outputs << line.output();
    }
    QVERIFY2(psnr(outputs[0], outputs[1]) >= 35,
             qPrintable(QString::number(psnr(outputs[0], outputs[1]))));
}

void TestRaw::rawOption_data()
{
    // The stored value counts only in the rows that pass --settings. In the others the option on
    // the command line or the default decides.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("fromPreview");
    QTest::newRow("default develops") << QString() << QStringList{} << 0 << false;
    QTest::newRow("stored preview") << "preview" << QStringList{"--settings"} << 0 << true;
    QTest::newRow("stored nonsense develops")
        << "thumbnail" << QStringList{"--settings"} << 0 << false;
    // The command line wins over the stored value, even though --settings asks for the stored
    // options.
    QTest::newRow("option over stored")
        << "preview" << QStringList{"--settings", "--raw", "develop"} << 0 << false;
    QTest::newRow("option in upper case")
        << QString() << QStringList{"--raw", "PREVIEW"} << 0 << true;
    QTest::newRow("unknown value") << QString() << QStringList{"--raw", "embedded"} << 2 << false;
}

void TestRaw::rawOption()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(bool, fromPreview);
    TConfig config(SavedOptionsStore());
    // Written for every row, also when it is empty, so a value from the row before does not carry
    // over.
    config.WriteString(SavedKey::RawSource, stored);
    // Any stored text other than "preview" is read as "develop"; "thumbnail" is the row that shows
    // it.
    QCOMPARE(ReadSavedOptions().RawSource, stored == QLatin1String("preview")
                                               ? QStringLiteral("preview")
                                               : QStringLiteral("develop"));
    const QString out = m_dir.filePath(QStringLiteral("option-") + QTest::currentDataTag());
    // A small output, which the preview covers: only the option decides.
    const CliLine line =
        runCli(args + QStringList{QStringLiteral("--height"), QStringLiteral("200"),
                                  QStringLiteral("-o"), out, kCr2});
    QCOMPARE(line.exitCode, exitCode);
    // A refused option ends the program before it converts anything, so there is no status or note
    // to look at.
    if (exitCode != 0)
        return;
    QCOMPARE(line.text("status"), QStringLiteral("success"));
    QCOMPARE(line.text("note").isEmpty(), !fromPreview);
}

void TestRaw::refused_data()
{
    // The reason is only the beginning of the expected text, so a row can stop before the details.
    // A side of 0 asks refused() for the broken CR3 instead of a doctored DNG.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<quint32>("side");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("source");
    // The header is checked alike whether a development or the preview is asked for: on the
    // fast engine the preview's header is read in the worker.
    for (const char *source : {"develop", "preview"})
        for (const char *engine : {"tools", "fast"}) {
            // Past what LibRaw opens: the TIFF header's claim is checked before any TIFF reader.
            QTest::addRow("%s %s 100000 a side", engine, source)
                << engine << quint32(100000)
                << "picture too large: 100000 x 100000 pixels (the limit is 16000 pixels a side "
                   "and 128 megapixels)"
                << source;
            // What LibRaw opens and reports, checked before it develops a pixel.
            QTest::addRow("%s %s 30000 a side", engine, source)
                << engine << quint32(30000) << "picture too large: 30000 x 30000 pixels" << source;
            // The file is typed as CR3 by its first bytes, so it gets as far as LibRaw, which then
            // has to refuse it.
            QTest::addRow("%s %s a CR3 LibRaw cannot read", engine, source)
                << engine << quint32(0) << "LibRaw cannot read it: " << source;
        }
}

void TestRaw::refused()
{
    QFETCH(QString, engine);
    QFETCH(quint32, side);
    QFETCH(QString, reason);
    QFETCH(QString, source);
    QString input;
    // 30000 a side is 900 megapixels, past both limits; 100000 a side would be 10,000,000,000
    // pixels, more than a 32-bit count can hold.
    if (side > 0) {
        input = m_dir.filePath(QStringLiteral("doctored-%1.dng").arg(side));
        QVERIFY(writeDoctored(input, side));
    } else {
        input = m_dir.filePath(QStringLiteral("broken.cr3"));
        // A valid first box with the CR3 brand, then filler that is no camera data. The literal is
        // split after \x18 so that the "f" is not read as part of the escape.
        writeBytes(input, QByteArray("\0\0\0\x18"
                                     "ftypcrx \0\0\0\x01",
                                     16) +
                              QByteArray(200, 'x'));
    }
    const QString out = m_dir.filePath(QStringLiteral("refused-%1-%2").arg(engine, source));
    const CliLine line = runCli({QStringLiteral("--engine"), engine, QStringLiteral("--raw"),
                                 source, QStringLiteral("-o"), out, input});
    QCOMPARE(line.text("status"), QStringLiteral("fail"));
    QVERIFY2(line.text("reason").startsWith(reason), qPrintable(line.text("reason")));
    // Also true if the folder was never made, so it is enough that nothing was written.
    QVERIFY(QDir(out).isEmpty());
}

void TestRaw::plainTiffNamedAsCamera_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("format");
    for (const char *engine : {"tools", "fast"})
        for (const char *format : {"JPG", "PNG"})
            QTest::addRow("%s %s", engine, format) << engine << format;
}

void TestRaw::plainTiffNamedAsCamera()
{
    QFETCH(QString, engine);
    QFETCH(QString, format);
    const QString tiff = m_dir.filePath(QStringLiteral("plain.tif"));
    const QString named = m_dir.filePath(QStringLiteral("plain.cr2"));
    // The copy is made last, so if it exists the TIFF does too. The check also lets the later rows
    // pass, since QFile::copy() does not overwrite an existing file.
    if (!QFileInfo::exists(named)) {
        QVERIFY(RunAndCapture(tool("magick"),
                              {QStringLiteral("-size"), QStringLiteral("64x48"),
                               QStringLiteral("gradient:red-blue"), QStringLiteral("TIFF:") + tiff})
                    .isEmpty());
        QVERIFY(QFile::copy(tiff, named));
    }
    const QString out = m_dir.filePath(QStringLiteral("plain-%1-%2").arg(engine, format));
    const CliLine line =
        runCli({QStringLiteral("--engine"), engine, QStringLiteral("-f"), format,
                QStringLiteral("-q"), QStringLiteral("95"), QStringLiteral("-o"), out, named});
    // The type still follows the name; what matters is that the conversion treats the content as
    // the ordinary TIFF it is.
    QCOMPARE(line.text("type"), QStringLiteral("CR2"));
    QCOMPARE(line.text("status"), QStringLiteral("success"));
    QCOMPARE(sizeOf(line.output()), QSize(64, 48));
    // Compared with the TIFF the copy came from. 35 dB leaves room for JPEG's loss at quality 95,
    // so the same bound serves both formats.
    QVERIFY(psnr(line.output(), tiff) >= 35);
}

PICTRAIL_TEST_MAIN_CORE(TestRaw)
#include "tst_raw.moc"
