#pragma once

#include "convert/output/SizeLimit.h"

#include <QString>

// Cutting a sample's tiles out of a decoded picture in this process, for the formats the tools
// decode a picture into for their encodes: their pixels are plain bytes that need no decoder, and
// a tool run to crop a 12 MP photo costs as much as the sample's encodes together. Each writes
// the tiles where TilePlace puts them into Out, a file of the same kind, and returns false, with
// nothing left at Out, for a picture of another kind or when a file cannot be read or written; the
// caller then has ImageMagick cut them.

// Bitmap: an uncompressed BMP of 24 or 32 bits a pixel, as ImageMagick writes one for cjpeg.
bool CutBitmapTiles(const QString &Bitmap, const PictureSample &Sample, const QString &Out);

// Miff: ImageMagick's own format, a single uncompressed picture of 8 or 16 bits a channel with
// its pixels in full (not indexes into a colour map), as the tools write one for ImageMagick's
// encodes. The strip keeps the picture's header but for its size and profiles (the sample is
// encoded stripped).
bool CutMiffTiles(const QString &Miff, const PictureSample &Sample, const QString &Out);
