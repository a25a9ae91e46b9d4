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

// The sample depths a JPEG XL file's header declares, from its codestream (bare or in a
// container, whatever boxes come first). Valid false when the header could not be read.
struct JxlDepth
{
    bool Valid = false;
    bool Float = false;
    int Colour = 0; // bits a colour sample
    int Alpha = 0;  // bits an alpha sample; 0 without alpha
};
JxlDepth ReadJxlDepth(const QString &Path);

// djxl's argument list from a JPEG XL file to a PNG, at a depth it writes soundly: it writes a
// file of fewer than 8 bits a sample as the raw values (0 and 1 for 1 bit), one of 9 to 15 bits
// as garbage, and one of more than 8 bits asked for 8 as garbage, so a file of up to 8 bits is
// decoded to 8 and one of more to 16. A header that could not be read leaves the depth to djxl.
QStringList DjxlArguments(const JxlDepth &Depth, const QString &Input, const QString &Output);

// Whether djxl writes such a file at all: its PNG (and PNM) holds colour and alpha of one depth
// only, and a file of more than 8 bits decoded to 16 keeps its alpha's depth. cjxl 0.7 stores
// 16-bit alpha as 8 bits, so its 16-bit files with alpha are such files.
bool DjxlWritesDepth(const JxlDepth &Depth);
