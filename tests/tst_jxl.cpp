// JPEG XL through libjxl's tools: quality to distance, cjxl's argument lists, and what the
// encoder and decoder here make of them.
#include "TestEnv.h"
#include "TestFiles.h"
#include "TestPsnr.h"

#include "convert/engine/BatchEngine.h"
#include "convert/fast/FastConverter.h"
#include "convert/output/JxlBoxes.h"
#include "convert/system/Runner.h"
#include "convert/system/SpecialFolders.h"
#include "convert/tools/JxlArguments.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// The name is glued straight onto the folder, so the string from DefaultToolFolder() has to bring
// its own trailing slash. Name is read as Latin-1, which is enough for the plain tool names used
// here.
QString tool(const char *Name)
{
    return DefaultToolFolder() + QLatin1String(Name);
}

// Runs a tool; true when it ended cleanly by itself.
bool run(const char *Name, const QStringList &Args)
{
    // A failing tool's arguments, output and error text go to the log here, because the callers
    // see just a bool: when QVERIFY(run(...)) fails, the reason stands in the warning printed
    // before it.
    const ToolRun result = RunTool(tool(Name), Args);
    // Started and Crashed are tested apart from the exit code, since a process that never ran or
    // was killed has no exit code that means anything.
    if (!result.Started || result.Crashed || result.ExitCode != 0) {
        qWarning().noquote() << Name << Args << result.Output << result.ErrorText;
        return false;
    }
    return true;
}

// A smooth synthetic photo of Width x Height as a JPEG of quality Quality.
bool makePhoto(const QString &Path, int Width, int Height, int Quality, int Seed)
{
    // The seed makes the random plasma repeatable, so the same arguments ask for the same picture.
    // The blur (radius chosen by ImageMagick, sigma 1.5) takes out the pixel noise, and the "JPG:"
    // prefix fixes the format whatever the path's extension says.
    return run("magick",
               {QStringLiteral("-seed"), QString::number(Seed), QStringLiteral("-size"),
                QStringLiteral("%1x%2").arg(Width).arg(Height), QStringLiteral("plasma:fractal"),
                QStringLiteral("-blur"), QStringLiteral("0x1.5"), QStringLiteral("-quality"),
                QString::number(Quality), QStringLiteral("JPG:") + Path});
}

// "FORMAT WIDTH HEIGHT" as ImageMagick reads the file (a JPEG XL file through djxl first).
QString describe(const QString &Path)
{
    // The size is the stored one: an orientation tag is not applied, so a picture still lying on
    // its side shows up as swapped numbers. A file of several frames prints one group for each, so
    // an exact match with "PNG 48 32" also shows that there is a single frame.
    return RunAndCapture(tool("magick"), {Path, QStringLiteral("-format"),
                                          QStringLiteral("%m %w %h"), QStringLiteral("info:")});
}

// The mean of Path's colour samples, or of its alpha, 0..1, as ImageMagick reads the file.
double mean(const QString &Path, bool Alpha)
{
    // A tool that fails or prints something else leaves text that is no number, and the result is
    // then NAN. Comparisons such as abs(a - b) < 0.02 are false with NAN, so a failed reading
    // fails the test instead of passing it.
    bool ok = false;
    const double value =
        RunAndCapture(tool("magick"), {Path, QStringLiteral("-alpha"),
                                       Alpha ? QStringLiteral("extract") : QStringLiteral("off"),
                                       QStringLiteral("-format"), QStringLiteral("%[fx:mean]"),
                                       QStringLiteral("info:")})
            .trimmed()
            .toDouble(&ok);
    return ok ? value : NAN;
}

// One file of type Type through the batch engine on Engine into the folder Out.
BatchResult convert(const QString &Engine, const QString &Path, const QString &Type,
                    const QString &Format, int Quality, const QString &Out,
                    const QString &Metadata = QStringLiteral("keep"))
{
    // The settings are declared before the engine, so they are destroyed after it. The type is
    // taken from the caller and not worked out from the file.
    SharedConversionSettings settings;
    settings.update([&](ConversionSettings &s) {
        s.SaveFormat = Format;
        s.Quality = Quality;
        s.SavePath = Out;
        s.Engine = Engine;
        s.Metadata = Metadata;
    });
    BatchEngine engine(settings);
    // Both spies are connected before start(), so a signal from a quick job cannot be missed.
    // finished.wait() runs the event loop and counts just what arrives while it waits, so the
    // engine has to report its end through the event loop, after start() has returned.
    QSignalSpy jobs(&engine, &BatchEngine::jobFinished);
    QSignalSpy finished(&engine, &BatchEngine::finished);
    const TFileInfo file{Path, QFileInfo(Path).fileName(), Type};
    // A refused start, two minutes without an end, or a number of finished jobs other than one
    // gives a default-made result. Tests look at its status before they touch outputs, since
    // first() on an empty list is not allowed.
    if (!engine.start({file}) || !finished.wait(120000) || jobs.size() != 1)
        return {};
    // The result is the second argument of jobFinished, hence at(1); the spy stores arguments as
    // QVariants, from which value() takes the typed copy.
    return jobs.first().at(1).value<BatchResult>();
}

// exiftool's tags of a file, each named "Group1:Tag", numbers as numbers. exiftool reads a JPEG
// XL file's plain Exif and XMP boxes, not brotli-compressed ones.
QJsonObject exifTags(const QString &Path)
{
    // With -n an orientation comes as the number 6 and not as a phrase, which is what lets callers
    // use toInt(). -G1 puts the specific group in front of the tag, so IFD0 and IFD1, the picture
    // and its preview, stay apart.
    QProcess p;
    p.start(QStringLiteral("exiftool"), {QStringLiteral("-j"), QStringLiteral("-n"),
                                         QStringLiteral("-G1"), QStringLiteral("-a"), Path});
    // This is also false when exiftool could not be started. Callers then get an empty object,
    // which looks the same as a file without tags, so a test that expects tags to be missing must
    // first check that the object is not empty.
    if (!p.waitForFinished(60000))
        return {};
    // exiftool's JSON is an array with one object per file, here a single one. Output that does
    // not parse gives an empty array and so an empty object.
    const QJsonArray all = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    return all.isEmpty() ? QJsonObject() : all.first().toObject();
}

