#pragma once

#include <QString>
#include <QStringList>

// The allow-listed raster type (see RasterCoders) ImageMagick reads the file at Path as, or empty
// when it reads it as none of them. The file's first bytes pick the one coder to ask; ImageMagick
// then reads the header with that coder forced, so its own sniffing never chooses a coder (a
// drawing or text coder that would open other files). MagickPath is the ImageMagick program.
QString ProbeWithImageMagick(const QString &Path, const QString &MagickPath);

// What ImageMagick gets to read the header of Input (a link to the probed file under a plain
// name) with the coder Coder: its size, nothing decoded.
QStringList MagickProbeArguments(const QString &Coder, const QString &Input);
