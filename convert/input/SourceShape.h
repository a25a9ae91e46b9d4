#pragma once

#include "convert/input/InputLimits.h"
#include "convert/output/Shape.h"

#include <QString>

struct ConversionSettings;

// The shape the options make of the source Path (of the detected InputType) whose header gave
// Extent: PlanShape of its upright size, the header's size with the EXIF orientation the engines
// apply (a JPEG's and a TIFF's). Empty where the header does not say what is decoded: a size not
// known, several frames or pages (an animation, a multi-page TIFF), a format whose decoders
// differ in what they make of it (a camera file, an icon, a layered file, a document). Each
// engine then shapes by the options' own words.
ShapePlan PlanSourceShape(const ConversionSettings &Settings, const QString &Path,
                          const QString &InputType, const InputExtent &Extent);
