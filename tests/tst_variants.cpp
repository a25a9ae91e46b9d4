// Several outputs per input: what a variant's text means, what each variant makes of real
// photos on both engines, how a failed variant leaves the others, and what the command line
// refuses or tells. Sizes and formats are read back by readers other than the writers: libwebp's
// webpinfo for WEBP, Qt's JPEG reader for JPG, exiftool for the metadata.

#include "CliRun.h"
#include "EngineRun.h"
#include "TestEnv.h"
#include "TestPsnr.h"
#include "TestTools.h"

#include "convert/engine/BatchEngine.h"
#include "convert/output/ConversionSettings.h"
#include "convert/output/Variant.h"
#include "convert/system/Runner.h"
#include "convert/tools/SharedPicture.h"
#include "list/Detect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Ends with a slash, so callers append a relative path directly. It asks QCoreApplication for the
// folder, so the application object must exist before the first call; no static initializer may
// use it.
QString binFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

// PICTRAIL_CORPUS has to be a string literal given at build time: it is joined to "/" by literal
// concatenation inside the macro, which a variable would not allow.
QString corpus(const QString &Name)
{
    return QStringLiteral(PICTRAIL_CORPUS "/") + Name;
}

// A 3 MP camera photo made from a real one: its EXIF (GPS, orientation) kept, its pixels
// stretched to Size as stored.
bool makePhoto(const QString &Source, const QString &Size, const QString &Path)
{
    // The "!" makes ImageMagick ignore the aspect ratio, so the stored size is exactly Size and
    // the expected sizes in the tests can be worked out by hand. Any text that comes back from the
    // run counts as a failure, as does an empty or absent output file.
    return RunAndCapture(binFolder() + QStringLiteral("vendor/magick"),
                         {Source, QStringLiteral("-resize"), Size + QLatin1Char('!'),
                          QStringLiteral("-quality"), QStringLiteral("90"), Path})
               .isEmpty() &&
           QFileInfo(Path).size() > 0;
}

// "WEBP 1600x1200" or "JPG 800x600" as a reader other than the writers sees it: webpinfo's
// canvas for a WEBP, Qt's readers (turned upright by the EXIF orientation) for a JPG or a PNG.
QString formatAndSize(const QString &Path)
{
    // A path that cannot be opened gives "missing" rather than an empty text, so a failed
    // comparison says what was wrong.
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("missing");
    // Twelve bytes hold the RIFF header of a WEBP: "RIFF", four bytes of length, then "WEBP" at
    // offset 8. A shorter file fails the comparison and goes on to Qt's reader, which refuses it.
    const QByteArray head = file.read(12);
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") {
        const QString info = RunAndCapture(QStringLiteral("webpinfo"), {Path});
        // An extended WEBP states its canvas, a simple one just the width and height of its
        // bitstream. The canvas is tried first because a frame of an animation has a width and
        // height of its own that may be smaller than the picture.
        static const QRegularExpression canvas(QStringLiteral("Canvas size (\\d+) x (\\d+)"));
        static const QRegularExpression plain(QStringLiteral("Width: (\\d+)\\s+Height: (\\d+)"));
        QRegularExpressionMatch match = canvas.match(info);
        if (!match.hasMatch())
            match = plain.match(info);
        return match.hasMatch()
                   ? QStringLiteral("WEBP %1x%2").arg(match.captured(1), match.captured(2))
                   : QStringLiteral("WEBP unreadable");
    }
    QImageReader reader(Path);
    // Without this a photo stored as 2000x1500 with EXIF orientation 6 would read as 2000x1500;
    // with it the size is 1500x2000, as a viewer shows it.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    // The format is told from the content, not the suffix, so a PNG written under a .jpg name is
    // reported as PNG. Other formats and unreadable pictures both end as "not a JPEG", whose
    // opening "not" stopEndsEveryFile looks for.
    const QByteArray format = QImageReader::imageFormat(Path);
    if ((format != "jpeg" && format != "png") || image.isNull())
        return QStringLiteral("not a JPEG");
    return QStringLiteral("%1 %2x%3")
        .arg(format == "png" ? QStringLiteral("PNG") : QStringLiteral("JPG"))
        .arg(image.width())
        .arg(image.height());
}

// The metadata tags an output carries, as exiftool names them, without the file's own.
QStringList metadataTags(const QString &Path)
{
    // Each line is prefixed with its group, such as [IFD0], so equal names in different groups
    // stay apart, and -n prints raw values instead of worded ones. Two outputs can then be
    // compared line by line, and the strip check in toolsDecodeOnce can tell groups by their
    // prefix.
    const QString out =
        RunAndCapture(QStringLiteral("exiftool"),
                      {QStringLiteral("-s"), QStringLiteral("-G1"), QStringLiteral("-EXIF:all"),
                       QStringLiteral("-XMP:all"), QStringLiteral("-ICC_Profile:all"),
                       QStringLiteral("-n"), Path});
    QStringList tags;
    // exiftool pads the names into columns; simplified() reduces each run of spaces to one, so the
    // padding plays no part in a comparison.
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Tags whose values differ between two encodes of one picture.
        if (!line.contains(QLatin1String("ThumbnailOffset")) &&
            !line.contains(QLatin1String("ThumbnailLength")))
            tags << line.simplified();
    }
    return tags;
}

// A refused text is logged and left out, so the list can be shorter than Texts and later variants
// move up. Tests that index variants by position rely on every text being accepted.
QList<OutputVariant> parsed(const QStringList &Texts)
{
    QList<OutputVariant> variants;
    for (const QString &text : Texts) {
        QString error;
        const std::optional<OutputVariant> variant = ParseVariant(text, &error);
        if (!variant)
            qWarning("%s", qPrintable(error));
        else
            variants << *variant;
    }
    return variants;
}

// The type comes from DetectImageType, as the engine is handed it, and the last field stays empty.
TFileInfo fileInfo(const QString &Path)
{
    return TFileInfo{Path, QFileInfo(Path).fileName(), DetectImageType(Path), {}};
}

// One result per file of Files, in list order, converted at Options with Jobs at once, with the
// tools of ToolFolder (empty: the build's own).
QList<BatchResult> runBatch(const QStringList &Files,
                            const std::function<void(ConversionSettings &)> &Options, int Jobs,
                            const QString &ToolFolder = {})
{
    // An empty list means the batch did not start or did not end within five minutes. Callers
    // therefore check the size of the list before they look at a result.
    SharedConversionSettings settings;
    settings.update(Options);
    BatchEngine batch(settings);
    batch.setJobs(Jobs);
    if (!ToolFolder.isEmpty())
        batch.setToolFolder(ToolFolder);
    // Both spies are attached before start(), so that no signal of a fast job is missed.
    QSignalSpy finished(&batch, &BatchEngine::finished);
    QSignalSpy jobs(&batch, &BatchEngine::jobFinished);
    QList<TFileInfo> infos;
    for (const QString &file : Files)
        infos << fileInfo(file);
    // Jobs run side by side and may finish in any order. Each result is stored under the index the
    // signal carries, which puts the list back in the order of Files; a file that did not report
    // would keep a default result.
    QList<BatchResult> results(Files.size());
    if (!batch.start(infos) || !finished.wait(300000))
        return {};
    for (const QList<QVariant> &job : jobs)
        results[job.at(0).toInt()] = job.at(1).value<BatchResult>();
    return results;
}

// A value that is absent or no array gives an empty list, and an item that is no string gives an
// empty string, so a malformed JSON line shows up as a failed comparison and not as a crash.
QStringList strings(const QJsonValue &Value)
{
    QStringList list;
    for (const QJsonValue &item : Value.toArray())
        list << item.toString();
    return list;
}

