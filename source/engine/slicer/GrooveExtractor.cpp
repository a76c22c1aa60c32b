/*
 * Measures how a loop's hits lean off a straight 16th-note grid. Each onset frame is turned into a
 * position in 16ths, snapped to its nearest grid line, and its signed distance is summed into one
 * of 16 steps; later bars fold onto the same steps. summariseGroove then turns those sums and
 * counts into clamped per-step means. The two extractGroove overloads only differ in where the
 * onsets come from: a fresh detection over the buffer, or a pick from an onset function already
 * computed.
 */
#include "engine/slicer/GrooveExtractor.h"

#include "engine/slicer/AnalysisSupport.h"
#include "engine/slicer/OnsetDetector.h"

#include <algorithm>
#include <cmath>

namespace qora
{
namespace
{
constexpr double captureWindow = 0.45; // of a 16th note around each grid line
constexpr float maximumOffset = 0.45f;
constexpr float grooveSensitivity = 1.2f;
constexpr float grooveMinGapMs = 60.0f;

bool isValidTempo (double bpm) { return std::isfinite (bpm) && bpm > 0.0; }
} // namespace

GrooveTemplate grooveFromOnsets (const std::vector<int32_t>& onsets, double sampleRate, double bpm)
{
    if (! analysis::isValidRate (sampleRate) || ! isValidTempo (bpm))
        return {};

    std::array<double, 16> sums {};
    std::array<int, 16> counts {};
    for (auto p : onsets)
    {
        // Frames to seconds, times bpm / 60 beats, times 4 sixteenths; e.g. frame 5600 at 44100 Hz
        // and 120 bpm gives g ≈ 1.016, so h = 1 and the hit is 0.016 of a 16th late.
        const double g = (double) p / sampleRate * bpm / 15.0; // position in 16th notes
        if (! std::isfinite (g))
            continue;
        const double h = std::round (g);
        // Hits nearer the middle between two grid lines are ambiguous and do not count at all.
        if (std::abs (g - h) > captureWindow)
            continue;
        const auto step = (size_t) (((int64_t) std::fmod (h, 16.0) + 16) % 16);
        sums[step] += g - h;
        counts[step] += 1;
    }
    return summariseGroove (sums, counts);
}

GrooveTemplate summariseGroove (const std::array<double, 16>& sums, const std::array<int, 16>& counts)
{
    GrooveTemplate t;
    double totalAbs = 0.0;
    for (size_t s = 0; s < 16; ++s)
    {
        if (counts[s] <= 0)
            continue;
        const auto m = (float) (sums[s] / counts[s]);
        t.offsets[s] = std::clamp (m, -maximumOffset, maximumOffset);
        t.stepsWithOnsets += 1;
        // The mean absolute deviation uses the unclamped mean, so it can exceed the 0.45 clamp.
        totalAbs += std::abs (m);
    }
    t.meanAbsDeviation = t.stepsWithOnsets > 0 ? (float) (totalAbs / t.stepsWithOnsets) : 0.0f;
    return t;
}

GrooveTemplate extractGroove (const juce::AudioBuffer<float>& buffer, double sampleRate, double bpm)
{
    if (buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0 || ! analysis::isValidRate (sampleRate)
        || ! isValidTempo (bpm))
        return {};
    return grooveFromOnsets (detectOnsets (buffer, sampleRate, grooveSensitivity, grooveMinGapMs), sampleRate, bpm);
}

GrooveTemplate extractGroove (const OnsetFunction& onsets, double sampleRate, double bpm)
{
    if (onsets.frames <= 0 || ! analysis::isValidRate (sampleRate) || ! isValidTempo (bpm))
        return {};
    return grooveFromOnsets (pickOnsets (onsets, sampleRate, grooveSensitivity, grooveMinGapMs), sampleRate, bpm);
}
} // namespace qora
