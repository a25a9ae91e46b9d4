#pragma once

#include <QString>

// The largest bits per sample of the first image of a TIFF file; 0 when Path is no TIFF.
int TiffBitsPerSample(const QString &Path);