// Bare names, sorted, without subfolders: a folder left behind does not show here and has to be
// checked apart. A folder that does not exist gives an empty list.
QStringList filesIn(const QString &Folder)
{
    return QDir(Folder).entryList(QDir::Files, QDir::Name);
}

// The three variants of a page's srcset.
const QStringList WebSet = {QStringLiteral("format=WEBP,long-edge=1600,name={name}-1600w"),
                            QStringLiteral("format=WEBP,long-edge=800,name={name}-800w"),
                            QStringLiteral("format=JPG,long-edge=800")};

// Outputs whose pixels tell a resize apart from an encoder's noise: lossless, or at quality 98.
const QStringList ExactSet = {QStringLiteral("format=WEBP,long-edge=1600,name={name}-1600w"),
                              QStringLiteral("format=PNG,long-edge=800,name={name}-800w"),
                              QStringLiteral("format=JPG,long-edge=800,quality=98")};
// The build's tools, but for an ImageMagick that first writes down each argument list it gets
// (the recording tool, become the real one): what a run decoded can be counted.
class LoggedMagick
{
public:
    // Builds a tool folder of links to the build's tools, with the recorder under the name
    // "magick". A batch given folder() then finds every other tool unchanged while its ImageMagick
    // runs pass through the recorder. The constructor cannot return an error, so isValid() must be
    // checked before use.
    LoggedMagick()
    {
        const QString vendor = binFolder() + QStringLiteral("vendor/");
        // The link or copy stands to the left of "&& m_ok" so that it is still attempted after an
        // earlier one failed, and one failure keeps m_ok false to the end.
        for (const QFileInfo &tool : QDir(vendor).entryInfoList(QDir::Files)) {
            if (tool.fileName() != QLatin1String("magick"))
                m_ok =
                    QFile::link(tool.canonicalFilePath(), m_dir.filePath(tool.fileName())) && m_ok;
        }
        m_ok = QFile::copy(binFolder() + QStringLiteral("recording_tool"),
                           m_dir.filePath(QStringLiteral("magick"))) &&
               m_ok;
        // The recorder takes its two paths from the environment: where to write the argument
        // lists, and which program to become afterwards. The second is the canonical path of the
        // real tool, so that it does not lead back to the recorder.
        m_env.set("RECORDING_TOOL_LOG", m_dir.filePath(QStringLiteral("magick.log")).toUtf8());
        m_env.set("RECORDING_TOOL_EXEC",
                  QFileInfo(vendor + QStringLiteral("magick")).canonicalFilePath().toUtf8());
    }
    // The folder and its log are removed with this object, so it must outlive the batch that uses
    // it, and calls() must be read before it goes.
    bool isValid() const { return m_ok && m_dir.isValid(); }
    QString folder() const { return m_dir.path() + QLatin1Char('/'); }
    // Every argument list ImageMagick got, in the order the runs began.
    QList<QStringList> calls() const
    {
        // The log holds one argument per line, and a line "---" opens each run. So "---", "a",
        // "b", "---", "c" reads as two calls, {a, b} and {c}. Empty arguments are dropped, and no
        // log at all gives an empty list, as when ImageMagick was not run.
        QFile log(m_dir.filePath(QStringLiteral("magick.log")));
        QList<QStringList> calls;
        if (!log.open(QIODevice::ReadOnly))
            return calls;
        for (const QString &line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'))) {
            if (line == QLatin1String("---"))
                calls.append(QStringList{});
            else if (!calls.isEmpty() && !line.isEmpty())
                calls.last() << line;
        }
        return calls;
    }

private:
    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first, while the folder its values point into still
    // exists.
    ToolEnvironment m_env;
    bool m_ok = true;
};

