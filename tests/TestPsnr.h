#pragma once

// The PSNR ImageMagick measures between two pictures, for the tests that judge a decode or a
// development by its pixels.

#include "convert/system/Runner.h"
#include "convert/system/SpecialFolders.h"

#include <QString>

#include <cmath>

// In dB; infinity for identical pixels, NaN when ImageMagick cannot compare them.
inline double psnr(const QString &A, const QString &B)
{
    const QString value = RunAndCapture(DefaultToolFolder() + QStringLiteral("magick"),
                                        {A, B, QStringLiteral("-metric"), QStringLiteral("PSNR"),
                                         QStringLiteral("-compare"), QStringLiteral("-format"),
                                         QStringLiteral("%[distortion]"), QStringLiteral("info:")})
                              .trimmed();
    if (value == QLatin1String("inf"))
        return INFINITY;
    bool ok = false;
    const double db = value.toDouble(&ok);
    return ok ? db : NAN;
}
