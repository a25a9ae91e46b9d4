/*
 * Settles, before any pixel is touched, what a conversion carries over from its source.
 * ContractFor combines the options, the target's row of abilities and the source's colour into one
 * ConversionContract, calling the metadata and background parsers here for the stored texts. The
 * two profile lookups stand apart: they search fixed system paths and remember the answer.
 */
#include "convert/output/Contract.h"

#include "convert/formats/TargetFormat.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

MetadataPolicy MetadataPolicyFromText(const QString &Text)
{
    // The match is exact and case-sensitive, so "Strip" ends up as Keep.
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
        // Leaves the switch for the return below, which also gives a value outside the enum the
        // text "keep".
        break;
    }
    return QStringLiteral("keep");
}

ConversionContract ContractFor(const ConversionSettings &Settings, const QString &Target,
                               const SourceColour &Source)
{
    // A name that is no target's can carry nothing: its picture is flattened and stripped.
    static constexpr TargetFormat nothing{};
    const TargetFormat *row = FindTargetFormat(Target);
    const TargetFormat &can = row ? *row : nothing;

    ConversionContract c;
    // Colour first: it decides whether the source's profile still describes the pixels.
    if (Source.Cmyk && !can.cmyk) {
        // KeepIcc stays false here and in the next branch: once the pixels are sRGB, the source's
        // profile would describe them wrongly.
        c.Colour = ColourAction::CmykToSrgb;
    } else if (Source.HasProfile && !can.icc) {
        c.Colour = ColourAction::ToSrgb;
    } else if (Source.HasProfile && Source.Grey && Source.RgbProfile && can.greyRefusesRgbProfile) {
        // As RGB the pixels stay exactly grey and the profile stays valid.
        c.Colour = ColourAction::GreyAsRgbToKeep;
        c.KeepIcc = true;
    } else {
        // Also reached by CMYK pixels the target can hold; without an embedded profile KeepIcc is
        // then false and Colour stays Keep.
        c.KeepIcc = Source.HasProfile && can.icc;
    }

    const MetadataPolicy policy = MetadataPolicyFromText(Settings.Metadata);
    // Strip touches only the four kinds of metadata below; KeepIcc is already decided and does not
    // depend on the policy.
    const bool keep = policy != MetadataPolicy::Strip;
    c.KeepExif = keep && can.exif;
    c.KeepXmp = keep && can.xmp;
    c.KeepIptc = keep && can.iptc;
    c.KeepComment = keep && can.comment;
    // Set from the policy alone, even when the target takes no EXIF or XMP.
    c.DropGps = policy == MetadataPolicy::NoLocation;
    c.Flatten = can.alpha == Transparency::None || Settings.Flatten;
    c.Background = FlattenBackground(Settings);
    c.KeepDates = Settings.KeepDates;
    c.Strict = Settings.Strict;
    // A negative setting becomes 0, which leaves the source's resolution alone.
    c.Dpi = std::max(0, Settings.Dpi);
    return c;
}

Rgb8 FlattenBackground(const ConversionSettings &Settings)
{
    // The options store "#rrggbb"; anything else (an old or hand-edited store) keeps white.
    const QString &text = Settings.Background;
    bool ok = text.size() == 7 && text.startsWith(QLatin1Char('#'));
    // toUInt writes ok again, so the test below covers both the shape of the text and its digits:
    // "#12345g" passes the first check and fails here.
    const uint rgb = ok ? QStringView(text).mid(1).toUInt(&ok, 16) : 0;
    if (!ok)
        return FlattenBackground();
    // "#ff8000" is read as 0xff8000 and gives 255, 128, 0.
    return {int((rgb >> 16) & 0xff), int((rgb >> 8) & 0xff), int(rgb & 0xff)};
}

namespace {

// The order of Candidates is the order of preference; a directory of that name does not count, and
// an empty string means none was found.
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
    // The search runs once per process, at the first call, so a profile installed later is not
    // noticed until a restart, even when the first answer was empty.
    return path;
}

QString SrgbProfile()
{
    // Kept for the life of the process, like the CMYK path above.
    static const QString path =
        firstExisting({QStringLiteral("/usr/share/color/icc/ghostscript/srgb.icc"),
                       QStringLiteral("/usr/share/color/icc/colord/sRGB.icc")});
    return path;
}