// The runs among Calls that make a picture of Path (read as itself, through a coder named in
// front or with a frame behind); not the ones that only ask of its header ("-ping", "info:").
int decodesOf(const QList<QStringList> &Calls, const QString &Path)
{
    // The two patterns reduce an argument to the bare path before it is compared:
    // "JPG:/tmp/photo.jpg[0]" loses "JPG:" and "[0]" and becomes "/tmp/photo.jpg". A path inside a
    // longer argument does not count, since the comparison is for equality.
    static const QRegularExpression coder(QStringLiteral("^[A-Z0-9]+:"));
    static const QRegularExpression frame(QStringLiteral("\\[[0-9]+\\]$"));
    int count = 0;
    for (const QStringList &call : Calls) {
        // value() gives an empty string for an index out of range, so a call without arguments
        // passes here and is simply found not to match.
        if (call.contains(QLatin1String("-ping")) ||
            call.value(call.size() - 1).endsWith(QLatin1String("info:")))
            continue;
        // The argument is taken by value because remove() changes it in place. The inner loop ends
        // at the first match, so a run that names the source twice still counts as one decode.
        for (QString arg : call) {
            arg.remove(coder).remove(frame);
            if (arg == Path) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// The runs among Calls that read a picture the variants share.
int sharedReads(const QList<QStringList> &Calls)
{
    // MPC is ImageMagick's own pixel cache format, which is read back without decoding the source
    // again. A run that has the MPC file as its last argument writes it, so it is left out; what
    // remains are the runs that read it. Each run counts once at most.
    int count = 0;
    for (const QStringList &call : Calls) {
        for (const QString &arg : call) {
            if (arg.startsWith(QLatin1String("MPC:")) && !call.endsWith(arg)) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// The picture at Path as a reader other than the tools' sees it, upright: Qt's own for JPEG,
// PNG and GIF, libwebp's dwebp for a WEBP and libavif's avifdec for an AVIF (through a PNG
// beside it).
QImage picture(const QString &Path)
{
    // A WEBP or AVIF is first turned into a PNG named after it, such as a.webp.png, since Qt's
    // readers are not relied on for these two. If the outside decoder fails, that PNG is absent
    // and the returned image is null, which callers have to check.
    QString readable = Path;
    if (Path.endsWith(QLatin1String(".webp"))) {
        readable = Path + QStringLiteral(".png");
        RunAndCapture(QStringLiteral("dwebp"), {Path, QStringLiteral("-o"), readable});
    } else if (Path.endsWith(QLatin1String(".avif"))) {
        readable = Path + QStringLiteral(".png");
        RunAndCapture(QStringLiteral("avifdec"), {Path, readable});
    }
    QImageReader reader(readable);
    reader.setAutoTransform(true);
    // Premultiplied: the colour under a transparent pixel is nobody's to see.
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The helper PNG lies beside the output, so it is removed to leave the output folder as the
    // conversion made it. The comparison keeps the output itself from being deleted when it was
    // read directly.
    if (readable != Path)
        QFile::remove(readable);
    return image;
}

// The PSNR of B against A over every channel of the pictures as seen (premultiplied by their
// alpha); -1 when they differ in size.
double psnrOf(const QImage &A, const QImage &B)
{
    // A null B needs no test of its own: its size is 0x0, which differs from that of a valid A.
    // The result of -1 lies below any threshold, so a caller that asks for 40 dB fails on it.
    if (A.isNull() || A.size() != B.size())
        return -1;
    double sum = 0;
    for (int y = 0; y < A.height(); ++y) {
        // Reading the lines as QRgb is right only for 32-bit images; picture() delivers ARGB32
        // premultiplied, and an image from elsewhere must be converted first.
        const QRgb *a = reinterpret_cast<const QRgb *>(A.constScanLine(y));
        const QRgb *b = reinterpret_cast<const QRgb *>(B.constScanLine(y));
        for (int x = 0; x < A.width(); ++x) {
            // The shifts pick blue, green, red and alpha, so a lost or changed transparency lowers
            // the result just as a wrong colour does.
            for (const int shift : {0, 8, 16, 24}) {
                const int d = int((a[x] >> shift) & 0xff) - int((b[x] >> shift) & 0xff);
                sum += d * d;
            }
        }
    }
    // The product is taken in double, as width times height times 4 could leave the range of an
    // int for a large picture.
    const double mse = sum / (double(A.width()) * A.height() * 4);
    // Equal pictures would divide by zero, so they get 99. For scale: a difference of 1 in every
    // channel gives 48.1 dB, of 2 gives 42.1 dB and of 3 gives 38.6 dB, so the tests' limit of 40
    // dB lies between two and three levels.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase first, and calls a
// slot ending in _data to fill the rows of the test it is named after. The tests share just the
// photos that initTestCase makes; each one writes into a temporary folder of its own, so no test
// depends on the outputs of another.
class TestVariants : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parse_data();
    void parse();
    void overridesOnlyItsKeys();
    void webSet_data();
    void webSet();
    void fastDecodesOnce_data();
    void fastDecodesOnce();
    void failedVariantKeepsOthers_data();
    void failedVariantKeepsOthers();
    void stopEndsEveryFile_data();
    void stopEndsEveryFile();
    void dryRunAgreesWithRun();
    void badVariantWritesNothing_data();
    void badVariantWritesNothing();
    void presetKeepsVariants();
    void toolsSharePlan_data();
    void toolsSharePlan();
    void toolsDecodeOnce_data();
    void toolsDecodeOnce();
    void toolsOwnDecodes_data();
    void toolsOwnDecodes();

private:
    // Lives as long as the test object, so the three photos below stay valid through every test.
    // They are shared: a test that alters a source has to copy it first.
    QTemporaryDir m_photos;
    QString m_wide;     // 2000x1500, upright
    QString m_turned;   // 2000x1500 stored, EXIF orientation 6: 1500x2000 upright
    QString m_profiled; // as m_turned, with an ICC profile
};

// Makes the shared photos and checks what the other tests take for granted about them. A failed
// check here makes Qt Test skip the remaining tests instead of letting them fail for a wrong
// reason.
void TestVariants::initTestCase()
{
    QVERIFY(m_photos.isValid());
    m_wide = m_photos.filePath(QStringLiteral("nikon.jpg"));
    m_turned = m_photos.filePath(QStringLiteral("iphone.jpg"));
    QVERIFY(makePhoto(corpus(QStringLiteral("jpg-gps-nikon.jpg")), QStringLiteral("2000x1500"),
                      m_wide));
    QVERIFY(makePhoto(corpus(QStringLiteral("jpg-gps-iphone-rot90.jpg")),
                      QStringLiteral("2000x1500"), m_turned));
    // Proves that the orientation tag came through the resize. If it were lost, the photo would
    // read as 2000x1500 and the tests on turned photos would test nothing.
    QCOMPARE(formatAndSize(m_turned), QStringLiteral("JPG 1500x2000"));
    // A camera photo with its profile, stored on its side and given a place.
    m_profiled = m_photos.filePath(QStringLiteral("canon.jpg"));
    QVERIFY(makePhoto(corpus(QStringLiteral("jpg-canon-gimp-icc.jpg")), QStringLiteral("2000x1500"),
                      m_profiled));
    // With -n the orientation is given as the number 6. The position needs its N and E references
    // too, since EXIF stores latitude and longitude without a sign. -overwrite_original keeps
    // exiftool from leaving a backup copy in the folder.
    RunAndCapture(QStringLiteral("exiftool"),
                  {QStringLiteral("-n"), QStringLiteral("-Orientation=6"),
                   QStringLiteral("-GPSLatitude=48.8583"), QStringLiteral("-GPSLatitudeRef=N"),
                   QStringLiteral("-GPSLongitude=2.2944"), QStringLiteral("-GPSLongitudeRef=E"),
                   QStringLiteral("-overwrite_original"), m_profiled});
    QCOMPARE(formatAndSize(m_profiled), QStringLiteral("JPG 1500x2000"));
    // The metadata tests compare a batch output with a single one, which would also agree if the
    // source had no tags. This makes sure that there is a profile and a position to keep or to
    // strip.
    const QString tags = metadataTags(m_profiled).join(QLatin1Char('\n'));
    QVERIFY2(tags.contains(QLatin1String("ProfileDescription")) &&
                 tags.contains(QLatin1String("GPSLatitude")),
             qPrintable(tags));
}

void TestVariants::parse_data()
{
    // Each row is read by parse(): a filled canonical column means the text must be accepted and
    // written back in that form, an empty one that it must be refused.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("canonical"); // what the variant reads back as; empty: refused
    QTest::addColumn<QString>("error");     // a part of the reason it is refused

    QTest::newRow("web set") << "format=WEBP,long-edge=1600,name={name}-1600w"
                             << "format=WEBP,long-edge=1600,name={name}-1600w"
                             << "";
    // The canonical text has an order of its own: quality was given first but is written after the
    // format, and the format's name comes back in capitals.
    QTest::newRow("format in any case, quality") << "quality=60,format=webp"
                                                 << "format=WEBP,quality=60"
                                                 << "";
    QTest::newRow("fit box") << "fit=800x600"
                             << "fit=800x600"
                             << "";
    QTest::newRow("fill box, capital X") << "fill=400X300"
                                         << "fill=400x300"
                                         << "";
    QTest::newRow("percent") << "percent=50"
                             << "percent=50"
                             << "";
    QTest::newRow("width, height") << "width=640"
                                   << "width=640"
                                   << "";
    // K stands for 1024 bytes, and the canonical form is in plain bytes: 200 x 1024 = 204800.
    QTest::newRow("max-size in K") << "format=JPG,max-size=200K"
                                   << "format=JPG,max-size=204800"
                                   << "";
    // A comma separates pairs, so one inside a value is written with a backslash before it. The
    // C++ literal doubles that backslash; the variant text holds a single one.
    QTest::newRow("comma in a name") << "name={name}\\,small"
                                     << "name={name}\\,small"
                                     << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "empty";
    QTest::newRow("unknown key") << "size=800"
                                 << ""
                                 << "unknown key \"size\"";
    QTest::newRow("no value") << "format"
                              << ""
                              << "no key=value pair";
    QTest::newRow("twice") << "width=800,width=900"
                           << ""
                           << "width given twice";
    QTest::newRow("two resizes") << "width=800,long-edge=600"
                                 << ""
                                 << "width and long-edge cannot be used together";
    QTest::newRow("unknown format") << "format=BMPX"
                                    << ""
                                    << "unknown format \"BMPX\"";
    QTest::newRow("quality too low") << "quality=20"
                                     << ""
                                     << "quality must be";
    // With the error column empty too, any reason is accepted: contains() is true for an empty
    // text, so just the refusal and the opening of the message are checked. The row on a percent
    // that is too large works the same way.
    QTest::newRow("zero side") << "long-edge=0"
                               << ""
                               << "";
    QTest::newRow("percent too large") << "percent=5000"
                                       << ""
                                       << "";
    QTest::newRow("box not WxH") << "fit=800"
                                 << ""
                                 << "fit must be WIDTHxHEIGHT";
    QTest::newRow("zero size limit") << "max-size=0"
                                     << ""
                                     << "max-size must be";
    QTest::newRow("unknown token") << "name={nope}"
                                   << ""
                                   << "{nope}";
    // The text reads name=a\b. A backslash is accepted before a comma, as above, but not before
    // this letter.
    QTest::newRow("stray backslash") << "name=a\\b"
                                     << ""
                                     << "backslash";
}

void TestVariants::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, canonical);
    QFETCH(QString, error);
    QString why;
    const std::optional<OutputVariant> variant = ParseVariant(text, &why);
    if (canonical.isEmpty()) {
        // If the text is accepted against expectation, the message shows what it was read as;
        // value_or keeps that expression valid when there is no variant.
        QVERIFY2(!variant, qPrintable(VariantText(variant.value_or(OutputVariant{}))));
        // Every refusal quotes the whole variant text first, so that a user who gave several can
        // tell which one is meant.
        QVERIFY2(why.startsWith(QStringLiteral("variant \"%1\": ").arg(text)), qPrintable(why));
        QVERIFY2(why.contains(error), qPrintable(why));
        return;
    }
    QVERIFY2(variant, qPrintable(why));
    QCOMPARE(VariantText(*variant), canonical);
    // What a preset stores and the worker gets reads back as the same variant.
    QCOMPARE(ParseVariant(VariantText(*variant), nullptr), variant);
}

void TestVariants::overridesOnlyItsKeys()
{
    // The run gets a value for each setting checked below, different from what the variant asks
    // for, so that both an override that is missing and one that goes too far show.
    ConversionSettings run;
    run.SaveFormat = QStringLiteral("PNG");
    run.Quality = 90;
    run.ResizeMode = ResizeModes::Width;
    run.ResizeValue = 1200;
    run.Metadata = QStringLiteral("strip");
    run.NameTemplate = QStringLiteral("{parent}-{name}");
    run.Variants = parsed({QStringLiteral("format=WEBP,long-edge=800")});
    // The variant names a format and a long edge. The resize mode and its value must change
    // together: Width 1200 becomes LongEdge 800, while a mode replaced alone would give a long
    // edge of 1200.
    const ConversionSettings made = ApplyVariant(run, run.Variants.first());
    QCOMPARE(made.SaveFormat, QStringLiteral("WEBP"));
    QCOMPARE(made.ResizeMode, ResizeModes::LongEdge);
    QCOMPARE(made.ResizeValue, 800);
    QCOMPARE(made.Quality, 90);
    QCOMPARE(made.Metadata, QStringLiteral("strip"));
    QCOMPARE(made.NameTemplate, QStringLiteral("{parent}-{name}"));
    // The applied settings describe one plain conversion. Were the list carried along, a
    // conversion with these settings would ask for the variants again.
    QVERIFY(made.Variants.isEmpty());
    // Without a resize key the run's resize stands.
    const ConversionSettings named = ApplyVariant(run, parsed({QStringLiteral("name=x")}).first());
    QCOMPARE(named.ResizeMode, ResizeModes::Width);
    QCOMPARE(named.ResizeValue, 1200);
    QCOMPARE(named.SaveFormat, QStringLiteral("PNG"));
    QCOMPARE(named.NameTemplate, QStringLiteral("x"));
}

void TestVariants::webSet_data()
{
    // These rows also serve failedVariantKeepsOthers and stopEndsEveryFile, whose _data slots call
    // this one; a row added here runs in those tests too.
    QTest::addColumn<QString>("engine");
    QTest::newRow("tools") << EngineTools;
    QTest::newRow("fast") << EngineFast;
}

// Two photos, two at once: every variant's output has its size, format and name, and carries
// what a run of that variant alone writes.
void TestVariants::webSet()
{
    QFETCH(QString, engine);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out/"));
    const QString alone = dir.filePath(QStringLiteral("alone/"));
    QVERIFY(QDir().mkpath(out) && QDir().mkpath(alone));
    const QStringList sources = {m_wide, m_turned};
    // The batch and the single conversions below both start from this function, so they differ in
    // nothing but the variant applied and the folder.
    const auto options = [&](ConversionSettings &s) {
        s.Engine = engine;
        s.SavePath = out;
        s.Variants = parsed(WebSet);
    };
    const QList<BatchResult> results = runBatch(sources, options, 2);
    QCOMPARE(results.size(), 2);
    // Worked out from the upright sizes: 2000x1500 at a long edge of 1600 is scaled by 0.8 to
    // 1600x1200, and at 800 by 0.4 to 800x600. The turned photo is 1500x2000 upright, so its width
    // and height are swapped.
    const QList<QStringList> sizes = {{"WEBP 1600x1200", "WEBP 800x600", "JPG 800x600"},
                                      {"WEBP 1200x1600", "WEBP 600x800", "JPG 600x800"}};
    for (int file = 0; file < 2; ++file) {
        const BatchResult &result = results.at(file);
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        const QString stem = out + QFileInfo(sources.at(file)).completeBaseName();
        // The third variant gives no name, so it falls back on the run's own template and ends as
        // the plain stem with .jpg.
        const QStringList names = {stem + QStringLiteral("-1600w.webp"),
                                   stem + QStringLiteral("-800w.webp"),
                                   stem + QStringLiteral(".jpg")};
        QCOMPARE(result.outputs, names);
        QCOMPARE(result.variants.size(), 3);
        for (int v = 0; v < 3; ++v) {
            const BatchResult::Variant &variant = result.variants.at(v);
            // Variants are numbered from 1 in results and messages, while the list is indexed from
            // 0.
            QCOMPARE(variant.variant, v + 1);
            QCOMPARE(variant.status, BatchResult::Done);
            QCOMPARE(variant.outputs, QStringList{names.at(v)});
            QCOMPARE(formatAndSize(names.at(v)), sizes.at(file).at(v));
            // The same conversion on its own: same size, same metadata kept.
            const BatchResult single =
                ConvertOneFile(fileInfo(sources.at(file)), [&](ConversionSettings &s) {
                    // The order matters: options() fills the list that the next line picks from,
                    // and it also sets SavePath to the batch's folder, so the separate folder has
                    // to be set last. Otherwise the single outputs would land among the batch's
                    // and upset the count of files at the end.
                    options(s);
                    s = ApplyVariant(s, s.Variants.at(v));
                    s.SavePath = alone;
                });
            QVERIFY2(single.status == BatchResult::Done, qPrintable(single.reason));
            QCOMPARE(formatAndSize(single.outputs.value(0)), sizes.at(file).at(v));
            const QStringList tags = metadataTags(names.at(v));
            // The comparison with the single run below would pass if both had lost their tags, so
            // the position is asked for by name first.
            QVERIFY2(tags.join(QLatin1Char('\n')).contains(QLatin1String("GPSLatitude")),
                     qPrintable(tags.join(QLatin1Char('\n'))));
            QCOMPARE(tags, metadataTags(single.outputs.value(0)));
        }
    }
    // Two photos times three variants. The count also shows that no helper or half-written file
    // was left in the folder.
    QCOMPARE(filesIn(out).size(), 6);
}

void TestVariants::fastDecodesOnce_data()
{
    // The sizes column is flat: all outputs of the first variant, then those of the second and the
    // third. The decodes are the number the engine reports for the whole file.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<QStringList>("sizes"); // each output's, in order
    QTest::addColumn<int>("decodes");       // of the source, for the whole file
    QTest::addColumn<int>("noted");         // warnings of each variant
    // The source is stored as 2000x1500 with orientation 6, so the expected sizes are those of an
    // upright 1500x2000 picture.
    const QStringList turned = {"WEBP 1200x1600", "PNG 600x800", "JPG 600x800"};
    QTest::newRow("turned photo, profile, GPS") << "canon"
                                                << "keep" << turned << 1 << 0;
    QTest::newRow("turned photo, profile, stripped") << "canon"
                                                     << "strip" << turned << 1 << 0;
    // What libvips notes of the decode (a colour description it ignores) goes with each variant.
    QTest::newRow("AVIF with a note")
        << "avif-still.avif"
        << "keep" << QStringList{"WEBP 1600x900", "PNG 800x450", "JPG 800x450"} << 1 << 1;
    // An animation and a document decode once per variant, as alone.
    QTest::newRow("animated GIF") << "gif-anim-logo.gif"
                                  << "keep"
                                  << QStringList{"WEBP 1600x1440", "PNG 800x720", "JPG 800x720"}
                                  << 3 << 0;
    // Two pages times three variants make six outputs, listed as both pages of one variant before
    // the next. Each page is rendered anew for each variant, hence six decodes as well.
    QTest::newRow("PDF of two pages")
        << "pdf-fpdf-links.pdf"
        << "keep" << QStringList{"WEBP 1131x1600", "WEBP 1131x1600", "PNG 566x800",
                                 "PNG 566x800",    "JPG 566x800",    "JPG 566x800"}
        << 6 << 0;
}

// The fast engine decodes a photo once for all of its variants, and each output is the one the
// variant makes alone: its size, its tags (orientation, profile, GPS as the policy keeps them)
// and, within resampling, its pixels. What cannot share a decode still converts every variant.
void TestVariants::fastDecodesOnce()
{
    QFETCH(QString, source);
    QFETCH(QString, metadata);
    QFETCH(QStringList, sizes);
    QFETCH(int, decodes);
    QFETCH(int, noted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out/"));
    const QString alone = dir.filePath(QStringLiteral("alone/"));
    QVERIFY(QDir().mkpath(out) && QDir().mkpath(alone));
    // "canon" is no corpus file but stands for the photo prepared in initTestCase; the other rows
    // name files of the corpus.
    const QString file = source == QLatin1String("canon") ? m_profiled : corpus(source);
    const auto options = [&](ConversionSettings &s) {
        s.Engine = EngineFast;
        s.Metadata = metadata;
        s.SavePath = out;
        s.Variants = parsed(ExactSet);
    };
    const QList<BatchResult> results = runBatch({file}, options, 3);
    QCOMPARE(results.size(), 1);
    const BatchResult &result = results.first();
    QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
    // The result names the engine that did the work. A file handled by the other engine could
    // still have the right outputs, but it would say nothing about this engine's decodes.
    QCOMPARE(result.engine, EngineFast);
    QCOMPARE(result.decodes, decodes);
    QCOMPARE(result.outputs.size(), sizes.size());
    QCOMPARE(result.variants.size(), 3);
    // Counts through the flat sizes list while o starts again with each variant. For the PDF, the
    // second page of the second variant is o = 1 but at = 3.
    int at = 0;
    for (int v = 0; v < 3; ++v) {
        const QStringList outputs = result.variants.at(v).outputs;
        QVERIFY(!outputs.isEmpty());
        const BatchResult single = ConvertOneFile(fileInfo(file), [&](ConversionSettings &s) {
            options(s);
            s = ApplyVariant(s, s.Variants.at(v));
            s.SavePath = alone;
        });
        QVERIFY2(single.status == BatchResult::Done, qPrintable(single.reason));
        // Checked before the loop, which uses the same index in both lists and would otherwise run
        // past the end of the shorter one.
        QCOMPARE(single.outputs.size(), outputs.size());
        for (int o = 0; o < outputs.size(); ++o, ++at) {
            QCOMPARE(formatAndSize(outputs.at(o)), sizes.value(at));
            QCOMPARE(formatAndSize(single.outputs.at(o)), sizes.value(at));
            const QStringList tags = metadataTags(outputs.at(o));
            QCOMPARE(tags, metadataTags(single.outputs.at(o)));
            if (source == QLatin1String("canon")) {
                const QString text = tags.join(QLatin1Char('\n'));
                QVERIFY2(text.contains(QLatin1String("ProfileDescription")), qPrintable(text));
                // The position must be there exactly when the metadata is kept, whereas the
                // profile is expected in both cases, because the colours are read by it.
                QCOMPARE(text.contains(QLatin1String("GPSLatitude")), metadata == "keep");
            }
            // Pixels are compared where one decode served all variants. There a variant may be
            // resized from a picture that was itself made smaller, so the two outputs need not be
            // equal byte by byte, but have to stay within 40 dB.
            if (decodes == 1) {
                const double db = psnr(outputs.at(o), single.outputs.at(o));
                QVERIFY2(db >= 40, qPrintable(QString::number(db)));
            }
        }
        // What libvips noted of the decode, each variant keeps as alone.
        for (const QString &warning : std::as_const(single.warnings))
            QVERIFY2(result.warnings.contains(QStringLiteral("variant %1 (%2): %3")
                                                  .arg(v + 1)
                                                  .arg(result.variants.at(v).label, warning)),
                     qPrintable(result.warnings.join(QLatin1Char('\n'))));
    }
    // The loop above shows that no expected warning is missing; this count shows that there are no
    // others. For the AVIF one note for each of three variants makes 3, for the other rows it is
    // 0.
    QCOMPARE(result.warnings.size(), noted * 3);
}

void TestVariants::failedVariantKeepsOthers_data()
{
    webSet_data();
}

// A JPG that cannot fit 300 bytes fails its variant; the variants before and after it are made.
void TestVariants::failedVariantKeepsOthers()
{
    QFETCH(QString, engine);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out/"));
    QVERIFY(QDir().mkpath(out));
    const QList<BatchResult> results = runBatch(
        {m_wide},
        [&](ConversionSettings &s) {
            s.Engine = engine;
            s.SavePath = out;
            // The failing variant stands in the middle, so the test covers both an output made
            // before the failure and one made after it.
            s.Variants = parsed({QStringLiteral("format=WEBP,long-edge=800"),
                                 QStringLiteral("format=JPG,long-edge=800,max-size=300"),
                                 QStringLiteral("format=WEBP,long-edge=400,name={name}-400w")});
        },
        1);
    QCOMPARE(results.size(), 1);
    const BatchResult &result = results.first();
    // One failed variant makes the whole file count as failed, even though two outputs were
    // written. The status of a file alone therefore does not tell whether it has outputs.
    QCOMPARE(result.status, BatchResult::Failed);
    // The reason of the file opens with the number and the label of the variant at fault; the
    // label is made of the settings the variant gave.
    QVERIFY2(result.reason.startsWith(QLatin1String("variant 2 (JPG, long edge 800): ")),
             qPrintable(result.reason));
    QVERIFY2(result.reason.contains(QLatin1String("300 bytes")), qPrintable(result.reason));
    // In the order of the variants, with the failed one left out and no empty entry in its place.
    const QStringList kept = {out + QStringLiteral("nikon.webp"),
                              out + QStringLiteral("nikon-400w.webp")};
    QCOMPARE(result.outputs, kept);
    QCOMPARE(result.variants.size(), 3);
    QCOMPARE(result.variants.at(0).status, BatchResult::Done);
    QCOMPARE(result.variants.at(1).status, BatchResult::Failed);
    QVERIFY(result.variants.at(1).outputs.isEmpty());
    QCOMPARE(result.variants.at(2).status, BatchResult::Done);
    QCOMPARE(formatAndSize(kept.at(0)), QStringLiteral("WEBP 800x600"));
    QCOMPARE(formatAndSize(kept.at(1)), QStringLiteral("WEBP 400x300"));
    // Here the order is by name, and "-" sorts before ".", so the 400w file comes first. The exact
    // list also shows that the failed JPG left nothing behind.
    QCOMPARE(filesIn(out), (QStringList{"nikon-400w.webp", "nikon.webp"}));
}

void TestVariants::stopEndsEveryFile_data()
{
    webSet_data();
}

// A stop in the middle of a run with variants: every file still reports once, the run ends, and
// what is left on disk is whole outputs only (on the fast engine, also while a picture the
// variants share is being decoded).
void TestVariants::stopEndsEveryFile()
{
    QFETCH(QString, engine);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out/"));
    QVERIFY(QDir().mkpath(out));
    QStringList sources;
    // Eight files for two jobs at once: when the first file finishes, most of the others have not
    // begun, so the stop has something to catch.
    for (int i = 0; i < 8; ++i) {
        sources << dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        QVERIFY(QFile::copy(m_wide, sources.last()));
    }
    SharedConversionSettings settings;
    settings.update([&](ConversionSettings &s) {
        s.Engine = engine;
        s.SavePath = out;
        s.Variants = parsed(WebSet);
    });
    BatchEngine batch(settings);
    batch.setJobs(2);
    QSignalSpy finished(&batch, &BatchEngine::finished);
    QSignalSpy jobs(&batch, &BatchEngine::jobFinished);
    // The stop comes from the first finished file and not from a timer, so it falls inside the run
    // however fast the machine is. Later files call stop() again, which must do no harm.
    connect(&batch, &BatchEngine::jobFinished, &batch, [&batch] { batch.stop(); });
    QList<TFileInfo> infos;
    for (const QString &source : sources)
        infos << fileInfo(source);
    QVERIFY(batch.start(infos));
    QVERIFY(finished.wait(120000));
    // After a stop the signal's first argument is expected to be true. wait() has returned, so
    // there is at least one recorded signal to read it from.
    QCOMPARE(finished.first().at(0).toBool(), true);
    // Files that had not begun when the stop came are reported as well, so a caller can count on
    // one result for each file it gave.
    QCOMPARE(jobs.size(), sources.size());
    int stopped = 0;
    QStringList reported;
    for (const QList<QVariant> &job : std::as_const(jobs)) {
        const BatchResult result = job.at(1).value<BatchResult>();
        // A stop must not be told as a failure: a tool that was ended early could look like one
        // that broke down.
        QVERIFY2(result.status == BatchResult::Done || result.status == BatchResult::Stopped,
                 qPrintable(result.reason));
        if (result.status == BatchResult::Stopped) {
            ++stopped;
            // Nothing of a file the stop caught is left, whatever of it was finished.
            QCOMPARE(result.outputs, QStringList());
        }
        for (const BatchResult::Variant &variant : result.variants) {
            if (variant.status == BatchResult::Done)
                reported << variant.outputs;
        }
    }
    // Guards the test itself: if every file had finished before the stop took effect, the checks
    // above would have proved nothing.
    QVERIFY(stopped > 0);
    // Checked in two directions. Every file left in the folder must belong to a variant reported
    // as done, which rules out helper files and partial outputs; and no reported output that is
    // there may be unreadable.
    const QStringList left = filesIn(out);
    for (const QString &name : left)
        QVERIFY2(reported.contains(out + name), qPrintable(name));
    for (const QString &output : std::as_const(reported))
        QVERIFY2(!formatAndSize(output).contains(QLatin1String("unreadable")) &&
                     !formatAndSize(output).startsWith(QLatin1String("not")),
                 qPrintable(output));
}

// The dry run names what the run then writes, variants that share a name included, and the
// JSON line lists every output under its variant.
void TestVariants::dryRunAgreesWithRun()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("p.jpg"));
    QVERIFY(QFile::copy(m_wide, source));
    const QString out = dir.filePath(QStringLiteral("out"));
    // The second and third variant give no name and share a format, so both ask for p.webp. The
    // first uses {width}, which the dry run has to fill in without making a picture.
    const QStringList args = {QStringLiteral("--json"),
                              QStringLiteral("-o"),
                              out,
                              QStringLiteral("--variant"),
                              QStringLiteral("format=WEBP,width=300,name={name}-{width}w"),
                              QStringLiteral("--variant"),
                              QStringLiteral("format=WEBP,width=200"),
                              QStringLiteral("--variant"),
                              QStringLiteral("format=WEBP,width=100"),
                              source};
    // The dry run goes first, so that it plans for a destination that does not exist yet, as the
    // real run then finds it.
    const CliRunResult planned = runCli(QStringList{QStringLiteral("--dry-run")} + args);
    QCOMPARE(planned.exitCode, 0);
    // Not even the output folder may be created by a dry run.
    QVERIFY(!QFileInfo::exists(out));
    const CliRunResult run = runCli(args);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(planned.json().size(), 1);
    QCOMPARE(run.json().size(), 1);
    const QJsonObject plan = planned.json().first();
    const QJsonObject line = run.json().first();
    // The clash is settled in the order of the variants: the second keeps p.webp and the third
    // becomes "p (1).webp". Both the plan and the run are held to this one list.
    const QStringList names = {out + QStringLiteral("/p-300w.webp"),
                               out + QStringLiteral("/p.webp"),
                               out + QStringLiteral("/p (1).webp")};
    QCOMPARE(strings(plan.value(QStringLiteral("outputs"))), names);
    QCOMPARE(strings(line.value(QStringLiteral("outputs"))), names);
    const QJsonArray variants = line.value(QStringLiteral("variants")).toArray();
    QCOMPARE(variants.size(), 3);
    // From 2000x1500 each height is three quarters of the width: 300 gives 225, 200 gives 150 and
    // 100 gives 75.
    const QStringList sizes = {"WEBP 300x225", "WEBP 200x150", "WEBP 100x75"};
    for (int v = 0; v < 3; ++v) {
        const QJsonObject variant = variants.at(v).toObject();
        QCOMPARE(variant.value(QStringLiteral("variant")).toInt(), v + 1);
        QCOMPARE(variant.value(QStringLiteral("format")).toString(), QStringLiteral("WEBP"));
        QCOMPARE(variant.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
        // Outputs are checked per variant as well as in the flat list, since two variants with
        // swapped names would leave the flat list as it is.
        QCOMPARE(strings(variant.value(QStringLiteral("outputs"))), QStringList{names.at(v)});
        QCOMPARE(strings(plan.value(QStringLiteral("variants"))
                             .toArray()
                             .at(v)
                             .toObject()
                             .value(QStringLiteral("outputs"))),
                 QStringList{names.at(v)});
        QCOMPARE(formatAndSize(names.at(v)), sizes.at(v));
    }
}

void TestVariants::badVariantWritesNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    // The first variant is valid here: one bad variant refuses the whole command, before any
    // output of the good ones is made.
    QTest::newRow("unknown key") << QStringList{"--variant", "format=WEBP", "--variant", "size=8"}
                                 << "unknown key \"size\"";
    QTest::newRow("two resizes") << QStringList{"--variant", "width=800,height=600"}
                                 << "cannot be used together";
    QTest::newRow("zero edge") << QStringList{"--variant", "long-edge=0"} << "long-edge=0";
    QTest::newRow("folder in the name") << QStringList{"--variant", "name=sub/{name}"} << "/";
    QTest::newRow("size limit on PNG")
        << QStringList{"--variant", "format=PNG,max-size=100K"} << "max-size does not apply to PNG";
    // Neither part is wrong by itself. The format comes from the run and the limit from the
    // variant, so the conflict shows only when the variant is applied to the run's settings.
    QTest::newRow("size limit on the run's PNG")
        << QStringList{"-f", "PNG", "--variant", "max-size=100K"} << "max-size does not apply";
    QTest::newRow("empty") << QStringList{"--variant", ""} << "empty";
}

void TestVariants::badVariantWritesNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("p.jpg"));
    QVERIFY(QFile::copy(m_wide, source));
    const CliRunResult run = runCli(
        args + QStringList{QStringLiteral("-o"), dir.filePath(QStringLiteral("out")), source});
    // Exit code 2 is what the command line gives for arguments it refuses.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(QString::fromUtf8(run.err).contains(error), run.err.constData());
    // The list covers files only, so the output folder, which must not have been created either,
    // is checked apart in the next line.
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("p.jpg")});
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out"))));
}

