#pragma once

#include "DrumEnums.h"

namespace qora
{
/** Memoryless waveshaper: soft (tanh), hard (clip) or tube (asymmetric tanh). Any thread. */
class PadSaturator
{
public:
    /** One sample through the curve of `type` at `drive` (0..1). */
    static float shape (SaturationType type, float drive, float x) noexcept;

    static void process (SaturationType type, float drive, float* left, float* right, int numSamples) noexcept;
};
} // namespace qora
