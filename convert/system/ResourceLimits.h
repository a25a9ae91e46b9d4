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
// Pixels over all frames of one animation or pages of one multi-page picture. ImageMagick holds
// every frame at once, 8 bytes a pixel (Q16), so past DiskBytes / 8 = 512 MP its pixel cache
// fails anyway, after gigabytes of work; libvips loads an animation as one picture of all its
// frames stacked, so without this a thousand frames each within MaxPixels become one picture of
// a hundred gigapixels spilled to disk. Four of the largest pictures allowed is still an animation
// of 500 frames of 1000 x 1000 pixels.
inline constexpr qint64 MaxTotalPixels = 4 * MaxPixels;
// Chunks of a PNG other than its picture data (text, ICC profile, EXIF), as stored and once
// inflated: ImageMagick and libpng inflate a text chunk whole into memory before any pixel, so
// a zTXt that inflates to a gibibyte costs that much memory from a file of a megabyte.
inline constexpr qint64 MaxPngChunkBytes = qint64(16) << 20;
// ImageMagick's pixel cache: in memory up to MemoryBytes, then mapped up to MapBytes, then on
// disk in the run's private folder up to DiskBytes; past that the tool fails rather than the
// machine. ImageMagick (Q16) keeps 8 bytes a pixel, 10 with a palette, and a conversion holds the
// picture read and the one it writes at once: the largest picture allowed (128 MP) takes 2.3 GB
// of disk from a PNG to a PNG, so 1 GiB (Debian's policy) would fail it with a bare "no images
// defined"; a resize adds a third picture of up to 128 MP.
inline constexpr qint64 MemoryBytes = qint64(256) << 20;
inline constexpr qint64 MapBytes = qint64(512) << 20;
inline constexpr qint64 DiskBytes = qint64(4) << 30;
// The largest file any tool run or fast-engine worker may write (RLIMIT_FSIZE, with SIGXFSZ
// ignored so the write fails with EFBIG and the tool reports it): ImageMagick's disk bound, since
// its pixel cache for one picture is one file, and a libvips temporary file of the largest
// picture allowed (128 MP, 4 bands of 16 bits) is 1 GiB. A runaway decoder stops there instead of
// filling the disk.
inline constexpr qint64 FileBytes = DiskBytes;
// The address space of one tool run (RLIMIT_AS), libraries, thread stacks and malloc's arenas
// included (MALLOC_ARENA_MAX is set to ToolMallocArenas for every tool). ImageMagick's own
// bounds keep its pixels within MemoryBytes + MapBytes; the encoders hold the largest picture
// allowed in memory, measured at 128 MP: cjxl 7.4 GB resident at its default effort, djxl 2.3 GB,
// avifenc 3.9 GB (it fails under 4 GiB of address space), and LibRaw (dcraw_emu) has a data
// bound of its own past 4 GiB at that size; cjpeg, Ghostscript and the metadata tools
// far less.
inline constexpr qint64 ToolAddressBytes = qint64(4) << 30;
inline constexpr qint64 EncoderAddressBytes = qint64(16) << 30;
inline constexpr int ToolMallocArenas = 4;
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
