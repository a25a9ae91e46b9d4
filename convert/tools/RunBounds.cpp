#include "convert/tools/RunBounds.h"

#include "convert/output/ConversionSettings.h"
#include "convert/tools/MagickArguments.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

InputExtent ResizedExtent(const InputExtent &Source, const ConversionSettings &Settings,
                          int ResizePercent)
{
    InputExtent out = Source;
    if (!Source.Known || Source.Width <= 0 || Source.Height <= 0)
        return out;
    const auto scaled = [](qint64 Length, double Factor) {
        return std::max<qint64>(1, qint64(std::llround(double(Length) * Factor)));
    };
    qint64 width = Source.Width;
    qint64 height = Source.Height;
    if (ResizePercent > 0) {
        width = scaled(width, ResizePercent / 100.0);
        height = scaled(height, ResizePercent / 100.0);
    }
    // Past what a QSize holds the picture is refused anyway; its own size says so.
    constexpr qint64 most = std::numeric_limits<int>::max();
    const ShapePlan plan = width <= most && height <= most
                               ? PlanShape(Settings, QSize(int(width), int(height)))
                               : ShapePlan{};
    out.Width = plan.Output.isEmpty() ? width : plan.Output.width();
    out.Height = plan.Output.isEmpty() ? height : plan.Output.height();
    return out;
}

double RasterDpi(const ConversionSettings &Settings, const QString &InputType,
                 const ShapePlan &Plan)
{
    return InputType == QLatin1String("SVG") ? VectorDensity(Settings, Plan) : 96;
}

RunBounds BoundsFor(const QString &Input, const QString &InputType,
                    const ConversionSettings &Settings, int ResizePercent, const QString &Magick,
                    const std::atomic_bool *Stop, const ShapePlan &Plan)
{
    RunBounds bounds;
    InputExtent read;
    // A file that is not there has nothing to measure; ImageMagick says so when it runs.
    const QString probe = QFileInfo::exists(Input) ? Magick : QString();
    bounds.Reason = CheckInputLimits(Input, InputType, RasterDpi(Settings, InputType, Plan), &read,
                                     {probe, {}, Stop});
    InputExtent made = ResizedExtent(read, Settings, ResizePercent);
    if (!Plan.Output.isEmpty()) {
        made.Width = Plan.Output.width();
        made.Height = Plan.Output.height();
    }
    // A small picture asked for at a huge width is refused too: what is made is bounded as well.
    if (bounds.Reason.isEmpty() && made.Known)
        bounds.Reason = PixelLimitReason(made.Width, made.Height);
    const qint64 pixels = read.Known ? std::max(read.Width * read.Height, made.Width * made.Height)
                                     : ResourceLimits::MaxPixels;
    bounds.TimeLimitMs = ToolTimeLimitMs(pixels);
    bounds.Frames = read.Known ? read.Frames : 0;
    bounds.Read = read;
    return bounds;
}
