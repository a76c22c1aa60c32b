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
/** The tempo range most drum loops lie in: octave choices move toward it. */
constexpr double usualMinBpm = 70.0;
constexpr double usualMaxBpm = 180.0;
/** Loop readings: grid tolerance (in 16ths, a Gaussian's width), the tolerance for "on a beat"
    (in beats), the tempo preference (centre and spread in octaves), the weights of readings
    outside the usual range and of 3/4, the fit below which a file is not taken for a loop, and
    the reliability rule (fit and margin over the runner-up). */
constexpr double gridTolerance = 0.12;
constexpr double gridToleranceSeconds = 0.012;
constexpr double beatTolerance = 0.06;
constexpr double preferredBpm = 120.0;
constexpr double preferenceSpread = 0.8;
constexpr double outsideUsualRange = 0.3;
constexpr double threeFourWeight = 0.8;
/** Loops are most often one bar long, then two, four, eight: the weight of each reading. */
constexpr double barsWeight (int bars) { return bars == 1 ? 1.0 : bars == 2 ? 0.75 : bars == 4 ? 0.55 : 0.4; }
constexpr double loopFitMinimum = 0.6;
constexpr double reliableFit = 0.7;
constexpr double clearMargin = 1.2;
constexpr double rivalFitShare = 0.9;
constexpr double rivalMetreScore = 0.5;

/** Grid lines within one beat, in 16ths: straight, swung 8ths and swung 16ths at a few ratios. */
const std::vector<std::vector<double>>& swingGrids()
{
    static const std::vector<std::vector<double>> grids = [] {
        std::vector<std::vector<double>> g { { 0.0, 1.0, 2.0, 3.0 } };
        for (const double r : { 0.58, 0.62, 0.66, 0.70 })
        {
            g.push_back ({ 0.0, 4.0 * r });
            g.push_back ({ 0.0, 2.0 * r, 2.0, 2.0 + 2.0 * r });
        }
        return g;
    }();
    return grids;
}

/** Guards against absurd period ranges: more bins than this means the arguments are unusable. */
constexpr double maximumBins = 1.0e6;

bool isValidTempoRange (double minBpm, double maxBpm)
{
    return std::isfinite (minBpm) && std::isfinite (maxBpm) && minBpm > 0.0 && maxBpm >= minBpm
        && (60.0 / minBpm - 60.0 / maxBpm) * binsPerSecond + 1.0 <= maximumBins;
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

    // Octave correction toward the usual range: the winning bin is the strongest, so the other
    // octave only has to come close to it (within the factor 1.3).
    const auto binOfPeriod = [&] (double seconds) { return binWeight (h, (seconds - minPeriod) * binsPerSecond); };
    if (bpm < usualMinBpm && 2.0 * bpm <= maxBpm && octaveFactor * binOfPeriod (period / 2.0) >= peak)
        bpm *= 2.0;
    else if (bpm > usualMaxBpm && bpm / 2.0 >= minBpm && octaveFactor * binOfPeriod (period * 2.0) >= peak)
        bpm /= 2.0;

    result.bpm = std::clamp (bpm, minBpm, maxBpm);
    return result;
}

