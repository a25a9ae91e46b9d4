#include "convert/output/SizeLimit.h"

#include "convert/formats/TargetFormat.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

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

namespace {

// The sides of a sample of an eighth of the picture, so a sample encode costs an eighth of a
// whole one.
double sampleSide()
{
    return std::sqrt(1.0 / 8.0);
}

void measure(PictureSample &Sample, int Width, int Height)
{
    Sample.share = double(Width) * Height / (double(Sample.size.width()) * Sample.size.height());
}

// A tile's side to the nearest block of 16 pixels, so a small picture's sample keeps about its
// eighth; a side under a block as it is (at least a pixel).
int blockSide(double Value)
{
    return Value >= 16 ? int(std::lround(Value / 16)) * 16 : std::max(1, int(Value));
}

} // namespace

PictureSample SampleOf(int Width, int Height)
{
    // Three by three tiles, each a third of the side of the sample.
    constexpr int grid = 3;
    const double side = sampleSide() / grid;
    // A tile's sides and corners on the 16-pixel grid where the picture allows, so the
    // encoders' blocks fall on the tiles as they fall on the picture.
    const auto onBlocks = [](int Value) { return Value >= 16 ? Value / 16 * 16 : Value; };
    const int w = std::min(Width, blockSide(Width * side));
    const int h = std::min(Height, blockSide(Height * side));
    PictureSample sample;
    for (int row = 0; row < grid; ++row) {
        for (int column = 0; column < grid; ++column) {
            // Each in the middle of its cell of the grid.
            const int x = onBlocks((2 * column + 1) * Width / (2 * grid) - w / 2);
            const int y = onBlocks((2 * row + 1) * Height / (2 * grid) - h / 2);
            sample.tiles.append(
                QRect(std::clamp(x, 0, Width - w), std::clamp(y, 0, Height - h), w, h));
        }
    }
    sample.across = grid;
    sample.size = QSize(w * grid, h * grid);
    measure(sample, Width, Height);
    return sample;
}

PictureSample MiddleSampleOf(int Width, int Height)
{
    const int w = ScaledSide(Width, sampleSide());
    const int h = ScaledSide(Height, sampleSide());
    PictureSample sample;
    sample.tiles.append(QRect((Width - w) / 2, (Height - h) / 2, w, h));
    sample.size = QSize(w, h);
    measure(sample, Width, Height);
    return sample;
}

ScaledSample SampleAtScale(const PictureSample &Sample, int Width, int Height, double Scale)
{
    ScaledSample scaled;
    if (Sample.tiles.isEmpty())
        return scaled;
    // On the block grid, as SampleOf puts the tiles.
    const QSize tile = Sample.tiles.constFirst().size();
    scaled.tile = QSize(blockSide(tile.width() * Scale), blockSide(tile.height() * Scale));
    const int across = std::max(1, Sample.across);
    const int rows = (int(Sample.tiles.size()) + across - 1) / across;
    scaled.size = QSize(scaled.tile.width() * across, scaled.tile.height() * rows);
    scaled.share = double(ScaledSide(Width, Scale)) * ScaledSide(Height, Scale) /
                   (double(scaled.size.width()) * scaled.size.height());
    return scaled;
}

QPoint TilePlace(int Index, int Across, QSize Tile)
{
    const int across = std::max(1, Across);
    return QPoint(Index % across * Tile.width(), Index / across * Tile.height());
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

std::optional<qint64> ParseByteSize(const QString &Text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+)([KkMm]?)$"));
    const QRegularExpressionMatch match = pattern.match(Text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = match.captured(1).toLongLong(&ok, 10);
    const QString unit = match.captured(2).toUpper();
    const qint64 factor = unit == QLatin1String("K")   ? 1024
                          : unit == QLatin1String("M") ? 1024 * 1024
                                                       : 1;
    if (!ok || number <= 0 || number > std::numeric_limits<qint64>::max() / factor)
        return std::nullopt;
    return number * factor;
}
