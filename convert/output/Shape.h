#pragma once

#include "convert/output/ConversionSettings.h"

#include <QSize>

// What the options make of a picture's size, worked out once for every engine and route: the
// size it is resized to and the size it is then cut to. Both engines turn the picture upright
// (its EXIF orientation), turn and mirror it as asked, resize it to Scaled and cut the centre
// Output out of it.
struct ShapePlan
{
    QSize Upright; // the source as the user sees it: after the EXIF orientation and Rotate
    QSize Scaled;  // after the resize; Upright when the options keep the size
    QSize Output;  // after the cut: Scaled but for ResizeModes::Fill, which cuts it to its box
    bool Resized() const { return Scaled != Upright; }
    bool Cut() const { return Output != Scaled; }
    // Scaled and Output as they stand before a turn by a quarter, for an engine that resizes the
    // picture before it turns it.
    QSize ScaledBeforeTurn(int Rotate) const;
    QSize OutputBeforeTurn(int Rotate) const;
};

// Rotate turns a quarter or three: width and height trade places.
bool TurnsQuarter(int Rotate);

// The plan for a source whose upright size (after its EXIF orientation, before Rotate) is
// Oriented. An empty Oriented gives an empty plan: the engine then keeps the options' own words.
ShapePlan PlanShape(const ConversionSettings &Settings, QSize Oriented);

// Why the resize options cannot be used ("percent must be 1 to 1000, not 0"); empty when they
// can. The command line and the window refuse what this refuses before a run.
QString ResizeOptionsProblem(const ConversionSettings &Settings);