TempoEstimate estimateLoopTempo (const std::vector<int32_t>& onsets, const std::vector<float>& strengths,
                                 double sampleRate, int64_t loopFrames, double minBpm, double maxBpm)
{
    if (onsets.size() < minimumOnsets || ! isValidTempoRange (minBpm, maxBpm) || ! analysis::isValidRate (sampleRate)
        || loopFrames <= 0)
        return estimateTempoFromOnsets (onsets, sampleRate, minBpm, maxBpm);

    const double loopSeconds = (double) loopFrames / sampleRate;
    std::vector<double> times, weights;
    for (size_t i = 0; i < onsets.size(); ++i)
    {
        times.push_back ((double) onsets[i] / sampleRate);
        weights.push_back (strengths.size() == onsets.size() ? std::max (0.0, (double) strengths[i]) : 1.0);
    }
    double totalWeight = 0.0;
    for (auto w : weights)
        totalWeight += w;
    if (! (totalWeight > 0.0))
        return estimateTempoFromOnsets (onsets, sampleRate, minBpm, maxBpm);
    const double meanWeight = totalWeight / (double) weights.size();

    struct Reading
    {
        double bpm = 0.0, score = 0.0, fit = 0.0;
        int beats = 4;
    };
    std::vector<Reading> readings;
    for (const int beats : { 4, 3 })
        for (const int bars : { 1, 2, 4, 8 })
        {
            const double bpm = 60.0 * beats * bars / loopSeconds;
            if (bpm < minBpm || bpm > maxBpm)
                continue;
            const double beat = 60.0 / bpm;
            // The tolerance is a share of a 16th, but never wider than a fixed time: a slower
            // reading's coarser grid would otherwise take in more of the same onsets.
            const double tolerance = std::min (gridTolerance, gridToleranceSeconds / (beat / 4.0));

            // Grid fit: the best of the straight and swung grids.
            double fit = 0.0;
            for (const auto& grid : swingGrids())
            {
                double sum = 0.0;
                for (size_t i = 0; i < times.size(); ++i)
                {
                    const double u = std::fmod (times[i] / beat * 4.0, 4.0); // 16ths into the beat
                    double d = 4.0;
                    for (const double g : grid)
                        d = std::min ({ d, std::abs (u - g), std::abs (u - g - 4.0), std::abs (u - g + 4.0) });
                    sum += weights[i] * std::exp (-(d / tolerance) * (d / tolerance));
                }
                fit = std::max (fit, sum / totalWeight);
            }

            // Beats: how much of the strength lies on them, and how strong the hits on them are.
            double onBeat = 0.0;
            int onBeatCount = 0;
            for (size_t i = 0; i < times.size(); ++i)
            {
                const double u = times[i] / beat;
                if (std::abs (u - std::round (u)) < beatTolerance)
                {
                    onBeat += weights[i];
                    onBeatCount += 1;
                }
            }
            const double beatShare = onBeat / totalWeight;
            const double beatContrast = onBeatCount > 0 ? onBeat / onBeatCount / meanWeight : 0.0;

            const double octaves = std::log2 (bpm / preferredBpm);
            const double fit2 = fit * fit;
            double score = fit2 * fit2 * beatShare * beatContrast * std::exp (-octaves * octaves / (2.0 * preferenceSpread * preferenceSpread));
            if (bpm < usualMinBpm || bpm > usualMaxBpm)
                score *= outsideUsualRange;
            if (beats == 3)
                score *= threeFourWeight;
            score *= barsWeight (bars);
            readings.push_back ({ bpm, score, fit, beats });
        }

    double bestFit = 0.0;
    for (const auto& r : readings)
        bestFit = std::max (bestFit, r.fit);
    if (readings.empty() || bestFit < loopFitMinimum)
        return estimateTempoFromOnsets (onsets, sampleRate, minBpm, maxBpm);
    std::sort (readings.begin(), readings.end(), [] (const Reading& a, const Reading& b) { return a.score > b.score; });

    const auto& best = readings.front();
    TempoEstimate result;
    result.bpm = best.bpm;
    result.confidence = std::clamp (best.fit, 0.0, 1.0);
    // Clear evidence: the onsets sit on the winner's grid, it wins by a margin, and no reading
    // of the same metre at twice or half its tempo inside the usual range explains them nearly
    // as well (16th-note hats at 80 BPM are 8th-note hats at 160 with the backbeat on every
    // other beat: which one is meant, the onsets cannot tell).
    bool clearWinner = readings.size() < 2 || best.score >= clearMargin * readings[1].score;
    for (size_t i = 1; i < readings.size(); ++i)
        if (readings[i].fit >= rivalFitShare * best.fit
            && (readings[i].beats == best.beats ? readings[i].bpm >= usualMinBpm && readings[i].bpm <= usualMaxBpm
                                                : readings[i].score >= rivalMetreScore * best.score))
            clearWinner = false;
    result.reliable = best.fit >= reliableFit && clearWinner;
    return result;
}

TempoEstimate estimateTempo (const juce::AudioBuffer<float>& buffer, double sampleRate, double minBpm,
                             double maxBpm)
{
    if (buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0 || ! analysis::isValidRate (sampleRate)
        || ! isValidTempoRange (minBpm, maxBpm))
        return {};
    const auto mono = analysis::monoMix (buffer);
    OnsetFunction function;
    computeOnsetFunction (mono.data(), (int32_t) mono.size(), function);
    return estimateTempo (function, sampleRate, minBpm, maxBpm);
}

TempoEstimate estimateTempo (const OnsetFunction& onsets, double sampleRate, double minBpm, double maxBpm)
{
    if (onsets.frames <= 0 || ! analysis::isValidRate (sampleRate) || ! isValidTempoRange (minBpm, maxBpm))
        return {};
    const auto picked = pickOnsets (onsets, sampleRate, tempoSensitivity, tempoMinGapMs);
    return estimateLoopTempo (picked, onsetStrengths (onsets, picked), sampleRate, onsets.frames, minBpm, maxBpm);
}
} // namespace qora
