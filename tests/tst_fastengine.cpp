// libvips before Qt: see VipsLibrary.h.
#include "convert/fast/VipsSupport.h"

#include "EngineRun.h"
#include "HostileFiles.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "TestPdf.h"
#include "TestTools.h"

#include "convert/engine/BatchEngine.h"
#include "convert/fast/FastConverter.h"
#include "convert/system/Runner.h"
#include "convert/tools/Converter.h"
#include "list/Detect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <array>
#include <cmath>
#include <limits>

#include <sched.h>

namespace {

constexpr int RunTimeout = 120000;

QString magick()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vendor/magick");
}

bool runMagick(const QStringList &args)
{
    const QString output = RunAndCapture(magick(), args);
    if (!output.isEmpty())
        qWarning().noquote() << args << output;
    return output.isEmpty();
}

// A small JPEG of a fixed picture at Path, cut in half when Cut (random pictures cut at one place
// now and then still decode without a warning).
bool writePlasmaJpeg(const QString &Path, bool Cut)
{
    if (!runMagick({QStringLiteral("-seed"), QStringLiteral("1"), QStringLiteral("-size"),
                    QStringLiteral("64x48"), QStringLiteral("plasma:"), Path}))
        return false;
    QFile jpeg(Path);
    return !Cut || jpeg.resize(jpeg.size() / 2);
}

// A PDF of Pages pages of 72 x 54 points, each with a rectangle of its own colour and place.
QByteArray colouredPdf(int Pages)
{
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>", {}};
    QByteArray kids;
    for (int i = 0; i < Pages; ++i) {
        const int page = 3 + 2 * i;
        kids += QByteArray::number(page) + " 0 R ";
        const QByteArray content = QByteArray::number(0.3 * i) + " 0.4 " +
                                   QByteArray::number(1.0 - 0.3 * i) + " rg " +
                                   QByteArray::number(6 + 8 * i) + " 8 36 30 re f";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 54] /Contents " +
                       QByteArray::number(page + 1) + " 0 R >>"
                << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                       "\nendstream";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(Pages) + " >>";
    return pdfFromObjects(objects);
}

// The standard CRC-32 of PNG chunks.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

// A small real PNG whose header claims Width x Height: only a decoder would find out.
QByteArray forgedPng(const QByteArray &png, quint32 Width, quint32 Height)
{
    QByteArray forged = png;
    // Signature (8), then the IHDR chunk: length (4), "IHDR", 13 bytes of data, CRC.
    const QByteArray data = bigEndian(Width) + bigEndian(Height) + png.mid(24, 5);
    forged.replace(16, 13, data);
    forged.replace(29, 4, bigEndian(crc32("IHDR" + data)));
    return forged;
}

// Format, size of the first frame and frame count, as ImageMagick reads the file.
struct Picture
{
    QString format;
    int width = 0;
    int height = 0;
    int frames = 0;
};

Picture describe(const QString &path)
{
    Picture picture;
    const QStringList lines =
        RunAndCapture(magick(), {path, QStringLiteral("-format"), QStringLiteral("%m %w %h\n"),
                                 QStringLiteral("info:")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    picture.frames = int(lines.size());
    const QStringList first = lines.value(0).split(QLatin1Char(' '));
    if (first.size() == 3) {
        picture.format = first.at(0);
        picture.width = first.at(1).toInt();
        picture.height = first.at(2).toInt();
    }
    return picture;
}

// The PSNR in dB of two pictures' first frames, each flattened on white (what "compare -metric
// PSNR" prints); infinity for identical pictures, NaN when they could not be compared.
double psnr(const QString &a, const QString &b, const QString &scratch)
{
    const QString flatA = scratch + QStringLiteral("/a.png");
    const QString flatB = scratch + QStringLiteral("/b.png");
    for (const auto &[from, to] : {std::pair{a, flatA}, std::pair{b, flatB}}) {
        if (!runMagick({from + QStringLiteral("[0]"), QStringLiteral("-background"),
                        QStringLiteral("white"), QStringLiteral("-flatten"),
                        QStringLiteral("-alpha"), QStringLiteral("off"),
                        QStringLiteral("PNG24:") + to}))
            return std::nan("");
    }
    const QString value =
        RunAndCapture(magick(), {flatA, flatB, QStringLiteral("-metric"), QStringLiteral("PSNR"),
                                 QStringLiteral("-compare"), QStringLiteral("-format"),
                                 QStringLiteral("%[distortion]"), QStringLiteral("info:")})
            .trimmed();
    if (value == QLatin1String("inf"))
        return std::numeric_limits<double>::infinity();
    bool ok = false;
    const double db = value.toDouble(&ok);
    return ok ? db : std::nan("");
}

// Keeps this thread on the first Count of its processors while it lives, so the program sees a
// machine of that many cores; not valid where there are fewer.
class CoreLimit
{
public:
    explicit CoreLimit(int Count)
    {
        if (sched_getaffinity(0, sizeof m_old, &m_old) != 0 || CPU_COUNT(&m_old) < Count)
            return;
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < Count; ++cpu) {
            if (CPU_ISSET(cpu, &m_old)) {
                CPU_SET(cpu, &fewer);
                ++taken;
            }
        }
        m_valid = sched_setaffinity(0, sizeof fewer, &fewer) == 0;
    }
    ~CoreLimit()
    {
        if (m_valid)
            sched_setaffinity(0, sizeof m_old, &m_old);
    }
    CoreLimit(const CoreLimit &) = delete;
    CoreLimit &operator=(const CoreLimit &) = delete;
    bool isValid() const { return m_valid; }

private:
    cpu_set_t m_old;
    bool m_valid = false;
};

using Rgb = std::array<int, 3>;

// The colour at X, Y of a picture's first frame flattened on white.
Rgb pixel(const QString &path, int X, int Y, const QString &scratch)
{
    const QString flat = scratch + QStringLiteral("/pixel.png");
    if (!runMagick({path + QStringLiteral("[0]"), QStringLiteral("-background"),
                    QStringLiteral("white"), QStringLiteral("-flatten"), flat}))
        return {-1, -1, -1};
    const QString at = QStringLiteral("p{%1,%2}").arg(X).arg(Y);
    const QStringList values =
        RunAndCapture(magick(), {flat, QStringLiteral("-format"),
                                 QStringLiteral("%[fx:round(255*%1.r)] %[fx:round(255*%1.g)] "
                                                "%[fx:round(255*%1.b)]")
                                     .arg(at),
                                 QStringLiteral("info:")})
            .split(QLatin1Char(' '));
    return values.size() == 3 ? Rgb{values[0].toInt(), values[1].toInt(), values[2].toInt()}
                              : Rgb{-1, -1, -1};
}

// Within what a lossy target or a resize does to a colour.
bool near(const Rgb &a, const Rgb &b)
{
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > 16) {
            qWarning("colour %d,%d,%d, expected %d,%d,%d", a[0], a[1], a[2], b[0], b[1], b[2]);
            return false;
        }
    }
    return true;
}

// One engine run over Files into Out; the results in list order.
QList<BatchResult> runEngine(const QList<TFileInfo> &Files, const QString &Out,
                             const QString &Engine, const QString &Format, int ResizeMode = 0,
                             int ResizeValue = 0, int Jobs = 1, int Quality = 0)
{
    SharedConversionSettings settings;
    settings.update([&](ConversionSettings &s) {
        if (Quality > 0)
            s.Quality = Quality;
        s.SaveFormat = Format;
        s.SavePath = Out;
        s.Engine = Engine;
        s.ResizeMode = ResizeMode;
        s.ResizeValue = ResizeValue;
    });
    BatchEngine engine(settings);
    engine.setJobs(Jobs);
    QSignalSpy jobs(&engine, &BatchEngine::jobFinished);
    QSignalSpy finished(&engine, &BatchEngine::finished);
    QList<BatchResult> results(Files.size());
    if (!engine.start(Files) || !finished.wait(RunTimeout))
        return {};
    for (const QList<QVariant> &args : std::as_const(jobs))
        results[args.at(0).toInt()] = args.at(1).value<BatchResult>();
    return results;
}

quint32 readBig(const QByteArray &Data, qsizetype At, int Bytes)
{
    quint32 value = 0;
    for (int i = 0; i < Bytes; ++i)
        value = value << 8 | quint8(Data.at(At + i));
    return value;
}

void writeBig(QByteArray &Data, qsizetype At, int Bytes, quint32 Value)
{
    for (int i = Bytes - 1; i >= 0; --i, Value >>= 8)
        Data[At + i] = char(Value & 0xFF);
}

// The offset of the first box of type Type among the boxes from Begin to End; -1 when none.
qsizetype findBox(const QByteArray &Data, qsizetype Begin, qsizetype End, const char *Type)
{
    for (qsizetype at = Begin; at + 8 <= End; at += readBig(Data, at, 4)) {
        if (Data.mid(at + 4, 4) == Type)
            return at;
        if (readBig(Data, at, 4) < 8)
            break;
    }
    return -1;
}

