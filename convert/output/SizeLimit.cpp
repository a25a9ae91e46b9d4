#include "convert/output/SizeLimit.h"

#include "convert/output/TargetFormats.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace SizeFitLimit;

bool HasSizeLimit(const ConversionSettings &Settings)
{
    return Settings.MaxBytes > 0 && TakesSizeLimit(Settings.SaveFormat);
}

bool WorthASample(int Width, int Height)
{
    // Below about a fifth of a megapixel an encode costs little more than starting it.
    return qint64(Width) * Height >= 200'000;
}

double SampleSide()
{
    // An eighth of the picture, so a sample encode costs an eighth of a whole one.
    return std::sqrt(1.0 / 8.0);
}

double MinFitScale(int Width, int Height)
{
    const int longer = std::max(Width, Height);
    return longer > MinSide ? double(MinSide) / longer : 1.0;
}

int ScaledSide(int Side, double Scale)
{
    return std::max(1, int(std::lround(Side * Scale)));
}

QString FitSizeText(qint64 Bytes)
{
    if (Bytes < 1024)
        return QStringLiteral("%1 bytes").arg(Bytes);
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(Bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit + 1 < int(std::size(units))) {
        value /= 1024.0;
        ++unit;
    }
    // One decimal, none when it is a whole number.
    QString number = QString::number(value, 'f', 1);
    if (number.endsWith(QLatin1String(".0")))
        number.chop(2);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}
