/*
 * Turns the resize options into pixel sizes by arithmetic alone. PlanShape turns the source
 * upright, derives one scale factor from the resize mode, applies it to both sides, and then cuts
 * the result to the box where the mode fills it. An option it cannot use leaves the factor at 1,
 * because it does not call ResizeOptionsProblem, which checks the same options separately and
 * words the refusal.
 */
#include "convert/output/Shape.h"

#include <algorithm>
#include <cmath>

namespace {

// A side scaled by Factor, as every resizer here rounds it: to the nearest pixel, at least one.
int scaledSide(int Length, double Factor)
{
    // The minimum of one keeps a thin picture from losing a side: 4000 x 3 at factor 0.1 gives 400
    // x 1, since 0.3 rounds to 0.
    return int(std::max<qint64>(1, std::llround(double(Length) * Factor)));
}

QSize scaledBy(QSize Size, double Factor)
{
    return {scaledSide(Size.width(), Factor), scaledSide(Size.height(), Factor)};
}

// The factor that fits Size within Box (Cover: covers the box instead), aspect kept.
double boxFactor(QSize Size, QSize Box, bool Cover)
{
    // Size is divided by, so neither side may be zero; PlanShape returns early for an empty
    // source. For 4000 x 3000 and a box of 1920 x 1080 the ratios are 0.48 and 0.36: fitting takes
    // 0.36 (1440 x 1080), covering takes 0.48 (1920 x 1440).
    const double across = double(Box.width()) / Size.width();
    const double down = double(Box.height()) / Size.height();
    return Cover ? std::max(across, down) : std::min(across, down);
}

} // namespace

bool TurnsQuarter(int Rotate)
{
    return Rotate == 90 || Rotate == 270;
}

QSize ShapePlan::ScaledBeforeTurn(int Rotate) const
{
    // The plan is measured after the turn, so a quarter turn is undone by swapping the sides: 600
    // x 800 after a turn by 90 is 800 x 600 before it.
    return TurnsQuarter(Rotate) ? Scaled.transposed() : Scaled;
}

QSize ShapePlan::OutputBeforeTurn(int Rotate) const
{
    return TurnsQuarter(Rotate) ? Output.transposed() : Output;
}

ShapePlan PlanShape(const ConversionSettings &Settings, QSize Oriented)
{
    ShapePlan plan;
    if (Oriented.isEmpty())
        return plan;
    plan.Upright = TurnsQuarter(Settings.Rotate) ? Oriented.transposed() : Oriented;
    const QSize source = plan.Upright;
    const QSize box(Settings.ResizeBoxWidth, Settings.ResizeBoxHeight);
    const int value = Settings.ResizeValue;
    double factor = 1;
    switch (Settings.ResizeMode) {
    case ResizeModes::Width:
        factor = value > 0 ? double(value) / source.width() : 1;
        break;
    case ResizeModes::Height:
        factor = value > 0 ? double(value) / source.height() : 1;
        break;
    case ResizeModes::Box:
    case ResizeModes::Fill:
        factor =
            box.isEmpty() ? 1 : boxFactor(source, box, Settings.ResizeMode == ResizeModes::Fill);
        break;
    case ResizeModes::LongEdge:
        factor = value > 0 ? double(value) / std::max(source.width(), source.height()) : 1;
        break;
    case ResizeModes::Percent:
        factor = value > 0 ? value / 100.0 : 1;
        break;
    default:
        break;
    }
    // Capped before any size is worked out, so a factor brought down to 1 also skips the fixed
    // width and height below: a picture 800 wide, asked for 1200, stays at 800.
    if (Settings.NoEnlarge)
        factor = std::min(factor, 1.0);
    plan.Scaled = factor == 1 ? source : scaledBy(source, factor);
    // A fixed width or height is that many pixels exactly, whatever the rounding of the other side.
    if (factor != 1 && Settings.ResizeMode == ResizeModes::Width)
        plan.Scaled.setWidth(value);
    if (factor != 1 && Settings.ResizeMode == ResizeModes::Height)
        plan.Scaled.setHeight(value);
    plan.Output = plan.Scaled;
    // Each side is bounded on its own, so a capped picture may stay smaller than the box: 800 x
    // 2000 filling 1000 x 1000 without enlarging comes out at 800 x 1000.
    if (Settings.ResizeMode == ResizeModes::Fill && !box.isEmpty())
        plan.Output = plan.Scaled.boundedTo(box);
    return plan;
}

QString ResizeOptionsProblem(const ConversionSettings &Settings)
{
    const auto outside = [](const QString &What, int Value, int Low, int High) {
        return QStringLiteral("%1 must be %2 to %3, not %4")
            .arg(What)
            .arg(Low)
            .arg(High)
            .arg(Value);
    };
    const int value = Settings.ResizeValue;
    switch (Settings.ResizeMode) {
    case ResizeModes::Original:
        return {};
    case ResizeModes::Width:
    case ResizeModes::Height:
    case ResizeModes::LongEdge:
        if (value < ResizeModes::MinSide || value > ResizeModes::MaxSide)
            return outside(Settings.ResizeMode == ResizeModes::Width ? QStringLiteral("width")
                           : Settings.ResizeMode == ResizeModes::Height
                               ? QStringLiteral("height")
                               : QStringLiteral("long edge"),
                           value, ResizeModes::MinSide, ResizeModes::MaxSide);
        return {};
    case ResizeModes::Percent:
        if (value < ResizeModes::MinPercent || value > ResizeModes::MaxPercent)
            return outside(QStringLiteral("percent"), value, ResizeModes::MinPercent,
                           ResizeModes::MaxPercent);
        return {};
    case ResizeModes::Box:
    case ResizeModes::Fill:
        // The width is checked first, and the first side out of range is the one reported.
        for (const int side : {Settings.ResizeBoxWidth, Settings.ResizeBoxHeight})
            if (side < ResizeModes::MinSide || side > ResizeModes::MaxSide)
                return outside(QStringLiteral("a side of the box"), side, ResizeModes::MinSide,
                               ResizeModes::MaxSide);
        return {};
    default:
        return QStringLiteral("no such resize mode: %1").arg(Settings.ResizeMode);
    }
}
