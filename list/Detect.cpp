#include "list/Detect.h"

#include "convert/system/SourceFile.h"
#include "list/CameraTypes.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <array>

namespace {

struct Signature
{
    int Offset;
    QByteArray Bytes;
    // The type of a file that matches; null for the ISO base media row, whose brands tell.
    const char *Type;
};

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// Tested top to bottom; the first match wins, so the order settles overlapping rows: "IIU\0"
// (RAW) before "IIU" (IIQ), WEBP at offset 8 before the TIFF rows, and the JPEG XL container
// before the JPEG 2000 box it shares its first bytes with. MM 00 2B and II 2B 00 are BigTIFF,
// which libtiff (and so both engines) reads as any TIFF.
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
        {0, Hex("49492B00"), "TIFF"},
        {0, Hex("38425053"), "PSD"},
        {0, Hex("49495500"), "RAW"},
        {0, Hex("25504446"), "PDF"},
        {0, Hex("89504E470D0A1A0A"), "PNG"},
        {4, QByteArrayLiteral("ftyp"), nullptr},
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

// An ISO base media file (HEIF, AVIF, but also MP4 and QuickTime) says what it holds in its
// first box, "ftyp": a major brand at offset 8, a minor version, then compatible brands to the
// end of the box. HEVC brands make a HEIC; AV1 ones an AVIF. The structural brands mif1 and
// msf1 say only "an image file" or "an image sequence", so with them the compatible brands
// decide. Anything else (a video, a JPEG inside HEIF) gets no type from here.
const char *IsoMediaType(const QByteArray &Head)
{
    static const QList<QByteArray> hevc{"heic", "heix", "heim", "heis",
                                        "hevc", "hevx", "hevm", "hevs"};
    static const QList<QByteArray> av1{"avif", "avis"};
    static const QList<QByteArray> structural{"mif1", "msf1"};
    const QByteArray major = Head.mid(8, 4);
    if (av1.contains(major))
        return "AVIF";
    if (hevc.contains(major))
        return "HEIC";
    if (!structural.contains(major))
        return nullptr;
    // A box size of 0 runs to the end of the file; 1 means a 64-bit size follows, which moves
    // the brands (an ftyp box that large is unheard of, and its major brand was not enough).
    const quint32 size = quint32(uchar(Head.at(0))) << 24 | quint32(uchar(Head.at(1))) << 16 |
                         quint32(uchar(Head.at(2))) << 8 | quint32(uchar(Head.at(3)));
    if (size == 1)
        return nullptr;
    const qsizetype end = size == 0 ? Head.size() : std::min<qsizetype>(size, Head.size());
    bool isHevc = false;
    for (qsizetype at = 16; at + 4 <= end; at += 4) {
        const QByteArray brand = Head.mid(at, 4);
        if (av1.contains(brand))
            return "AVIF";
        isHevc = isHevc || hevc.contains(brand);
    }
    return isHevc ? "HEIC" : nullptr;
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

// The signature rows fit into 17 bytes; the rest is for the brands of an ISO base media file.
constexpr qint64 kHeadBytes = 64;
constexpr qint64 kSignatureBytes = 17;
constexpr qint64 kMinimumSize = 18;

// Only regular files are read, as the engines read them; anything else falls back to the
// extension like an unreadable file, so a named pipe put in place of the file cannot hang the list.
QByteArray ReadHead(const QString &Path)
{
    const QByteArray head = ReadSourceHead(Path, kHeadBytes, kMinimumSize);
    return head.size() >= kSignatureBytes ? head : QByteArray();
}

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
            if (!MatchBytes(head, row.Offset, row.Bytes))
                continue;
            const char *type = row.Type ? row.Type : IsoMediaType(head);
            if (type) {
                result = QString::fromLatin1(type);
                break;
            }
        }
    }

    const QString extension = FileExtension(Path);
    // A camera RAW is typed by its camera format, not the TIFF it opens as.
    result = CameraType(head, extension, result);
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
