#include "convert/output/Contract.h"

#include <QFileInfo>
#include <QStringList>

MetadataPolicy MetadataPolicyFromText(const QString &Text)
{
    if (Text == QLatin1String("no-location"))
        return MetadataPolicy::NoLocation;
    if (Text == QLatin1String("strip"))
        return MetadataPolicy::Strip;
    return MetadataPolicy::Keep;
}

QString MetadataPolicyText(MetadataPolicy Policy)
{
    switch (Policy) {
    case MetadataPolicy::NoLocation:
        return QStringLiteral("no-location");
    case MetadataPolicy::Strip:
        return QStringLiteral("strip");
    case MetadataPolicy::Keep:
        break;
    }
    return QStringLiteral("keep");
}

FormatCapacity CapacityOf(const QString &TargetFormat)
{
    const QString f = TargetFormat.toUpper();
    if (f == QLatin1String("JPG"))
        return {true, true, true, true, true, false, false};
    // PNG keeps IPTC and comments as text chunks.
    if (f == QLatin1String("PNG"))
        return {true, true, true, true, true, false, true};
    if (f == QLatin1String("WEBP"))
        return {true, true, true, false, false, true, true};
    if (f == QLatin1String("TIFF"))
        return {true, true, true, true, false, false, true};
    if (f == QLatin1String("AVIF"))
        return {true, true, true, false, false, false, true};
    // JPEG XL keeps EXIF and XMP in boxes of its container; it has no place for IPTC or a
    // comment.
    if (f == QLatin1String("JXL"))
        return {true, true, true, false, false, false, true};
    // GIF has no standard place for a profile or EXIF; its pixels go to sRGB instead.
    if (f == QLatin1String("GIF"))
        return {false, false, false, false, false, true, false};
    return {};
}

ConversionContract ContractFor(const ConversionSettings &Settings, const QString &TargetFormat,
                               const SourceColour &Source)
{
    const FormatCapacity can = CapacityOf(TargetFormat);
    const bool tiff = TargetFormat.compare(QLatin1String("TIFF"), Qt::CaseInsensitive) == 0;
    const bool png = TargetFormat.compare(QLatin1String("PNG"), Qt::CaseInsensitive) == 0;
    const bool avif = TargetFormat.compare(QLatin1String("AVIF"), Qt::CaseInsensitive) == 0;
    const bool gif = TargetFormat.compare(QLatin1String("GIF"), Qt::CaseInsensitive) == 0;

    ConversionContract c;
    // Colour first: it decides whether the source's profile still describes the pixels.
    if (Source.Cmyk && !tiff) {
        // Almost no viewer shows CMYK right, and most targets cannot hold it at all; TIFF is
        // the one format print workflows expect to stay CMYK.
        c.Colour = ColourAction::CmykToSrgb;
    } else if (Source.HasProfile && !can.Icc) {
        c.Colour = ColourAction::ToSrgb;
    } else if (Source.HasProfile && Source.Grey && Source.RgbProfile && (png || avif)) {
        // PNG forbids an RGB profile on grey pixels (and AVIF goes through a PNG); as RGB the
        // pixels stay exactly grey and the profile stays valid.
        c.Colour = ColourAction::GreyAsRgbToKeep;
        c.KeepIcc = true;
    } else {
        c.KeepIcc = Source.HasProfile && can.Icc;
    }

    const MetadataPolicy policy = MetadataPolicyFromText(Settings.Metadata);
    const bool keep = policy != MetadataPolicy::Strip;
    c.KeepExif = keep && can.Exif;
    c.KeepXmp = keep && can.Xmp;
    c.KeepIptc = keep && can.Iptc;
    c.KeepComment = keep && can.Comment;
    c.DropGps = policy == MetadataPolicy::NoLocation;
    c.Flatten = !can.Alpha && !gif;
    c.KeepDates = Settings.KeepDates;
    c.Strict = Settings.Strict;
    return c;
}

namespace {

QString firstExisting(const QStringList &Candidates)
{
    for (const QString &path : Candidates) {
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

} // namespace

QString DefaultCmykProfile()
{
    // Ghostscript's own default CMYK (installed with it, libgs-common), then colord's.
    static const QString path =
        firstExisting({QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc"),
                       QStringLiteral("/usr/share/color/icc/colord/FOGRA39L_coated.icc"),
                       QStringLiteral("/usr/share/color/icc/ghostscript/ps_cmyk.icc")});
    return path;
}

QString SrgbProfile()
{
    static const QString path =
        firstExisting({QStringLiteral("/usr/share/color/icc/ghostscript/srgb.icc"),
                       QStringLiteral("/usr/share/color/icc/colord/sRGB.icc")});
    return path;
}
