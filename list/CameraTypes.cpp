#include "list/CameraTypes.h"

#include <QLatin1String>

#include <algorithm>
#include <array>

namespace {

// Camera formats that are TIFF files inside, by their extensions: Adobe, Canon, Nikon, Sony,
// Samsung, Olympus, Panasonic, Pentax, Epson, Kodak, Leaf, Hasselblad, Mamiya, Phase One, Leica.
constexpr std::array<const char *, 19> kTiffCameraExtensions = {
    "DNG", "CR2", "NEF", "NRW", "ARW", "SR2", "SRF", "SRW", "ORF", "RW2",
    "PEF", "ERF", "KDC", "DCR", "MOS", "3FR", "MEF", "IIQ", "RWL",
};

// The types CameraType gives besides those extensions: formats with signatures of their own.
constexpr std::array<const char *, 3> kOwnSignatureTypes = {"CRW", "CR3", "RAF"};

bool startsWith(const QByteArray &Head, int Offset, const char *Bytes)
{
    const QByteArray pattern(Bytes);
    return Head.size() >= Offset + pattern.size() && Head.mid(Offset, pattern.size()) == pattern;
}

bool inList(const QString &Name, const auto &List)
{
    return std::any_of(List.begin(), List.end(),
                       [&Name](const char *Entry) { return Name == QLatin1String(Entry); });
}

} // namespace

bool HasTiffSignature(const QByteArray &Head)
{
    return Head.startsWith(QByteArray("II*\0", 4)) || Head.startsWith(QByteArray("MM\0*", 4));
}

QString CameraType(const QByteArray &Head, const QString &Extension, const QString &Found)
{
    // Canon's CR3 is an ISO media file of its own brand; Fujifilm's RAF says its name.
    if (startsWith(Head, 4, "ftypcrx "))
        return QStringLiteral("CR3");
    if (startsWith(Head, 0, "FUJIFILMCCD-RAW"))
        return QStringLiteral("RAF");
    // Olympus's ORF is a TIFF under a magic number of its own.
    if (startsWith(Head, 0, "IIRO") || startsWith(Head, 0, "IIRS") || startsWith(Head, 0, "MMOR"))
        return QStringLiteral("ORF");
    // Canon's older CRW is a heap of its own.
    if (startsWith(Head, 6, "HEAPCCDR"))
        return QStringLiteral("CRW");
    // Panasonic's RW2 opens with "IIU\0", typed RAW by the table.
    if (startsWith(Head, 0, "IIU") &&
        (Extension == QLatin1String("RW2") || Extension == QLatin1String("RWL")))
        return Extension;
    if (HasTiffSignature(Head) && inList(Extension, kTiffCameraExtensions))
        return Extension;
    return Found;
}

bool IsCameraType(const QString &Type)
{
    return inList(Type, kTiffCameraExtensions) || inList(Type, kOwnSignatureTypes);
}
