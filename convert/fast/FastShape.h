#pragma once

// libvips before Qt: see VipsLibrary.h.
#include "convert/fast/VipsSupport.h"

#include "convert/output/Shape.h"

#include <QSize>

#include <atomic>

// The steps of a picture's shape that come after its resize: the turn, the mirror and a fill's
// centre cut, and the resolution the options ask for.
namespace FastVips {

// Turns Image (already resized to the plan's size before the turn) by the options' Rotate,
// mirrors it and cuts its centre to Output; each frame of a strip of frames alike, the strip's
// frame height following. An empty Output cuts nothing. False with libvips' error pending.
bool ShapeResized(Ref<VipsImage> &Image, const ConversionSettings &Settings, QSize Output,
                  const std::atomic_bool *Stop);

// Image with the resolution Dpi (dots per inch) stated, for the savers that write one; Dpi 0
// leaves the source's. False with libvips' error pending.
bool SetResolution(Ref<VipsImage> &Image, int Dpi);

} // namespace FastVips