// A HEIF file as heif-enc writes it (one item, its data in the mdat box after meta), with an
// "irot" property on its primary item: readers show it turned a quarter anti-clockwise, as a
// camera stores a photo taken upright. Empty when the layout is not the one expected.
QByteArray withQuarterTurn(QByteArray Data)
{
    const qsizetype meta = findBox(Data, 0, Data.size(), "meta");
    const qsizetype mdat = findBox(Data, 0, Data.size(), "mdat");
    if (meta < 0 || mdat < meta)
        return {};
    const qsizetype metaEnd = meta + readBig(Data, meta, 4);
    const qsizetype iprp = findBox(Data, meta + 12, metaEnd, "iprp");
    const qsizetype iloc = findBox(Data, meta + 12, metaEnd, "iloc");
    if (iprp < 0 || iloc < 0)
        return {};
    const qsizetype iprpEnd = iprp + readBig(Data, iprp, 4);
    const qsizetype ipco = findBox(Data, iprp + 8, iprpEnd, "ipco");
    const qsizetype ipma = findBox(Data, iprp + 8, iprpEnd, "ipma");
    if (ipco < 0 || ipma < ipco || Data.at(ipma + 8) != 0 || (Data.at(ipma + 11) & 1))
        return {};
    const qsizetype ipcoEnd = ipco + readBig(Data, ipco, 4);
    int properties = 0;
    for (qsizetype at = ipco + 8; at < ipcoEnd; at += readBig(Data, at, 4))
        ++properties;
    // The primary item's associations in ipma (version 0: 16-bit item, 7-bit property index).
    qsizetype entry = ipma + 16;
    while (entry < ipma + readBig(Data, ipma, 4) && readBig(Data, entry, 2) != 1)
        entry += 3 + quint8(Data.at(entry + 2));
    // Every file offset in iloc moves by what meta grows (version 0 or 1): the item's base
    // offset when it has one, else each extent's.
    constexpr int grown = 9 + 1;
    const int version = Data.at(iloc + 8);
    const int offsetSize = quint8(Data.at(iloc + 12)) >> 4;
    const int lengthSize = quint8(Data.at(iloc + 12)) & 15;
    const int baseSize = quint8(Data.at(iloc + 13)) >> 4;
    const int indexSize = version == 1 ? quint8(Data.at(iloc + 13)) & 15 : 0;
    if (version > 1)
        return {};
    qsizetype at = iloc + 14;
    const quint32 items = readBig(Data, at, 2);
    at += 2;
    for (quint32 i = 0; i < items; ++i) {
        at += 2 + (version == 1 ? 2 : 0) + 2;
        const quint32 base = readBig(Data, at, baseSize);
        if (base != 0)
            writeBig(Data, at, baseSize, base + grown);
        at += baseSize;
        const quint32 extents = readBig(Data, at, 2);
        at += 2;
        for (quint32 e = 0; e < extents; ++e, at += offsetSize + lengthSize) {
            at += indexSize;
            if (base == 0)
                writeBig(Data, at, offsetSize, readBig(Data, at, offsetSize) + grown);
        }
    }
    for (const auto &[box, more] : {std::pair{ipma, 1}, {ipco, 9}, {iprp, grown}, {meta, grown}})
        writeBig(Data, box, 4, readBig(Data, box, 4) + more);
    Data[entry + 2] = char(Data.at(entry + 2) + 1);
    Data.insert(entry + 3 + quint8(Data.at(entry + 2)) - 1, char(0x80 | (properties + 1)));
    Data.insert(ipcoEnd, QByteArray::fromHex("00000009") + "irot" + QByteArray(1, 1));
    return Data;
}

// What a reader other than either engine's writer sees of an output's frames: libwebp's own
// muxer (webpmux) for a WEBP, which refuses a malformed file, Qt's GIF reader for a GIF.
struct Frames
{
    QString error; // empty when the file reads
    int count = 0;
    int width = 0; // the canvas
    int height = 0;
    int loop = -1;     // an animated WEBP's
    int duration = -1; // an animated WEBP's first frame's, in ms
};

// A GIF's frames counted by walking its blocks: the logical screen, then an image descriptor
// for each frame.
Frames readGifFrames(const QByteArray &Data)
{
    Frames frames;
    if (Data.size() < 13 || !Data.startsWith("GIF8")) {
        frames.error = QStringLiteral("not a GIF");
        return frames;
    }
    const auto byte = [&Data](qsizetype At) { return At < Data.size() ? quint8(Data.at(At)) : 0; };
    frames.width = byte(6) | byte(7) << 8;
    frames.height = byte(8) | byte(9) << 8;
    qsizetype at = 13 + ((byte(10) & 0x80) ? 3 << ((byte(10) & 7) + 1) : 0);
    const auto skipSubBlocks = [&] {
        while (at < Data.size() && byte(at) != 0)
            at += 1 + byte(at);
        ++at;
    };
    while (at < Data.size()) {
        if (byte(at) == 0x21) {
            at += 2;
            skipSubBlocks();
        } else if (byte(at) == 0x2C) {
            ++frames.count;
            const int packed = byte(at + 9);
            at += 10 + ((packed & 0x80) ? 3 << ((packed & 7) + 1) : 0) + 1;
            skipSubBlocks();
        } else {
            break;
        }
    }
    if (byte(at) != 0x3B)
        frames.error = QStringLiteral("the GIF ends before its trailer");
    return frames;
}

// A TIFF's pages as libtiff's tiffinfo reads them, which stops at a directory it cannot read.
Frames readTiffFrames(const QString &Path)
{
    Frames frames;
    QProcess info;
    info.setProcessChannelMode(QProcess::MergedChannels);
    info.start(QStringLiteral("tiffinfo"), {Path});
    if (!info.waitForFinished(RunTimeout) || info.exitStatus() != QProcess::NormalExit)
        return {QStringLiteral("tiffinfo did not finish")};
    const QString text = QString::fromUtf8(info.readAll());
    if (info.exitCode() != 0)
        return {QStringLiteral("tiffinfo: ") + text.left(300)};
    frames.count = int(text.count(QStringLiteral("TIFF Directory at offset")));
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Image Width: (\\d+) Image Length: (\\d+)")).match(text);
    frames.width = size.captured(1).toInt();
    frames.height = size.captured(2).toInt();
    return frames;
}

Frames readFrames(const QString &Path)
{
    if (Path.endsWith(QLatin1String(".gif")))
        return readGifFrames(readFile(Path));
    if (Path.endsWith(QLatin1String(".tiff")))
        return readTiffFrames(Path);
    Frames frames;
    QProcess mux;
    mux.setProcessChannelMode(QProcess::MergedChannels);
    mux.start(QStringLiteral("webpmux"), {QStringLiteral("-info"), Path});
    if (!mux.waitForFinished(RunTimeout) || mux.exitStatus() != QProcess::NormalExit ||
        mux.exitCode() != 0) {
        frames.error = QStringLiteral("webpmux: ") + QString::fromUtf8(mux.readAll()).trimmed();
        return frames;
    }
    const QString info = QString::fromUtf8(mux.readAll());
    const QRegularExpressionMatch canvas =
        QRegularExpression(QStringLiteral("Canvas size: (\\d+) x (\\d+)")).match(info);
    frames.width = canvas.captured(1).toInt();
    frames.height = canvas.captured(2).toInt();
    const QRegularExpressionMatch count =
        QRegularExpression(QStringLiteral("Number of frames: (\\d+)")).match(info);
    frames.count = count.hasMatch() ? count.captured(1).toInt() : 1;
    const QRegularExpressionMatch loop =
        QRegularExpression(QStringLiteral("Loop Count : (\\d+)")).match(info);
    if (loop.hasMatch())
        frames.loop = loop.captured(1).toInt();
    // "  1:   width height alpha x y duration ..."
    const QRegularExpressionMatch first =
        QRegularExpression(
            QStringLiteral("\\n\\s*1:\\s+\\d+\\s+\\d+\\s+\\w+\\s+\\d+\\s+\\d+\\s+(\\d+)"))
            .match(info);
    if (first.hasMatch())
        frames.duration = first.captured(1).toInt();
    return frames;
}

// A still WEBP's size and the colour of one pixel, decoded by libwebp's own dwebp.
struct Decoded
{
    QSize size;
    Rgb at{-1, -1, -1};
};

Decoded decodeWebp(const QString &Path, int X, int Y, const QString &Scratch)
{
    const QString ppm = Scratch + QStringLiteral("/decoded.ppm");
    QProcess dwebp;
    dwebp.start(QStringLiteral("dwebp"), {Path, QStringLiteral("-ppm"), QStringLiteral("-o"), ppm});
    if (!dwebp.waitForFinished(RunTimeout) || dwebp.exitCode() != 0)
        return {};
    // "P6\nW H\n255\n", then three bytes a pixel.
    const QByteArray data = readFile(ppm);
    const QList<QByteArray> header = data.left(64).split('\n');
    if (header.size() < 4 || header.at(0) != "P6")
        return {};
    const QList<QByteArray> size = header.at(1).split(' ');
    Decoded decoded;
    decoded.size = QSize(size.value(0).toInt(), size.value(1).toInt());
    const qsizetype start = header.at(0).size() + header.at(1).size() + header.at(2).size() + 3;
    const qsizetype at = start + (qsizetype(Y) * decoded.size.width() + X) * 3;
    if (at + 3 <= data.size())
        decoded.at = {quint8(data.at(at)), quint8(data.at(at + 1)), quint8(data.at(at + 2))};
    return decoded;
}

