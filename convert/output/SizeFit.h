#pragma once

#include "convert/output/SizeLimit.h"

#include <QList>
#include <QString>

#include <functional>

// Finding the output that fits a size limit: the highest quality up to the options' quality whose
// output is no larger than the limit, then, when even the lowest quality allowed is too large, a
// smaller picture. It only decides what to try next; the engines encode (see FitToSize).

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
// lowest quality, the scale, down to MinScale; a smaller picture that fits under the band then
// has its quality raised, up to Ceiling again. Each next trial is predicted from the sizes seen
// (log of bytes linear in the quality, a power of the scale), between the closest trials that
// fit and that did not, and the search stops as soon as one lands between LowShare and all of
// the limit. What fits is never above MaxBytes; the best found (the largest picture, then the
// highest quality) is chosen when the trials run out or the quality steps leave no value in the
// band.
// With Estimate, the next quality (or scale) is the highest whose predicted size (the sample's,
// calibrated) is under the aim, found by encoding the sample (by interpolation, then halving);
// the options' quality, and the lowest quality before a picture shrinks, are not encoded whole
// when the sample puts them far over the limit (the lowest is encoded after all when the sample,
// calibrated on the first smaller picture, no longer rules it out). The first smaller picture is
// encoded whole at the quality the sample raises it to at that size; where the quality under the
// aim would come out under the band and the next one up is predicted to fit, the next one up is
// tried.
SizeFitResult FitToSize(qint64 MaxBytes, int Ceiling, double MinScale, const SizeEncoder &Encode,
                        const SizeEstimator &Estimate = {});
