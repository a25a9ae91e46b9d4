#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>

class ToolSet;
struct ConversionJob;
struct ConversionSettings;

// Camera RAW files, developed by LibRaw's own programs run as tools (dcraw_emu, raw-identify,
// simple_dcraw), the same way for both engines: the developed picture is a plain PPM in the
// conversion's private folder that either engine then reads as any picture. A decoder that
// crashes fails one file, both engines get the very same pixels, and no LibRaw code runs in
// this process; the cost is one more write and read of the picture.

// What raw-identify says of a camera file before anything of it is developed.
struct CameraHeader
{
    bool Opened = false; // LibRaw reads it as a camera file
    QString Reason;      // LibRaw's words when it does not
    qint64 Width = 0;    // the developed picture, turned upright as the camera was held
    qint64 Height = 0;
    qint64 PreviewWidth = 0; // the embedded preview as stored; 0 when there is none
    qint64 PreviewHeight = 0;
    int Flip = 0; // LibRaw's flip: 3 half a turn, 5 and 6 a quarter turn (sides swap)
};

// Reads raw-identify -v's text. Opened stays false when it names no output size.
CameraHeader ParseCameraHeader(const QString &IdentifyText);

// Runs RawIdentify (raw-identify) on Path: header only, no pixels.
CameraHeader ReadCameraHeader(const QString &RawIdentify, const QString &Path,
                              const std::atomic_bool *Stop = nullptr);

// The targets whose outputs keep 16 bits a channel (the format table's deep ones: PNG, TIFF,
// JXL): LibRaw develops 16 bits for them, 8 for the others.
bool DevelopsSixteenBits(const QString &TargetFormat);

// dcraw_emu's arguments that develop Input into the PPM Output: the camera's white balance, sRGB,
// the camera's orientation applied (its default), 16 bits a channel when SixteenBits.
QStringList DevelopArguments(bool SixteenBits, const QString &Input, const QString &Output);

// What a camera file becomes before either engine reads it.
struct CameraPicture
{
    // The developed PPM or the embedded preview, in the private folder; the camera file itself
    // when LibRaw does not read it but it is a TIFF (then Type is "TIFF"). Empty with the job
    // failed.
    QString Path;
    QString Type; // "PPM", "JPG" or "TIFF"
};

// The picture a camera file of InputType is converted from, made in Folder (the conversion's
// private folder, with a trailing '/'): its embedded preview when the options ask for one and
// it is at least the size the output is made at (then Job's note says so: "embedded preview,
// 1728×1152"), else LibRaw's development. Its declared size is checked against the pixel limit
// before anything of it is developed, and the development's time is bounded by that size.
CameraPicture PrepareCameraPicture(const ToolSet &Tools, ConversionJob &Job, const QString &Input,
                                   const QString &Folder);

// The memory LibRaw's development of a picture of Pixels pixels may take: a base for the program,
// its threads' stacks and heaps (a thread per core: a tiny DNG takes 250 MB of them on 15 cores),
// and the share per pixel that the raw data, its 16-bit four-channel picture, the interpolation
// and the output take. The largest picture allowed (128 MP) gets about 4 GB; the header read and
// the preview's extraction, which hold no picture, get the base alone.
qint64 DevelopMemoryLimit(qint64 Pixels);
inline constexpr qint64 DevelopMemoryBaseBytes = qint64(1) << 30;
inline constexpr qint64 DevelopMemoryPerPixelBytes = 24;

// The size a binary PPM or PGM (P6, P5) states in its header; 0 x 0 when Path is none. dcraw_emu
// exits with 0 even where it made nothing (LibRaw out of memory, a file it cannot open), some
// times leaving a "0 x 0" header behind: only the picture's own header tells.
QSize DevelopedSize(const QString &Path);

// "embedded preview, 1728×1152".
QString PreviewNote(qint64 Width, qint64 Height);

// Whether the options ask for the embedded preview and it, turned as the camera was held, is at
// least the size the output is made at: then the preview is converted instead of a development.
// Both engines ask it, so they agree on which picture a file becomes.
bool PreviewServes(const CameraHeader &Header, const ConversionSettings &Settings);
// The note of a file converted from its preview: the preview's size as the camera was held.
QString PreviewNote(const CameraHeader &Header);
