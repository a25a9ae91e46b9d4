#pragma once

#include <QSize>
#include <QString>

// The EXIF orientation (1 to 8) a JPEG or TIFF file states in its first image directory, as
// ImageMagick's -auto-orient and libvips' autorotate both apply it; 1 when the file states none,
// is another format or cannot be read.
int ReadExifOrientation(const QString &Path);

// Size as it stands once Orientation is applied: 5 to 8 turn it by a quarter.
QSize OrientedSize(QSize Size, int Orientation);
