/*
 * Turns the stored options into one SavedOptions value and converts the mirror, box and background
 * options between text and typed values. ReadSavedOptions opens the store, passes it to
 * ReadSavedShape for the size and look of the picture, and fills in the rest itself. The text
 * readers return nothing for text they refuse, and the caller then puts the default in its place,
 * so a bad entry costs only its own option.
 */
#include "config/SavedOptions.h"

#include "config/Config.h"
#include "convert/output/Contract.h"
#include "convert/output/ConversionSettings.h"
#include "convert/output/NameTemplate.h"
#include "convert/output/Variant.h"
#include "convert/system/SpecialFolders.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// The size mode with its numbers, and what the picture's shape is beyond its size. A number out
// of its limits reads as the nearest one a run can use: the window's fields hold them to the same.
void ReadSavedShape(TConfig &Config, SavedOptions &Saved)
{
    using namespace SavedLimit;
    // A missing key gives Default, while a stored number is pulled into range: 0 becomes 1 and
    // 70000 becomes 65535.
    const auto side = [&Config](QLatin1String Key, int Default) {
        return std::clamp(Config.ReadInteger(Key, Default), MinSide, MaxSide);
    };
    Saved.ResizeMode = Config.ReadInteger(SavedKey::Resize, ResizeModes::Original);
    // Only the key belonging to the stored mode is read, so a width left over from earlier has no
    // effect in height mode.
    switch (Saved.ResizeMode) {
    case ResizeModes::Width:
        Saved.ResizeValue = side(SavedKey::ResizeWidth, DefaultWidth);
        break;
    case ResizeModes::Height:
        Saved.ResizeValue = side(SavedKey::ResizeHeight, DefaultHeight);
        break;
    case ResizeModes::LongEdge:
        Saved.ResizeValue = side(SavedKey::ResizeLong, DefaultLongEdge);
        break;
    case ResizeModes::Percent:
        Saved.ResizeValue = std::clamp(Config.ReadInteger(SavedKey::ResizePercent, DefaultPercent),
                                       ResizeModes::MinPercent, ResizeModes::MaxPercent);
        break;
    case ResizeModes::Box:
    case ResizeModes::Fill: {
        // The box reader checks the form but not the size, so the clamps below are still needed:
        // "0x900" becomes 1 by 900, while "900" alone is refused and gives 1280 by 1280.
        const QSize box = BoxFromText(Config.ReadString(SavedKey::ResizeBox, QString()))
                              .value_or(QSize(DefaultBoxSide, DefaultBoxSide));
        Saved.ResizeBoxWidth = std::clamp(box.width(), MinSide, MaxSide);
        Saved.ResizeBoxHeight = std::clamp(box.height(), MinSide, MaxSide);
        break;
    }
    default:
        // Reached for the original size and for unknown modes alike; ResizeValue and the box sides
        // keep their initial 0.
        Saved.ResizeMode = ResizeModes::Original;
    }
    Saved.NoEnlarge = Config.ReadInteger(SavedKey::NoEnlarge, 0) != 0;
    Saved.Background = BackgroundFromText(Config.ReadString(SavedKey::Background, QString()))
                           .value_or(QString(DefaultBackground));
    Saved.Flatten = Config.ReadInteger(SavedKey::Flatten, 0) != 0;
    const int rotate = Config.ReadInteger(SavedKey::Rotate, 0);
    // Not clamped, since the nearest allowed angle would be a turn nobody chose: 45, 360 and -90
    // all read as 0.
    Saved.Rotate = rotate == 90 || rotate == 180 || rotate == 270 ? rotate : 0;
    Saved.Mirror = MirrorModeFromText(Config.ReadString(SavedKey::Mirror, QString()))
                       .value_or(MirrorMode::None);
    const int dpi = Config.ReadInteger(SavedKey::Dpi, 0);
    // A number over the limit falls back to the source's resolution instead of the limit: 20000
    // gives 0, not 10000.
    Saved.Dpi = dpi > 0 && dpi <= MaxDpi ? dpi : 0;
    Saved.SkipLarger = Config.ReadInteger(SavedKey::SkipLarger, 0) != 0;
}

} // namespace

QString SavedOptionsStore()
{
    return QStringLiteral("Vantorel\\Pictrail");
}

