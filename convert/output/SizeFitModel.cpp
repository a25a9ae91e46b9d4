#include "convert/output/SizeFitSearch.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

using namespace SizeFitLimit;
using namespace SizeFitTuning;

namespace {

// The first step down from the options' quality, before the picture has shown its own curve:
// about what photos show in JPEG and WEBP (the size halves every 20 to 25 quality points). A
// steeper picture is met from below on the next trial, a flatter one from above.
constexpr double PriorQualitySlope = 0.035;
// The first step down in scale: the size of a photo at a fixed quality goes with a power of its
// scale between 1.5 and 2 (fine detail packs closer when it shrinks); the lower power makes the
// first smaller picture fit rather than miss.
constexpr double PriorScalePower = 1.5;
// On the sample a guess that misses costs only an encode of the sample: the guess takes the
// power photos show most (grain packs closer as it shrinks).
constexpr double SampleScalePower = 2.2;
// A sample's prediction this close under the aim is taken as it is.
constexpr double CloseEnough = 0.96;
// A smaller picture the sample puts this close under its aim is tried whole.
constexpr double ScaleCloseEnough = 0.9;
// A sample within this of the aim (in log of bytes, about 15 %) is near enough to steer by.
constexpr double NearAim = 0.14;
// A quality whose sample, calibrated, puts it this close under the limit is tried where the next
// one down would come out under the band; the sample's word on a quality is within a per cent or
// two on photos.
constexpr double StretchShare = 0.98;
// Where a smaller picture at the lowest quality is aimed: well under the limit, since a picture
// that fits there has its quality raised into the band for an encode of it, where one that
// misses must be made smaller again.
constexpr double ScaleAim = 0.85;

} // namespace

// The sample's prediction at Quality and Scale, encoded once; -1 when the encode failed, 0
// when the samples are used up.
qint64 SizeSearch::estimate(int Quality, double Scale)
{
    std::map<int, qint64> &known = estimates(Scale);
    if (const auto found = known.find(Quality); found != known.end())
        return found->second;
    if (m_result.samples >= MaxSampleTrials)
        return 0; // no more samples: the caller goes on along the whole trials
    ++m_result.samples;
    const qint64 bytes = m_estimate(Quality, Scale);
    if (bytes >= 0)
        known.emplace(Quality, std::max<qint64>(1, bytes));
    return bytes < 0 ? -1 : std::max<qint64>(1, bytes);
}

// Sets the sample's level from the whole picture's size at Quality and Scale. False when the
// sample's encode failed.
bool SizeSearch::calibrate(int Quality, qint64 Bytes, double Scale)
{
    const qint64 predicted = estimate(Quality, Scale);
    if (predicted < 0)
        return false;
    if (predicted > 0) {
        m_ratio = double(std::max<qint64>(1, Bytes)) / double(predicted);
        m_calibrated = true;
    }
    return true;
}

// The sample puts the lowest quality, about to be tried, so far over the limit that the
// picture will have to shrink: its whole encode is spared (searchScale checks the word once
// it has calibrated the sample on a smaller picture).
bool SizeSearch::floorFarOver(bool SomethingFits, int Quality)
{
    if (!m_skipFloor || SomethingFits || Quality != MinQuality || m_minScale >= 1)
        return false;
    const qint64 predicted = estimate(MinQuality);
    m_floorSkipped = predicted > 0 && predicted * m_ratio > SkipFloorShare * double(m_max);
    return m_floorSkipped;
}

