#include "convert/tools/RunBounds.h"

#include "convert/output/ConversionSettings.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

InputExtent ResizedExtent(const InputExtent &Source, const ConversionSettings &Settings,
                          int ResizePercent)
{
    InputExtent out = Source;
    if (!Source.Known || Source.Width <= 0 || Source.Height <= 0)
        return out;
    const auto scaled = [](qint64 Length, double Factor) {
        return std::max<qint64>(1, qint64(std::llround(double(Length) * Factor)));
    };
    if (Settings.ResizeMode == 1 && Settings.ResizeValue > 0) {
        out.Height = scaled(Source.Height, double(Settings.ResizeValue) / Source.Width);
        out.Width = Settings.ResizeValue;
    } else if (Settings.ResizeMode == 2 && Settings.ResizeValue > 0) {
        out.Width = scaled(Source.Width, double(Settings.ResizeValue) / Source.Height);
        out.Height = Settings.ResizeValue;
    } else if (ResizePercent > 0) {
        out.Width = scaled(Source.Width, ResizePercent / 100.0);
        out.Height = scaled(Source.Height, ResizePercent / 100.0);
    }
    return out;
}

double RasterDpi(const ConversionSettings &Settings, const QString &InputType)
{
    if (InputType == QLatin1String("SVG") &&
        (Settings.ResizeMode == 1 || Settings.ResizeMode == 2) && Settings.ResizeValue > 0)
        return Settings.ResizeValue;
    return 96;
}

RunBounds BoundsFor(const QString &Input, const QString &InputType,
                    const ConversionSettings &Settings, int ResizePercent, const QString &Magick,
                    const std::atomic_bool *Stop)
{
    RunBounds bounds;
    InputExtent read;
    // A file that is not there has nothing to measure; ImageMagick says so when it runs.
    const QString probe = QFileInfo::exists(Input) ? Magick : QString();
    bounds.Reason = CheckInputLimits(Input, InputType, RasterDpi(Settings, InputType), &read,
                                     {probe, {}, Stop});
    const InputExtent made = ResizedExtent(read, Settings, ResizePercent);
    // A small picture asked for at a huge width is refused too: what is made is bounded as well.
    if (bounds.Reason.isEmpty() && made.Known)
        bounds.Reason = PixelLimitReason(made.Width, made.Height);
    const qint64 pixels = read.Known ? std::max(read.Width * read.Height, made.Width * made.Height)
                                     : ResourceLimits::MaxPixels;
    bounds.TimeLimitMs = ToolTimeLimitMs(pixels);
    bounds.Frames = read.Known ? read.Frames : 0;
    return bounds;
}
