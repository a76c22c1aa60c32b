#include "engine/slicer/TempoDetector.h"

#include "engine/slicer/AnalysisSupport.h"
#include "engine/slicer/OnsetDetector.h"

#include <algorithm>
#include <cmath>

namespace qora
{
namespace
{
constexpr double binsPerSecond = 200.0; // 5 ms bins
constexpr double binWidth = 0.005;
constexpr double octaveFactor = 1.3;
constexpr double reliableConfidence = 0.15;
constexpr size_t minimumOnsets = 4;
constexpr float tempoSensitivity = 1.2f;
constexpr float tempoMinGapMs = 40.0f;
/** Guards against absurd period ranges: more bins than this means the arguments are unusable. */
constexpr double maximumBins = 1.0e6;

bool isValidTempoRange (double minBpm, double maxBpm)
{
    return std::isfinite (minBpm) && std::isfinite (maxBpm) && minBpm > 0.0 && maxBpm >= minBpm;
}

/** Weight of bin `index` (floored, tolerant of rounding), 0 outside the histogram. */
double binWeight (const std::vector<double>& h, double index)
{
    const double b = std::floor (index + 1e-9);
    return b >= 0.0 && b < (double) h.size() ? h[(size_t) b] : 0.0;
}
} // namespace

std::vector<double> intervalHistogram (const std::vector<int32_t>& onsets, double sampleRate,
                                       double minPeriod, double maxPeriod)
{
    if (onsets.size() < 2 || ! analysis::isValidRate (sampleRate) || ! std::isfinite (minPeriod)
        || ! std::isfinite (maxPeriod) || minPeriod < 0.0 || maxPeriod < minPeriod)
        return {};

    const double binCount = std::ceil ((maxPeriod - minPeriod) * binsPerSecond) + 1.0;
    if (! (binCount >= 1.0 && binCount <= maximumBins))
        return {};

    std::vector<double> h ((size_t) binCount, 0.0);
    const double secondsPerFrame = 1.0 / sampleRate;
    for (size_t i = 0; i < onsets.size(); ++i)
    {
        for (size_t j = i + 1; j < onsets.size(); ++j)
        {
            const double interval = (double) ((int64_t) onsets[j] - onsets[i]) * secondsPerFrame;
            if (interval > maxPeriod)
                break;
            if (interval < minPeriod)
                continue;
            const double b = std::trunc ((interval - minPeriod) * binsPerSecond);
            if (b >= 0.0 && b < binCount)
                h[(size_t) b] += 1.0 / (double) (j - i);
        }
    }
    return h;
}

TempoEstimate estimateTempoFromOnsets (const std::vector<int32_t>& onsets, double sampleRate,
                                       double minBpm, double maxBpm)
{
    if (onsets.size() < minimumOnsets || ! isValidTempoRange (minBpm, maxBpm))
        return {};

    const double minPeriod = 60.0 * (1.0 / maxBpm);
    const double maxPeriod = 60.0 / minBpm;
    const auto h = intervalHistogram (onsets, sampleRate, minPeriod, maxPeriod);
    if (h.empty())
        return {};

    double total = 0.0;
    for (auto w : h)
        total += w;
    if (! (total > 0.0))
        return {}; // no interval inside the tempo range

    const size_t p = (size_t) (std::max_element (h.begin(), h.end()) - h.begin());
    const double peak = h[p];

    const double period = (double) p * binWidth + minPeriod;
    double bpm = 60.0 / period;

    TempoEstimate result;
    result.confidence = peak / total;
    result.reliable = result.confidence > reliableConfidence;

    // Octave correction: the bins of twice and half the period lie minPeriod × 200 bins above
    // and minPeriod × 100 bins below the scaled peak bin (60 and 30 for the 60..200 range).
    const double binOffset = minPeriod * binsPerSecond;
    const double half = 30.0 / period;
    const double dbl = 120.0 / period;
    const double vHalf = half >= minBpm && half <= maxBpm ? binWeight (h, 2.0 * (double) p + binOffset)
                                                          : -1.0;
    const double vDbl = dbl >= minBpm && dbl <= maxBpm ? binWeight (h, 0.5 * (double) p - binOffset / 2.0)
                                                       : -1.0;
    if (vHalf > octaveFactor * peak && half >= minBpm)
        bpm = half;
    if (vDbl > octaveFactor * peak && 2.0 * bpm <= maxBpm)
        bpm = 2.0 * bpm;

    result.bpm = std::clamp (bpm, minBpm, maxBpm);
    return result;
}

TempoEstimate estimateTempo (const juce::AudioBuffer<float>& buffer, double sampleRate, double minBpm,
                             double maxBpm)
{
    if (buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0 || ! analysis::isValidRate (sampleRate)
        || ! isValidTempoRange (minBpm, maxBpm))
        return {};
    return estimateTempoFromOnsets (detectOnsets (buffer, sampleRate, tempoSensitivity, tempoMinGapMs), sampleRate,
                                    minBpm, maxBpm);
}

TempoEstimate estimateTempo (const OnsetFunction& onsets, double sampleRate, double minBpm, double maxBpm)
{
    if (onsets.frames <= 0 || ! analysis::isValidRate (sampleRate) || ! isValidTempoRange (minBpm, maxBpm))
        return {};
    return estimateTempoFromOnsets (pickOnsets (onsets, sampleRate, tempoSensitivity, tempoMinGapMs), sampleRate,
                                    minBpm, maxBpm);
}
} // namespace qora