// Writes tags into the file in place. The path goes last, after the assignments, and
// -overwrite_original stops exiftool from leaving a backup copy beside the file, which would
// otherwise clutter the test folder.
bool exiftoolWrite(const QString &Path, const QStringList &Tags)
{
    QProcess p;
    p.start(QStringLiteral("exiftool"),
            QStringList{QStringLiteral("-q"), QStringLiteral("-overwrite_original")} + Tags +
                QStringList{Path});
    // The wait has to come first: exit status and exit code mean something only once the process
    // has ended.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The colon is part of the match and the match is at the start of the key. Asked for "GPS", it
// accepts "GPS:GPSLatitude" but not "XMP-exif:GPSLatitude", so the EXIF position and its XMP twin
// are tested separately.
bool hasGroup(const QJsonObject &Tags, const QString &Group)
{
    for (auto it = Tags.begin(); it != Tags.end(); ++it) {
        if (it.key().startsWith(Group + QLatin1Char(':')))
            return true;
    }
    return false;
}

// A real JPEG (150x103, no metadata of its own) tagged as a phone would: camera, GPS in EXIF
// and XMP, a comment, an EXIF preview and orientation 6.
QString cameraJpeg(const QTemporaryDir &Dir)
{
    const QString out = Dir.filePath(QStringLiteral("camera.jpg"));
    const QString thumb = Dir.filePath(QStringLiteral("thumb.jpg"));
    // The steps run in order and the first failure ends them, giving an empty path for callers to
    // check. QFile::copy does not overwrite, so this can be called once per folder. The position
    // is written to EXIF and to XMP, so a policy that clears one of them and forgets the other is
    // noticed. "#=" sets the raw value 6, and "<=" reads the preview's bytes from the file thumb.
    if (!QFile::copy(QStringLiteral(PICTRAIL_FIXTURES "/real/video-001.jpeg"), out) ||
        !run("magick",
             {QStringLiteral("-size"), QStringLiteral("40x30"), QStringLiteral("xc:red"), thumb}) ||
        !exiftoolWrite(
            out,
            {QStringLiteral("-Make=Pictrail Test"), QStringLiteral("-Model=Fixture One"),
             QStringLiteral("-DateTimeOriginal=2024:05:17 10:11:12"),
             QStringLiteral("-Orientation#=6"), QStringLiteral("-GPSLatitude=48.8584"),
             QStringLiteral("-GPSLatitudeRef=N"), QStringLiteral("-GPSLongitude=2.2945"),
             QStringLiteral("-GPSLongitudeRef=E"), QStringLiteral("-XMP:GPSLatitude=48.8584 N"),
             QStringLiteral("-XMP:GPSLongitude=2.2945 E"),
             QStringLiteral("-XMP:CreatorTool=Fixture"), QStringLiteral("-Comment=fixture comment"),
             QStringLiteral("-ThumbnailImage<=") + thumb}))
        return {};
    return out;
}

// The number of pixels that differ between two pictures, as ImageMagick decodes them; -1 when
// either cannot be read or their sizes differ.
qint64 differentPixels(const QString &A, const QString &B)
{
    QProcess p;
    // compare prints its count on standard error, so the two channels are merged before reading.
    // Other text, such as a warning, then makes the number unreadable and the result -1.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("compare"),
            {QStringLiteral("-metric"), QStringLiteral("AE"), A, B, QStringLiteral("null:")});
    // compare ends with 0 for equal pictures, 1 for different ones and 2 for an error, so 1 is
    // still a usable answer. Callers compare with 0, which -1 fails as well.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() > 1)
        return -1;
    bool ok = false;
    const qint64 count = QString::fromUtf8(p.readAll()).trimmed().toLongLong(&ok);
    return ok ? count : -1;
}

} // namespace

