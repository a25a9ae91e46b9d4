#pragma once

#include "convert/input/InputLimits.h"

#include <QByteArrayView>
#include <QString>

// The extent of a raster file from its header, read in this process without decoding a pixel:
// a GIF by walking its blocks (every frame counted, the canvas grown to every frame's place), a
// WEBP by walking its chunks (animation frames counted), a TIFF by walking its directories (see
// RasterHeaders), PNG (its chunks bounded), JPEG XL, JPEG and BMP from their headers.
// Known stays false for other formats; ReadExtentWithTool then asks ImageMagick.
InputExtent ReadRasterExtent(const QString &Path);

// The same on the bytes of a file (its start is enough but for GIF, WEBP, TIFF and PNG, whose
// frames, pages or chunks are walked to the end).
InputExtent ReadRasterExtentData(QByteArrayView Data);

// What ImageMagick's ping (header only, no pixels) says of Path: the largest frame and the number
// of frames, read with MagickPath ("convert" of ImageMagick 6 or "magick"). Its list-length limit
// holds here too, so a file of more frames than the limit comes back as that many plus one.
// Known is false when the tool fails. Path must hold no wildcard ('*', '?', '[', ']', '{', '}'):
// ImageMagick expands them whatever it is told, so a route gives its plain name for such a file.
// A set *Stop ends the probe early, as it ends a conversion's tool runs.
InputExtent ReadExtentWithTool(const QString &MagickPath, const QString &Path,
                               const std::atomic_bool *Stop = nullptr);