// The highest quality from Lower to Upper whose calibrated prediction is under the aim, or
// Lower when none is; -1 when a sample's encode failed. The sample is encoded where the
// sizes already seen interpolate to the aim, and halfway when that does not halve the range.
int SizeSearch::proposal(int Lower, int Upper, double Scale)
{
    if (Lower >= Upper)
        return std::max(Lower, MinQuality);
    const std::map<int, qint64> &known = estimates(Scale);
    const double limit = Aim * double(m_max) / m_ratio;
    // Lower - 1 is taken to be under the aim and Upper + 1 over it, as the trials say.
    int low = Lower - 1;
    int high = Upper + 1;
    for (const auto &[quality, bytes] : known) {
        if (quality > low && quality < high && bytes <= limit)
            low = quality;
    }
    for (const auto &[quality, bytes] : known) {
        if (quality > low && quality < high && bytes > limit)
            high = quality;
    }
    bool halve = false;
    while (high - low > 1 && m_result.samples < MaxSampleTrials) {
        int quality = (low + high) / 2;
        if (!halve) {
            const auto lowSize = known.find(low);
            const auto highSize = known.find(high);
            double guess = quality;
            if (lowSize != known.end() && highSize != known.end())
                guess = towards(low, lowSize->second, high, highSize->second, limit);
            else if (highSize != known.end())
                guess = high - std::log(double(highSize->second) / limit) /
                                   slopeNear(known, highSize, std::next(highSize));
            else if (lowSize != known.end())
                guess = low +
                        std::log(limit / double(lowSize->second)) /
                            slopeNear(known, lowSize,
                                      lowSize == known.begin() ? known.end() : std::prev(lowSize));
            if (std::isfinite(guess))
                quality = int(std::floor(guess));
        }
        quality = std::clamp(quality, low + 1, high - 1);
        const qint64 bytes = estimate(quality, Scale);
        if (bytes < 0)
            return -1;
        // Close enough under the aim: the sample cannot tell the qualities around it apart
        // any better than the whole encode will.
        if (bytes <= limit && bytes >= CloseEnough * limit)
            return quality;
        const int range = high - low;
        if (bytes <= limit)
            low = quality;
        else
            high = quality;
        // Halving only when the guess neither halved the range nor came near the aim: a
        // sample close to the aim has said how the size moves here.
        halve = 2 * (high - low) > range && std::abs(std::log(double(bytes) / limit)) > NearAim;
    }
    // Steps too coarse for the aim (AVIF's quantizer moves the size 10 to 15 % a step): the
    // quality under the aim would come out under the band and the one over it is predicted to
    // fit still, so that one is tried; the lower one would only be raised to it after a whole
    // encode.
    if (high == low + 1 && high <= Upper) {
        const auto lowSize = known.find(low);
        const auto highSize = known.find(high);
        if (lowSize != known.end() && highSize != known.end() &&
            double(lowSize->second) * m_ratio < LowShare * double(m_max) &&
            double(highSize->second) * m_ratio <= StretchShare * double(m_max))
            return high;
    }
    return std::max(low, Lower);
}

// The slope of the log of the sample's size between At and Other, two of Known, where the
// sample shows one; the prior otherwise.
double SizeSearch::slopeNear(const std::map<int, qint64> &Known,
                             std::map<int, qint64>::const_iterator At,
                             std::map<int, qint64>::const_iterator Other)
{
    // Neighbouring qualities differ by the encoders' rounding as much as by the picture.
    if (Other == Known.end() || std::abs(At->first - Other->first) < 3)
        return PriorQualitySlope;
    const double slope = (std::log(double(At->second)) - std::log(double(Other->second))) /
                         (At->first - Other->first);
    return slope > 1e-6 && std::isfinite(slope) ? slope : PriorQualitySlope;
}

// Where the line through (X1, ln Bytes1) and (X2, ln Bytes2) meets ln Target.
double SizeSearch::towards(double X1, qint64 Bytes1, double X2, qint64 Bytes2, double Target)
{
    const double y1 = std::log(double(std::max<qint64>(1, Bytes1)));
    const double y2 = std::log(double(std::max<qint64>(1, Bytes2)));
    if (std::abs(y2 - y1) < 1e-9)
        return (X1 + X2) / 2;
    return X1 + (std::log(Target) - y1) * (X2 - X1) / (y2 - y1);
}

int SizeSearch::nextQuality(const std::optional<SizeTrial> &Below, const SizeTrial &Above,
                            const SizeTrial *Previous, const SizeTrial &Last) const
{
    double predicted = 0;
    if (Below) {
        predicted = between(Below->quality, Below->bytes, Above.quality, Above.bytes);
        return std::clamp(int(std::lround(predicted)), Below->quality + 1, Above.quality - 1);
    }
    // Nothing fits yet: down from the lowest quality that did not, along the picture's own
    // slope once two trials show it.
    double slope = PriorQualitySlope;
    if (Previous && Previous->quality != Last.quality)
        slope = (std::log(double(Previous->bytes)) - std::log(double(Last.bytes))) /
                (Previous->quality - Last.quality);
    if (!(slope > 1e-6)) // flat: a lower quality hardly helps, so the floor tells at once
        return MinQuality;
    predicted = Above.quality - (std::log(double(Above.bytes)) - aim()) / slope;
    if (!std::isfinite(predicted))
        return MinQuality;
    return std::clamp(int(std::floor(predicted)), MinQuality, Above.quality - 1);
}