// Qt Test runs the private slots: a slot ending in _data fills the table, and its partner runs
// once for each row. The first slots check plain functions, the next drive cjxl and djxl directly,
// and the later ones go through convert() and the batch engine. Each test that writes files has
// its own temporary folder, so rows do not see one another's output. Besides the tools found
// through tool(), exiftool, compare, jxlinfo and avifdec are called by bare name.
class TestJxl : public QObject
{
    Q_OBJECT

private slots:
    void distance_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<double>("distance");
        QTest::newRow("100 lossless") << 100 << 0.0;
        QTest::newRow("over 100") << 120 << 0.0;
        QTest::newRow("99") << 99 << 0.19;
        QTest::newRow("90 visually lossless") << 90 << 1.0;
        QTest::newRow("75") << 75 << 2.35;
        QTest::newRow("30") << 30 << 6.4;
        // Below 30 a parabola takes over. At 30 it would give 15.9 - 34.5 + 25 = 6.4, the same as
        // the line, so there is no jump between the two; 29 gives about 6.51. The rows on both
        // sides of the join catch a boundary moved by one.
        QTest::newRow("29, the curve") << 29 << 53.0 / 3000 * 29 * 29 - 23.0 / 20 * 29 + 25;
        QTest::newRow("10") << 10 << 53.0 / 30 - 11.5 + 25;
        QTest::newRow("0") << 0 << 25.0;
        QTest::newRow("below 0") << -5 << 25.0;
    }
    void distance()
    {
        QFETCH(int, quality);
        QFETCH(double, distance);
        // The tolerance allows for rounding: a formula worked out in another order may differ in
        // the last bits from the decimal written in the table.
        QVERIFY2(std::abs(JxlDistance(quality) - distance) < 1e-9,
                 qPrintable(QString::number(JxlDistance(quality))));
    }

    // Three conditions have to hold together: a JPEG type under either name, quality 100 and no
    // resizing. Each refusing row breaks just one of them, so a dropped condition shows up by
    // itself. A resized picture has new pixels, so the JPEG's own coefficients no longer describe
    // it.
    void recompresses_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("resized");
        QTest::addColumn<bool>("recompresses");
        QTest::newRow("JPG at 100") << "JPG" << 100 << false << true;
        QTest::newRow("JPEG at 100") << "JPEG" << 100 << false << true;
        QTest::newRow("JPG at 99") << "JPG" << 99 << false << false;
        QTest::newRow("JPG resized") << "JPG" << 100 << true << false;
        QTest::newRow("PNG at 100") << "PNG" << 100 << false << false;
    }
    void recompresses()
    {
        QFETCH(QString, type);
        QFETCH(int, quality);
        QFETCH(bool, resized);
        QFETCH(bool, recompresses);
        QCOMPARE(RecompressesJpeg(type, quality, resized), recompresses);
    }

    // The order of the arguments counts, as the lists are compared item by item. Distances must
    // print in their short form, "1" and "2.35", without padding or rounding noise. cjxl
    // recompresses JPEG input by default, so a JPEG at quality 90 needs --lossless_jpeg=0 for its
    // distance to take effect, while a recompressed one gets no distance at all.
    void arguments_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("jpeg");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("JPEG recompressed")
            << 100 << true << QStringList{"/in.jpg", "/out.jxl", "--lossless_jpeg=1"};
        QTest::newRow("JPEG decoded")
            << 90 << true << QStringList{"/in.jpg", "/out.jxl", "-d", "1", "--lossless_jpeg=0"};
        QTest::newRow("pixels lossless")
            << 100 << false << QStringList{"/in.jpg", "/out.jxl", "-d", "0"};
        QTest::newRow("pixels at 75")
            << 75 << false << QStringList{"/in.jpg", "/out.jxl", "-d", "2.35"};
    }
    void arguments()
    {
        QFETCH(int, quality);
        QFETCH(bool, jpeg);
        QFETCH(QStringList, arguments);
        QCOMPARE(JxlArguments(quality, jpeg, QStringLiteral("/in.jpg"), QStringLiteral("/out.jxl")),
                 arguments);
    }

    // A JPEG at quality 100 comes back from djxl byte for byte, from a smaller file. The ratios
    // go to the log for the record.
    void jpegRoundTrip_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("sourceQuality");
        QTest::newRow("640x480 q92") << 640 << 480 << 92;
        QTest::newRow("800x600 q85") << 800 << 600 << 85;
        QTest::newRow("1024x768 q75") << 1024 << 768 << 75;
    }
    void jpegRoundTrip()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, sourceQuality);
        QTemporaryDir dir;
        const QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
        // The width doubles as the seed, so each row has a different picture that is the same on
        // each run.
        QVERIFY(makePhoto(jpeg, width, height, sourceQuality, width));
        // Ties the hand-written true in the next call to the rule itself: if RecompressesJpeg ever
        // refused this case, the round trip would be testing something the program does not do.
        QVERIFY(RecompressesJpeg(QStringLiteral("JPG"), 100, false));
        const QString jxl = dir.filePath(QStringLiteral("photo.jxl"));
        QVERIFY(run("cjxl", JxlArguments(100, true, jpeg, jxl)));
        const QString back = dir.filePath(QStringLiteral("back.jpg"));
        QVERIFY(run("djxl", {jxl, back}));
        // Bytes are compared and not pixels: the headers and the entropy-coded data have to come
        // back too, which a merely lossless decode to pixels would not show.
        QCOMPARE(readFile(back), readFile(jpeg));
        const qint64 source = QFileInfo(jpeg).size();
        const qint64 packed = QFileInfo(jxl).size();
        QVERIFY2(packed < source, qPrintable(QStringLiteral("%1 >= %2").arg(packed).arg(source)));
        // The share is the packed size over the source's: 800 bytes from 1000 print as 80.0 %, so
        // lower is better.
        qInfo("JPEG %lld bytes, JXL %lld bytes: %.1f %%", source, packed, 100.0 * packed / source);
    }

    // The metadata boxes are set where the container has them, readable by exiftool, and the
    // picture still decodes to the same pixels; a recompressed JPEG's file is left alone.
    void boxes()
    {
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("in.png"));
        QVERIFY(
            run("magick", {QStringLiteral("-size"), QStringLiteral("40x30"),
                           QStringLiteral("gradient:red-blue"), QStringLiteral("PNG24:") + png}));
        const QString jxl = dir.filePath(QStringLiteral("in.jxl"));
        QVERIFY(run("cjxl", JxlArguments(100, false, png, jxl)));
        // A bare codestream starts with FF 0A and has no boxes, so the first SetJxlBoxes call
        // below has to put the codestream into a container before the metadata has a place to go.
        QVERIFY(readFile(jxl).startsWith("\xFF\x0A")); // a bare codestream
        // The EXIF of a JPEG made by exiftool, as a TIFF-header block.
        const QString tagged = dir.filePath(QStringLiteral("tagged.jpg"));
        QVERIFY(run("magick", {png, tagged}));
        QVERIFY(exiftoolWrite(tagged, {QStringLiteral("-Model=Box Model")}));
        QProcess p;
        // -b -EXIF prints the whole EXIF block raw. It starts at the TIFF header, II for
        // little-endian or MM for big-endian, without the "Exif" prefix that a JPEG segment
        // carries, and that is the form SetJxlBoxes is given.
        p.start(QStringLiteral("exiftool"),
                {QStringLiteral("-b"), QStringLiteral("-EXIF"), tagged});
        QVERIFY(p.waitForFinished(60000));
        const QByteArray exif = p.readAllStandardOutput();
        QVERIFY(exif.startsWith("II") || exif.startsWith("MM"));
        const QByteArray xmp("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
                             "xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/"
                             "02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' xmlns:xmp='http:"
                             "//ns.adobe.com/xap/1.0/' xmp:CreatorTool='Box Tool'/></rdf:RDF>"
                             "</x:xmpmeta><?xpacket end='w'?>");

        QString error;
        QVERIFY2(SetJxlBoxes(jxl, exif, xmp, &error), qPrintable(error));
        QJsonObject tags = exifTags(jxl);
        QCOMPARE(tags.value(QStringLiteral("IFD0:Model")).toString(), QStringLiteral("Box Model"));
        QCOMPARE(tags.value(QStringLiteral("XMP-xmp:CreatorTool")).toString(),
                 QStringLiteral("Box Tool"));
        const QString back = dir.filePath(QStringLiteral("back.png"));
        QVERIFY(run("djxl", {jxl, back}));
        // Infinite PSNR means no error at all. The source PNG is compared with the decoded one, so
        // moving the codestream into a container is shown to leave the picture untouched.
        QCOMPARE(psnr(png, back), INFINITY);

        // Set again: the old boxes go, never two of a kind.
        QVERIFY2(SetJxlBoxes(jxl, {}, xmp, &error), qPrintable(error));
        // The empty EXIF passed this time means removal: the model written by the first call must
        // be gone, not left standing because nothing replaced it.
        tags = exifTags(jxl);
        QVERIFY(!tags.contains(QStringLiteral("IFD0:Model")));
        QCOMPARE(tags.value(QStringLiteral("XMP-xmp:CreatorTool")).toString(),
                 QStringLiteral("Box Tool"));
        // Box types have four letters, so the trailing space belongs to "xml ". Reading the tag
        // back would not reveal a second XMP box, as exiftool could still show the right value;
        // counting the type in the raw bytes does.
        QCOMPARE(readFile(jxl).count("xml "), 1);
        QVERIFY(run("djxl", {jxl, back}));
        QCOMPARE(psnr(png, back), INFINITY);

        // cjxl's recompressed JPEG holds its EXIF and XMP brotli-compressed, and rebuilds the
        // JPEG from them.
        const QString recompressed = dir.filePath(QStringLiteral("recompressed.jxl"));
        QVERIFY(run("cjxl", JxlArguments(100, true, tagged, recompressed)));
        const QByteArray before = readFile(recompressed);
        // The jbrd box holds what djxl needs to rebuild the JPEG. Its presence shows that this
        // file really is of the kind the next call has to refuse.
        QVERIFY(before.contains("jbrd"));
        // Even a plain removal, with both blocks empty, is refused, because the rebuilt JPEG
        // depends on the metadata boxes. The refusal must also come before anything is written,
        // hence the byte comparison with the copy taken before.
        QVERIFY(!SetJxlBoxes(recompressed, {}, {}, &error));
        QVERIFY2(error.contains(QLatin1String("rebuilds a JPEG")), qPrintable(error));
        QCOMPARE(readFile(recompressed), before);

        // A GIF signature under a .jxl name: the file has to be judged by its content. It is
        // closed before the call so that the six bytes are on disk and not still in the write
        // buffer.
        QFile other(dir.filePath(QStringLiteral("other.jxl")));
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write("GIF89a") == 6);
        other.close();
        QVERIFY(!SetJxlBoxes(other.fileName(), exif, {}, &error));
    }

    // What a camera JPEG keeps in JPEG XL follows the metadata policy on both engines, read by
    // exiftool: at quality 100 in the JPEG djxl rebuilds (whose pixels are the source's, turned
    // by the orientation tag it keeps), below it in the file's own boxes.
    void metadataPolicy_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("policy");
        QTest::addColumn<int>("quality");
        // Two engines, three policies and two qualities make twelve rows, named like "engine,
        // no-location, 80".
        for (const QString &engine : {EngineTools, EngineFast}) {
            for (const char *policy : {"keep", "no-location", "strip"}) {
                for (int quality : {100, 80})
                    QTest::addRow("%s, %s, %d", qPrintable(engine), policy, quality)
                        << engine << QString::fromLatin1(policy) << quality;
            }
        }
    }
    void metadataPolicy()
    {
        QFETCH(QString, engine);
        QFETCH(QString, policy);
        QFETCH(int, quality);
        QTemporaryDir dir;
        const QString jpeg = cameraJpeg(dir);
        QVERIFY(!jpeg.isEmpty());
        // The trailing slash is kept on purpose: the folder goes to the engine as it is, and the
        // expected output below is made by plain joining, out + "camera.jxl".
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        const BatchResult result = convert(engine, jpeg, QStringLiteral("JPG"),
                                           QStringLiteral("JXL"), quality, out, policy);
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        QCOMPARE(result.outputs, QStringList{out + QStringLiteral("camera.jxl")});
        const QString jxl = result.outputs.first();

        QString tagged = jxl;
        // The preview and the comment are dropped under all three policies, "keep" included, so
        // the rebuilt JPEG cannot equal the source byte for byte. Its pixels are compared instead,
        // and its tags are read in place of the JXL's, whose boxes are compressed at this quality.
        if (quality == 100) {
            tagged = dir.filePath(QStringLiteral("rebuilt.jpg"));
            QVERIFY(run("djxl", {jxl, tagged}));
            // The same coefficients: the same pixels, as stored, as the source's.
            QCOMPARE(differentPixels(jpeg, tagged), 0);
        }
        const QJsonObject tags = exifTags(tagged);
        // Many checks below expect a tag to be absent, and an empty object from a failed exiftool
        // run would satisfy them. Even a stripped file gives some entries, such as its name and
        // size.
        QVERIFY(!tags.isEmpty());
        // The two flags spell out the policies: "keep" has both, "no-location" has EXIF without
        // the position, "strip" has neither. A missing key reads as an empty string, which is why
        // QString() is the expected value for a stripped tag.
        const bool exif = policy != QLatin1String("strip");
        const bool location = policy == QLatin1String("keep");
        QCOMPARE(tags.value(QStringLiteral("IFD0:Model")).toString(),
                 exif ? QStringLiteral("Fixture One") : QString());
        QCOMPARE(tags.contains(QStringLiteral("ExifIFD:DateTimeOriginal")), exif);
        QCOMPARE(hasGroup(tags, QStringLiteral("GPS")), location);
        QCOMPARE(tags.contains(QStringLiteral("XMP-exif:GPSLatitude")), location);
        QCOMPARE(tags.value(QStringLiteral("XMP-xmp:CreatorTool")).toString(),
                 exif ? QStringLiteral("Fixture") : QString());
        // No preview of the old picture, and JPEG XL holds no comment.
        QVERIFY(!hasGroup(tags, QStringLiteral("IFD1")));
        QVERIFY(!tags.contains(QStringLiteral("File:Comment")));
        // Upright either way: through the kept tag at 100, in the pixels below it.
        const QJsonValue orientation = tags.value(QStringLiteral("IFD0:Orientation"));
        if (quality == 100)
            QCOMPARE(orientation.toInt(), 6);
        else
            QVERIFY(orientation.isUndefined() || orientation.toInt() == 1);
        // The source is stored as 150x103 and orientation 6 is a quarter turn, so an upright
        // decode measures 103x150 on both routes.
        const QString png = dir.filePath(QStringLiteral("decoded.png"));
        QVERIFY(run("djxl", {jxl, png}));
        QCOMPARE(describe(png), QStringLiteral("PNG 103 150"));
    }

    // A JPEG XL source gives its EXIF and XMP on to the output, on either engine, also from the
    // brotli-compressed boxes cjxl writes when it recompresses a JPEG.
    void jxlSourceMetadata_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("quality"); // of the JPEG XL source: 100 recompresses
        for (const QString &engine : {EngineTools, EngineFast}) {
            QTest::addRow("%s, recompressed JPEG", qPrintable(engine)) << engine << 100;
            QTest::addRow("%s, pixels", qPrintable(engine)) << engine << 80;
        }
    }
    void jxlSourceMetadata()
    {
        QFETCH(QString, engine);
        QFETCH(int, quality);
        QTemporaryDir dir;
        const QString jpeg = cameraJpeg(dir);
        QVERIFY(!jpeg.isEmpty());
        // The JPEG XL source is made by the tools engine in all rows; the row's engine does the
        // second conversion only. A failure in one engine's rows therefore points to how that
        // engine reads metadata.
        const BatchResult made =
            convert(EngineTools, jpeg, QStringLiteral("JPG"), QStringLiteral("JXL"), quality,
                    dir.path() + QLatin1Char('/'));
        QVERIFY2(made.status == BatchResult::Done, qPrintable(made.reason));
        // The check for "brob", the type of a brotli-compressed box, makes sure the two qualities
        // really yield the two kinds of source: packed boxes at 100, plain ones at 80. Without it,
        // both rows could end up testing the same path.
        const QString jxl = made.outputs.first();
        // cjxl packs a recompressed JPEG's boxes, which exiftool here cannot read either.
        QCOMPARE(readFile(jxl).contains("brob"), quality == 100);

        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        const BatchResult result =
            convert(engine, jxl, QStringLiteral("JXL"), QStringLiteral("JPG"), 90, out);
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        QCOMPARE(result.outputs.size(), 1);
        const QJsonObject tags = exifTags(result.outputs.first());
        QCOMPARE(tags.value(QStringLiteral("IFD0:Model")).toString(),
                 QStringLiteral("Fixture One"));
        QVERIFY(hasGroup(tags, QStringLiteral("GPS")));
        QCOMPARE(tags.value(QStringLiteral("XMP-xmp:CreatorTool")).toString(),
                 QStringLiteral("Fixture"));
        // The pixels reach the JPEG already upright, as the 103x150 size below shows, so the
        // orientation must be absent or 1. A 6 copied along with the other EXIF tags would have
        // viewers turn the picture again.
        const QJsonValue orientation = tags.value(QStringLiteral("IFD0:Orientation"));
        QVERIFY(orientation.isUndefined() || orientation.toInt() == 1);
        QCOMPARE(describe(result.outputs.first()), QStringLiteral("JPEG 103 150"));
    }

    // A JPEG cjxl cannot recompress losslessly (it refuses it, or writes a file djxl cannot
    // decode) is kept as lossless pixels instead, with a note, on either engine; djxl reads the
    // result.
    void recompressionRefused_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("samePixels"); // false: CMYK, taken to sRGB as everywhere
        for (const QString &engine : {EngineTools, EngineFast}) {
            QTest::addRow("%s, RGB samples", qPrintable(engine))
                << engine << "video-001.rgb.jpeg" << true;
            QTest::addRow("%s, 4:1:1 chroma", qPrintable(engine))
                << engine << "video-001.q50.411.jpeg" << true;
            QTest::addRow("%s, CMYK", qPrintable(engine))
                << engine << "video-001.cmyk.jpeg" << false;
        }
    }
    void recompressionRefused()
    {
        QFETCH(QString, engine);
        QFETCH(QString, file);
        QFETCH(bool, samePixels);
        QTemporaryDir dir;
        // The copy keeps its .jpeg name while the type is given as JPG, and the output goes into
        // the same folder as the source.
        const QString jpeg = dir.filePath(file);
        QVERIFY(QFile::copy(QStringLiteral(PICTRAIL_FIXTURES "/real/") + file, jpeg));
        const BatchResult result =
            convert(engine, jpeg, QStringLiteral("JPG"), QStringLiteral("JXL"), 100,
                    dir.path() + QLatin1Char('/'));
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        QCOMPARE(result.outputs.size(), 1);
        // The whole list is compared, so the note has to appear exactly once and with no other
        // warning beside it.
        QCOMPARE(result.warnings,
                 QStringList{QStringLiteral("JPEG not recompressed losslessly (cjxl cannot): its "
                                            "pixels are kept losslessly")});
        const QString back = dir.filePath(QStringLiteral("back.png"));
        QVERIFY(run("djxl", {result.outputs.first(), back}));
        QCOMPARE(describe(back), QStringLiteral("PNG 150 103"));
        // The CMYK row changes colour space on the way, so a pixel count against its source would
        // say nothing; for it, the size and the clean decode by djxl are what is checked.
        if (samePixels)
            QCOMPARE(differentPixels(jpeg, back), 0);
    }

    // Pixels: quality 100 gives them back exactly, a lower quality smaller and close.
    void pixels()
    {
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("in.png"));
        // The swirl bends the plain gradient so that the picture is not just straight bands, and
        // "PNG24:" fixes the source as 8-bit RGB without palette or alpha.
        QVERIFY(run("magick", {QStringLiteral("-size"), QStringLiteral("160x120"),
                               QStringLiteral("gradient:orange-navy"), QStringLiteral("-swirl"),
                               QStringLiteral("90"), QStringLiteral("PNG24:") + png}));
        const QString lossless = dir.filePath(QStringLiteral("lossless.jxl"));
        const QString lossy = dir.filePath(QStringLiteral("lossy.jxl"));
        QVERIFY(run("cjxl", JxlArguments(100, false, png, lossless)));
        QVERIFY(run("cjxl", JxlArguments(80, false, png, lossy)));
        const QString losslessPng = dir.filePath(QStringLiteral("lossless.png"));
        const QString lossyPng = dir.filePath(QStringLiteral("lossy.png"));
        QVERIFY(run("djxl", {lossless, losslessPng}));
        QVERIFY(run("djxl", {lossy, lossyPng}));
        QCOMPARE(psnr(png, losslessPng), INFINITY);
        const double db = psnr(png, lossyPng);
        // Infinity is also greater than 35, so isfinite() is needed to show that quality 80 really
        // was lossy and did not fall back to lossless. For 8-bit samples 35 dB is a root mean
        // square error of about 4.5 steps out of 255.
        QVERIFY2(db > 35 && std::isfinite(db), qPrintable(QString::number(db)));
        QVERIFY(QFileInfo(lossy).size() < QFileInfo(lossless).size());
    }

    // The JXL target on either engine: a JPEG at quality 100 is recompressed by cjxl (the fast
    // engine leaves it to the tools), so djxl gives the JPEG back byte for byte.
    void jpegTargetRoundTrip_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("tools") << EngineTools;
        QTest::newRow("fast") << EngineFast;
    }
    void jpegTargetRoundTrip()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        const QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(makePhoto(jpeg, 320, 240, 88, 7));
        const BatchResult result =
            convert(engine, jpeg, QStringLiteral("JPG"), QStringLiteral("JXL"), 100,
                    dir.path() + QLatin1Char('/'));
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        // The result names the engine that did the work, so the "fast" row expects the tools
        // engine here as well.
        QCOMPARE(result.engine, EngineTools);
        QCOMPARE(result.outputs, QStringList{dir.filePath(QStringLiteral("photo.jxl"))});
        const QString back = dir.filePath(QStringLiteral("back.jpg"));
        QVERIFY(run("djxl", {result.outputs.first(), back}));
        QCOMPARE(readFile(back), readFile(jpeg));
        QVERIFY(QFileInfo(result.outputs.first()).size() < QFileInfo(jpeg).size());
    }

    // Pixels to JXL on each engine: lossless at 100, close and smaller below it; the size kept.
    void pixelTarget_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("quality");
        QTest::newRow("tools 100") << EngineTools << 100;
        QTest::newRow("tools 75") << EngineTools << 75;
        QTest::newRow("fast 100") << EngineFast << 100;
        QTest::newRow("fast 75") << EngineFast << 75;
    }
    // Unlike a JPEG at quality 100, a PNG stays with the engine that was asked for, at both
    // qualities, and result.engine has to say so. Otherwise a silent hand-over to the tools would
    // let the fast rows pass without testing the fast encoder.
    void pixelTarget()
    {
        QFETCH(QString, engine);
        QFETCH(int, quality);
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("in.png"));
        QVERIFY(run("magick", {QStringLiteral("-size"), QStringLiteral("160x120"),
                               QStringLiteral("gradient:orange-navy"), QStringLiteral("-swirl"),
                               QStringLiteral("90"), QStringLiteral("PNG24:") + png}));
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        const BatchResult result =
            convert(engine, png, QStringLiteral("PNG"), QStringLiteral("JXL"), quality, out);
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        QCOMPARE(result.engine, engine);
        QCOMPARE(result.outputs.size(), 1);
        const QString back = dir.filePath(QStringLiteral("back.png"));
        QVERIFY(run("djxl", {result.outputs.first(), back}));
        QCOMPARE(describe(back), QStringLiteral("PNG 160 120"));
        // 30 dB is an error of about 8 steps out of 255. As in pixels(), the value must also be
        // finite below 100, so an encoder that ignores the quality and stays lossless fails.
        const double db = psnr(png, back);
        if (quality == 100)
            QCOMPARE(db, INFINITY);
        else
            QVERIFY2(db > 30 && std::isfinite(db), qPrintable(QString::number(db)));
    }

    // A JPEG XL source converts on each engine: djxl for the tools, libvips' loader on the fast
    // engine, the pixels kept.
    void jxlSource_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("tools") << EngineTools;
        QTest::newRow("fast") << EngineFast;
    }
    void jxlSource()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("in.png"));
        QVERIFY(run("magick",
                    {QStringLiteral("-size"), QStringLiteral("90x60"),
                     QStringLiteral("gradient:teal-yellow"), QStringLiteral("PNG24:") + png}));
        const QString jxl = dir.filePath(QStringLiteral("picture.jxl"));
        QVERIFY(run("cjxl", JxlArguments(100, false, png, jxl)));
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        // The quality of 75 is passed to a PNG target, where it must not cost any pixels: the
        // result is expected to be identical to the picture the JPEG XL was made from.
        const BatchResult result =
            convert(engine, jxl, QStringLiteral("JXL"), QStringLiteral("PNG"), 75, out);
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        QCOMPARE(result.engine, engine);
        QCOMPARE(result.outputs, QStringList{out + QStringLiteral("picture.png")});
        QCOMPARE(describe(result.outputs.first()), QStringLiteral("PNG 90 60"));
        QCOMPARE(psnr(png, result.outputs.first()), INFINITY);
    }

    // JPEG XL sources of each depth djxl writes differently, from the tools engine to PNG, judged
    // against the source's pixels and against what the fast engine (libjxl itself) reads.
    void djxlDepth_data()
    {
        // colourBits and alphaBits are what the JPEG XL header must say, with 0 for no alpha;
        // decoded tells whether the tools engine is expected to manage the file. The magick list
        // lacks its output path, which the test adds.
        QTest::addColumn<QStringList>("magick"); // the source PNG, Output appended
        QTest::addColumn<QStringList>("cjxl");   // options after the paths
        QTest::addColumn<int>("colourBits");
        QTest::addColumn<int>("alphaBits");
        QTest::addColumn<bool>("decoded");
        const QString corpus = QStringLiteral(PICTRAIL_CORPUS "/");
        const QString g4 = corpus + QStringLiteral("tiff-ccitt-g4.tiff");
        const QString rgba16 = corpus + QStringLiteral("png-basn6a16.png");
        const QStringList lossless{QStringLiteral("-d"), QStringLiteral("0")};
        const QStringList lossy{QStringLiteral("-d"), QStringLiteral("1")};
        QTest::newRow("1-bit grey") << QStringList{g4} << lossless << 1 << 0 << true;
        // i/w gives the alpha a ramp from left to right: 0 in the first column, 0.5 halfway. An
        // alpha that was dropped or made solid would then change its mean. The override stores the
        // colours in 1 bit while the alpha keeps 8.
        QTest::newRow("1-bit grey, 8-bit alpha")
            << QStringList{g4,
                           QStringLiteral("-alpha"),
                           QStringLiteral("set"),
                           QStringLiteral("-channel"),
                           QStringLiteral("A"),
                           QStringLiteral("-fx"),
                           QStringLiteral("i/w"),
                           QStringLiteral("+channel"),
                           QStringLiteral("-depth"),
                           QStringLiteral("8")}
            << lossless + QStringList{QStringLiteral("--override_bitdepth=1")} << 1 << 8 << true;
        QTest::newRow("8-bit RGBA lossy")
            << QStringList{rgba16, QStringLiteral("-depth"), QStringLiteral("8")} << lossy << 8 << 8
            << true;
        // PNG has no 12-bit samples, so the gradient is made with 16 and cjxl is told to record
        // 12.
        QTest::newRow("12-bit grey")
            << QStringList{QStringLiteral("-size"), QStringLiteral("64x32"),
                           QStringLiteral("gradient:black-white"), QStringLiteral("-depth"),
                           QStringLiteral("16")}
            << lossless + QStringList{QStringLiteral("--override_bitdepth=12")} << 12 << 0 << true;
        QTest::newRow("16-bit RGB lossy")
            << QStringList{rgba16, QStringLiteral("-alpha"), QStringLiteral("off")} << lossy << 16
            << 0 << true;
        // cjxl here stores 16-bit alpha as 8 bits, and djxl writes no file of two depths.
        QTest::newRow("16-bit RGBA lossy") << QStringList{rgba16} << lossy << 16 << 8 << false;
        QTest::newRow("16-bit RGBA lossless")
            << QStringList{rgba16} << lossless << 16 << 8 << false;
    }
    void djxlDepth()
    {
        QFETCH(QStringList, magick);
        QFETCH(QStringList, cjxl);
        QFETCH(int, colourBits);
        QFETCH(int, alphaBits);
        QFETCH(bool, decoded);
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("source.png"));
        QVERIFY(run("magick", magick + QStringList{QStringLiteral("PNG:") + png}));
        const QString jxl = dir.filePath(QStringLiteral("picture.jxl"));
        QVERIFY(run("cjxl", QStringList{png, jxl} + cjxl));

        // The header is checked before any conversion, so a cjxl that stores another depth than
        // the row claims fails here and is not mistaken for an engine's fault. Two different
        // depths alone do not decide it: 1-bit colour with 8-bit alpha is decodable, 16-bit colour
        // with 8-bit alpha is not.
        const JxlDepth depth = ReadJxlDepth(jxl);
        QVERIFY(depth.Valid);
        QVERIFY(!depth.Float);
        QCOMPARE(depth.Colour, colourBits);
        QCOMPARE(depth.Alpha, alphaBits);
        QCOMPARE(DjxlWritesDepth(depth), decoded);

        // Both engines would name their output after picture.jxl, so each gets a folder of its
        // own.
        const QString toolsOut = dir.filePath(QStringLiteral("tools/"));
        const QString fastOut = dir.filePath(QStringLiteral("fast/"));
        QVERIFY(QDir().mkpath(toolsOut) && QDir().mkpath(fastOut));
        // The fast engine has to succeed in all rows, also where the tools give up. That is what
        // backs the advice in the tools' error text to use it.
        const BatchResult fast =
            convert(EngineFast, jxl, QStringLiteral("JXL"), QStringLiteral("PNG"), 75, fastOut);
        QVERIFY2(fast.status == BatchResult::Done, qPrintable(fast.reason));
        const BatchResult tools =
            convert(EngineTools, jxl, QStringLiteral("JXL"), QStringLiteral("PNG"), 75, toolsOut);
        // Where djxl cannot write the depths, the job must fail with a reason that names the way
        // out, and the empty folder shows that no partial file was left behind. The row ends here,
        // as there is no picture to compare.
        if (!decoded) {
            QCOMPARE(tools.status, BatchResult::Failed);
            QVERIFY2(tools.reason.contains(QStringLiteral("djxl cannot decode")) &&
                         tools.reason.contains(QStringLiteral("fast engine")),
                     qPrintable(tools.reason));
            QVERIFY(QDir(toolsOut).isEmpty());
            return;
        }
        QVERIFY2(tools.status == BatchResult::Done, qPrintable(tools.reason));
        QCOMPARE(tools.engine, EngineTools);
        const QString out = tools.outputs.value(0);
        // 60 dB is an error of about a thousandth of full scale, which leaves room for rounding
        // between depths but not for a visible change. value(0) gives an empty path when there is
        // no output, where first() would not be allowed.
        QVERIFY(psnr(out, fast.outputs.value(0)) >= 60);
        // The means tie the output to the original PNG and not just to the other engine. They
        // catch samples scaled for the wrong depth: a 1-bit white written as 1 out of 255 would
        // pull the mean close to black. 0.02 is about 5 steps out of 255.
        QVERIFY2(std::abs(mean(out, false) - mean(png, false)) < 0.02,
                 qPrintable(
                     QStringLiteral("%1 against %2").arg(mean(out, false)).arg(mean(png, false))));
        QVERIFY(std::abs(mean(out, true) - mean(png, true)) < 0.02);
    }

    // An animated JPEG XL gives its first frame on both engines: libvips here would decode a
    // later one, so the fast engine leaves such a file to the tools, told apart by its header
    // as jxlinfo tells it.
    void animatedJxlFirstFrame_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("container");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("read"); // the format as ImageMagick names what it reads
        QTest::newRow("tools PNG") << EngineTools << false << "PNG"
                                   << "PNG";
        QTest::newRow("fast PNG") << EngineFast << false << "PNG"
                                  << "PNG";
        // In a container the codestream lies behind box headers, so the header reading has to find
        // it first; the other rows start with it directly.
        QTest::newRow("fast PNG, container") << EngineFast << true << "PNG"
                                             << "PNG";
        QTest::newRow("fast JPG") << EngineFast << false << "JPG"
                                  << "JPEG";
        QTest::newRow("fast AVIF") << EngineFast << false << "AVIF"
                                   << "HEIC";
    }
    void animatedJxlFirstFrame()
    {
        QFETCH(QString, engine);
        QFETCH(bool, container);
        QFETCH(QString, format);
        QFETCH(QString, read);
        QTemporaryDir dir;
        const QString gif = dir.filePath(QStringLiteral("frames.gif"));
        const QString first = dir.filePath(QStringLiteral("first.png"));
        // Three flat frames of strongly different colours: decoding the second or third in place
        // of the first gives a very low PSNR, so a wrong frame cannot slip through the 30 dB
        // limit.
        QVERIFY(
            run("magick", {QStringLiteral("-size"), QStringLiteral("48x32"),
                           QStringLiteral("-delay"), QStringLiteral("50"), QStringLiteral("xc:red"),
                           QStringLiteral("xc:blue"), QStringLiteral("xc:lime"), gif}));
        // "[0]" picks the first frame of the GIF. The result is both the reference for the
        // comparison at the end and the source of the still file.
        QVERIFY(run("magick", {gif + QStringLiteral("[0]"), QStringLiteral("PNG24:") + first}));
        const QString jxl = dir.filePath(QStringLiteral("frames.jxl"));
        QStringList args{gif, jxl, QStringLiteral("-d"), QStringLiteral("0")};
        if (container)
            args << QStringLiteral("--container=1");
        QVERIFY(run("cjxl", args));
        // The header reading agrees with libjxl's own, for the animation and for a still.
        const QString still = dir.filePath(QStringLiteral("still.jxl"));
        QVERIFY(run("cjxl", {first, still, QStringLiteral("-d"), QStringLiteral("0")}));
        QVERIFY(RunAndCapture(QStringLiteral("jxlinfo"), {jxl}).contains("animation"));
        QVERIFY(!RunAndCapture(QStringLiteral("jxlinfo"), {still}).contains("animation"));
        // Valid is checked apart from Animated, so that a header which could not be read is not
        // taken for a still picture.
        QVERIFY(ReadJxlHeader(jxl).Valid);
        QVERIFY(ReadJxlHeader(jxl).Animated);
        QVERIFY(ReadJxlHeader(still).Valid);
        QVERIFY(!ReadJxlHeader(still).Animated);

        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        const BatchResult result = convert(engine, jxl, QStringLiteral("JXL"), format, 90, out);
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        // The tools engine is expected in all rows, also where the fast one was asked for: that is
        // the hand-over this test is about.
        QCOMPARE(result.engine, EngineTools);
        QCOMPARE(result.outputs.size(), 1);
        QCOMPARE(describe(result.outputs.first()), read + QStringLiteral(" 48 32"));
        // libavif's own reader decodes the AVIF: ImageMagick's reads it only roughly.
        QString made = result.outputs.first();
        if (format == QLatin1String("AVIF")) {
            made = dir.filePath(QStringLiteral("decoded.png"));
            QVERIFY(RunTool(QStringLiteral("avifdec"), {result.outputs.first(), made}).ExitCode ==
                    0);
        }
        // There is no isfinite() check for the lossy formats here, unlike in pixelTarget(): a
        // frame of one flat colour may well survive them without any error.
        const double db = psnr(first, made);
        if (format == QLatin1String("PNG"))
            QCOMPARE(db, INFINITY);
        else
            QVERIFY2(db > 30, qPrintable(QString::number(db)));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the code moc generates for it has to be
// included after the class; without it the meta-object is undefined and the test does not link.
PICTRAIL_TEST_MAIN_CORE(TestJxl)
#include "tst_jxl.moc"
