#include "convert/output/SizeFit.h"

#include "convert/output/SizeFitSearch.h"

#include <algorithm>
#include <cmath>
#include <optional>

using namespace SizeFitLimit;
using namespace SizeFitTuning;

namespace {

// A smaller picture that fits at this share of the limit or more gets its quality raised; one
// further under is followed by a larger picture instead, so the picture keeps what size it can.
// From half the limit up, the raised quality looks as good as a larger picture would (on a grainy
// photo to WEBP, 3522 x 2642 at quality 53 and 3755 x 2816 at 48 both came to 26.9 dB against the
// source), and it spares a resize and an encode of the whole picture.
constexpr double RaiseShare = 0.5;

} // namespace

SizeFitResult FitToSize(qint64 MaxBytes, int Ceiling, double MinScale, const SizeEncoder &Encode,
                        const SizeEstimator &Estimate)
{
    return SizeSearch(std::max<qint64>(1, MaxBytes), Ceiling, MinScale, Encode, Estimate).run();
}

SizeFitResult SizeSearch::run()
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

// Encodes and notes the trial; -1 when the encoder failed.
qint64 SizeSearch::trial(int Quality, double Scale)
{
    const qint64 bytes = m_encode(Quality, Scale);
    if (bytes >= 0)
        m_result.trials.append({Quality, Scale, bytes});
    return bytes;
}

// Chooses the trial that fits best: the highest quality, then the largest picture.
void SizeSearch::choose(int Index)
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
std::optional<SizeFitResult::Outcome>
SizeSearch::searchQuality(double Scale, const std::optional<SizeTrial> &Start)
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

// At the lowest quality, along the scale (in logs, where size goes with a power of it).
SizeFitResult::Outcome SizeSearch::searchScale()
{
    // The lowest quality at the picture's own size: encoded, or as the sample predicts it.
    const SizeTrial floor = m_floorSkipped
                                ? SizeTrial{MinQuality, 1, qint64(estimate(MinQuality) * m_ratio)}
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
SizeFitResult::Outcome SizeSearch::raise(const SizeTrial &Fitting)
{
    if (inBand(Fitting.bytes) || Fitting.quality >= m_ceiling)
        return SizeFitResult::Fits;
    return searchQuality(Fitting.scale, Fitting).value_or(SizeFitResult::Fits);
}

SizeFitResult::Outcome SizeSearch::tooLarge(qint64 Smallest)
{
    m_result.reason = QStringLiteral("cannot fit %1: the smallest output is %2")
                          .arg(FitSizeText(m_max), FitSizeText(Smallest));
    return SizeFitResult::TooLarge;
}

SizeFitResult SizeSearch::finish(SizeFitResult::Outcome Outcome)
{
    m_result.outcome = Outcome;
    if (Outcome != SizeFitResult::Fits)
        m_result.chosen = -1;
    return m_result;
}
