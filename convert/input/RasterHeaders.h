#pragma once

#include "convert/input/InputLimits.h"

#include <QByteArrayView>

// Header walks of the formats whose declared size costs a decoder most before it looks at a
// pixel, each bounded in what it reads whatever the file claims (see ReadRasterExtentData).

// A TIFF (classic or BigTIFF): its chain of image directories, followed for at most
// MaxFrames + 1 pages (Frames < 0 past that), each page's width and length read, loops ending
// the chain as libtiff ends it. Known is false when the first directory does not read.
InputExtent TiffExtent(QByteArrayView Data);

// A JPEG XL codestream, bare or in its container (the jxlc box, or the first jxlp part): the
// picture's size from the codestream's size header. Known is false when it does not read.
InputExtent JxlExtent(QByteArrayView Data);

// The frames of an animated PNG (its acTL chunk, each frame on the canvas IHDR gives); 1 for a
// PNG of one picture.
qint64 PngFrames(QByteArrayView Data);

// Why a PNG's chunks other than its picture data refuse it: one stored past MaxPngChunkBytes,
// or a compressed one (zTXt, iTXt, iCCP) that inflates past it, which is found out by inflating
// at most that much. Empty when every chunk is within the bound.
QString PngChunkRefusal(QByteArrayView Data);
