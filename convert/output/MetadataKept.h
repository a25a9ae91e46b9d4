#pragma once

#include "convert/output/Contract.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

// Exiv2 0.27 still hands out std::auto_ptr; its headers are used as they are.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

// What a contract keeps of a file's metadata, read through Exiv2 and cleaned by the contract's
// rules (MetadataKept.cpp), for the writers of Metadata.cpp. Not for use outside this room.
namespace KeptMetadata {

// Sets Exiv2 up once for every thread; call before any other use of it.
void initialiseExiv2();

std::string nativeName(const QString &Path);
QByteArray toBytes(const Exiv2::DataBuf &Buffer);
void setError(QString *Error, const QString &Text);

// Everything of one file's metadata the contract may keep, read once.
struct Kept
{
    Exiv2::ExifData Exif;
    Exiv2::XmpData Xmp;
    Exiv2::IptcData Iptc;
    std::string Comment;
    QByteArray Icc;
};

// What Contract keeps of Image, cleaned for an output of the given size.
Kept keptOf(Exiv2::Image &Image, const ConversionContract &Contract, int Width, int Height);

// The source as Exiv2 reads it; null for a kind of file it does not know (BMP, GIF, HEIC, ...).
// Read once while the file stays the same (see LastRead): callers only read it, never write.
std::shared_ptr<Exiv2::Image> openSource(const QString &Source);

// The kept EXIF as a block that starts with its TIFF header, the form AVIF and WebP want.
QByteArray exifBlock(const Exiv2::ExifData &Exif, Exiv2::ByteOrder Order);

// The kept XMP as a packet; empty when there is none. Throws when it cannot be encoded.
QByteArray xmpPacket(const Exiv2::XmpData &Xmp);

// Drops the tags that describe a JPEG's compressed data, which a TIFF states on its own.
void dropJpegOnlyTags(Exiv2::ExifData &Exif);

// Takes out of Exif each tag Exiv2 would leave out of its block, noted with Why.
void noteExifLeftOut(Exiv2::ExifData &Exif, Exiv2::ByteOrder Order, const QString &Why,
                     QStringList *Notes);

inline const QString kLargerThanExiv2 =
    QStringLiteral("larger than Exiv2 writes into an EXIF block");

// Drops from Kept each block one JPEG segment cannot hold, with a note that says so.
void fitJpegSegments(Kept &Kept, Exiv2::ByteOrder Order, QStringList *Notes);

} // namespace KeptMetadata

#pragma GCC diagnostic pop
