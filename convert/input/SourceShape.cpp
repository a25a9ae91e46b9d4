/*
 * Decides whether a header's size is enough to plan the output shape. A plan is made only for a
 * listed input type with one picture of usable size; other input gets an empty plan.
 */
#include "convert/input/SourceShape.h"

#include "convert/input/Orientation.h"
#include "convert/output/ConversionSettings.h"

#include <QStringList>

#include <limits>

ShapePlan PlanSourceShape(const ConversionSettings &Settings, const QString &Path,
                          const QString &InputType, const InputExtent &Extent)
{
    static const QStringList oriented{QStringLiteral("JPG"), QStringLiteral("JPEG"),
                                      QStringLiteral("TIFF")};
    static const QStringList plain{QStringLiteral("PNG"), QStringLiteral("WEBP"),
                                   QStringLiteral("BMP"), QStringLiteral("SVG")};
    const bool turns = oriented.contains(InputType);
    if (!turns && !plain.contains(InputType))
        return {};
    // QSize holds int, so a larger header value is turned away before the casts below could cut
    // it.
    constexpr qint64 most = std::numeric_limits<int>::max();
    if (!Extent.Known || Extent.Width <= 0 || Extent.Height <= 0 || Extent.Width > most ||
        Extent.Height > most || Extent.Frames > 1 || Extent.Frames < 0 || Extent.TotalPixels > 0)
        return {};
    const QSize stored(int(Extent.Width), int(Extent.Height));
    // Only the types in oriented have their EXIF orientation read and applied.
    return PlanShape(Settings, turns ? OrientedSize(stored, ReadExifOrientation(Path)) : stored);
}
