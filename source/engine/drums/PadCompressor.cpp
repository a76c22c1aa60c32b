/*
 * Designs a pad compressor's coefficients from its settings and runs up to four pads' compressors
 * at once, one pad per vector lane. `design` turns milliseconds and decibels into one-pole
 * coefficients and linear gains. `processLanes` reads each pad's stored detector level, advances
 * it and applies the gain sample by sample, and then writes the level back.
 */
#include "PadCompressor.h"

#include <cmath>

namespace qora
{
using lanes::Float4;
using lanes::Int4;

CompressorCoefficients PadCompressor::design (const CompressorSettings& s, double sampleRate) noexcept
{
    CompressorCoefficients c;
    // Example: 5 ms at 48 kHz spans 240 samples, giving exp(-1/240) ≈ 0.9958. A time of 0 gives 0,
    // so the detector jumps straight to the input.
    c.attackCoeff = s.attack > 0.0f ? (float) std::exp (-1.0 / (s.attack * 0.001 * sampleRate)) : 0.0f;
    c.releaseCoeff = s.release > 0.0f ? (float) std::exp (-1.0 / (s.release * 0.001 * sampleRate)) : 0.0f;
    c.makeupGain = std::pow (10.0f, s.makeup / 20.0f);
    c.threshold = std::pow (10.0f, s.threshold / 20.0f);
    // A ratio at or below zero has no meaning; treat it as 1:1 rather than produce infinities.
    const float ratio = s.ratio > 1.0e-3f ? s.ratio : 1.0f;
    // Ratio 4 gives a slope of -0.75, so a level 6 dB over the threshold comes out 1.5 dB over, a
    // 4.5 dB reduction.
    c.slope = 1.0f / ratio - 1.0f;
    return c;
}

void PadCompressor::processLanes (StereoLanes& lanes, int numPads, PadCompressor* const* compressors,
                                  const CompressorCoefficients* const* coefficients) noexcept
{
    // One lane per pad for the detector and the gain (the pads of `lanes.front` in lanes 0-1,
    // of `lanes.back` in lanes 2-3); a pad without a compressor gets the gain 1, which is exact.
    Float4 level {}, threshold {}, slope {}, attack {}, release {}, makeup {};
    Int4 on {};
    for (int k = 0; k < numPads; ++k)
    {
        const auto* c = coefficients[k];
        if (c == nullptr)
        {
            threshold[k] = 1.0f;
            makeup[k] = 1.0f;
            continue;
        }
        // All bits are set, which is the mask form `select` and `any` work on.
        on[k] = -1;
        level[k] = compressors[k]->level;
        threshold[k] = c->threshold;
        slope[k] = c->slope;
        attack[k] = 1.0f - c->attackCoeff;
        release[k] = 1.0f - c->releaseCoeff;
        makeup[k] = c->makeupGain;
    }
    if (! lanes::any (on))
        return;

    const Float4 one = lanes::splat (1.0f);
    for (int i = 0; i < lanes.numSamples; ++i)
    {
        const Float4 a = lanes.front[(size_t) i], b = lanes.back[(size_t) i];
        const Float4 a2 = a * a, b2 = b * b;
        // Adds neighbouring squares: lane 0 gets pad 0's l² + r², and lane 2 gets pad 2's from the
        // back vector.
        const Float4 sum = __builtin_shufflevector (a2, b2, 0, 2, 4, 6) + __builtin_shufflevector (a2, b2, 1, 3, 5, 7);
        const Float4 x = lanes::sqrt (sum * 0.5f);
        level += (x - level) * lanes::select (x > level, attack, release);

        Float4 gain = makeup;
        const Int4 over = (level > threshold) & on;
        if (lanes::any (over))
            gain = lanes::select (over, lanes::exp2 (slope * lanes::log2 (level / threshold)) * makeup, makeup);
        gain = lanes::select (on, gain, one);
        lanes.front[(size_t) i] = a * __builtin_shufflevector (gain, gain, 0, 0, 1, 1);
        lanes.back[(size_t) i] = b * __builtin_shufflevector (gain, gain, 2, 2, 3, 3);
    }

    // Only pads that have a compressor keep the advanced level; the others keep their detector as
    // it was.
    for (int k = 0; k < numPads; ++k)
        if (on[k] != 0)
            compressors[k]->level = level[k];
}
} // namespace qora
