#pragma once

#include <QString>

// Whether the source states its resolution in a way ImageMagick carries over to what it writes:
// a JPEG's JFIF header in dots per inch or centimetre, a PNG's pHYs chunk in pixels per metre, a
// TIFF's XResolution. Others, and a file that cannot be read, state none.
bool SourceStatesResolution(const QString &Path, const QString &InputType);
