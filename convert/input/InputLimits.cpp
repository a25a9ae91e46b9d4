#include "convert/input/InputLimits.h"

#include "convert/input/DocumentExtent.h"
#include "convert/input/RasterExtent.h"
#include "convert/input/SvgExtent.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

QString PixelLimitReason(qint64 Width, qint64 Height)
{
    using namespace ResourceLimits;
    if (Width <= MaxSide && Height <= MaxSide && Width * Height <= MaxPixels)
        return {};
    return QStringLiteral("picture too large: %1 x %2 pixels (the limit is %3 pixels a side and %4 "
                          "megapixels)")
        .arg(Width)
        .arg(Height)
        .arg(MaxSide)
        .arg(MaxPixels / 1000000);
}

namespace {

// Frames and pages share one limit; a negative count is one known only to pass it.
QString countLimitReason(const QString &Noun, qint64 Count)
{
    if (Count >= 0 && Count <= ResourceLimits::MaxFrames)
        return {};
    return QStringLiteral("too many %1: %2 (the limit is %3)")
        .arg(Noun, Count < 0 ? QStringLiteral("more than %1").arg(ResourceLimits::MaxFrames)
                             : QString::number(Count))
        .arg(ResourceLimits::MaxFrames);
}

} // namespace

QString FrameLimitReason(qint64 Frames)
{
    return countLimitReason(QStringLiteral("frames"), Frames);
}

QString TotalPixelLimitReason(qint64 Width, qint64 Height, qint64 Frames, qint64 TotalPixels)
{
    using namespace ResourceLimits;
    // Each factor is within its own limit here, so the product stays in range.
    const qint64 total = TotalPixels > 0 ? TotalPixels : Width * Height * Frames;
    if (Frames <= 1 || total <= MaxTotalPixels)
        return {};
    if (TotalPixels > 0)
        return QStringLiteral("pages too large: %1 pages of %2 megapixels in all (the limit is %3 "
                              "megapixels over all pages)")
            .arg(Frames)
            .arg(TotalPixels / 1000000)
            .arg(MaxTotalPixels / 1000000);
    return QStringLiteral("animation too large: %1 frames of %2 x %3 pixels (the limit is %4 "
                          "megapixels over all frames)")
        .arg(Frames)
        .arg(Width)
        .arg(Height)
        .arg(MaxTotalPixels / 1000000);
}

QString PageLimitReason(qint64 Pages)
{
    return countLimitReason(QStringLiteral("pages"), Pages);
}

QString ExtentLimitReason(const InputExtent &Extent, bool Document)
{
    if (!Extent.Known)
        return {};
    if (!Extent.Refused.isEmpty())
        return Extent.Refused;
    const QString pixels = PixelLimitReason(Extent.Width, Extent.Height);
    if (!pixels.isEmpty())
        return pixels;
    const QString frames =
        Document ? PageLimitReason(Extent.Frames) : FrameLimitReason(Extent.Frames);
    if (!frames.isEmpty() || Document)
        return frames;
    // A document is rendered one page at a time; an animation is held whole.
    return TotalPixelLimitReason(Extent.Width, Extent.Height, Extent.Frames, Extent.TotalPixels);
}

qint64 PointsToPixels(double Points, double Dpi)
{
    // Far past any limit already; the cap keeps the arithmetic in range for absurd headers.
    const double pixels = std::ceil(std::abs(Points) * Dpi / 72.0 - 1e-6);
    return qint64(std::min(pixels, 1e12));
}

qint64 ToolTimeLimitMs(qint64 Pixels)
{
    const qint64 megapixels = (std::max<qint64>(Pixels, 0) + 999999) / 1000000;
    return ToolTimeBaseMs + ToolTimePerMegapixelMs * megapixels;
}

QString CheckInputLimits(const QString &Path, const QString &InputType, double Dpi,
                         InputExtent *Extent, const ProbeTools &Tools)
{
    InputExtent extent;
    const bool document = InputType == QLatin1String("PDF");
    if (document) {
        extent = ReadPdfExtent(Path, Dpi);
        if (!extent.Known && !Tools.Ghostscript.isEmpty())
            extent = ReadPdfExtentWithGhostscript(Tools.Ghostscript, Path, Dpi, Tools.Stop);
    } else if (InputType == QLatin1String("EPS") || InputType == QLatin1String("AI")) {
        extent = ReadEpsExtent(Path, Dpi);
        // An Illustrator file is often a PDF inside.
        if (!extent.Known && InputType == QLatin1String("AI") && !Tools.Ghostscript.isEmpty())
            extent = ReadPdfExtentWithGhostscript(Tools.Ghostscript, Path, Dpi, Tools.Stop);
    } else if (InputType == QLatin1String("SVG")) {
        extent = ReadSvgExtent(Path, Dpi);
    } else {
        extent = ReadRasterExtent(Path);
        // A file of a type read here whose header does not read is damaged: ImageMagick, under
        // its resource limits, fails on it as quickly as its probe would.
        static const QStringList readHere{QStringLiteral("PNG"), QStringLiteral("JPG"),
                                          QStringLiteral("BMP"), QStringLiteral("WEBP"),
                                          QStringLiteral("GIF")};
        if (!extent.Known && !Tools.Magick.isEmpty() && !readHere.contains(InputType))
            extent = ReadExtentWithTool(Tools.Magick, Path, Tools.Stop);
    }
    if (Extent)
        *Extent = extent;
    return ExtentLimitReason(extent, document);
}
