#pragma once

#include "engine/shared/FloatLanes.h"

#include <array>

namespace qora
{
/** Normalised second-order coefficients (a0 = 1); the default is a pass-through. */
struct BiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    /** Takes JUCE's {b0, b1, b2, a0, a1, a2} and divides by a0. */
    static BiquadCoefficients fromJuce (const std::array<float, 6>& c) noexcept
    {
        const float inv = 1.0f / c[3];
        return { c[0] * inv, c[1] * inv, c[2] * inv, c[4] * inv, c[5] * inv };
    }

    /** Second-order low-pass (cookbook form) at `cutoff` Hz with quality `q`. */
    static BiquadCoefficients lowPass (double rate, float cutoff, float q) noexcept;
    /** Low shelf with shelf slope 1 (`gainDb` in dB). */
    static BiquadCoefficients lowShelf (double rate, float freq, float gainDb) noexcept;
    /** Peaking band. */
    static BiquadCoefficients peak (double rate, float freq, float q, float gainDb) noexcept;
    /** High shelf with shelf slope 1. */
    static BiquadCoefficients highShelf (double rate, float freq, float gainDb) noexcept;
};

/** The state of one biquad channel, run in transposed direct form II. */
struct BiquadState
{
    float z1 = 0.0f, z2 = 0.0f;

    float process (const BiquadCoefficients& c, float x) noexcept
    {
        const float y = c.b0 * x + z1;
        z1 = c.b1 * x - c.a1 * y + z2;
        z2 = c.b2 * x - c.a2 * y;
        return y;
    }

    void reset() noexcept { z1 = z2 = 0.0f; }
};

/**
    Four biquads side by side, one per lane, each with its own coefficients and state: lane by
    lane exactly what BiquadState::process does. A lane left at its defaults passes its input
    through (b0 = 1, no state).
*/
struct BiquadLanes
{
    lanes::Float4 b0 { 1.0f, 1.0f, 1.0f, 1.0f }, b1 {}, b2 {}, a1 {}, a2 {}, z1 {}, z2 {};

    /** Lane `lane` takes coefficients `c` and state `s`. */
    void set (int lane, const BiquadCoefficients& c, const BiquadState& s) noexcept
    {
        b0[lane] = c.b0;
        b1[lane] = c.b1;
        b2[lane] = c.b2;
        a1[lane] = c.a1;
        a2[lane] = c.a2;
        z1[lane] = s.z1;
        z2[lane] = s.z2;
    }

    BiquadState state (int lane) const noexcept { return { z1[lane], z2[lane] }; }

    lanes::Float4 process (lanes::Float4 x) noexcept
    {
        const lanes::Float4 y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};
} // namespace qora
