#pragma once

// libvips before Qt: see VipsLibrary.h.
#include "convert/fast/VipsSupport.h"

#include <QString>

class QFile;
struct ConversionJob;

namespace FastVips {

// Writes the frames of an animation (a strip of pages one above the other) into Out as a WebP
// animation, by the writer both engines share. False with the job's error set.
bool WriteWebpAnimation(ConversionJob &Job, VipsImage *Image, const QString &Source, int Quality,
                        QFile &Out);

} // namespace FastVips
