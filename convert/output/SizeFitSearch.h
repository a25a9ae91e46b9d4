#pragma once

#include "convert/output/SizeFit.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

// The search behind FitToSize, in two parts: the search itself (SizeFit.cpp), which encodes the
// trials and keeps what fits, and its model of the sizes (SizeFitModel.cpp), which predicts the
// next quality or scale to try from the trials seen and from the sample.

namespace SizeFitTuning {
// Two scales closer than this make the same picture to within a pixel or so.
inline constexpr double ScaleResolution = 1.01;
} // namespace SizeFitTuning

class SizeSearch
{
public:
    SizeSearch(qint64 MaxBytes, int Ceiling, double MinScale, const SizeEncoder &Encode,
               const SizeEstimator &Estimate)
        : m_max(MaxBytes)
        , m_ceiling(std::max(Ceiling, SizeFitLimit::MinQuality))
        , m_minScale(std::clamp(MinScale, 0.0, 1.0))
        , m_encode(Encode)
        , m_estimate(Estimate)
    {}

    SizeFitResult run();

private:
    double aim() const { return std::log(SizeFitLimit::Aim * double(m_max)); }
    bool fits(qint64 Bytes) const { return Bytes <= m_max; }
    bool inBand(qint64 Bytes) const
    {
        return fits(Bytes) && Bytes >= SizeFitLimit::LowShare * double(m_max);
    }

    // The search (SizeFit.cpp).
    qint64 trial(int Quality, double Scale);
    void choose(int Index);
    std::optional<SizeFitResult::Outcome> searchQuality(double Scale,
                                                        const std::optional<SizeTrial> &Start);
    SizeFitResult::Outcome searchScale();
    SizeFitResult::Outcome raise(const SizeTrial &Fitting);
    SizeFitResult::Outcome tooLarge(qint64 Smallest);
    SizeFitResult finish(SizeFitResult::Outcome Outcome);

    // The sample's word (SizeFitModel.cpp).
    qint64 estimate(int Quality, double Scale = 1);
    std::map<int, qint64> &estimates(double Scale) { return m_estimates[scaleKey(Scale)]; }
    // Scales are told apart to a thousandth.
    static int scaleKey(double Scale) { return int(std::lround(Scale * 1000)); }
    bool calibrate(int Quality, qint64 Bytes, double Scale = 1);
    bool floorFarOver(bool SomethingFits, int Quality);
    int proposal(int Lower, int Upper, double Scale = 1);
    double scaleProposal(const std::optional<SizeTrial> &Below, const SizeTrial &Above);
    static double slopeNear(const std::map<int, qint64> &Known,
                            std::map<int, qint64>::const_iterator At,
                            std::map<int, qint64>::const_iterator Other);
    static double towards(double X1, qint64 Bytes1, double X2, qint64 Bytes2, double Target);

    // The whole trials' curve, without a sample or past its encodes (SizeFitModel.cpp).
    int nextQuality(const std::optional<SizeTrial> &Below, const SizeTrial &Above,
                    const SizeTrial *Previous, const SizeTrial &Last) const;
    int raisedQuality(const SizeTrial &Below) const;
    double between(double X1, qint64 Bytes1, double X2, qint64 Bytes2) const;
    double predictScale(const std::optional<SizeTrial> &Below, const SizeTrial &Above,
                        const SizeTrial *Previous) const;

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
