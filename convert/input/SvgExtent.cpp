/*
 * Works out how large an SVG draws at a given Dpi from its root element alone. The path overload
 * loads the bytes and hands them to the other, which takes width and height in CSS pixels, fills
 * gaps from the viewBox and converts through points to pixels.
 */
#include "convert/input/SvgExtent.h"

#include "convert/system/SourceFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>

namespace {

// A length in CSS pixels; NaN when it is missing, relative or unreadable.
double cssPixels(QStringView Text)
{
    // The whole text must be one number with an optional listed unit, so "50%", "2em" and an empty
    // value do not match and come back as NaN.
    static const QRegularExpression length(QStringLiteral(
        "^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)\\s*(px|pt|pc|mm|cm|in)?\\s*$"));
    const QRegularExpressionMatch match = length.match(Text.toString());
    if (!match.hasMatch())
        return std::nan("");
    const double value = match.captured(1).toDouble();
    const QString unit = match.captured(2);
    if (unit == QLatin1String("pt"))
        return value * 96.0 / 72.0;
    if (unit == QLatin1String("pc"))
        return value * 16.0;
    if (unit == QLatin1String("mm"))
        return value * 96.0 / 25.4;
    if (unit == QLatin1String("cm"))
        return value * 96.0 / 2.54;
    if (unit == QLatin1String("in"))
        return value * 96.0;
    return value;
}

} // namespace

InputExtent ReadSvgExtent(const QByteArray &Svg, double Dpi)
{
    QXmlStreamReader reader(Svg);
    // Stops at the first element, the root. A broken or empty document ends the loop on another
    // token and is turned away below.
    while (!reader.atEnd() && reader.readNext() != QXmlStreamReader::StartElement) {
    }
    if (reader.tokenType() != QXmlStreamReader::StartElement)
        return {};
    const QXmlStreamAttributes attributes = reader.attributes();
    double width = cssPixels(attributes.value(QLatin1String("width")));
    double height = cssPixels(attributes.value(QLatin1String("height")));
    const QStringList box =
        attributes.value(QLatin1String("viewBox"))
            .toString()
            .split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    // Each side falls back on its own: viewBox "0 0 200 100" with only height="50" gives 200 by
    // 50.
    if (box.size() == 4) {
        if (std::isnan(width))
            width = box.at(2).toDouble();
        if (std::isnan(height))
            height = box.at(3).toDouble();
    }
    if (std::isnan(width) || std::isnan(height))
        return {};
    // In points: a CSS pixel is 0.75 of one.
    return InputExtent{true, PointsToPixels(width * 0.75, Dpi), PointsToPixels(height * 0.75, Dpi),
                       1};
}

InputExtent ReadSvgExtent(const QString &Path, double Dpi)
{
    // A source over 64 MiB is left unknown and not parsed.
    constexpr qint64 maxBytes = qint64(64) << 20;
    const SourceBytes bytes = ReadSourceBytes(Path, maxBytes);
    if (!bytes.Error.isEmpty() || bytes.TooLarge)
        return {};
    return ReadSvgExtent(bytes.Data, Dpi);
}
