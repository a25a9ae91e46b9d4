#pragma once

#include <QMutex>
#include <QString>

#include <functional>

// The options one conversion reads while it builds its command lines.
struct ConversionSettings
{
    QString SaveFormat =
        QStringLiteral("JPG"); // target format name, as chosen or as typed after /auto
    int Quality = 75;          // 40..100
    int ResizeMode = 0;        // 0 original size, 1 fixed width, 2 fixed height
    int ResizeValue = 540;     // pixels
    QString SavePath;          // output folder ending in '/', empty: beside the source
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
