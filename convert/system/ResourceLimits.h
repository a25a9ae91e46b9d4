#pragma once

#include <QtGlobal>

// The bounds one input may cost, the same for both engines and every tool run: the one place
// they are set. ImageMagick gets them twice from here (see MagickResourceLimits): as its -limit
// variables, and as the policy it reads first, because a system policy is a ceiling that the
// variables cannot raise. The pixel limits are Debian's policy's own.
namespace ResourceLimits {

// Pixels a side and pixels in one frame or page, of what is decoded and of what is made.
inline constexpr int MaxSide = 16000;
inline constexpr qint64 MaxPixels = 128000000;
// Frames of one animation or pages of one document. A GIF of tens of thousands of tiny frames is
// small on disk but costs gigabytes once ImageMagick holds every frame.
inline constexpr qint64 MaxFrames = 1000;
// ImageMagick's pixel cache: in memory up to MemoryBytes, then mapped up to MapBytes, then on
// disk in the run's private folder up to DiskBytes; past that the tool fails rather than the
// machine. ImageMagick (Q16) keeps 8 bytes a pixel, 10 with a palette, and a conversion holds the
// picture read and the one it writes at once: the largest picture allowed (128 MP) takes 2.3 GB
// of disk from a PNG to a PNG, so 1 GiB (Debian's policy) would fail it with a bare "no images
// defined"; a resize adds a third picture of up to 128 MP.
inline constexpr qint64 MemoryBytes = qint64(256) << 20;
inline constexpr qint64 MapBytes = qint64(512) << 20;
inline constexpr qint64 DiskBytes = qint64(4) << 30;
// A fast-engine worker process (pictrail-worker): its address space, libvips and its eighty
// libraries, their threads' stacks and the pictures in memory all together. The largest picture
// allowed (128 MP) decoded at 8 bits with alpha is 512 MB, and a size fit holds it whole beside
// its encodes, so 3 GiB leaves room for that; past it the worker's allocations fail and the file
// goes to the tools, whose pixel cache spills to disk instead.
inline constexpr qint64 WorkerAddressBytes = qint64(3) << 30;
// CPU seconds one file may cost a worker, summed over libvips' threads: a backstop behind the
// time limit the parent keeps, for a worker the parent could no longer end (the limit is renewed
// for every file, since a worker lives across files).
inline constexpr qint64 WorkerCpuSecondsPerFile = 900;
// glibc's malloc reserves 64 MiB of address space per arena, one arena per busy thread by
// default; a few arenas keep libvips' threads from using up the address limit on reservations.
inline constexpr int WorkerMallocArenas = 4;

} // namespace ResourceLimits