// A preset saved with variants runs them: the same outputs as the variants given directly.
void TestVariants::presetKeepsVariants()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("p.jpg"));
    QVERIFY(QFile::copy(m_wide, source));
    // Becomes --variant, text, --variant, text and so on. The same list goes to the command that
    // saves the preset and to the direct run, so both start from identical arguments.
    QStringList variants;
    for (const QString &text : WebSet)
        variants << QStringLiteral("--variant") << text;
    QCOMPARE(
        runCli(QStringList{QStringLiteral("--save-preset"), QStringLiteral("srcset")} + variants)
            .exitCode,
        0);
    // Both this run and the one with the preset are dry runs: nothing is written next to the
    // source, so the second meets the same folder as the first and its names cannot differ because
    // of files already there.
    const CliRunResult direct =
        runCli(QStringList{QStringLiteral("--dry-run"), QStringLiteral("--json")} + variants +
               QStringList{source});
    const CliRunResult preset =
        runCli({QStringLiteral("--dry-run"), QStringLiteral("--json"), QStringLiteral("--preset"),
                QStringLiteral("srcset"), source});
    QCOMPARE(direct.exitCode, 0);
    QCOMPARE(preset.exitCode, 0);
    QCOMPARE(direct.json().size(), 1);
    const QStringList outputs = strings(direct.json().first().value(QStringLiteral("outputs")));
    // Makes sure that the direct run really planned three outputs; two empty lists would pass the
    // comparison that follows.
    QCOMPARE(outputs.size(), 3);
    // value(0) gives an empty object if the preset run printed no line, so the comparison fails
    // with a message where first() on an empty list would be undefined.
    QCOMPARE(strings(preset.json().value(0).value(QStringLiteral("outputs"))), outputs);
    QCOMPARE(preset.json().value(0).value(QStringLiteral("variants")),
             direct.json().first().value(QStringLiteral("variants")));
}

