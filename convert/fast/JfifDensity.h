#pragma once

#include <QString>

// libvips states a JPEG's resolution in the EXIF block it builds and leaves the JFIF header out;
// with that block gone (nothing of the source's EXIF kept), the file would say nothing and every
// reader would take 72 dpi. This states Dpi dots per inch in the JFIF header at the start of the
// file Jpeg, writing one there when it has none. False when Jpeg is no JPEG or cannot be written.
bool StateJfifDensity(const QString &Jpeg, int Dpi);
