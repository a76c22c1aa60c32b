#pragma once

#include "PadParams.h"

namespace qora
{
/** Derived compressor values, computed off the audio thread from the settings and the rate. */
struct CompressorCoefficients
{
    float threshold = 0.25118864f; // linear
    float slope = -0.75f;          // 1/ratio - 1
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float makeupGain = 1.0f;
};

/**
    Stereo-linked feed-forward compressor with a hard knee and no look-ahead. The detector level
    persists from block to block and is cleared by `reset`.
    Threads: `design` anywhere; `process` and `reset` on the audio thread (or while it is stopped).
*/
class PadCompressor
{
public:
    static CompressorCoefficients design (const CompressorSettings& settings, double sampleRate) noexcept;

    void process (const CompressorCoefficients& c, float* left, float* right, int numSamples) noexcept;
    void reset() noexcept { level = 0.0f; }
    float getLevel() const noexcept { return level; }

private:
    float level = 0.0f;
};
} // namespace qora