void TestVariants::toolsSharePlan_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("variants");
    QTest::addColumn<int>("rotate");
    QTest::addColumn<bool>("cmyk");
    QTest::addColumn<QSize>("oriented");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<QSize>("resized"); // the shared resize; empty: none
    QTest::addColumn<bool>("colour");   // the colour transform is made once

    const QSize photo(4000, 3000);
    // The largest edge is 1600 and the others are 800, which is half of it and still allowed. One
    // resize to 1600x1200 can then serve all three, and the smaller ones start from it instead of
    // from 4000x3000.
    QTest::newRow("web set: the largest resize")
        << "JPG" << WebSet << 0 << false << photo << true << QSize(1600, 1200) << false;
    // 3500 of 4000 pixels is a small reduction, so no shared resize is planned. The decode itself
    // is still shared, which is why the two columns are apart.
    QTest::newRow("largest hardly shrinks")
        << "JPG" << QStringList{"long-edge=3500", "long-edge=800"} << 0 << false << photo << true
        << QSize() << false;
    // Half of the largest edge is 800, and 1000 lies above it. A second resize from 1600 would
    // shrink by less than two, so both variants start from the full picture.
    QTest::newRow("one between half and the largest")
        << "JPG" << QStringList{"long-edge=1600", "long-edge=1000"} << 0 << false << photo << true
        << QSize() << false;
    // The run's rotation applies to every variant and has to happen before its resize, so a resize
    // made in advance would come at the wrong point.
    QTest::newRow("a turn comes before the resize")
        << "JPG" << WebSet << 90 << false << photo << true << QSize() << false;
    // The WEBP variant has no resize and needs every pixel of the source, so nothing smaller can
    // be shared.
    QTest::newRow("a variant keeps the size")
        << "JPG" << QStringList{"format=WEBP", "long-edge=800"} << 0 << false << photo << true
        << QSize() << false;
    // A default QSize is invalid and stands for a size that could not be read. Without it the
    // shared size cannot be worked out, but the decode can still be shared.
    QTest::newRow("size not known")
        << "JPG" << WebSet << 0 << false << QSize() << true << QSize() << false;
    // From 1600x1199 a width of 800 comes out 600 high; from the source, 599.
    QTest::newRow("a width whose height rounds otherwise")
        << "JPG" << QStringList{"long-edge=1600", "width=800"} << 0 << false << QSize(4000, 2997)
        << true << QSize() << false;
    // 206 x 140 / 300 = 96.1 gives the shared 140x96, and 70 is exactly half of 140. Both targets
    // need sRGB, so the colour transform is made once for the two of them.
    QTest::newRow("CMYK to sRGB targets")
        << "JPG" << QStringList{"format=PNG,long-edge=140", "format=WEBP,long-edge=70"} << 0 << true
        << QSize(300, 206) << true << QSize(140, 96) << true;
    // The TIFF keeps its CMYK pixels while the WEBP needs sRGB. With no transform in common, the
    // resize that would follow it is not shared either, and just the decode is left.
    QTest::newRow("CMYK kept by one target")
        << "JPG" << QStringList{"format=TIFF,long-edge=140", "format=WEBP,long-edge=70"} << 0
        << true << QSize(300, 206) << true << QSize() << false;
    QTest::newRow("GIF to stills") << "GIF" << QStringList{"format=JPG", "format=PNG"} << 0 << false
                                   << photo << true << QSize() << false;
    // One variant that keeps the frames is enough to rule out a shared decode, even though the JPG
    // next to it needs a single picture.
    QTest::newRow("animation kept") << "GIF" << QStringList{"format=WEBP", "format=JPG"} << 0
                                    << false << photo << false << QSize() << false;
    // Here and in the next two rows the type of the source decides alone: the variants are those
    // of the first row, which share a decode for a JPG.
    QTest::newRow("SVG") << "SVG" << WebSet << 0 << false << photo << false << QSize() << false;
    QTest::newRow("camera file") << "NEF" << WebSet << 0 << false << photo << false << QSize()
                                 << false;
    QTest::newRow("JPEG XL") << "JXL" << WebSet << 0 << false << photo << false << QSize() << false;
}

