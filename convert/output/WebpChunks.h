#pragma once

#include <QByteArray>
#include <QString>

// Sets the metadata chunks of a WebP file (still or animated) through libwebp's own muxer: Exif
// (a TIFF-header EXIF block, as the WebP container wants it, without the JPEG "Exif" prefix), XMP
// and the ICC profile. An empty block removes its chunk. ImageMagick's misnamed "XMP\0" chunk
// goes too, so a file never carries two XMP packets. False with Error when the file could not
// be read, assembled or written.
bool SetWebpChunks(const QString &Path, const QByteArray &Exif, const QByteArray &Xmp,
                   const QByteArray &Icc, QString *Error = nullptr);
