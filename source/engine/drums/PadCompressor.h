#pragma once

#include "StereoLanes.h"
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

    Per sample: the detector follows x = √((l² + r²) / 2) (attack while x is above it, release
    otherwise); above the threshold t the gain is (level / t)^slope × makeup, computed as
    2^(slope · log2 (level / t)) with the lane approximations of log2 and 2^x. The gain's relative
    error stays below 1e-7 + 1.1e-7 × |log2 of the gain| (2.7e-7 at 9 dB of gain reduction,
    5e-7 at 21 dB): what it adds to the signal lies over 125 dB under it, far below hearing, and
    within a few float roundings of the exact formula.

    Threads: `design` anywhere; `processLanes` and `reset` on the audio thread (or while it is stopped).
*/
class PadCompressor
{
public:
    static CompressorCoefficients design (const CompressorSettings& settings, double sampleRate) noexcept;

    /**
        Compresses the pads of `lanes` side by side (pad k in its lanes, with `compressors[k]`
        and `coefficients[k]`); a pad whose coefficients are null passes unchanged and keeps its
        detector as it was.
    */
    static void processLanes (StereoLanes& lanes, int numPads, PadCompressor* const* compressors,
                              const CompressorCoefficients* const* coefficients) noexcept;

    void reset() noexcept { level = 0.0f; }
    float getLevel() const noexcept { return level; }

private:
    float level = 0.0f;
};
} // namespace qora