// What the variants of one source share of its decode, from their options alone.
void TestVariants::toolsSharePlan()
{
    QFETCH(QString, type);
    QFETCH(QStringList, variants);
    QFETCH(int, rotate);
    QFETCH(bool, cmyk);
    QFETCH(QSize, oriented);
    QFETCH(bool, shared);
    QFETCH(QSize, resized);
    QFETCH(bool, colour);
    ConversionSettings run;
    run.Rotate = rotate;
    QList<ConversionSettings> applied;
    for (const OutputVariant &variant : parsed(variants))
        applied << ApplyVariant(run, variant);
    // parsed() drops what it cannot read, so a typing error in a row would otherwise plan for
    // fewer variants and could still pass.
    QCOMPARE(applied.size(), variants.size());
    SourceColour source;
    source.Cmyk = cmyk;
    // The plan is worked out from the settings, the type, the colour and the size. No file is
    // opened, which is why the rows can name types and sizes freely.
    const SharedRecipe recipe = PlanSharedDecode(applied, type, source, oriented);
    QCOMPARE(recipe.Shared, shared);
    QCOMPARE(recipe.Resized, resized);
    QCOMPARE(!recipe.Colour.isEmpty(), colour);
}

void TestVariants::toolsDecodeOnce_data()
{
    QTest::addColumn<QString>("source"); // in tests/corpus
    // The EXIF orientation written into a copy of it first; 0: none.
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QStringList>("variants");
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<QString>("kept"); // a tag every output carries; empty: none asked

    QTest::newRow("turned JPEG with profile and GPS")
        << "jpg-gps-ricoh-icc.jpg" << 6
        << QStringList{"format=WEBP,long-edge=400,name={name}-400w",
                       "format=WEBP,long-edge=200,name={name}-200w", "format=JPG,long-edge=200"}
        << "keep"
        << "GPSLatitude";
    QTest::newRow("metadata stripped") << "jpg-gps-ricoh-icc.jpg" << 6
                                       << QStringList{"format=WEBP,long-edge=600,name={name}-600w",
                                                      "format=JPG,long-edge=300,name={name}-300w"}
                                       << "strip"
                                       << "";
    // The three targets differ in what they can hold: WEBP and PNG carry transparency, JPG does
    // not, so flattening must stay with the JPG variant and not reach the shared picture.
    QTest::newRow("PNG with alpha")
        << "png-alpha-tcpdf.png" << 0
        << QStringList{"format=WEBP,long-edge=200,name={name}-200w",
                       "format=PNG,long-edge=100,name={name}-100w", "format=JPG,long-edge=100"}
        << "keep"
        << "";
    // Every variant turns the CMYK pixels into sRGB: once, before the shared resize.
    QTest::newRow("CMYK JPEG to sRGB targets")
        << "jpg-cmyk.jpeg" << 0
        << QStringList{"format=PNG,long-edge=140,name={name}-140w",
                       "format=WEBP,long-edge=70,name={name}-70w",
                       "format=AVIF,long-edge=70,name={name}-70w"}
        << "keep"
        << "";
}

