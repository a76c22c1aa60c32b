#pragma once

#include "engine/shared/FloatLanes.h"

#include <array>

namespace qora
{
/**
    Up to four pads' stereo signals over a stretch of at most `maxSamples` samples, one pad and
    channel per lane: `front[i]` holds sample i of pads 0 and 1 as {L0, R0, L1, R1}, `back[i]`
    that of pads 2 and 3; the lanes of pads that are not there hold zeros.

    The pad stages that carry state from one sample to the next (the compressor's detector, the
    EQ's filters) cannot run along time; run side by side, four pads and both their channels take
    the time of one. Audio thread; a plain value, no allocation.
*/
struct PadLanes
{
    static constexpr int maxPads = 4;
    static constexpr int maxSamples = 64;

    std::array<lanes::Float4, maxSamples> front, back;
    int numSamples = 0;

    /** Takes samples [offset, offset + n) of the pads' channels (n at most maxSamples, numPads at most 4). */
    void load (float* const* left, float* const* right, int numPads, int offset, int n) noexcept;
    /** Writes the lanes back where `load` took them from. */
    void store (float* const* left, float* const* right, int numPads, int offset) const noexcept;
};
} // namespace qora
