#pragma once

#include "convert/output/Variant.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <functional>

// The values of the "engine" setting (ConversionSettings::Engine) and of BatchResult::engine.
inline const QString EngineTools = QStringLiteral("tools");
inline const QString EngineFast = QStringLiteral("fast");

// The stored values of the "resize" option (ConversionSettings::ResizeMode).
namespace ResizeModes {
inline constexpr int Original = 0;
inline constexpr int Width = 1;    // ResizeValue pixels wide, the height as the aspect gives
inline constexpr int Height = 2;   // ResizeValue pixels high
inline constexpr int Box = 3;      // within ResizeBoxWidth x ResizeBoxHeight, aspect kept
inline constexpr int LongEdge = 4; // the longer side ResizeValue pixels
inline constexpr int Percent = 5;  // ResizeValue percent of each side (1..1000)
inline constexpr int Fill = 6;     // covers the box, then its centre is cut to exactly the box
inline constexpr int Last = Fill;
inline constexpr int MinSide = 1; // a width, height, long edge or side of the box
inline constexpr int MaxSide = 65535;
inline constexpr int MinPercent = 1;
inline constexpr int MaxPercent = 1000;
} // namespace ResizeModes

// ConversionSettings::Mirror.
enum class MirrorMode { None = 0, Horizontal = 1, Vertical = 2 };

// The options one conversion reads while it builds its command lines.
struct ConversionSettings
{
    QString SaveFormat =
        QStringLiteral("JPG"); // target format name, as chosen or as typed after /auto
    int Quality = 75;          // 40..100
    int ResizeMode = 0;        // one of ResizeModes
    int ResizeValue = 540;     // pixels (width, height, long edge) or percent, as the mode reads it
    int ResizeBoxWidth = 0;    // the box of ResizeModes::Box and ResizeModes::Fill
    int ResizeBoxHeight = 0;
    // A picture already within the size asked keeps its size, in every mode.
    bool NoEnlarge = false;
    QString SavePath; // output folder ending in '/', empty: beside the source
    bool AutoMode = false;
    // With a SavePath: a file found by walking a given folder goes below SavePath under its path
    // relative to that folder's parent (see ConversionJob::root); other files go to the top.
    bool KeepTree = false;
    // "tools" (ImageMagick, cjpeg and Ghostscript, one process each) or "fast" (libvips in this
    // process, handing to the tools what it does not take); anything else means "tools".
    QString Engine = QStringLiteral("tools");
    // What an output keeps of its source's metadata: "keep" (EXIF, XMP, IPTC and comments),
    // "no-location" (the same without GPS) or "strip" (none of them; the colour profile stays,
    // since dropping it would change the colours). Anything else means "keep".
    QString Metadata = QStringLiteral("keep");
    // The output gets its source's modification time.
    bool KeepDates = false;
    // Any console text of a tool fails the file, not only what means damaged pixel data.
    bool Strict = false;
    // At most this many bytes per output for the lossy targets (JPG, WEBP, AVIF): the highest
    // quality up to Quality that fits, then smaller pictures. 0: no limit; ignored for the
    // other targets.
    qint64 MaxBytes = 0;
    // What a camera RAW file is converted from: "develop" (LibRaw develops it) or "preview"
    // (the camera's embedded JPEG, when it is at least the size asked); anything else means
    // "develop".
    QString RawSource = QStringLiteral("develop");
    // The colour transparency is flattened onto, "#rrggbb": for a target without alpha always,
    // for one with alpha only with Flatten.
    QString Background = QStringLiteral("#ffffff");
    bool Flatten = false;
    // Turned clockwise by 0, 90, 180 or 270 degrees and mirrored after the EXIF orientation, before
    // the picture is resized: the size asked is the output's.
    int Rotate = 0;
    MirrorMode Mirror = MirrorMode::None;
    // Dots per inch written into outputs that carry them; 0 keeps the source's.
    int Dpi = 0;
    // An output larger than its source is not placed; the file is skipped with the reason.
    bool SkipLarger = false;
    // The output's name before its extension, with tokens ({name}, {ext}, {format}, {width},
    // {height}, {n}, {date}, {parent}); "{name}" gives the source's stem.
    QString NameTemplate = QStringLiteral("{name}");
    // Every input gives one output per variant, each with its keys over these options, in this
    // order; none: the one output these options make.
    QList<OutputVariant> Variants;
};

// The main thread edits the options while a run's worker thread reads them, so the worker only
// ever sees a whole copy taken under the lock.
class SharedConversionSettings
{
public:
    ConversionSettings snapshot() const;
    void update(const std::function<void(ConversionSettings &)> &change);

private:
    mutable QMutex m_mutex;
    ConversionSettings m_settings;
};
