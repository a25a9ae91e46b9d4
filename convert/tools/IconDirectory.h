#pragma once

#include <QString>

// The entry of an icon or cursor file (ICO, CUR) that holds its largest picture: the most
// pixels, then the most bits per pixel, the first of equals. ImageMagick reads the entries in
// their directory's order, so this is the frame to ask it for. -1 when Path is no icon file.
int LargestIconEntry(const QString &Path);
