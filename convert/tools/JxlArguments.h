#pragma once

#include <QString>
#include <QStringList>

// libjxl's own mapping of a JPEG-style quality (0..100) to its butteraugli distance, the one cjxl
// applies to "-q": 100 is 0 (lossless), 90 is 1 (visually lossless), each step below 100 adds
// 0.09 down to 30, then a parabola up to 25 at quality 0.
double JxlDistance(int Quality);

// Whether cjxl gets the JPEG source itself and recompresses it losslessly, keeping what djxl
// needs to rebuild the original file byte for byte: a JPEG at quality 100 that is not resized.
// Every other conversion hands cjxl pixels (a PNG the route made).
bool RecompressesJpeg(const QString &InputType, int Quality, bool Resized);

// cjxl's argument list from Input to Output. JpegInput: Input is a JPEG file, recompressed
// losslessly at quality 100 and decoded to pixels otherwise (cjxl would recompress a JPEG at any
// distance unless told). Paths are used as given.
QStringList JxlArguments(int Quality, bool JpegInput, const QString &Input, const QString &Output);
