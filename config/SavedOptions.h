#pragma once

#include "convert/output/ConversionSettings.h"

#include <QLatin1String>
#include <QSize>
#include <QString>

#include <optional>

// The options the window stores and `pictrail-cli --settings` starts from: where they are kept,
// their keys, their defaults and the limits the window's controls hold them to. Both read the
// store through ReadSavedOptions, so a stored value means the same to each of them.

// The store the options are kept in (organisation "Vantorel", application "Pictrail").
QString SavedOptionsStore();

namespace SavedKey {
inline constexpr QLatin1String Format{"format"};         // target format name, as chosen
inline constexpr QLatin1String SavePath{"savepath"};     // the chosen output folder
inline constexpr QLatin1String Save{"save"};             // SaveBesideSource or SaveToChosenFolder
inline constexpr QLatin1String Resize{"resize"};         // one of ResizeModes (0 original size)
inline constexpr QLatin1String ResizeWidth{"resize_w"};  // pixels, for mode 1
inline constexpr QLatin1String ResizeHeight{"resize_h"}; // pixels, for mode 2
inline constexpr QLatin1String Quality{"quality"};
inline constexpr QLatin1String Jobs{"jobs"};            // files at once; missing: one per core
inline constexpr QLatin1String Engine{"engine"};        // EngineTools or EngineFast
inline constexpr QLatin1String KeepTree{"keep_tree"};   // 1: files keep their subfolders
inline constexpr QLatin1String Metadata{"metadata"};    // "keep", "no-location" or "strip"
inline constexpr QLatin1String KeepDates{"keep_dates"}; // 1: outputs take the source's time
inline constexpr QLatin1String Strict{"strict"};        // 1: any tool warning fails a file
inline constexpr QLatin1String MaxKb{"max_kb"};         // at most this many KiB a file; 0: off
// "develop" or "preview": what a camera RAW file is converted from
inline constexpr QLatin1String RawSource{"raw_source"};
inline constexpr QLatin1String Name{"name"}; // the outputs' name template ("{name}")
// The shape of the outputs beyond width and height.
inline constexpr QLatin1String ResizeBox{"resize_box"};         // "WxH", for box and fill
inline constexpr QLatin1String ResizeLong{"resize_long"};       // pixels of the longer side
inline constexpr QLatin1String ResizePercent{"resize_percent"}; // of each side
inline constexpr QLatin1String NoEnlarge{"no_enlarge"};         // 1: never larger than the source
inline constexpr QLatin1String Background{"background"}; // "#rrggbb" transparency is flattened onto
inline constexpr QLatin1String Flatten{"flatten"};       // 1: also for a target with alpha
inline constexpr QLatin1String Rotate{"rotate"};         // 0, 90, 180 or 270 degrees clockwise
inline constexpr QLatin1String Mirror{"mirror"};         // "none", "horizontal" or "vertical"
inline constexpr QLatin1String Dpi{"dpi"};               // 0: the source's
inline constexpr QLatin1String SkipLarger{"skip_larger"}; // 1: an output larger than its source
                                                          // is not placed
// More outputs of every input, one variant's text each ("format=WEBP,long-edge=1600"); missing:
// one output per input, of the options above.
inline constexpr QLatin1String Variants{"variants"};
} // namespace SavedKey

namespace SavedLimit {
inline constexpr int SaveBesideSource = 1;
inline constexpr int SaveToChosenFolder = 2;
inline constexpr int MinQuality = 40;
inline constexpr int MaxQuality = 100;
inline constexpr int DefaultQuality = 75;
inline constexpr int MaxJobs = 64;
inline constexpr int DefaultWidth = 640;
// A width the window shows after the user switches to a fixed width, when none is stored.
inline constexpr int DefaultWidthOnSwitch = 540;
inline constexpr int DefaultHeight = 540;
// The width or height the size option may ask for.
inline constexpr int MinSide = 1;
inline constexpr int MaxSide = 65535;
inline constexpr int MaxKb = 1024 * 1024; // 1 GiB, in KiB
// What the other size modes show while nothing is stored for them.
inline constexpr int DefaultBoxSide = 1280;
inline constexpr int DefaultLongEdge = 1280;
inline constexpr int DefaultPercent = 50;
// Beyond what any printer resolves; 0 keeps the source's.
inline constexpr int MaxDpi = 10000;
inline constexpr QLatin1String DefaultBackground{"#ffffff"};
} // namespace SavedLimit

// The chosen output folder while none is stored: the desktop folder + "/Pictrail".
QString DefaultSavePath();

// The stored options as the window shows them when it opens, within its controls' limits.
struct SavedOptions
{
    QString Format; // as stored (may name no known format); "JPG" when missing
    int Quality = SavedLimit::DefaultQuality; // within MinQuality..MaxQuality
    int ResizeMode = 0; // one of ResizeModes; any other stored mode reads as 0
    // The stored width, height, long edge or percent of ResizeMode, within its limits; 0 with the
    // modes that take none.
    int ResizeValue = 0;
    bool ToFolder = false; // "save" is SaveToChosenFolder
    QString Folder;        // the chosen output folder as stored (may be empty)
    int Jobs = 0;          // 1..MaxJobs; 0: one per processor core
    bool KeepTree = false;
    QString Engine; // EngineTools or EngineFast; anything else stored reads as EngineTools
    QString Metadata = QStringLiteral("keep"); // anything else stored reads as "keep"
    bool KeepDates = false;
    bool Strict = false;
    int MaxKb = 0; // 0 (off) or 1..SavedLimit::MaxKb
    // "develop" or "preview"; anything else stored reads as "develop"
    QString RawSource = QStringLiteral("develop");
    // A template the name rules refuse reads as "{name}".
    QString NameTemplate = QStringLiteral("{name}");
    // The box of ResizeModes::Box and ResizeModes::Fill (each side within MinSide..MaxSide);
    // 0 by 0 with the other modes.
    int ResizeBoxWidth = 0;
    int ResizeBoxHeight = 0;
    bool NoEnlarge = false;
    QString Background = SavedLimit::DefaultBackground; // "#rrggbb", in lower case
    bool Flatten = false;
    int Rotate = 0; // 0, 90, 180 or 270; anything else stored reads as 0
    MirrorMode Mirror = MirrorMode::None;
    int Dpi = 0; // 0 or 1..SavedLimit::MaxDpi
    bool SkipLarger = false;
    // A stored variant that no longer reads is left out, as a bad value reads as the default.
    QList<OutputVariant> Variants;
};

SavedOptions ReadSavedOptions();

// "none", "horizontal" or "vertical", as the "mirror" option stores them and --mirror takes them.
QString MirrorModeText(MirrorMode Mode);
// The mode a text names; nothing for any other text.
std::optional<MirrorMode> MirrorModeFromText(const QString &Text);

// "WxH" (an x or X between two whole numbers, nothing around them) as width and height; nothing
// for any other text. The sides are not checked against the limits here.
std::optional<QSize> BoxFromText(const QString &Text);
QString BoxText(QSize Box);

// "#rrggbb" in lower case when Text is one, in any case; nothing otherwise.
std::optional<QString> BackgroundFromText(const QString &Text);
