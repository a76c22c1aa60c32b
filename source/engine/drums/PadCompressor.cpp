#include "PadCompressor.h"

#include <cmath>

namespace qora
{
CompressorCoefficients PadCompressor::design (const CompressorSettings& s, double sampleRate) noexcept
{
    CompressorCoefficients c;
    c.attackCoeff = s.attack > 0.0f ? (float) std::exp (-1.0 / (s.attack * 0.001 * sampleRate)) : 0.0f;
    c.releaseCoeff = s.release > 0.0f ? (float) std::exp (-1.0 / (s.release * 0.001 * sampleRate)) : 0.0f;
    c.makeupGain = std::pow (10.0f, s.makeup / 20.0f);
    c.threshold = std::pow (10.0f, s.threshold / 20.0f);
    // A ratio at or below zero has no meaning; treat it as 1:1 rather than produce infinities.
    const float ratio = s.ratio > 1.0e-3f ? s.ratio : 1.0f;
    c.slope = 1.0f / ratio - 1.0f;
    return c;
}

void PadCompressor::process (const CompressorCoefficients& c, float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i], r = right[i];
        const float x = std::sqrt ((l * l + r * r) * 0.5f);
        if (x > level)
            level += (x - level) * (1.0f - c.attackCoeff);
        else
            level += (x - level) * (1.0f - c.releaseCoeff);

        float gain = c.makeupGain;
        if (level > c.threshold)
            gain = std::exp2 (c.slope * std::log2 (level / c.threshold)) * c.makeupGain; // = 10^(log10(level/t) × slope)

        left[i] = l * gain;
        right[i] = r * gain;
    }
}
} // namespace qora
