#pragma once

#include <QString>

struct VipsLibrary;

// The allow-listed raster type (see RasterCoders) libvips reads the file at Path as, or empty.
// The file's first bytes pick the coder; libvips' own sniffing must then choose that coder's
// loader, and the loader must read the header. Starts libvips (FastConverter::Start) when needed.
QString ProbeWithVips(const QString &Path);

// Lets the loaders of the allow-list run, which libvips blocks as untrusted along with the rest
// (they read formats the tools read as well). Only these: every other untrusted loader stays
// blocked. Called once libvips has started and blocked its untrusted loaders.
void EnableRasterLoaders(const VipsLibrary &Library);
