#pragma once

#include "convert/output/ConversionSettings.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

// What a size limit on an output allows: the bounds the search for a fitting output keeps to
// (see SizeFit), and the small rules both engines apply around it.

namespace SizeFitLimit {
// The lowest quality a limit may push an output to; below it a smaller picture looks better
// than the same picture in blocks and smears.
inline constexpr int MinQuality = 40;
// Each trial is a whole encode of the picture, the cost a limit adds to a conversion. With the
// search's prediction (SizeFit), a limit is met in two to four; these bound the unlucky picture (a
// curve with steps, a picture that must shrink a lot) to about as many encodes as a blind halving
// of the quality range would always take.
inline constexpr int MaxQualityTrials = 8;
inline constexpr int MaxScaleTrials = 6;
// A smaller picture that fits under the band has its quality raised: each an encode of the
// smaller picture, which the sample, calibrated on it, brings into the band in one or two.
inline constexpr int MaxRaiseTrials = 4;
// Encodes of a sample of the picture (an eighth of it), which predict where the whole picture's
// size meets the limit for an eighth of an encode each.
inline constexpr int MaxSampleTrials = 12;
// A sample whose prediction puts the options' quality this far over the limit spares the
// encode of the whole picture at that quality.
inline constexpr double SkipCeilingShare = 1.3;
// A sample that puts the lowest quality this far over the limit spares its whole encode: the
// picture is made smaller, and the first smaller picture, once it has calibrated the sample,
// asks again (the lowest quality is then encoded whole after all if it might fit). On photos the
// sample's word at the lowest quality is within a few per cent.
inline constexpr double SkipFloorShare = 1.1;
// An output under this share of the limit is needlessly small, unless the quality it was
// written at is the options' own.
inline constexpr double LowShare = 0.9;
// Where the prediction aims: the middle of the accepted band, so a small error either way
// still lands in it.
inline constexpr double Aim = 0.95;
// A picture is never made smaller than this on its longer side to fit (one already smaller
// keeps its size): a smaller one shows nothing of the photo any more, so a limit that needs it
// fails instead.
inline constexpr int MinSide = 128;
} // namespace SizeFitLimit

// The options ask for a size limit that applies to their target format.
bool HasSizeLimit(const ConversionSettings &Settings);

// Bytes from "300000", "300K" or "2M" (1K = 1024 bytes, in any case), as --max-size and a
// variant's max-size read them; nothing for zero, a sign, anything else or a number too large
// to hold.
std::optional<qint64> ParseByteSize(const QString &Text);

// A picture of Width x Height is large enough for a sample to save time (see SizeEstimator).
bool WorthASample(int Width, int Height);

// What the sizes of a whole picture are predicted from: tiles spread over it on a grid, put
// together in a square (three by three), about an eighth of the picture together. Spread out,
// they see what the whole picture holds (sky and foliage alike), where one crop of its middle sees
// only that. In a square rather than a row: the AV1 encoder predicts a block from its neighbours,
// and a row of nine tiles a third of a tile high is mostly edges (on a grainy photo it put the
// AVIF a seventh under the whole picture's size, where the square came within a few per cent).
// Both engines put the tiles where TilePlace says.
struct PictureSample
{
    QList<QRect> tiles; // in the picture, in the order TilePlace puts them in the sample
    int across = 1;     // tiles in a row of the sample
    QSize size;         // of the sample
    double share = 1;   // the picture's pixels over the sample's
};
PictureSample SampleOf(int Width, int Height);
// One crop of the middle of the same size, for an engine that cannot put tiles side by side
// (the frames of an animation).
PictureSample MiddleSampleOf(int Width, int Height);

// The sample of the picture of Width x Height made smaller by Scale: each tile made smaller on
// its own, to sides on the 16-pixel grid, then put together again as before. Made smaller as one,
// the tiles blend at their seams and the encoders' blocks straddle them, and the sample predicts
// the smaller picture 5 to 15 % too large (on photos); tile by tile it predicts it as closely as
// the sample of the picture itself does.
struct ScaledSample
{
    QSize tile;       // each tile's, made smaller
    QSize size;       // of the whole sample: the tiles put together as before
    double share = 1; // the smaller picture's pixels over the sample's
};
ScaledSample SampleAtScale(const PictureSample &Sample, int Width, int Height, double Scale);

// Where the tile of Index, of the size Tile, sits in a sample Across tiles wide: rows of Across
// from the top left.
QPoint TilePlace(int Index, int Across, QSize Tile);

// The smallest scale a picture of Width x Height may be made to fit: down to MinSide on its
// longer side.
double MinFitScale(int Width, int Height);

// Width x Height at Scale, each side at least one pixel.
int ScaledSide(int Side, double Scale);

// A size in words: "950 bytes", "1 KB", "3.2 KB", "1.5 MB", "2 GB" (1 KB = 1024 bytes).
QString FitSizeText(qint64 Bytes);
