/*
 * Builds the argument lists for cjxl and djxl, with the quality and depth rules behind them.
 * Encoding goes from quality to distance; decoding starts from the depths ReadJxlDepth takes from
 * the file's header.
 */
#include "convert/tools/JxlArguments.h"

#include "convert/output/JxlBoxes.h"

#include <algorithm>

double JxlDistance(int Quality)
{
    const double q = std::clamp(Quality, 0, 100);
    if (q >= 100)
        return 0.0;
    // Quality 75 gives 0.1 + 25 * 0.09 = 2.35; at 30 this line and the parabola below both give
    // 6.4, so the curve has no jump.
    if (q >= 30)
        return 0.1 + (100 - q) * 0.09;
    return 53.0 / 3000.0 * q * q - 23.0 / 20.0 * q + 25.0;
}

bool RecompressesJpeg(const QString &InputType, int Quality, bool Resized)
{
    return Quality >= 100 && !Resized &&
           (InputType == QLatin1String("JPG") || InputType == QLatin1String("JPEG"));
}

QStringList JxlArguments(int Quality, bool JpegInput, const QString &Input, const QString &Output)
{
    QStringList args{Input, Output};
    if (JpegInput && Quality >= 100)
        return args << QStringLiteral("--lossless_jpeg=1");
    args << QStringLiteral("-d") << QString::number(JxlDistance(Quality), 'g', 4);
    if (JpegInput)
        args << QStringLiteral("--lossless_jpeg=0");
    return args;
}

JxlDepth ReadJxlDepth(const QString &Path)
{
    const JxlHeader header = ReadJxlHeader(Path);
    JxlDepth depth;
    depth.Valid = header.Valid;
    depth.Float = header.Float;
    depth.Colour = header.Colour;
    depth.Alpha = header.Alpha;
    return depth;
}

QStringList DjxlArguments(const JxlDepth &Depth, const QString &Input, const QString &Output)
{
    QStringList args{Input, Output};
    if (!Depth.Valid || Depth.Float)
        return args;
    return args << QStringLiteral("--bits_per_sample")
                << QString::number(Depth.Colour > 8 ? 16 : 8);
}

bool DjxlWritesDepth(const JxlDepth &Depth)
{
    // An unread header or float samples do not rule djxl out. Colour of 10 bits with alpha of 8
    // does: colour would be written at 16, alpha at 8.
    return !Depth.Valid || Depth.Float || Depth.Colour <= 8 || Depth.Alpha == 0 ||
           Depth.Alpha == 16;
}