// A JPEG of a smooth picture, changed as Kind says: "clean"; "jfif" (a JFIF version libjpeg does
// not know: a harmless warning); "xmp" (an XMP packet that is no XML: a harmless warning);
// "cut" (cut in the middle of its scan, an end marker after it: damaged); "garbled" (forty bytes
// of its scan overwritten: damaged).
QByteArray warningJpeg(const QString &Folder, const QString &Kind)
{
    const QString base = Folder + QStringLiteral("/base.jpg");
    if (!runMagick({QStringLiteral("-size"), QStringLiteral("256x192"),
                    QStringLiteral("gradient:red-blue"), QStringLiteral("-quality"),
                    QStringLiteral("90"), base}))
        return {};
    QByteArray jpeg = readFile(base);
    if (Kind == QLatin1String("jfif")) {
        const qsizetype at = jpeg.indexOf(QByteArray("JFIF\0", 5));
        if (at < 0)
            return {};
        jpeg[at + 5] = 3;
        jpeg[at + 6] = 0;
    } else if (Kind == QLatin1String("xmp")) {
        const QByteArray packet =
            QByteArray("http://ns.adobe.com/xap/1.0/") + '\0' +
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/"
            "02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\"</rdf:RDF></x:xmpmeta>";
        QByteArray segment("\xFF\xE1", 2);
        segment.append(char((packet.size() + 2) >> 8)).append(char((packet.size() + 2) & 0xFF));
        jpeg.insert(2, segment + packet);
    } else if (Kind == QLatin1String("cut")) {
        jpeg = jpeg.left(jpeg.size() / 2) + QByteArray("\xFF\xD9", 2);
    } else if (Kind == QLatin1String("garbled")) {
        const qsizetype at = jpeg.size() * 2 / 3;
        for (qsizetype i = at; i < at + 40; ++i)
            jpeg[i] = 0x5A;
    }
    return jpeg;
}

// A document of tests/fixtures/documents (see its README), or one made from it by tools that
// are not ours, in a folder of its own for the test run; empty when it cannot be had.
QString documentFixture(const QString &Name)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(Name);
    if (QFileInfo::exists(path))
        return path;
    const QString fixtures = QStringLiteral(PICTRAIL_FIXTURES "/documents/");
    if (Name == QLatin1String("pages-1500.pdf")) {
        // 1500 blank pages from Ghostscript's PDF writer, then put into object streams by qpdf,
        // so no page box is in the clear.
        const QString plain = folder.filePath(QStringLiteral("plain-1500.pdf"));
        RunAndCapture(QStandardPaths::findExecutable(QStringLiteral("gs")),
                      {QStringLiteral("-q"), QStringLiteral("-dSAFER"),
                       QStringLiteral("-sDEVICE=pdfwrite"), QStringLiteral("-o"), plain,
                       QStringLiteral("-dDEVICEWIDTHPOINTS=72"),
                       QStringLiteral("-dDEVICEHEIGHTPOINTS=72"), QStringLiteral("-dFIXEDMEDIA"),
                       QStringLiteral("-c"), QStringLiteral("1 1 1500 { pop showpage } for")});
        RunAndCapture(QStringLiteral("qpdf"),
                      {QStringLiteral("--object-streams=generate"), plain, path});
    } else if (Name.startsWith(QLatin1String("cvs-paper-"))) {
        // The paper cut short: its first bytes, as a download or a copy that stopped left it;
        // or whole, with a stretch of 3000 bytes a twentieth of the way in (page 2's text)
        // zeroed, as a bad disk block leaves it.
        QFile whole(fixtures + QStringLiteral("cvs-paper.pdf"));
        if (!whole.open(QIODevice::ReadOnly))
            return {};
        QByteArray data = whole.readAll();
        if (Name.endsWith(QLatin1String("-zeroed.pdf"))) {
            data.replace(data.size() / 20, 3000, QByteArray(3000, '\0'));
            return writeFile(path, data) ? path : QString();
        }
        const int percent =
            Name.section(QLatin1Char('-'), 2).section(QLatin1Char('.'), 0, 0).toInt();
        if (!writeFile(path, data.left(data.size() * percent / 100)))
            return {};
    } else if (!QFile::copy(fixtures + Name, path)) {
        return {};
    }
    return QFileInfo::exists(path) ? path : QString();
}

TFileInfo fileInfo(const QString &path, const QString &format)
{
    return TFileInfo{path, QFileInfo(path).fileName(), format};
}

} // namespace

class TestFastEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(FastConverter::Start());
        m_src = m_dir.filePath(QStringLiteral("src/"));
        QVERIFY(QDir().mkpath(m_src));
        const QString src = m_src;
        // A photo stored lying on its side: the EXIF orientation says "turn right".
        QVERIFY(runMagick({QStringLiteral("-size"), QStringLiteral("96x64"),
                           QStringLiteral("gradient:orange-navy"), QStringLiteral("-fill"),
                           QStringLiteral("white"), QStringLiteral("-draw"),
                           QStringLiteral("circle 30,30 30,12"), QStringLiteral("-orient"),
                           QStringLiteral("RightTop"), src + QStringLiteral("photo.jpg")}));
        // Transparent at the top, opaque at the bottom.
        QVERIFY(runMagick(
            {QStringLiteral("-size"), QStringLiteral("64x48"), QStringLiteral("gradient:red-blue"),
             QStringLiteral("("), QStringLiteral("-size"), QStringLiteral("64x48"),
             QStringLiteral("gradient:black-white"), QStringLiteral(")"), QStringLiteral("-alpha"),
             QStringLiteral("off"), QStringLiteral("-compose"), QStringLiteral("CopyOpacity"),
             QStringLiteral("-composite"), src + QStringLiteral("alpha.png")}));
        QVERIFY(runMagick({QStringLiteral("-delay"), QStringLiteral("20"), QStringLiteral("-size"),
                           QStringLiteral("40x30"), QStringLiteral("xc:red"),
                           QStringLiteral("xc:green"), QStringLiteral("xc:blue"),
                           QStringLiteral("-loop"), QStringLiteral("0"),
                           src + QStringLiteral("anim.gif")}));
        QVERIFY(runMagick({QStringLiteral("-size"), QStringLiteral("64x48"),
                           QStringLiteral("gradient:teal-yellow"), QStringLiteral("-depth"),
                           QStringLiteral("16"), src + QStringLiteral("deep.tif")}));
        // A gradient under an orange box, no strokes.
        QVERIFY(
            writeFile(src + QStringLiteral("drawing.svg"),
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"80\" height=\"60\">"
                      "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#3060c0\"/>"
                      "<stop offset=\"1\" stop-color=\"#80c0f0\"/></linearGradient></defs>"
                      "<rect width=\"80\" height=\"60\" fill=\"url(#g)\"/>"
                      "<rect x=\"40\" y=\"20\" width=\"30\" height=\"30\" fill=\"#f0a040\"/>"
                      "</svg>"));
        QVERIFY(writeFile(src + QStringLiteral("doc.pdf"), colouredPdf(3)));
        QVERIFY(
            runMagick({QStringLiteral("-size"), QStringLiteral("32x24"),
                       QStringLiteral("gradient:red-blue"), src + QStringLiteral("layers.psd")}));
        // Frames, pages, layers and sizes: an animation that plays twice with delays of 0 (its
        // Netscape count says one repeat); a TIFF whose pages differ in size and one whose pages
        // agree; a PSD whose merged picture (red) differs from its layers (blue, green); an icon
        // whose largest size (48, blue) is neither its first nor its last.
        QVERIFY(runMagick({QStringLiteral("-delay"), QStringLiteral("0"), QStringLiteral("-size"),
                           QStringLiteral("20x16"), QStringLiteral("xc:red"),
                           QStringLiteral("xc:yellow"), QStringLiteral("-loop"),
                           QStringLiteral("2"), src + QStringLiteral("twice.gif")}));
        QVERIFY(
            runMagick({QStringLiteral("-size"), QStringLiteral("48x32"), QStringLiteral("xc:red"),
                       QStringLiteral("-size"), QStringLiteral("24x40"), QStringLiteral("xc:blue"),
                       QStringLiteral("-size"), QStringLiteral("16x16"), QStringLiteral("xc:lime"),
                       src + QStringLiteral("pages.tif")}));
        QVERIFY(runMagick({QStringLiteral("-size"), QStringLiteral("30x20"),
                           QStringLiteral("xc:red"), QStringLiteral("xc:lime"),
                           QStringLiteral("xc:blue"), src + QStringLiteral("same.tif")}));
        QVERIFY(runMagick(
            {QStringLiteral("-size"), QStringLiteral("32x24"), QStringLiteral("xc:red"),
             QStringLiteral("("), QStringLiteral("-size"), QStringLiteral("16x12"),
             QStringLiteral("xc:blue"), QStringLiteral("-repage"), QStringLiteral("+4+4"),
             QStringLiteral(")"), QStringLiteral("("), QStringLiteral("-size"),
             QStringLiteral("8x8"), QStringLiteral("xc:lime"), QStringLiteral("-repage"),
             QStringLiteral("+20+10"), QStringLiteral(")"), src + QStringLiteral("stack.psd")}));
        QVERIFY(
            runMagick({QStringLiteral("-size"), QStringLiteral("16x16"), QStringLiteral("xc:red"),
                       QStringLiteral("-size"), QStringLiteral("48x48"), QStringLiteral("xc:blue"),
                       QStringLiteral("-size"), QStringLiteral("32x32"), QStringLiteral("xc:lime"),
                       src + QStringLiteral("sizes.ico")}));
        // An animated WebP from libwebp's own img2webp, a delay that is no whole hundredth of a
        // second and a loop count.
        QVERIFY(runMagick({QStringLiteral("-size"), QStringLiteral("20x20"),
                           QStringLiteral("xc:red"), src + QStringLiteral("red.png")}));
        QVERIFY(runMagick({QStringLiteral("-size"), QStringLiteral("20x20"),
                           QStringLiteral("xc:blue"), src + QStringLiteral("blue.png")}));
        QCOMPARE(QProcess::execute(QStringLiteral("img2webp"),
                                   {QStringLiteral("-loop"), QStringLiteral("4"),
                                    QStringLiteral("-d"), QStringLiteral("35"),
                                    src + QStringLiteral("red.png"), QStringLiteral("-d"),
                                    QStringLiteral("250"), src + QStringLiteral("blue.png"),
                                    QStringLiteral("-o"), src + QStringLiteral("timed.webp")}),
                 0);
        for (const char *name : {"colordist.xcf", "colordist.png", "animated_webp_image.webp"})
            QVERIFY(QFile::copy(QStringLiteral(PICTRAIL_FIXTURES "/frames/") + QLatin1String(name),
                                src + QLatin1String(name)));
        QVERIFY(writeFile(src + QStringLiteral("shape.eps"),
                          "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 32 24\n"
                          "1 0 0 setrgbcolor 4 4 20 14 rectfill showpage\n%%EOF\n"));
    }

    void init() { QCOMPARE(entries(cacheFolder()), QStringList()); }

    // Both engines make the same pictures: format, size and frame count equal, pixels close.
    void equivalence_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("width"); // a fixed width, 0 for the original size
        const QList<std::pair<const char *, const char *>> fixtures{
            {"photo.jpg", "JPG"},   {"alpha.png", "PNG"}, {"anim.gif", "GIF"},
            {"drawing.svg", "SVG"}, {"doc.pdf", "PDF"},   {"deep.tif", "TIFF"}};
        QStringList formats{QStringLiteral("JPG"), QStringLiteral("PNG"), QStringLiteral("GIF"),
                            QStringLiteral("WEBP"), QStringLiteral("TIFF")};
        for (const auto &[file, type] : fixtures) {
            for (const QString &format : std::as_const(formats)) {
                QTest::addRow("%s to %s", file, qPrintable(format))
                    << QString::fromLatin1(file) << QString::fromLatin1(type) << format << 0;
            }
            QTest::addRow("%s to PNG, width 50", file)
                << QString::fromLatin1(file) << QString::fromLatin1(type) << "PNG" << 50;
        }
    }
    void equivalence()
    {
        QFETCH(QString, file);
        QFETCH(QString, type);
        QFETCH(QString, format);
        QFETCH(int, width);
        QTemporaryDir dir;
        const QString toolsOut = dir.filePath(QStringLiteral("tools/"));
        const QString fastOut = dir.filePath(QStringLiteral("fast/"));
        QVERIFY(QDir().mkpath(toolsOut) && QDir().mkpath(fastOut));
        const QList<TFileInfo> files{fileInfo(m_src + file, type)};
        const int mode = width > 0 ? 1 : 0;

        const QList<BatchResult> tools =
            runEngine(files, toolsOut, EngineTools, format, mode, width);
        const QList<BatchResult> fast = runEngine(files, fastOut, EngineFast, format, mode, width);
        QCOMPARE(tools.size(), 1);
        QCOMPARE(fast.size(), 1);
        QVERIFY2(tools[0].status == BatchResult::Done, qPrintable(tools[0].reason));
        QVERIFY2(fast[0].status == BatchResult::Done, qPrintable(fast[0].reason));
        QCOMPARE(tools[0].engine, EngineTools);
        QCOMPARE(tools[0].reason, QString());
        QCOMPARE(tools[0].note.kind, BatchNote::None);
        QCOMPARE(fast[0].engine, EngineFast);
        QCOMPARE(fast[0].reason, QString());
        QCOMPARE(fast[0].note.kind, BatchNote::Fast);

        // The same names, one for each page of the document.
        QCOMPARE(entries(fastOut), entries(toolsOut));
        QCOMPARE(fast[0].outputs.size(), type == QLatin1String("PDF") ? 3 : 1);
        for (int i = 0; i < fast[0].outputs.size(); ++i) {
            const QString made = fast[0].outputs.at(i);
            const QString expected = tools[0].outputs.at(i);
            QCOMPARE(QFileInfo(made).fileName(), QFileInfo(expected).fileName());
            const Picture a = describe(expected);
            const Picture b = describe(made);
            QVERIFY(!a.format.isEmpty());
            QCOMPARE(b.format, a.format);
            QCOMPARE(b.width, a.width);
            QCOMPARE(b.height, a.height);
            QCOMPARE(b.frames, a.frames);
            if (type == QLatin1String("SVG")) {
                // ImageMagick's own SVG renderer here draws no gradients (black instead) and
                // outlines shapes that have no stroke; librsvg draws what the file says.
                const double scale = width > 0 ? width / 80.0 : 1.0;
                const auto at = [&](double x, double y) {
                    return pixel(made, int(x * scale), int(y * scale), dir.path());
                };
                QVERIFY(near(at(4, 5), {0x35, 0x65, 0xc3}));
                QVERIFY(near(at(74, 5), {0x7a, 0xb9, 0xed}));
                QVERIFY(near(at(55, 35), {0xf0, 0xa0, 0x40}));
                // Just left of the box: the gradient, no outline.
                QVERIFY(near(at(38, 35), {0x56, 0x8e, 0xd7}));
                continue;
            }
            const double db = psnr(expected, made, dir.path());
            QVERIFY2(db >= 35.0,
                     qPrintable(
                         QStringLiteral("%1: PSNR %2 dB").arg(QFileInfo(made).fileName()).arg(db)));
        }
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // What the fast engine does not take goes through the tools, and the reason says so.
    void fallback_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("converted");
        QTest::addColumn<QString>("reason"); // a regular expression; empty: no failure
        QTest::addColumn<int>("note");       // a BatchNote::Kind
        QTest::addColumn<QString>("detail"); // why the tools have it: a regular expression
        QTest::newRow("PSD") << "layers.psd"
                             << "PSD" << true << "" << int(BatchNote::ToolsDeclined)
                             << "^the fast engine does not read PSD$";
        // The tools render it through Ghostscript.
        QTest::newRow("EPS") << "shape.eps"
                             << "EPS" << true << "" << int(BatchNote::ToolsDeclined)
                             << "^the fast engine does not read EPS$";
        QTest::newRow("damaged JPEG, refused by libvips")
            << "damaged.jpg"
            << "JPG" << false << "Premature end of JPEG file" << int(BatchNote::ToolsHandedOver)
            << ".+";
    }
    void fallback()
    {
        QFETCH(QString, file);
        QFETCH(QString, type);
        QFETCH(bool, converted);
        QFETCH(QString, reason);
        QFETCH(int, note);
        QFETCH(QString, detail);
        QTemporaryDir dir;
        QString path = m_src + file;
        if (file == QLatin1String("damaged.jpg")) {
            path = dir.filePath(file);
            QVERIFY(writePlasmaJpeg(path, true));
        }
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        const QList<BatchResult> results =
            runEngine({fileInfo(path, type)}, out, EngineFast, QStringLiteral("PNG"));
        QCOMPARE(results.size(), 1);
        const BatchResult result = results.first();
        QCOMPARE(result.status, converted ? BatchResult::Done : BatchResult::Failed);
        QCOMPARE(result.engine, EngineTools);
        QCOMPARE(result.reason.isEmpty(), reason.isEmpty());
        QVERIFY2(QRegularExpression(reason, QRegularExpression::DotMatchesEverythingOption)
                     .match(result.reason)
                     .hasMatch(),
                 qPrintable(result.reason));
        QCOMPARE(int(result.note.kind), note);
        QVERIFY2(QRegularExpression(detail).match(result.note.detail).hasMatch(),
                 qPrintable(result.note.detail));
        if (converted) {
            QCOMPARE(result.outputs.size(), 1);
            QCOMPARE(describe(result.outputs.first()).format, QStringLiteral("PNG"));
        }
        QCOMPARE(entries(out).size(), converted ? 1 : 0);
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // Quality 100 makes a lossless AVIF on both engines: libavif's reader gives back every
    // sample of the source.
    void losslessAvif_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("tools") << EngineTools;
        QTest::newRow("fast") << EngineFast;
    }
    void losslessAvif()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("plasma.png"));
        QVERIFY(runMagick({QStringLiteral("-seed"), QStringLiteral("7"), QStringLiteral("-size"),
                           QStringLiteral("96x64"), QStringLiteral("plasma:fractal"),
                           QStringLiteral("PNG24:") + source}));
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        const QList<BatchResult> results = runEngine({fileInfo(source, QStringLiteral("PNG"))}, out,
                                                     engine, QStringLiteral("AVIF"), 0, 0, 1, 100);
        QCOMPARE(results.size(), 1);
        QVERIFY2(results.first().status == BatchResult::Done, qPrintable(results.first().reason));
        QCOMPARE(results.first().outputs.size(), 1);
        const QString decoded = dir.filePath(QStringLiteral("decoded.png"));
        QCOMPARE(
            RunTool(QStringLiteral("avifdec"), {results.first().outputs.first(), decoded}).ExitCode,
            0);
        QCOMPARE(psnr(source, decoded, dir.path()), std::numeric_limits<double>::infinity());
    }

    // Every frame of an animation, and only of one (a TIFF's pages too, each alone), reaches a
    // GIF or WEBP target; a layered or many-sized source gives one picture. Both engines give
    // the same status, frames, canvas, loop count and delays, and libwebp's own reader takes
    // every WEBP (ImageMagick 6's animated ones it refused).
    void framesOnBothEngines_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<int>("loop");      // -1: a still picture, or not checked
        QTest::addColumn<int>("duration");  // the first frame's, ms; -1: not checked
        QTest::addColumn<QString>("truth"); // a still's pixels: "red", "blue" or a file

        QTest::newRow("GIF to WEBP") << "anim.gif"
                                     << "GIF"
                                     << "WEBP" << 3 << QSize(40, 30) << 0 << 200 << "";
        QTest::newRow("GIF playing twice, delays of 0, to WEBP")
            << "twice.gif"
            << "GIF"
            << "WEBP" << 2 << QSize(20, 16) << 2 << 100 << "";
        // After /auto the format comes as typed, and only "WEBP" itself animates.
        QTest::newRow("GIF to webp typed in lower case: the first frame")
            << "anim.gif"
            << "GIF"
            << "webp" << 1 << QSize(40, 30) << -1 << -1 << "";
        QTest::newRow("WEBP with a delay of 35 ms, playing 4 times, to WEBP")
            << "timed.webp"
            << "WEBP"
            << "WEBP" << 2 << QSize(20, 20) << 4 << 35 << "";
        QTest::newRow("animated WEBP to WEBP") << "animated_webp_image.webp"
                                               << "WEBP"
                                               << "WEBP" << 8 << QSize(990, 1050) << 0 << 100 << "";
        QTest::newRow("TIFF, pages of different sizes, to WEBP")
            << "pages.tif"
            << "TIFF"
            << "WEBP" << 3 << QSize(48, 40) << 0 << 100 << "";
        QTest::newRow("TIFF, pages of one size, to WEBP")
            << "same.tif"
            << "TIFF"
            << "WEBP" << 3 << QSize(30, 20) << 0 << 100 << "";
        QTest::newRow("TIFF, pages of different sizes, to GIF")
            << "pages.tif"
            << "TIFF"
            << "GIF" << 3 << QSize(48, 40) << -1 << -1 << "";
        // Its further pages are no part of the first's metadata.
        QTest::newRow("TIFF, pages of different sizes, to TIFF: the first page")
            << "pages.tif"
            << "TIFF"
            << "TIFF" << 1 << QSize(48, 32) << -1 << -1 << "";
        QTest::newRow("animated WEBP to GIF") << "animated_webp_image.webp"
                                              << "WEBP"
                                              << "GIF" << 8 << QSize(990, 1050) << -1 << -1 << "";
        QTest::newRow("PSD to WEBP: the composite")
            << "stack.psd"
            << "PSD"
            << "WEBP" << 1 << QSize(32, 24) << -1 << -1 << "red";
        QTest::newRow("PSD to GIF: the composite") << "stack.psd"
                                                   << "PSD"
                                                   << "GIF" << 1 << QSize(32, 24) << -1 << -1 << "";
        QTest::newRow("ICO to WEBP: the largest size")
            << "sizes.ico"
            << "ICO"
            << "WEBP" << 1 << QSize(48, 48) << -1 << -1 << "blue";
        QTest::newRow("ICO to GIF: the largest size")
            << "sizes.ico"
            << "ICO"
            << "GIF" << 1 << QSize(48, 48) << -1 << -1 << "";
        QTest::newRow("XCF to WEBP: the layers flattened")
            << "colordist.xcf"
            << "XCF"
            << "WEBP" << 1 << QSize(200, 160) << -1 << -1 << "colordist.png";
    }
    void framesOnBothEngines()
    {
        QFETCH(QString, file);
        QFETCH(QString, type);
        QFETCH(QString, format);
        QFETCH(int, frames);
        QFETCH(QSize, canvas);
        QFETCH(int, loop);
        QFETCH(int, duration);
        QFETCH(QString, truth);
        QTemporaryDir dir;
        for (const QString &engine : {EngineTools, EngineFast}) {
            const QString out = dir.filePath(engine + QLatin1Char('/'));
            QVERIFY(QDir().mkpath(out));
            // A picture to compare with a file of its own is written losslessly.
            const int quality = truth.endsWith(QLatin1String(".png")) ? 100 : 0;
            const QList<BatchResult> results =
                runEngine({fileInfo(m_src + file, type)}, out, engine, format, 0, 0, 1, quality);
            QCOMPARE(results.size(), 1);
            QVERIFY2(results[0].status == BatchResult::Done, qPrintable(results[0].reason));
            QCOMPARE(results[0].outputs.size(), 1);
            const QString output = results[0].outputs.first();
            const Frames seen = readFrames(output);
            QVERIFY2(seen.error.isEmpty(), qPrintable(engine + QStringLiteral(": ") + seen.error));
            QCOMPARE(seen.count, frames);
            QCOMPARE(QSize(seen.width, seen.height), canvas);
            if (loop >= 0)
                QCOMPARE(seen.loop, loop);
            if (duration >= 0)
                QCOMPARE(seen.duration, duration);
            if (truth.isEmpty())
                continue;
            const Decoded made = decodeWebp(output, 6, 6, dir.path());
            QCOMPARE(made.size, canvas);
            if (truth.endsWith(QLatin1String(".png"))) {
                // The author's own export of the picture, all but to the pixel (its bottom
                // layer alone comes to 25 dB).
                const double db = psnr(m_src + truth, output, dir.path());
                QVERIFY2(db >= 50.0, qPrintable(QStringLiteral("PSNR %1 dB").arg(db)));
            } else {
                const Rgb expected =
                    truth == QLatin1String("red") ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
                // Where a layer lies over the composite: the composite shows.
                QVERIFY(near(made.at, expected));
            }
        }
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // An animation fitted to a size is made smaller frame by frame and still assembled by
    // libwebp: every frame is there, the file reads, and it is within the limit, on both engines
    // (the fast engine hands it to the tools).
    void animationFitsSizeOnBothEngines()
    {
        QTemporaryDir dir;
        constexpr qint64 limit = 20 * 1024;
        for (const QString &engine : {EngineTools, EngineFast}) {
            const QString out = dir.filePath(engine + QLatin1Char('/'));
            QVERIFY(QDir().mkpath(out));
            const BatchResult result = ConvertOneFile(
                fileInfo(m_src + QStringLiteral("animated_webp_image.webp"),
                         QStringLiteral("WEBP")),
                [&](ConversionSettings &s) {
                    s.SaveFormat = QStringLiteral("WEBP");
                    s.SavePath = out;
                    s.Engine = engine;
                    s.MaxBytes = limit;
                },
                RunTimeout);
            QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
            QCOMPARE(result.outputs.size(), 1);
            QVERIFY(QFileInfo(result.outputs.first()).size() <= limit);
            const Frames seen = readFrames(result.outputs.first());
            QVERIFY2(seen.error.isEmpty(), qPrintable(seen.error));
            QCOMPARE(seen.count, 8);
            QCOMPARE(seen.duration, 100);
        }
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // A file cut near its end is decoded front to back by many threads: libvips paints the
    // tiles it cannot decode black and its save still says it succeeded, so only the watch can
    // tell. Many threads are asked for, whatever this machine's cores, since few do not show it.
    void decodeWatchSeesUndecodedTiles_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::newRow("cut in half") << true;
        QTest::newRow("whole") << false;
    }
    void decodeWatchSeesUndecodedTiles()
    {
        QFETCH(bool, cut);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(writePlasmaJpeg(path, cut));
        using namespace FastVips;
        lib->vips_concurrency_set(16);
        const auto restore = qScopeGuard([] { FastConverter::SetJobs(1); });
        const DecodeWatch watch;
        InputFile file(path);
        Ref<VipsSource> source(file.source());
        QVERIFY(source);
        Ref<VipsImage> image(lib->vips_image_new_from_source(
            source.get(), "fail_on=truncated", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
        QVERIFY(image);
        void *buffer = nullptr;
        size_t length = 0;
        const bool saved =
            findTarget(QStringLiteral("JPG"))->saveBuffer(image.get(), &buffer, &length, 75) == 0;
        lib->g_free(buffer);
        QCOMPARE(saved && !watch.tileFailed(), !cut);
        if (cut)
            QVERIFY2(DecodeWatch::Reason().contains(QLatin1String("Premature end")),
                     "libvips' own words on the cut file");
        lib->vips_error_clear();
    }

    // What a hostile file claims in its header fails it at once on either engine, with a
    // reason that names the limit, before a tool or libvips decodes a pixel.
    void hostileFilesOnBothEngines_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("reason");
        const QString limit =
            QStringLiteral(" (the limit is 16000 pixels a side and 128 megapixels)");
        for (const QString &engine : {EngineTools, EngineFast}) {
            const QByteArray e = engine.toUtf8();
            QTest::addRow("%s: 200 x 200 inch PDF", e.constData())
                << engine << "page.pdf"
                << "PDF" << pdf({}, "/MediaBox [0 0 14400 14400]")
                << "picture too large: 76800 x 76800 pixels" + limit;
            QTest::addRow("%s: 100000 point EPS", e.constData())
                << engine << "box.eps"
                << "EPS" << bigEps(100000) << "picture too large: 133334 x 133334 pixels" + limit;
            QTest::addRow("%s: 20000 frame GIF", e.constData())
                << engine << "frames.gif"
                << "GIF" << gif(20000)
                << QStringLiteral("too many frames: 20000 (the limit is 1000)");
            QTest::addRow("%s: 100000 square PNG header", e.constData())
                << engine << "huge.png"
                << "PNG" << pngHeader(100000, 100000)
                << "picture too large: 100000 x 100000 pixels" + limit;
            // 44 KB whose frames are each within the limits, and all together 128 gigapixels.
            QTest::addRow("%s: 1000 frames of 16000 x 8000 WEBP", e.constData())
                << engine << "frames.webp"
                << "WEBP" << animatedWebp(1000, 16000, 8000)
                << QStringLiteral("animation too large: 1000 frames of 16000 x 8000 pixels (the "
                                  "limit is 512 megapixels over all frames)");
            QTest::addRow("%s: 10000 page TIFF", e.constData())
                << engine << "pages.tiff"
                << "TIFF" << tiffPages(10000, 16, 16)
                << QStringLiteral("too many frames: more than 1000 (the limit is 1000)");
            QTest::addRow("%s: 12000 square JXL header", e.constData())
                << engine << "big.jxl"
                << "JXL" << jxlContainer(12000, 12000)
                << "picture too large: 12000 x 12000 pixels" + limit;
            QTest::addRow("%s: PNG text of 1 GiB", e.constData())
                << engine << "text.png"
                << "PNG" << pngHeader(10, 10) + be32(1u << 30) + "zTXt" + "k"
                << QStringLiteral("PNG chunk too large: zTXt of 1073741824 bytes (the limit is "
                                  "16 MiB)");
            QTest::addRow("%s: JPEG header of 16000 x 8000 and no data", e.constData())
                << engine << "nodata.jpg"
                << "JPG" << jpegWithoutData(16000, 8000)
                << QStringLiteral("JPEG has no picture data: the file ends after its header");
            QTest::addRow("%s: PDF page of 40000 px by its UserUnit", e.constData())
                << engine << "unit.pdf"
                << "PDF" << pdf({}, "/UserUnit 75/MediaBox [0 0 100 100]")
                << "picture too large: 40000 x 40000 pixels" + limit;
        }
    }
    void hostileFilesOnBothEngines()
    {
        QFETCH(QString, engine);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QByteArray, data);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString source = dir.filePath(name);
        QVERIFY(writeFile(source, data));
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));

        const QList<BatchResult> results =
            runEngine({fileInfo(source, type)}, out, engine, QStringLiteral("WEBP"));

        QCOMPARE(results.size(), 1);
        QCOMPARE(results[0].status, BatchResult::Failed);
        QCOMPARE(results[0].reason, reason);
        QCOMPARE(results[0].engine, engine);
        QCOMPARE(entries(out), QStringList());
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // A document converts all its pages or fails, on both engines alike: a pdfTeX manual whose
    // fonts stop Ghostscript's pdf_info.ps after page 1 gives every page, the page count taken
    // from poppler; one past the page limit, its pages out of sight in object streams, fails
    // with the limit's reason; a document cut short or with a stretch of its bytes lost fails,
    // also where Ghostscript and poppler still draw every page (without the fonts and streams
    // they could not read); nothing of a failed document is left.
    void documentsOnBothEngines_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("reason"); // a pattern; empty when the document converts
        QTest::addColumn<QSize>("page");     // at a quarter of 384 dpi
        for (const QString &engine : {EngineTools, EngineFast}) {
            const QByteArray e = engine.toUtf8();
            QTest::addRow("%s: pdfTeX manual", e.constData())
                << engine << "bibtool-changes.pdf" << QString() << QSize(794, 1123);
            QTest::addRow("%s: 1500 pages in object streams", e.constData())
                << engine << "pages-1500.pdf"
                << QStringLiteral("^too many pages: 1500 \\(the limit is 1000\\)$") << QSize();
            QTest::addRow("%s: groff paper cut at 50%%", e.constData())
                << engine << "cvs-paper-50.pdf"
                << QStringLiteral("^no pages produced: Catalog dictionary not located in file")
                << QSize();
            QTest::addRow("%s: groff paper, 3000 bytes zeroed", e.constData())
                << engine << "cvs-paper-zeroed.pdf"
                << QStringLiteral("^page 2: (.|\\n)*error executing PDF token") << QSize();
            QTest::addRow("%s: groff paper cut at 95%%", e.constData())
                << engine << "cvs-paper-95.pdf"
                << QStringLiteral("^page 1: Loading font EBTLHY\\+Times-Bold \\(or substitute\\)"
                                  "(.|\\n)*\\nerror reading a stream")
                << QSize();
        }
    }
    void documentsOnBothEngines()
    {
        QFETCH(QString, engine);
        QFETCH(QString, document);
        QFETCH(QString, reason);
        QFETCH(QSize, page);
        const QString source = documentFixture(document);
        QVERIFY(!source.isEmpty());
        bool pagesRead = false;
        const int pages = RunAndCapture(QStringLiteral("pdfinfo"), {source})
                              .section(QStringLiteral("Pages:"), 1)
                              .section(QLatin1Char('\n'), 0, 0)
                              .trimmed()
                              .toInt(&pagesRead);
        QVERIFY2(!reason.isEmpty() || (pagesRead && pages > 1),
                 "pdfinfo (poppler-utils) counts the pages");
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));

        const QList<BatchResult> results = runEngine({fileInfo(source, QStringLiteral("PDF"))}, out,
                                                     engine, QStringLiteral("PNG"));

        QCOMPARE(results.size(), 1);
        const BatchResult &result = results[0];
        QCOMPARE(entries(cacheFolder()), QStringList());
        // What poppler said of the damaged page sends the document to the tools.
        if (engine == EngineFast && document.endsWith(QLatin1String("-zeroed.pdf"))) {
            QCOMPARE(result.note.kind, BatchNote::ToolsHandedOver);
            QVERIFY2(result.note.detail.startsWith(
                         QLatin1String("poppler: page 2: Syntax error at position ")),
                     qPrintable(result.note.detail));
        }
        if (!reason.isEmpty()) {
            QCOMPARE(result.status, BatchResult::Failed);
            QVERIFY2(QRegularExpression(reason).match(result.reason).hasMatch(),
                     qPrintable(result.reason));
            QCOMPARE(result.outputs, QStringList());
            QCOMPARE(entries(out), QStringList());
            return;
        }
        QVERIFY2(result.status == BatchResult::Done, qPrintable(result.reason));
        QCOMPARE(result.engine, engine);
        QCOMPARE(result.outputs.size(), pages);
        QCOMPARE(entries(out).size(), pages);
        // Every page, in order, read back by Qt's own reader.
        const QString stem = QFileInfo(document).completeBaseName();
        for (int number = 1; number <= pages; ++number) {
            const QString name =
                stem + QStringLiteral("-%1.png").arg(number, 3, 10, QLatin1Char('0'));
            QCOMPARE(QFileInfo(result.outputs.at(number - 1)).fileName(), name);
            const QImage image(out + name);
            QVERIFY2(!image.isNull(), qPrintable(name));
            QVERIFY2(std::abs(image.width() - page.width()) <= 1 &&
                         std::abs(image.height() - page.height()) <= 1,
                     qPrintable(QStringLiteral("%1: %2 x %3")
                                    .arg(name)
                                    .arg(image.width())
                                    .arg(image.height())));
        }
    }

    // A page is what a viewer shows of it, its crop box, not the larger sheet it was cut from:
    // outside the box the page is blue, inside it red, and neither engine shows any blue.
    void cropBoxOnBothEngines_data()
    {
        QTest::addColumn<QString>("engine");
        for (const QString &engine : {EngineTools, EngineFast})
            QTest::newRow(qPrintable(engine)) << engine;
    }
    void cropBoxOnBothEngines()
    {
        QFETCH(QString, engine);
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        const QByteArray content = "0 0 1 rg 0 0 144 144 re f 1 0 0 rg 36 36 72 36 re f";
        const QString source = dir.filePath(QStringLiteral("cut.pdf"));
        QVERIFY(writeFile(source,
                          pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 144] "
                                          "/CropBox [36 36 108 72] /Contents 4 0 R >>",
                                          "<< /Length " + QByteArray::number(content.size()) +
                                              " >>\nstream\n" + content + "\nendstream"})));

        const QList<BatchResult> results = runEngine({fileInfo(source, QStringLiteral("PDF"))}, out,
                                                     engine, QStringLiteral("PNG"));

        QCOMPARE(results.size(), 1);
        QVERIFY2(results[0].status == BatchResult::Done, qPrintable(results[0].reason));
        QCOMPARE(results[0].engine, engine);
        const QImage page(out + QStringLiteral("cut-001.png"));
        QCOMPARE(page.size(), QSize(96, 48));
        for (const QPoint corner : {QPoint(0, 0), QPoint(95, 47), QPoint(48, 24)}) {
            const QColor pixel = page.pixelColor(corner);
            QVERIFY2(
                pixel.red() > 200 && pixel.blue() < 60,
                qPrintable(
                    QStringLiteral("%1,%2: %3").arg(corner.x()).arg(corner.y()).arg(pixel.name())));
        }
    }

    // An SVG that names a picture elsewhere on disk never draws it, whichever engine reads it
    // and whatever comes before its <svg> (a long comment makes libvips pass it to the tools).
    void svgReferencesOnBothEngines_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QByteArray>("prefix");
        const QByteArray comment = "<!-- " + QByteArray(1200, 'x') + " -->\n";
        for (const QString &engine : {EngineTools, EngineFast}) {
            const QByteArray e = engine.toUtf8();
            QTest::addRow("%s", e.constData()) << engine << QByteArray();
            QTest::addRow("%s, after a comment", e.constData()) << engine << comment;
        }
    }
    void svgReferencesOnBothEngines()
    {
        QFETCH(QString, engine);
        QFETCH(QByteArray, prefix);
        QTemporaryDir dir;
        const QString secret = dir.filePath(QStringLiteral("secret.png"));
        QVERIFY(runMagick({QStringLiteral("-size"), QStringLiteral("40x40"),
                           QStringLiteral("xc:red"), QStringLiteral("PNG24:") + secret}));
        const QString source = dir.filePath(QStringLiteral("drawing.svg"));
        QVERIFY(writeFile(source, "<?xml version='1.0'?>\n" + prefix +
                                      "<svg xmlns='http://www.w3.org/2000/svg' "
                                      "xmlns:xlink='http://www.w3.org/1999/xlink' width='40' "
                                      "height='40'><rect width='40' height='40' fill='#0000ff'/>"
                                      "<image x='0' y='0' width='40' height='40' href='" +
                                      secret.toUtf8() + "' xlink:href='" + secret.toUtf8() +
                                      "'/></svg>"));
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));

        const QList<BatchResult> results = runEngine({fileInfo(source, QStringLiteral("SVG"))}, out,
                                                     engine, QStringLiteral("PNG"));

        QCOMPARE(results.size(), 1);
        QVERIFY2(results[0].status == BatchResult::Done, qPrintable(results[0].reason));
        // The drawing's own blue, not the red of the picture it named.
        QVERIFY(
            near(pixel(out + QStringLiteral("drawing.png"), 20, 20, dir.path()), Rgb{0, 0, 255}));
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // A picture over the limit fails on its header alone (its pixels are never there to
    // decode), with its reason, and never reaches the tools.
    void pixelLimit_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("refused");
        QTest::newRow("20000 x 20000") << 20000 << 20000 << true;
        QTest::newRow("a side over 16000") << 16001 << 10 << true;
        QTest::newRow("over 128 megapixels") << 12000 << 11000 << true;
        QTest::newRow("a side at the limit") << 16000 << 100 << false;
    }
    void pixelLimit()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        const QString small = dir.filePath(QStringLiteral("small.png"));
        QVERIFY(runMagick({QStringLiteral("-size"), QStringLiteral("4x3"), QStringLiteral("xc:red"),
                           QStringLiteral("PNG24:") + small}));
        const QString big = dir.filePath(QStringLiteral("big.png"));
        QVERIFY(writeFile(big, forgedPng(readFile(small), width, height)));
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));

        const QList<BatchResult> results = runEngine({fileInfo(big, QStringLiteral("PNG"))}, out,
                                                     EngineFast, QStringLiteral("JPG"));
        QCOMPARE(results.size(), 1);
        const BatchResult result = results.first();
        QCOMPARE(result.status, BatchResult::Failed);
        QCOMPARE(entries(out), QStringList());
        if (refused) {
            QCOMPARE(result.engine, EngineFast);
            QCOMPARE(result.reason,
                     QStringLiteral("picture too large: %1 x %2 pixels (the limit is 16000 "
                                    "pixels a side and 128 megapixels)")
                         .arg(width)
                         .arg(height));
        } else {
            // Within the limit the pixels are decoded: the forged file is found out, and the
            // tools get their try.
            QCOMPARE(result.engine, EngineTools);
            QVERIFY2(result.note.kind == BatchNote::ToolsDeclined ||
                         result.note.kind == BatchNote::ToolsHandedOver,
                     qPrintable(result.note.detail));
            QVERIFY(!result.note.detail.isEmpty());
        }
    }

    // A stop ends the fast engine's file in hand and removes what it wrote; the files not
    // started are reported stopped.
    void stop()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        QList<TFileInfo> files;
        const QString big = dir.filePath(QStringLiteral("big.tif"));
        QVERIFY(runMagick({QStringLiteral("-size"), QStringLiteral("6000x4000"),
                           QStringLiteral("gradient:red-blue"), QStringLiteral("-depth"),
                           QStringLiteral("16"), big}));
        for (int i = 0; i < 3; ++i) {
            const QString copy = dir.filePath(QStringLiteral("big%1.tif").arg(i));
            QVERIFY(QFile::copy(big, copy));
            files << fileInfo(copy, QStringLiteral("TIFF"));
        }
        SharedConversionSettings settings;
        settings.update([&](ConversionSettings &s) {
            s.SaveFormat = QStringLiteral("PNG");
            s.SavePath = out;
            s.Engine = EngineFast;
        });
        BatchEngine engine(settings);
        engine.setJobs(1);
        QSignalSpy started(&engine, &BatchEngine::jobStarted);
        QSignalSpy jobs(&engine, &BatchEngine::jobFinished);
        QSignalSpy finished(&engine, &BatchEngine::finished);
        QVERIFY(engine.start(files));
        QVERIFY(started.wait(RunTimeout));
        // The first file's output is being written, under its hidden name until it is whole.
        const auto writing = [&out] {
            for (const QFileInfo &entry : QDir(out).entryInfoList(
                     {QStringLiteral(".big0.pictrail-*.png")}, QDir::Files | QDir::Hidden))
                if (entry.size() > 0)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(writing(), RunTimeout);
        engine.stop();
        QVERIFY(finished.wait(RunTimeout));
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(jobs.size(), 3);
        for (const QList<QVariant> &args : std::as_const(jobs)) {
            const BatchResult result = args.at(1).value<BatchResult>();
            QCOMPARE(result.status, BatchResult::Stopped);
            QCOMPARE(result.reason, QStringLiteral("stopped"));
        }
        QCOMPARE(entries(out), QStringList());
        QCOMPARE(entries(cacheFolder()), QStringList());
    }

    // Several files at once claim their names in list order, on the fast engine as well.
    void parallelNamesFollowTheList()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(writeFile(out + QStringLiteral("same.webp"), "keep me"));
        QList<TFileInfo> files;
        for (int i = 0; i < 8; ++i) {
            const QString folder = dir.filePath(QStringLiteral("src%1/").arg(i));
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(runMagick({QStringLiteral("-size"), QStringLiteral("%1x4").arg(i + 1),
                               QStringLiteral("gradient:red-blue"),
                               folder + QStringLiteral("same.png")}));
            files << fileInfo(folder + QStringLiteral("same.png"), QStringLiteral("PNG"));
        }
        const QList<BatchResult> results =
            runEngine(files, out, EngineFast, QStringLiteral("WEBP"), 0, 0, 3);
        QCOMPARE(results.size(), 8);
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(results[i].status, BatchResult::Done);
            QCOMPARE(results[i].engine, EngineFast);
            const QString expected = out + QStringLiteral("same (%1).webp").arg(i + 1);
            QCOMPARE(results[i].outputs, QStringList{expected});
            QCOMPARE(describe(expected).width, i + 1);
        }
        QCOMPARE(readFile(out + QStringLiteral("same.webp")), QByteArray("keep me"));
    }

    // libvips shares the processors out among the files at once: all of them for one file, an
    // equal whole share each for several, never less than one thread.
    void threadsFor_data()
    {
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("jobs");
        QTest::addColumn<int>("threads");
        QTest::newRow("one core, one job") << 1 << 1 << 1;
        QTest::newRow("one core, three jobs") << 1 << 3 << 1;
        QTest::newRow("two cores, one job") << 2 << 1 << 2;
        QTest::newRow("two cores, no job count") << 2 << 0 << 2;
        QTest::newRow("two cores, two jobs") << 2 << 2 << 1;
        QTest::newRow("two cores, five jobs") << 2 << 5 << 1;
        QTest::newRow("four cores, one job") << 4 << 1 << 4;
        QTest::newRow("four cores, three jobs") << 4 << 3 << 1;
        QTest::newRow("eight cores, three jobs") << 8 << 3 << 2;
        QTest::newRow("eight cores, four jobs") << 8 << 4 << 2;
        QTest::newRow("eight cores, sixteen jobs") << 8 << 16 << 1;
    }
    void threadsFor()
    {
        QFETCH(int, cores);
        QFETCH(int, jobs);
        QFETCH(int, threads);
        const CoreLimit limit(cores);
        if (!limit.isValid())
            QSKIP("this machine has fewer processors");
        QCOMPARE(QThread::idealThreadCount(), cores);
        QCOMPARE(FastConverter::ThreadsFor(jobs), threads);
    }

    // A HEIC photo is typed HEIC by its brands and converts on the fast engine, turned upright as
    // its rotation property says.
    void heicPhoto()
    {
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("mark.png"));
        QVERIFY(
            runMagick({QStringLiteral("-size"), QStringLiteral("96x64"), QStringLiteral("xc:navy"),
                       QStringLiteral("-fill"), QStringLiteral("white"), QStringLiteral("-draw"),
                       QStringLiteral("rectangle 0,0 31,31"), QStringLiteral("PNG24:") + png}));
        const QString flat = dir.filePath(QStringLiteral("flat.heic"));
        const ToolRun encode =
            RunTool(QStringLiteral("heif-enc"),
                    {QStringLiteral("-q"), QStringLiteral("90"), png, QStringLiteral("-o"), flat});
        if (!encode.Started)
            QSKIP("heif-enc is not installed");
        QCOMPARE(encode.ExitCode, 0);
        const QByteArray turned = withQuarterTurn(readFile(flat));
        QVERIFY(!turned.isEmpty());
        const QString photo = dir.filePath(QStringLiteral("photo.heic"));
        QVERIFY(writeFile(photo, turned));
        QCOMPARE(DetectImageType(photo), QStringLiteral("HEIC"));

        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        const QList<BatchResult> results =
            runEngine({fileInfo(photo, QStringLiteral("HEIC"))}, out, EngineFast, "PNG");
        QCOMPARE(results.size(), 1);
        QVERIFY2(results[0].status == BatchResult::Done, qPrintable(results[0].reason));
        QCOMPARE(results[0].engine, EngineFast);
        const QString output = out + QStringLiteral("photo.png");
        const Picture picture = describe(output);
        QCOMPARE(picture.width, 64);
        QCOMPARE(picture.height, 96);
        // The white corner, top left when it was taken, is now bottom left.
        QVERIFY(near(pixel(output, 5, 90, dir.path()), {255, 255, 255}));
        QVERIFY(near(pixel(output, 58, 5, dir.path()), {0, 0, 128}));
    }

    // libvips' warnings are sorted as the tools' are: a harmless one is a note on either engine
    // (the fast engine converting it itself), damage fails the file on both whatever follows
    // its data, and strict fails any warned-of file on both.
    void warningsAsTheTools_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<bool>("converts");
        QTest::addColumn<QString>("note"); // on both engines, for a file that converts
        const QString none = QStringLiteral("^$");
        QTest::newRow("clean") << "clean" << false << true << none;
        QTest::newRow("clean, strict") << "clean" << true << true << none;
        QTest::newRow("unknown JFIF version") << "jfif" << false << true << "JFIF revision";
        QTest::newRow("unknown JFIF version, strict") << "jfif" << true << false << "";
        QTest::newRow("malformed XMP") << "xmp" << false << true << "CorruptImageProfile.*XMP";
        QTest::newRow("malformed XMP, strict") << "xmp" << true << false << "";
        QTest::newRow("cut, end marker after") << "cut" << false << false << "";
        QTest::newRow("garbled scan") << "garbled" << false << false << "";
        QTest::newRow("garbled scan, strict") << "garbled" << true << false << "";
    }
    void warningsAsTheTools()
    {
        QFETCH(QString, kind);
        QFETCH(bool, strict);
        QFETCH(bool, converts);
        QFETCH(QString, note);
        QTemporaryDir dir;
        const QByteArray jpeg = warningJpeg(dir.path(), kind);
        QVERIFY(!jpeg.isEmpty());
        const QString source = dir.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(writeFile(source, jpeg));
        for (const QString &engine : {EngineTools, EngineFast}) {
            const QString out = dir.filePath(engine + QLatin1Char('/'));
            QVERIFY(QDir().mkpath(out));
            const BatchResult result = ConvertOneFile(
                fileInfo(source, QStringLiteral("JPG")),
                [&](ConversionSettings &s) {
                    s.SaveFormat = QStringLiteral("PNG");
                    s.SavePath = out;
                    s.Engine = engine;
                    s.Strict = strict;
                },
                RunTimeout);
            const QString said = result.warnings.join(QLatin1Char('|'));
            if (!converts) {
                QVERIFY2(result.status == BatchResult::Failed, qPrintable(engine + ": " + said));
                QVERIFY(!result.reason.isEmpty());
                QVERIFY(QDir(out).isEmpty());
                continue;
            }
            QVERIFY2(result.status == BatchResult::Done, qPrintable(engine + ": " + result.reason));
            // The fast engine keeps what it can read itself, notes and all.
            QCOMPARE(result.engine, engine);
            QVERIFY2(QRegularExpression(note).match(said).hasMatch(),
                     qPrintable(engine + ": " + said));
            QCOMPARE(describe(result.outputs.value(0)).width, 256);
        }
    }

    // Many files at once: libvips' copied warning text may be any of them, yet each file comes
    // out as it would alone. The damaged ones fail, the sound ones convert, and the harmless
    // warning's note is there, from whichever engine converted it.
    void warningsInParallel()
    {
        QTemporaryDir dir;
        QList<TFileInfo> files;
        QStringList kinds;
        for (int i = 0; i < 4; ++i)
            kinds << QStringLiteral("clean") << QStringLiteral("jfif") << QStringLiteral("cut")
                  << QStringLiteral("garbled");
        for (int i = 0; i < kinds.size(); ++i) {
            const QString path = dir.filePath(QStringLiteral("%1-%2.jpg").arg(kinds[i]).arg(i));
            QVERIFY(writeFile(path, warningJpeg(dir.path(), kinds[i])));
            files << fileInfo(path, QStringLiteral("JPG"));
        }
        const QString out = dir.filePath(QStringLiteral("out/"));
        QVERIFY(QDir().mkpath(out));
        const QList<BatchResult> results =
            runEngine(files, out, EngineFast, QStringLiteral("PNG"), 0, 0, 4);
        QCOMPARE(results.size(), files.size());
        for (int i = 0; i < kinds.size(); ++i) {
            const BatchResult &result = results[i];
            const bool damaged =
                kinds[i] == QLatin1String("cut") || kinds[i] == QLatin1String("garbled");
            QVERIFY2((result.status == BatchResult::Failed) == damaged,
                     qPrintable(files[i].Title + ": " + result.reason));
            if (kinds[i] == QLatin1String("jfif"))
                QVERIFY2(
                    result.warnings.join(QLatin1Char(' ')).contains(QLatin1String("JFIF revision")),
                    qPrintable(files[i].Title));
            else
                QVERIFY2(result.warnings.isEmpty(),
                         qPrintable(files[i].Title + ": " + result.warnings.join('|')));
        }
    }

    // A camera RAW stays the tools' file.
    void cameraRawDeclined()
    {
        QTemporaryDir dir;
        const QString raw = dir.filePath(QStringLiteral("camera.raw"));
        QVERIFY(writeFile(raw, QByteArray::fromHex("49495500") + QByteArray(64, 7)));
        const QList<BatchResult> results =
            runEngine({fileInfo(raw, QStringLiteral("RAW"))}, dir.path() + QLatin1Char('/'),
                      EngineFast, "PNG");
        QCOMPARE(results.size(), 1);
        QCOMPARE(results[0].engine, EngineTools);
        QCOMPARE(results[0].note.kind, BatchNote::ToolsDeclined);
    }

private:
    QTemporaryDir m_dir;
    QString m_src;
};

PICTRAIL_TEST_MAIN_CORE(TestFastEngine)
#include "tst_fastengine.moc"