// The tools decode the source once for all of its variants, and each variant's output is the
// one a run of it alone writes: its size, its pixels, its metadata.
void TestVariants::toolsDecodeOnce()
{
    QFETCH(QString, source);
    QFETCH(int, orientation);
    QFETCH(QStringList, variants);
    QFETCH(QString, metadata);
    QFETCH(QString, kept);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Works on a copy because exiftool may rewrite it, and the corpus must stay as it is. The
    // suffix is kept from the source.
    const QString file = dir.filePath(QStringLiteral("photo.") + QFileInfo(source).suffix());
    QVERIFY(QFile::copy(corpus(source), file));
    // QFile::copy also copies the permissions, so a corpus checked out as read-only would give a
    // copy that is read-only too.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    if (orientation > 0)
        RunAndCapture(QStringLiteral("exiftool"),
                      {QStringLiteral("-overwrite_original"),
                       QStringLiteral("-Orientation#=%1").arg(orientation), file});
    // The "#" in the argument above makes exiftool take the orientation as a raw number instead of
    // looking for its wording.
    const QString out = dir.filePath(QStringLiteral("out/"));
    const QString alone = dir.filePath(QStringLiteral("alone/"));
    QVERIFY(QDir().mkpath(out) && QDir().mkpath(alone));
    const auto options = [&](ConversionSettings &s) {
        s.Engine = EngineTools;
        s.SavePath = out;
        s.Metadata = metadata;
        s.Variants = parsed(variants);
    };
    LoggedMagick magick;
    QVERIFY(magick.isValid());
    const QList<BatchResult> results = runBatch({file}, options, 3, magick.folder());
    QCOMPARE(results.size(), 1);
    const BatchResult &result = results.first();
    QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
    QCOMPARE(result.variants.size(), variants.size());
    // Read before the single conversions below, so that the counts cover the batch run and nothing
    // else.
    const QList<QStringList> calls = magick.calls();
    // Two counts belong together: the source is decoded once, and each variant then reads the
    // shared picture once. The first alone would also hold if some variants had not been made from
    // the shared picture.
    QCOMPARE(decodesOf(calls, file), 1);
    QCOMPARE(sharedReads(calls), int(variants.size()));

    for (int v = 0; v < variants.size(); ++v) {
        const QString made = result.variants.at(v).outputs.value(0);
        const BatchResult single = ConvertOneFile(fileInfo(file), [&](ConversionSettings &s) {
            options(s);
            s = ApplyVariant(s, s.Variants.at(v));
            s.SavePath = alone;
        });
        QVERIFY2(single.status == BatchResult::Done, qPrintable(single.reason));
        const QString own = single.outputs.value(0);
        // The two runs write into separate folders, so even the names must agree.
        QCOMPARE(QFileInfo(made).fileName(), QFileInfo(own).fileName());
        const QImage a = picture(own);
        const QImage b = picture(made);
        // Checked before the sizes: two pictures that both failed to load have equal sizes and
        // would pass that comparison.
        QVERIFY2(!a.isNull(), qPrintable(own));
        QCOMPARE(b.size(), a.size());
        const double db = psnrOf(a, b);
        QVERIFY2(db >= 40, qPrintable(QStringLiteral("%1: %2 dB").arg(made).arg(db)));
        const QStringList tags = metadataTags(made);
        QCOMPARE(tags, metadataTags(own));
        // Stripped: no tag but the colour profile's, which says what the pixels mean (exiftool's
        // own complaints, such as perl's about the locale, are no tags).
        if (metadata == QLatin1String("strip")) {
            // exiftool puts the group in square brackets at the start of a tag's line, so a line
            // that opens otherwise is a message. The groups of a colour profile all begin with
            // "[ICC".
            for (const QString &tag : tags)
                QVERIFY2(!tag.startsWith(QLatin1Char('[')) || tag.startsWith(QLatin1String("[ICC")),
                         qPrintable(tag));
        } else if (!kept.isEmpty()) {
            QVERIFY2(tags.join(QLatin1Char('\n')).contains(kept),
                     qPrintable(tags.join(QLatin1Char('\n'))));
        }
    }
}