QString DefaultSavePath()
{
    return GetSpecialFolder(CSIDL_DESKTOP) + QStringLiteral("/Pictrail");
}

SavedOptions ReadSavedOptions()
{
    using namespace SavedLimit;
    TConfig config(SavedOptionsStore());
    SavedOptions saved;
    saved.Format = config.ReadString(SavedKey::Format, QStringLiteral("JPG"));
    saved.Quality =
        std::clamp(config.ReadInteger(SavedKey::Quality, DefaultQuality), MinQuality, MaxQuality);
    ReadSavedShape(config, saved);
    // The default of -1 equals neither save choice, so a missing key leaves ToFolder false.
    saved.ToFolder = config.ReadInteger(SavedKey::Save, -1) == SaveToChosenFolder;
    saved.Folder = config.ReadString(SavedKey::SavePath, DefaultSavePath());
    const int jobs = config.ReadInteger(SavedKey::Jobs, 0);
    // Zero and negative counts keep the meaning of one job per core; 100 is cut to 64.
    saved.Jobs = jobs > 0 ? std::min(jobs, MaxJobs) : 0;
    // The window stores 0 or 1; any other number is taken as on, as the check box reads it.
    saved.KeepTree = config.ReadInteger(SavedKey::KeepTree, 0) != 0;
    saved.Engine =
        config.ReadString(SavedKey::Engine, EngineTools) == EngineFast ? EngineFast : EngineTools;
    saved.Metadata = MetadataPolicyText(
        MetadataPolicyFromText(config.ReadString(SavedKey::Metadata, QStringLiteral("keep"))));
    saved.KeepDates = config.ReadInteger(SavedKey::KeepDates, 0) != 0;
    saved.Strict = config.ReadInteger(SavedKey::Strict, 0) != 0;
    const int maxKb = config.ReadInteger(SavedKey::MaxKb, 0);
    // A value over the limit switches the size cap off: 2000000 is above 1048576 and reads as 0.
    saved.MaxKb = maxKb > 0 && maxKb <= SavedLimit::MaxKb ? maxKb : 0;
    saved.RawSource = config.ReadString(SavedKey::RawSource, QStringLiteral("develop")) ==
                              QLatin1String("preview")
                          ? QStringLiteral("preview")
                          : QStringLiteral("develop");
    const QString name = config.ReadString(SavedKey::Name, saved.NameTemplate);
    // An empty problem text means the template is accepted; otherwise the "{name}" already in the
    // struct stays.
    if (NameTemplateProblem(name).isEmpty())
        saved.NameTemplate = name;
    for (const QString &text : config.ReadStringList(SavedKey::Variants)) {
        if (const std::optional<OutputVariant> variant = ParseVariant(text, nullptr))
            saved.Variants << *variant;
    }
    return saved;
}

QString MirrorModeText(MirrorMode Mode)
{
    switch (Mode) {
    case MirrorMode::Horizontal:
        return QStringLiteral("horizontal");
    case MirrorMode::Vertical:
        return QStringLiteral("vertical");
    case MirrorMode::None:
        break;
    }
    return QStringLiteral("none");
}

std::optional<MirrorMode> MirrorModeFromText(const QString &Text)
{
    // Matching against MirrorModeText keeps both directions in step, and case counts. A new mode
    // must be added to this list too, or its own text would read as nothing.
    for (const MirrorMode mode : {MirrorMode::None, MirrorMode::Horizontal, MirrorMode::Vertical})
        if (Text == MirrorModeText(mode))
            return mode;
    return std::nullopt;
}

std::optional<QSize> BoxFromText(const QString &Text)
{
    // At most nine digits a side keeps the largest value, 999999999, within int, so the toInt
    // calls cannot overflow.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,9})[xX]([0-9]{1,9})$"));
    const QRegularExpressionMatch match = pattern.match(Text);
    if (!match.hasMatch())
        return std::nullopt;
    return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}

// BoxFromText reads this form back as long as neither side is negative or longer than nine digits.
QString BoxText(QSize Box)
{
    return QStringLiteral("%1x%2").arg(Box.width()).arg(Box.height());
}

std::optional<QString> BackgroundFromText(const QString &Text)
{
    static const QRegularExpression pattern(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    if (!pattern.match(Text).hasMatch())
        return std::nullopt;
    return Text.toLower();
}
