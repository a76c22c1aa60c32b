#pragma once

#include "engine/shared/FloatLanes.h"

#include <array>

namespace qora
{
/**
    Up to four stereo signals (pads, or voices) over a stretch of at most `maxSamples` samples,
    one signal and channel per lane: `front[i]` holds sample i of signals 0 and 1 as
    {L0, R0, L1, R1}, `back[i]` that of signals 2 and 3; the lanes of signals that are not there
    hold zeros.

    What carries state from one sample to the next (a compressor's detector, a filter) cannot run
    along time; run side by side, four signals and both their channels take the time of one.
    Audio thread; a plain value, no allocation.
*/
struct StereoLanes
{
    static constexpr int maxSignals = 4;
    static constexpr int maxSamples = 64;

    std::array<lanes::Float4, maxSamples> front, back;
    int numSamples = 0;

    /** Takes samples [offset, offset + n) of the signals' channels (n at most maxSamples, numSignals at most 4). */
    void load (float* const* left, float* const* right, int numSignals, int offset, int n) noexcept;
    /** Writes the lanes back where `load` took them from. */
    void store (float* const* left, float* const* right, int numSignals, int offset) const noexcept;
};
} // namespace qora
