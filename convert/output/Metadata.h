#pragma once

#include "convert/output/Contract.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Metadata in and out of finished files, through Exiv2. Safe to call from several threads at
// once.

// Makes Output (a finished JPEG, PNG, WEBP, TIFF or JPEG XL) carry exactly what Contract keeps of
// Source's metadata: EXIF without its preview thumbnail, with orientation 1 and, for
// no-location, without GPS; XMP cleaned the same way; IPTC; the comment. Whatever the encoder
// copied on its own is replaced. The colour profile stays as the encoder wrote it; when the
// contract keeps the source's profile and the encoder wrote none, the source's is set.
// When Source is of a kind Exiv2 does not read, what the encoder carried into Output is cleaned
// by the same rules instead. A block the output's format cannot hold (in a JPEG, one larger than
// a segment) is left out, with a note in Notes; so is an EXIF tag over 4 KB that Exiv2 leaves out
// of a block past 64 KB (in every format but TIFF). False with Error when Output could not be read
// or written.
bool WriteKeptMetadata(const QString &Source, const QString &Output,
                       const ConversionContract &Contract, QString *Error = nullptr,
                       QStringList *Notes = nullptr);

// Makes Copy (a JPEG with Source's pixels, to be recompressed losslessly into JPEG XL, which
// djxl rebuilds byte for byte) carry what Contract keeps of Source's metadata, cleaned as above,
// so the rebuilt JPEG keeps no more. Copy's pixels are not turned, so the orientation stays a tag:
// Source's own, in an EXIF block of its own when the contract keeps no EXIF. False with Error
// when Copy could not be read or written.
bool KeepForRecompression(const QString &Source, const QString &Copy,
                          const ConversionContract &Contract, QString *Error = nullptr,
                          QStringList *Notes = nullptr);

// Whether Source has anything Contract keeps (EXIF, XMP, IPTC, a comment, the profile) that
// Exiv2 can read; when not, an output written without metadata needs nothing more.
bool HasKeptMetadata(const QString &Source, const ConversionContract &Contract);

// Whether a written file holds an EXIF block, as Exiv2 reads it.
bool HoldsExif(const QString &Path);

// The blocks Contract keeps of Source, as files in Folder for encoders that take them
// (avifenc --exif/--xmp/--icc, cjpeg -icc): "exif.bin" (a TIFF-header EXIF block, cleaned as
// above), "metadata.xmp", "profile.icc". A path is empty when there is nothing of its kind to
// keep. False with Error when Source's metadata could not be read or a file not written.
struct MetadataFiles
{
    QString Exif;
    QString Xmp;
    QString Icc;
};
// An EXIF tag Exiv2 leaves out of its block (see WriteKeptMetadata) is noted in Notes.
bool ExtractKeptMetadata(const QString &Source, const ConversionContract &Contract,
                         const QString &Folder, MetadataFiles *Files, QString *Error = nullptr,
                         QStringList *Notes = nullptr);

// The embedded ICC profile of a file Exiv2 reads; empty when it has none or cannot be read.
QByteArray EmbeddedProfile(const QString &Path);

// The colour space an ICC profile describes ("RGB ", "CMYK", "GRAY", ...); empty when Profile is
// too short to say.
QByteArray ProfileColourSpace(const QByteArray &Profile);

// The text of one EXIF tag of Path ("Exif.Photo.DateTimeOriginal") as Exiv2 reads it; empty when
// the file or the tag cannot be read.
QString ReadExifText(const QString &Path, const char *Key);
