#pragma once

#include "convert/input/InputLimits.h"
#include "convert/output/Shape.h"

#include <QString>

struct ConversionSettings;

// What one picture may cost the tools, decided from its header before any of them runs.
struct RunBounds
{
    QString Reason;         // why the picture is refused; empty when it may go on
    qint64 TimeLimitMs = 0; // the time each tool run of it gets
    qint64 Frames = 0;      // frames or pages, as its header says; 0 when not known
    InputExtent Read;       // what the header says, before any orientation
};

// The size a picture of Width x Height comes out at with the options' resize, after
// ResizePercent (a page's render resolution brought back) when that is given.
InputExtent ResizedExtent(const InputExtent &Source, const ConversionSettings &Settings,
                          int ResizePercent);

// The dpi a vector picture of InputType is measured at before it is rasterised for the options:
// an SVG is rendered at the size asked for (Plan's, when there is one), everything else at 96.
double RasterDpi(const ConversionSettings &Settings, const QString &InputType,
                 const ShapePlan &Plan = {});

// Checks Input (of InputType, as ImageMagick reads it: a plain name) and the size it would come
// out at against the limits; Magick measures what no code here reads. The time limit scales with
// the larger of the two; a picture of unknown size gets the limit of the largest one allowed.
RunBounds BoundsFor(const QString &Input, const QString &InputType,
                    const ConversionSettings &Settings, int ResizePercent, const QString &Magick,
                    const std::atomic_bool *Stop, const ShapePlan &Plan = {});
