#pragma once

#include "convert/output/ConversionSettings.h"

#include <QString>

// What a conversion keeps of its source. Both engines and every route ask ContractFor and do
// what it answers; none of them carries rules of its own. What a target can carry at all is its
// row in convert/formats/TargetFormat.h.

enum class MetadataPolicy { Keep, NoLocation, Strip };

// "keep", "no-location", "strip"; anything else is Keep, the neutral value.
MetadataPolicy MetadataPolicyFromText(const QString &Text);
QString MetadataPolicyText(MetadataPolicy Policy);

// What the source's pixels are, as far as colour is concerned (from identify or libvips).
struct SourceColour
{
    bool HasProfile = false; // an embedded ICC profile
    bool Cmyk = false;       // CMYK or YCCK pixels
    bool Grey = false;       // one grey channel (with or without alpha)
    bool RgbProfile = false; // the embedded profile describes RGB (its colour space is 'RGB ')
    // Samples of linear light, not sRGB's curve: a PNG whose gAMA says 1.0 (PngSuite's, some
    // renderers'), without an sRGB chunk. ImageMagick reads it so; libvips as sRGB.
    bool Linear = false;
};

enum class ColourAction {
    Keep,           // pixels as they are, the source's profile (if any) goes into the output
    ToSrgb,         // pixels converted to sRGB through the source's profile; no profile written
    CmykToSrgb,     // CMYK pixels to sRGB through their profile or DefaultCmykProfile()
    GreyAsRgbToKeep // grey pixels written as RGB so the RGB profile they carry stays valid
};

// An 8-bit sRGB colour.
struct Rgb8
{
    int Red = 0;
    int Green = 0;
    int Blue = 0;
    // "#rrggbb", as ImageMagick takes a colour.
    QString name() const
    {
        return QStringLiteral("#%1%2%3")
            .arg(Red, 2, 16, QLatin1Char('0'))
            .arg(Green, 2, 16, QLatin1Char('0'))
            .arg(Blue, 2, 16, QLatin1Char('0'));
    }
};

// The colour transparency is composed onto where the target has none (or, with the options'
// Flatten, where it has): the one place that says it, for both engines and every route. White
// unless the options name another "#rrggbb".
inline Rgb8 FlattenBackground()
{
    return {255, 255, 255};
}
Rgb8 FlattenBackground(const ConversionSettings &Settings);

struct ConversionContract
{
    ColourAction Colour = ColourAction::Keep;
    // The output carries the source's ICC profile (never after a conversion to sRGB).
    bool KeepIcc = false;

    bool KeepExif = false;
    bool KeepXmp = false;
    bool KeepIptc = false;
    bool KeepComment = false;
    bool DropGps = false;
    // Orientation is applied to the pixels, so whatever the output says of it must say 1.
    bool ResetOrientation = true;
    // The EXIF preview shows the unconverted picture at its old framing: stale after a resize,
    // and a leak after a crop. It never survives.
    bool DropExifThumbnail = true;

    // A target without transparency gets the picture composed onto Background (by its alpha,
    // as a viewer shows it over that colour), never the colours stored under transparent pixels;
    // a target with it only when the options ask for an opaque picture.
    bool Flatten = false;
    Rgb8 Background = FlattenBackground();

    bool KeepDates = false;
    bool Strict = false;
    // The resolution the options ask for, in dots per inch; what the kept EXIF says of it must
    // agree. 0: the source's stays.
    int Dpi = 0;

    // True when something of the source's metadata must be written after the pixels.
    bool writesMetadata() const { return KeepExif || KeepXmp || KeepIptc || KeepComment; }
};

ConversionContract ContractFor(const ConversionSettings &Settings, const QString &TargetFormat,
                               const SourceColour &Source);

// The CMYK profile used for a CMYK source that carries none; empty when none is installed.
QString DefaultCmykProfile();
// The sRGB profile pixels are converted to; empty when none is installed.
QString SrgbProfile();
