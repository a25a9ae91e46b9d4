#pragma once

#include <QtGlobal>

// The bounds one input may cost, the same for both engines and every tool run. They follow what
// Debian's ImageMagick policy allows, so a picture refused here would fail in the tools anyway,
// only later and with a bare reason.
namespace ResourceLimits {

// Pixels a side and pixels in one frame or page, of what is decoded and of what is made.
inline constexpr int MaxSide = 16000;
inline constexpr qint64 MaxPixels = 128000000;
// Frames of one animation or pages of one document. A GIF of tens of thousands of tiny frames is
// small on disk but costs gigabytes once ImageMagick holds every frame.
inline constexpr qint64 MaxFrames = 1000;
// ImageMagick's pixel cache: in memory up to MemoryBytes, then mapped up to MapBytes, then on
// disk in the run's private folder up to DiskBytes; past that the tool fails rather than the
// machine. The largest picture allowed (128 MP of 16-bit RGBA, 1 GB) still fits on the disk.
inline constexpr qint64 MemoryBytes = qint64(256) << 20;
inline constexpr qint64 MapBytes = qint64(512) << 20;
inline constexpr qint64 DiskBytes = qint64(1) << 30;

} // namespace ResourceLimits
