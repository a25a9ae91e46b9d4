#include "convert/output/SizeFit.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>

using namespace SizeFitLimit;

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
// Two scales closer than this make the same picture to within a pixel or so.
constexpr double ScaleResolution = 1.01;
// Where a smaller picture at the lowest quality is aimed: well under the limit, since a picture
// that fits there has its quality raised into the band for an encode of it, where one that
// misses must be made smaller again.
constexpr double ScaleAim = 0.85;
// A smaller picture that fits at this share of the limit or more gets its quality raised; one
// further under is followed by a larger picture instead, so the picture keeps what size it can.
// From half the limit up, the raised quality looks as good as a larger picture would (on a grainy
// photo to WEBP, 3522 x 2642 at quality 53 and 3755 x 2816 at 48 both came to 26.9 dB against the
// source), and it spares a resize and an encode of the whole picture.
constexpr double RaiseShare = 0.5;

class Search
{
public:
    Search(qint64 MaxBytes, int Ceiling, double MinScale, const SizeEncoder &Encode,
           const SizeEstimator &Estimate)
        : m_max(MaxBytes)
        , m_ceiling(std::max(Ceiling, MinQuality))
        , m_minScale(std::clamp(MinScale, 0.0, 1.0))
        , m_encode(Encode)
        , m_estimate(Estimate)
    {}

    SizeFitResult run()
    {
        std::optional<SizeFitResult::Outcome> byQuality = searchQuality(1, std::nullopt);
        if (byQuality)
            return finish(*byQuality);
        const SizeFitResult::Outcome byScale = searchScale();
        if (!m_restart)
            return finish(byScale);
        // The lowest quality fits after all, against the sample's word: the quality is searched
        // again, with the sample calibrated and without skipping.
        m_skipFloor = false;
        byQuality = searchQuality(1, std::nullopt);
        return finish(byQuality ? *byQuality : searchScale());
    }

private:
    double aim() const { return std::log(Aim * double(m_max)); }
    bool fits(qint64 Bytes) const { return Bytes <= m_max; }
    bool inBand(qint64 Bytes) const { return fits(Bytes) && Bytes >= LowShare * double(m_max); }

    // Encodes and notes the trial; -1 when the encoder failed.
    qint64 trial(int Quality, double Scale)
    {
        const qint64 bytes = m_encode(Quality, Scale);
        if (bytes >= 0)
            m_result.trials.append({Quality, Scale, bytes});
        return bytes;
    }

    // Chooses the trial that fits best: the highest quality, then the largest picture.
    void choose(int Index)
    {
        if (m_result.chosen < 0)
            m_result.chosen = Index;
        const SizeTrial &now = m_result.trials.at(m_result.chosen);
        const SizeTrial &other = m_result.trials.at(Index);
        if (other.scale > now.scale || (other.scale == now.scale && other.quality > now.quality))
            m_result.chosen = Index;
    }

    // Along the quality at Scale: at the picture's own size from the ceiling down, or up from
    // Start, a smaller picture that fits. An outcome when it is settled, nothing when the picture
    // has to shrink.
    std::optional<SizeFitResult::Outcome> searchQuality(double Scale,
                                                        const std::optional<SizeTrial> &Start)
    {
        std::optional<SizeTrial> below = Start; // the highest quality that fits
        std::optional<SizeTrial> above;         // the lowest quality that does not
        std::optional<SizeTrial> previous;
        int quality = m_ceiling;
        if (Start) {
            quality =
                m_estimate ? proposal(Start->quality + 1, m_ceiling, Scale) : raisedQuality(*Start);
            if (quality < 0)
                return SizeFitResult::Failed;
        } else if (m_estimate) {
            const qint64 predicted = estimate(m_ceiling);
            if (predicted < 0)
                return SizeFitResult::Failed;
            if (predicted > SkipCeilingShare * double(m_max)) {
                // The lowest quality first: a picture that must shrink needs no samples between.
                if (floorFarOver(false, MinQuality))
                    return std::nullopt;
                quality = proposal(MinQuality, m_ceiling - 1);
            }
            if (quality < 0)
                return SizeFitResult::Failed;
            if (floorFarOver(false, quality))
                return std::nullopt;
        }
        // The qualities still open; when a trial the sample picked does not halve them, the
        // sample misleads here (its content steps elsewhere) and the next trial halves them.
        int open = m_ceiling - (Start ? Start->quality : MinQuality - 1);
        bool halve = false;
        bool guided = false; // the trial's quality came from a calibrated sample
        const int trials = Start ? MaxRaiseTrials : MaxQualityTrials;
        for (int count = 0; count < trials; ++count) {
            const qint64 bytes = trial(quality, Scale);
            if (bytes < 0 || (m_estimate && !halve && !calibrate(quality, bytes, Scale)))
                return SizeFitResult::Failed;
            const SizeTrial now{quality, Scale, bytes};
            if (fits(bytes)) {
                choose(int(m_result.trials.size()) - 1);
                below = now;
                if (quality == m_ceiling || bytes >= LowShare * double(m_max))
                    return SizeFitResult::Fits;
            } else {
                if (quality <= MinQuality)
                    return std::nullopt;
                above = now;
            }
            if (below && above && above->quality - below->quality <= 1)
                return SizeFitResult::Fits;
            // The last trial left is the lowest quality, unless something fits already: only
            // that tells whether the picture must shrink.
            if (!below && count == MaxQualityTrials - 2) {
                quality = MinQuality;
            } else if (m_estimate && m_result.samples < MaxSampleTrials) {
                const int lower = below ? below->quality + 1 : MinQuality;
                const int upper = above ? above->quality - 1 : m_ceiling;
                const int left = upper - lower + 1;
                halve = guided && below && above && 2 * left > open;
                open = left;
                guided = !halve && m_calibrated;
                quality = halve ? (lower + upper + 1) / 2 : proposal(lower, upper, Scale);
                if (quality < 0)
                    return SizeFitResult::Failed;
                if (floorFarOver(below.has_value(), quality))
                    return std::nullopt;
            } else if (above) {
                // Without a sample (or with its encodes used up), along the whole trials.
                quality = nextQuality(below, *above, previous ? &*previous : nullptr, now);
            } else {
                quality = raisedQuality(*below);
            }
            previous = now;
        }
        return below ? std::optional(SizeFitResult::Fits) : std::nullopt;
    }

