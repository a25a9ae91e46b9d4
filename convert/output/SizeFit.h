#pragma once

#include "convert/output/ConversionSettings.h"

#include <QList>
#include <QString>

#include <functional>

// Finding the output that fits a size limit: the highest quality up to the options' quality whose
// output is no larger than the limit, then, when even the lowest quality allowed is too large, a
// smaller picture. It only decides what to try next; the engines encode (see FitToSize).

namespace SizeFitLimit {
// The lowest quality a limit may push an output to; below it a smaller picture looks better
// than the same picture in blocks and smears.
inline constexpr int MinQuality = 40;
// Each trial is a whole encode of the picture, the cost a limit adds to a conversion. With the
// prediction below, a limit is met in two to four; these bound the unlucky picture (a curve with
// steps, a picture that must shrink a lot) to about as many encodes as a blind halving of the
// quality range would always take.
inline constexpr int MaxQualityTrials = 8;
inline constexpr int MaxScaleTrials = 6;
// Encodes of a sample of the picture (an eighth of it), which predict where the whole picture's
// size meets the limit for an eighth of an encode each.
inline constexpr int MaxSampleTrials = 12;
// A sample whose prediction puts the options' quality this far over the limit spares the
// encode of the whole picture at that quality.
inline constexpr double SkipCeilingShare = 1.3;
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

// One encode the search asked for.
struct SizeTrial
{
    int quality = 0;
    double scale = 1; // of the picture's width and height; 1: as the options make it
    qint64 bytes = 0; // as the output would be placed, metadata included
};

struct SizeFitResult
{
    enum Outcome {
        Fits,
        TooLarge, // nothing allowed fits: reason says what the smallest output was
        Failed,   // an encode failed (or was stopped); the encoder has said why
    };
    Outcome outcome = Failed;
    QList<SizeTrial> trials; // in the order encoded
    int chosen = -1;         // the trial to place, with Fits
    QString reason;          // with TooLarge
    int samples = 0;         // encodes of the sample

    const SizeTrial &result() const { return trials.at(chosen); }
    int encodes() const { return int(trials.size()); }
};

// The size of Quality's output at Scale, as it would be placed, or -1 when the encode failed
// (the encoder keeps its reason; the search ends at once).
using SizeEncoder = std::function<qint64(int Quality, double Scale)>;
// The size of the whole picture at Quality and Scale as a sample of it predicts it (the sample's
// size, at that scale, times the picture's share of it), or -1 when the encode failed. Its level
// may be off: the search calibrates it on each whole encode, and uses it only to pick the next
// quality or scale to try.
using SizeEstimator = std::function<qint64(int Quality, double Scale)>;

// Searches for the output to place under MaxBytes: first the quality, from Ceiling (the
// options' quality) down to SizeFitLimit::MinQuality at the picture's own size; then, at that
// lowest quality, the scale, down to MinScale. Each next trial is predicted from the sizes seen
// (log of bytes linear in the quality, a power of the scale), between the closest trials that
// fit and that did not, and the search stops as soon as one lands between LowShare and all of
// the limit. What fits is never above MaxBytes; the best found is chosen when the trials run out
// or the quality steps leave no value in the band.
// With Estimate, the next quality (or scale) is the highest whose predicted size (the sample's,
// calibrated) is under the aim, found by encoding the sample (by interpolation, then halving);
// the options' quality, and the lowest quality before a picture shrinks, are not encoded whole
// when the sample puts them far over the limit (the lowest is encoded after all when the sample,
// calibrated on the first smaller picture, no longer rules it out).
SizeFitResult FitToSize(qint64 MaxBytes, int Ceiling, double MinScale, const SizeEncoder &Encode,
                        const SizeEstimator &Estimate = {});

// A picture of Width x Height is large enough for a sample to save time (see SizeEstimator);
// the sample is a central crop of SampleSide() of each side.
bool WorthASample(int Width, int Height);
double SampleSide();

// The smallest scale a picture of Width x Height may be made to fit: down to MinSide on its
// longer side.
double MinFitScale(int Width, int Height);

// Width x Height at Scale, each side at least one pixel.
int ScaledSide(int Side, double Scale);

// A size in words: "950 bytes", "1 KB", "3.2 KB", "1.5 MB", "2 GB" (1 KB = 1024 bytes).
QString FitSizeText(qint64 Bytes);