// Up from Below, a picture that fits under the band, along the prior slope to the aim.
int SizeSearch::raisedQuality(const SizeTrial &Below) const
{
    const double predicted =
        Below.quality +
        (aim() - std::log(double(std::max<qint64>(1, Below.bytes)))) / PriorQualitySlope;
    if (!std::isfinite(predicted))
        return m_ceiling;
    return std::clamp(int(std::floor(predicted)), Below.quality + 1, m_ceiling);
}

// Where the line through (X1, ln Bytes1) and (X2, ln Bytes2) meets the aim.
double SizeSearch::between(double X1, qint64 Bytes1, double X2, qint64 Bytes2) const
{
    const double y1 = std::log(double(std::max<qint64>(1, Bytes1)));
    const double y2 = std::log(double(std::max<qint64>(1, Bytes2)));
    if (std::abs(y2 - y1) < 1e-9)
        return (X1 + X2) / 2;
    return X1 + (aim() - y1) * (X2 - X1) / (y2 - y1);
}

// The largest scale between Below (or the smallest allowed) and Above whose calibrated
// prediction is under the aim, found on the sample at the lowest quality; 0 without a
// sample or when its encodes are used up.
double SizeSearch::scaleProposal(const std::optional<SizeTrial> &Below, const SizeTrial &Above)
{
    if (!m_estimate)
        return 0;
    const double limit = ScaleAim * double(m_max) / m_ratio;
    const double upper = Above.scale / ScaleResolution;
    double low = Below ? Below->scale * ScaleResolution : m_minScale;
    if (low >= upper)
        return 0;
    // From the sample at the picture's own size, along the prior power, then along the
    // line through the two closest predictions on either side of the aim.
    double high = Above.scale;
    qint64 highBytes = estimate(MinQuality, std::min(1.0, Above.scale));
    if (highBytes <= 0)
        return 0;
    std::optional<std::pair<double, qint64>> lowPoint;
    double best = 0;
    // Aimed at the middle of what is taken as it is.
    const double target = std::log((1 + ScaleCloseEnough) / 2 * limit);
    double guess = high * std::exp((target - std::log(double(highBytes))) / SampleScalePower);
    for (int tries = 0; tries < 4; ++tries) {
        if (!std::isfinite(guess))
            return best;
        guess = std::clamp(guess, low, upper);
        const qint64 bytes = estimate(MinQuality, guess);
        if (bytes < 0)
            return -1;
        if (bytes == 0)
            return best;
        if (bytes <= limit) {
            best = std::max(best, guess);
            // Near enough: the quality, raised at this size, makes up the rest.
            if (bytes >= ScaleCloseEnough * limit || guess >= upper)
                return guess;
            lowPoint = {guess, bytes};
            low = guess;
        } else {
            if (guess <= low)
                return best > 0 ? best : guess;
            high = guess;
            highBytes = bytes;
        }
        if (lowPoint) {
            const double x1 = std::log(lowPoint->first);
            const double x2 = std::log(high);
            guess = std::exp(
                x1 + (target - std::log(double(lowPoint->second))) * (x2 - x1) /
                         (std::log(double(highBytes)) - std::log(double(lowPoint->second))));
        } else {
            guess = high * std::exp((target - std::log(double(highBytes))) / SampleScalePower);
        }
    }
    return best;
}

double SizeSearch::predictScale(const std::optional<SizeTrial> &Below, const SizeTrial &Above,
                                const SizeTrial *Previous) const
{
    const double upper = Above.scale / ScaleResolution;
    if (Below) {
        const double predicted = std::exp(
            between(std::log(Below->scale), Below->bytes, std::log(Above.scale), Above.bytes));
        const double lower = Below->scale * ScaleResolution;
        if (!std::isfinite(predicted) || lower >= upper)
            return (Below->scale + Above.scale) / 2;
        return std::clamp(predicted, lower, upper);
    }
    double power = PriorScalePower;
    if (Previous && Previous->scale != Above.scale) {
        const double measured =
            (std::log(double(Previous->bytes)) - std::log(double(Above.bytes))) /
            (std::log(Previous->scale) - std::log(Above.scale));
        // A size that hardly falls with the picture (headers, metadata) gets there at once.
        power = measured > 0.1 ? measured : 0.1;
    }
    const double predicted =
        Above.scale * std::exp((aim() - std::log(double(Above.bytes))) / power);
    if (!std::isfinite(predicted))
        return m_minScale;
    return std::clamp(predicted, m_minScale, std::max(m_minScale, upper));
}
