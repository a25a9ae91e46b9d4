#pragma once

#include "convert/output/SizeLimit.h"

#include <QString>

// Cuts Sample's tiles out of Bitmap, an uncompressed BMP of 24 or 32 bits a pixel as ImageMagick
// writes one for cjpeg, and writes them side by side into Out, a BMP of the same kind, in this
// process: the bytes of a bitmap need no decoder, and a tool run to crop a 12 MP photo costs as
// much as the encodes of the sample together. False, with nothing left at Out, for any other
// bitmap or when a file cannot be read or written; the caller then has ImageMagick cut them.
bool CutBitmapTiles(const QString &Bitmap, const PictureSample &Sample, const QString &Out);
