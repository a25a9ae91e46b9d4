#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

class QIODevice;

// Sets the metadata boxes of a JPEG XL file: "Exif" (a TIFF-header EXIF block, stored after the
// four-byte offset the box starts with) and "xml " (an XMP packet). The Exif and XMP boxes it
// held before go, whether plain or brotli-compressed ("brob"); an empty block leaves no box of
// its kind. A bare codestream is put into a container when a box is to be added, and left as it
// is otherwise. A file holding a JPEG's reconstruction data ("jbrd") is refused: djxl would
// rebuild that JPEG from the very boxes replaced here, so such a file's metadata is set on the
// JPEG before it is recompressed. False with Error when the file could not be read, is not JPEG
// XL, or could not be written.
bool SetJxlBoxes(const QString &Path, const QByteArray &Exif, const QByteArray &Xmp,
                 QString *Error = nullptr);

// Whether Head (a file's first bytes) starts a JPEG XL codestream or container.
bool IsJxl(const QByteArray &Head);

// The Exif and XMP boxes of a JPEG XL container as a small container of their own (the
// signature, the file type and those boxes), brotli-compressed ones unpacked: cjxl compresses
// them when it recompresses a JPEG, and Exiv2 here does not unpack them. Empty when Path is no
// such container or holds no compressed Exif or XMP box, so Exiv2 can read the file itself.
QByteArray JxlPlainMetadata(const QString &Path);

// What a JPEG XL codestream's image header says (a bare codestream, or a container's first "jxlc"
// or "jxlp" box): the picture's size, whether it is an animation, and its samples' depths.
// Invalid when the source is not JPEG XL or its header cannot be read whole; Size is set as soon
// as the size header itself was read.
struct JxlHeader
{
    bool Valid = false;
    QSize Size;
    bool Animated = false;
    bool Float = false;
    int Colour = 0; // bits a colour sample
    int Alpha = 0;  // bits an alpha sample (the first extra channel); 0 without alpha
};
JxlHeader ReadJxlHeader(QIODevice &Source);
JxlHeader ReadJxlHeader(const QString &Path);