    // The sample's prediction at Quality and Scale, encoded once; -1 when the encode failed, 0
    // when the samples are used up.
    qint64 estimate(int Quality, double Scale = 1)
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
    // The sample's predictions at Scale, by quality.
    std::map<int, qint64> &estimates(double Scale) { return m_estimates[scaleKey(Scale)]; }
    // Scales are told apart to a thousandth.
    static int scaleKey(double Scale) { return int(std::lround(Scale * 1000)); }

    // Sets the sample's level from the whole picture's size at Quality and Scale. False when the
    // sample's encode failed.
    bool calibrate(int Quality, qint64 Bytes, double Scale = 1)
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
    bool floorFarOver(bool SomethingFits, int Quality)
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
    int proposal(int Lower, int Upper, double Scale = 1)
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
                    guess = low + std::log(limit / double(lowSize->second)) /
                                      slopeNear(known, lowSize,
                                                lowSize == known.begin() ? known.end()
                                                                         : std::prev(lowSize));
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
    static double slopeNear(const std::map<int, qint64> &Known,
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
    static double towards(double X1, qint64 Bytes1, double X2, qint64 Bytes2, double Target)
    {
        const double y1 = std::log(double(std::max<qint64>(1, Bytes1)));
        const double y2 = std::log(double(std::max<qint64>(1, Bytes2)));
        if (std::abs(y2 - y1) < 1e-9)
            return (X1 + X2) / 2;
        return X1 + (std::log(Target) - y1) * (X2 - X1) / (y2 - y1);
    }

    int nextQuality(const std::optional<SizeTrial> &Below, const SizeTrial &Above,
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
    int raisedQuality(const SizeTrial &Below) const
    {
        const double predicted =
            Below.quality +
            (aim() - std::log(double(std::max<qint64>(1, Below.bytes)))) / PriorQualitySlope;
        if (!std::isfinite(predicted))
            return m_ceiling;
        return std::clamp(int(std::floor(predicted)), Below.quality + 1, m_ceiling);
    }

    // Where the line through (X1, ln Bytes1) and (X2, ln Bytes2) meets the aim.
    double between(double X1, qint64 Bytes1, double X2, qint64 Bytes2) const
    {
        const double y1 = std::log(double(std::max<qint64>(1, Bytes1)));
        const double y2 = std::log(double(std::max<qint64>(1, Bytes2)));
        if (std::abs(y2 - y1) < 1e-9)
            return (X1 + X2) / 2;
        return X1 + (aim() - y1) * (X2 - X1) / (y2 - y1);
    }

    // At the lowest quality, along the scale (in logs, where size goes with a power of it).
    SizeFitResult::Outcome searchScale()
    {
        // The lowest quality at the picture's own size: encoded, or as the sample predicts it.
        const SizeTrial floor =
            m_floorSkipped ? SizeTrial{MinQuality, 1, qint64(estimate(MinQuality) * m_ratio)}
                           : m_result.trials.constLast();
        qint64 smallest = floor.bytes;
        if (m_minScale >= 1)
            return tooLarge(smallest);
        std::optional<SizeTrial> below; // the largest picture that fits
        SizeTrial above = floor;        // the smallest one that does not
        std::optional<SizeTrial> previous;
        bool floorChecked = !m_floorSkipped;
        bool guided = false; // the trial's scale came from a calibrated sample
        double scale = scaleProposal(std::nullopt, above);
        if (scale <= 0)
            scale = predictScale(std::nullopt, above, nullptr);
        // The first smaller picture is encoded whole at the quality the sample raises it to at
        // that size: made smaller tile by tile, the sample predicts it as closely as it does the
        // picture itself, so one whole encode lands in the band where a second one raised it.
        bool guess = m_estimate && m_ceiling > MinQuality;
        bool guessedOver = false;
        for (int count = 0; count < MaxScaleTrials; ++count) {
            const int quality = guess ? proposal(MinQuality, m_ceiling, scale) : MinQuality;
            if (quality < 0)
                return SizeFitResult::Failed;
            guess = false;
            const qint64 bytes = trial(quality, scale);
            if (bytes < 0 || (m_estimate && !calibrate(quality, bytes, scale)))
                return SizeFitResult::Failed;
            const int index = int(m_result.trials.size()) - 1;
            smallest = std::min(smallest, bytes);
            const SizeTrial now{quality, scale, bytes};
            if (!floorChecked) {
                // Calibrated now: if the sample no longer rules out the picture's own size, the
                // lowest quality is encoded whole after all.
                floorChecked = true;
                const qint64 predicted = estimate(MinQuality);
                if (predicted > 0 && predicted * m_ratio <= double(m_max)) {
                    m_floorSkipped = false;
                    const qint64 whole = trial(MinQuality, 1);
                    if (whole < 0)
                        return SizeFitResult::Failed;
                    if (fits(whole)) {
                        m_restart = true;
                        return SizeFitResult::Failed;
                    }
                    above = m_result.trials.constLast();
                }
            }
            if (quality > MinQuality) {
                if (fits(bytes)) {
                    choose(index);
                    return raise(now);
                }
                // Over at the raised quality: the sample, calibrated on this picture now, picks
                // the size and the quality once more; then the lowest quality, as without a
                // guess.
                --count;
                if (!guessedOver) {
                    guessedOver = true;
                    guess = true;
                    const double again = scaleProposal(std::nullopt, above);
                    if (again < 0)
                        return SizeFitResult::Failed;
                    if (again > 0)
                        scale = again;
                }
                continue;
            }
            if (fits(bytes)) {
                choose(index);
                below = now;
                if (inBand(bytes))
                    return SizeFitResult::Fits;
                // Close under the band: the quality makes up the rest at this size, for encodes
                // of a picture already made rather than another smaller one.
                if (bytes >= RaiseShare * double(m_max))
                    return raise(now);
            } else {
                // Nothing smaller is allowed: no picture fits.
                if (scale <= m_minScale)
                    return tooLarge(smallest);
                if (scale < above.scale) {
                    previous = above;
                    above = now;
                }
            }
            if (below && above.scale / below->scale < ScaleResolution)
                return raise(*below);
            if (!below && count == MaxScaleTrials - 2) {
                scale = m_minScale;
                continue;
            }
            // A calibrated sample that did not land in the band is not asked again.
            const bool trustSample = !guided;
            guided = trustSample && m_calibrated;
            scale = trustSample ? scaleProposal(below, above) : 0;
            if (scale <= 0)
                scale = predictScale(below, above, previous ? &*previous : nullptr);
        }
        return below ? raise(*below) : tooLarge(smallest);
    }

    // The smaller picture Fitting, under the band, with its quality raised into it as far as the
    // ceiling allows.
    SizeFitResult::Outcome raise(const SizeTrial &Fitting)
    {
        if (inBand(Fitting.bytes) || Fitting.quality >= m_ceiling)
            return SizeFitResult::Fits;
        return searchQuality(Fitting.scale, Fitting).value_or(SizeFitResult::Fits);
    }

    // The largest scale between Below (or the smallest allowed) and Above whose calibrated
    // prediction is under the aim, found on the sample at the lowest quality; 0 without a
    // sample or when its encodes are used up.
    double scaleProposal(const std::optional<SizeTrial> &Below, const SizeTrial &Above)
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

    double predictScale(const std::optional<SizeTrial> &Below, const SizeTrial &Above,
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

    SizeFitResult::Outcome tooLarge(qint64 Smallest)
    {
        m_result.reason = QStringLiteral("cannot fit %1: the smallest output is %2")
                              .arg(FitSizeText(m_max), FitSizeText(Smallest));
        return SizeFitResult::TooLarge;
    }

    SizeFitResult finish(SizeFitResult::Outcome Outcome)
    {
        m_result.outcome = Outcome;
        if (Outcome != SizeFitResult::Fits)
            m_result.chosen = -1;
        return m_result;
    }

    const qint64 m_max;
    const int m_ceiling;
    const double m_minScale;
    const SizeEncoder &m_encode;
    const SizeEstimator &m_estimate;
    // The sample's predictions by scale (in thousandths), then quality.
    std::map<int, std::map<int, qint64>> m_estimates;
    bool m_skipFloor = true;     // the lowest quality's whole encode may be spared
    bool m_floorSkipped = false; // and was
    bool m_restart = false;      // it fits after all: the quality is searched again
    double m_ratio = 1;          // the whole picture's size over the prediction, last seen
    bool m_calibrated = false;   // m_ratio comes from a whole encode
    SizeFitResult m_result;
};

} // namespace

SizeFitResult FitToSize(qint64 MaxBytes, int Ceiling, double MinScale, const SizeEncoder &Encode,
                        const SizeEstimator &Estimate)
{
    return Search(std::max<qint64>(1, MaxBytes), Ceiling, MinScale, Encode, Estimate).run();
}
