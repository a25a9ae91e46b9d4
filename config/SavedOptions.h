#pragma once

#include <QLatin1String>
#include <QString>

// The options the window stores and `pictrail-cli --settings` starts from: where they are kept,
// their keys, their defaults and the limits the window's controls hold them to. Both read the
// store through ReadSavedOptions, so a stored value means the same to each of them.

// The store the options are kept in (organisation "Vantorel", application "Pictrail").
QString SavedOptionsStore();

namespace SavedKey {
inline constexpr QLatin1String Format{"format"};         // target format name, as chosen
inline constexpr QLatin1String SavePath{"savepath"};     // the chosen output folder
inline constexpr QLatin1String Save{"save"};             // SaveBesideSource or SaveToChosenFolder
inline constexpr QLatin1String Resize{"resize"};         // 0 original size, 1 width, 2 height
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
} // namespace SavedLimit

// The chosen output folder while none is stored: the desktop folder + "/Pictrail".
QString DefaultSavePath();

// The stored options as the window shows them when it opens, within its controls' limits.
struct SavedOptions
{
    QString Format; // as stored (may name no known format); "JPG" when missing
    int Quality = SavedLimit::DefaultQuality; // within MinQuality..MaxQuality
    int ResizeMode = 0;                       // 0, 1 or 2; any other stored mode reads as 0
    int ResizeValue = 0;   // the stored width or height of ResizeMode; 0 with mode 0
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
};

SavedOptions ReadSavedOptions();