void TestVariants::toolsOwnDecodes_data()
{
    QTest::addColumn<QString>("source"); // in tests/corpus
    QTest::addColumn<QStringList>("variants");
    QTest::addColumn<int>("decodes"); // the runs of ImageMagick that read the source itself
    // The WEBP and GIF variants keep the animation, so nothing is shared and ImageMagick reads the
    // source once for each of the three variants.
    QTest::newRow("animated GIF") << "gif-anim-fire.gif"
                                  << QStringList{"format=WEBP,name={name}-anim",
                                                 "format=GIF,percent=50", "format=JPG"}
                                  << 3;
    // Zero does not mean that nothing was rendered: the count is of ImageMagick runs that are
    // given the source itself, and the PDF does not reach ImageMagick under its own path.
    QTest::newRow("PDF") << "pdf-libreoffice-text.pdf"
                         << QStringList{"format=PNG,width=200", "format=JPG,width=100"} << 0;
}

// A source the variants cannot share a decode of (an animation keeps its frames, a document is
// rendered page by page) still makes every variant, each from the source.
void TestVariants::toolsOwnDecodes()
{
    QFETCH(QString, source);
    QFETCH(QStringList, variants);
    QFETCH(int, decodes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(source);
    QVERIFY(QFile::copy(corpus(source), file));
    const QString out = dir.filePath(QStringLiteral("out/"));
    QVERIFY(QDir().mkpath(out));
    LoggedMagick magick;
    QVERIFY(magick.isValid());
    const QList<BatchResult> results = runBatch(
        {file},
        [&](ConversionSettings &s) {
            s.Engine = EngineTools;
            s.SavePath = out;
            s.Variants = parsed(variants);
        },
        3, magick.folder());
    QCOMPARE(results.size(), 1);
    const BatchResult &result = results.first();
    QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
    QCOMPARE(result.variants.size(), variants.size());
    for (const BatchResult::Variant &variant : result.variants) {
        QVERIFY(!variant.outputs.isEmpty());
        for (const QString &output : variant.outputs) {
            // A WEBP is checked by webpinfo because dwebp, which picture() uses, does not decode
            // animations. The other outputs are loaded in full.
            const bool webp = output.endsWith(QLatin1String(".webp"));
            QVERIFY2(webp ? formatAndSize(output).startsWith(QLatin1String("WEBP ")) &&
                                !formatAndSize(output).contains(QLatin1String("unreadable"))
                          : !picture(output).isNull(),
                     qPrintable(output));
        }
    }
    const QList<QStringList> calls = magick.calls();
    QCOMPARE(decodesOf(calls, file), decodes);
    // Together with the count above this shows that the variants really took separate ways, and
    // not that a shared picture was made and then passed over.
    QCOMPARE(sharedReads(calls), 0);
}

// The class is declared in this source file and has Q_OBJECT, so the include of the .moc file
// below has to stay, after the class.
PICTRAIL_TEST_MAIN_CORE(TestVariants)
#include "tst_variants.moc"
