#pragma once

#include "convert/input/InputLimits.h"

#include <QByteArray>
#include <QString>

// The size of an SVG's root element rendered at Dpi: its width and height (in px, pt, pc, mm, cm,
// in; a CSS pixel is 1/96 inch), or its viewBox where they are missing or relative. Whatever
// comes before the root (a byte-order mark, the XML declaration, comments, a DOCTYPE) is read
// past. Known is false when the root gives no size.
InputExtent ReadSvgExtent(const QString &Path, double Dpi);
InputExtent ReadSvgExtent(const QByteArray &Svg, double Dpi);
