#include "list/Detect.h"

#include <QFile>
#include <QFileInfo>

#include <array>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

struct Signature
{
    int Offset;
    QByteArray Bytes;
    const char *Type;
};

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// Tested top to bottom; the first match wins, so the order settles overlapping rows: the full
// HEIC brand before its shorter RAW prefix, "IIU\0" (RAW) before "IIU" (IIQ), and WEBP at offset
// 8 before the TIFF rows, and the JPEG XL container before the JPEG 2000 box it shares its
// first bytes with.
const std::array<Signature, 44> &Signatures()
{
    static const std::array<Signature, 44> table = {{
        {0, Hex("FFD8FF"), "JPG"},
        {0, Hex("424D"), "BMP"},
        {0, Hex("47494638"), "GIF"},
        {8, Hex("57454250"), "WEBP"},
        {0, Hex("492049"), "TIFF"},
        {0, Hex("49492A00"), "TIFF"},
        {0, Hex("4D4D002A"), "TIFF"},
        {0, Hex("4D4D002B"), "TIFF"},
        {0, Hex("38425053"), "PSD"},
        {0, Hex("49495500"), "RAW"},
        {0, Hex("25504446"), "PDF"},
        {0, Hex("89504E470D0A1A0A"), "PNG"},
        {4, Hex("6674797068656963667479706C"), "HEIC"},
        {4, Hex("6674797068656963"), "RAW"},
        {0, Hex("233F5241"), "HDR"},
        {0, Hex("55484452"), "UltraHDR"},
        {0, Hex("25215053"), "EPS"},
        {0, Hex("00000100"), "ICO"},
        {0, Hex("D7CDC69A"), "WMF"},
        {0, Hex("59A66A95"), "RAS"},
        {0, Hex("4949BC"), "JXR"},
        {0, Hex("6A502020"), "JP2"},
        {0, Hex("0000000C4A584C200D0A870A"), "JXL"},
        {0, Hex("FF0A"), "JXL"},
        {0, Hex("0000000C"), "JPEG2000"},
        {0, Hex("464C4946"), "FLIF"},
        {0, Hex("537072697465"), "SPRITE"},
        {0, Hex("767277616C"), "VICAR"},
        {0, Hex("4F524341"), "ORF"},
        {0, Hex("46585456"), "FTV"},
        {0, Hex("414149"), "AAI"},
        {0, Hex("415254"), "ART"},
        {0, Hex("43696E65"), "CIN"},
        {0, Hex("444358"), "DCX"},
        {0, Hex("444453"), "DDS"},
        {0, Hex("494955"), "IIQ"},
        {0, Hex("4A424947"), "JBIG"},
        {0, Hex("4A4E47"), "JNG"},
        {0, Hex("504358"), "PCX"},
        {0, Hex("504943"), "PICT"},
        {0, Hex("56494646"), "VIFF"},
        {0, Hex("58465456"), "XCF"},
        {0, Hex("59555659"), "YUV"},
        {0, Hex("0000001C6674797061766966"), "AVIF"},
    }};
    return table;
}

// Types taken from the extension alone when no signature matched.
constexpr std::array<const char *, 15> kFallbackExtensions = {
    "AI",  "JPG", "PNG",  "GIF",  "BMP",  "RAW",  "PSD", "PDF",
    "SVG", "TGA", "JPEG", "WEBP", "HEIC", "AVIF", "JXL",
};

// Gzip-compressed SVG: the SVG route reads it once unpacked.
bool isCompressedSvg(const QString &Path, const QString &Extension)
{
    return Extension == QLatin1String("SVGZ") ||
           (Extension == QLatin1String("GZ") &&
            Path.endsWith(QLatin1String(".svg.gz"), Qt::CaseInsensitive));
}

constexpr qint64 kHeadBytes = 17;
constexpr qint64 kMinimumSize = 18;

#ifdef Q_OS_UNIX
// Only regular files are read; anything else falls back to the extension like an unreadable
// file. Device files are never opened (opening some of them has effects of its own), and the
// open does not wait, so a named pipe put in place of the file meanwhile cannot hang the list.
QByteArray ReadHead(const QString &Path)
{
    const QByteArray native = QFile::encodeName(Path);
    struct stat info;
    if (native.isEmpty() || ::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    QByteArray head;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= kMinimumSize) {
        head.resize(kHeadBytes);
        ssize_t got;
        do {
            got = ::pread(fd, head.data(), kHeadBytes, 0);
        } while (got < 0 && errno == EINTR);
        if (got != kHeadBytes)
            head.clear();
    }
    ::close(fd);
    return head;
}
#else
QByteArray ReadHead(const QString &Path)
{
    if (!QFileInfo(Path).isFile())
        return {};
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || file.size() < kMinimumSize)
        return {};
    QByteArray head = file.read(kHeadBytes);
    return head.size() == kHeadBytes ? head : QByteArray();
}
#endif

} // namespace

bool MatchBytes(const QByteArray &Buffer, int Offset, const QByteArray &Pattern)
{
    if (Offset < 0 || qint64(Offset) + Pattern.size() > Buffer.size())
        return false;
    for (qsizetype i = 0; i < Pattern.size(); ++i) {
        if (Buffer.at(Offset + i) != Pattern.at(i))
            return false;
    }
    return true;
}

QString FileExtension(const QString &Path)
{
    const qsizetype dot = Path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || Path.indexOf(QLatin1Char('/'), dot) >= 0)
        return {};
    QString extension = Path.mid(dot + 1);
    for (QChar &c : extension) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(char16_t(c.unicode() - 32));
    }
    return extension;
}

QString FileTitle(const QString &Path)
{
    return Path.mid(Path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString DetectImageType(const QString &Path)
{
    QString result;
    const QByteArray head = ReadHead(Path);
    if (!head.isEmpty()) {
        for (const Signature &row : Signatures()) {
            if (MatchBytes(head, row.Offset, row.Bytes)) {
                result = QString::fromLatin1(row.Type);
                break;
            }
        }
    }

    const QString extension = FileExtension(Path);
    // An Illustrator file is a PDF inside; its extension tells the two apart.
    if (result == QLatin1String("PDF") && extension == QLatin1String("AI"))
        result = extension;
    if (result.isEmpty() && isCompressedSvg(Path, extension))
        result = QStringLiteral("SVG");
    if (result.isEmpty()) {
        for (const char *known : kFallbackExtensions) {
            if (extension == QLatin1String(known)) {
                result = extension;
                break;
            }
        }
    }
    return result;
}

QString UntypedReason(const QString &Type)
{
    return Type.isEmpty() ? QStringLiteral("unknown type") : QString();
}

QString DetectImageType(const QString &Path, const TypeProbe &Probe)
{
    const QString type = DetectImageType(Path);
    return type.isEmpty() && Probe ? Probe(Path) : type;
}
