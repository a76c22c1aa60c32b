#pragma once

#include "engine/slicer/SliceTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>

namespace qora
{
/** One playable slice as the audio thread sees it: a range of the shared sample and its params. */
struct SliceSlot
{
    int32_t playStart = 0;
    int32_t playEnd = 0;
    SliceParams params;
    bool active = false;
};

/**
    The 16 slots the slicer publishes to the player. Immutable once published: the model builds
    a fresh table and the player swaps it in with one atomic pointer store, so the audio thread
    never sees a half-written slot.

    `source` is the loaded sample (shared by every slot). `sampleRate` is the sample's own rate,
    which playback scales against the host rate. `generation` is stamped by the player on
    publication; a new generation stops every sounding slice.
*/
struct SliceTable
{
    static constexpr int numSlots = 16;

    std::shared_ptr<const juce::AudioBuffer<float>> source;
    double sampleRate = 44100.0;
    std::array<SliceSlot, numSlots> slots {};
    uint64_t generation = 0;

    /** Bit s set when slot s can sound. */
    uint32_t activeMask() const noexcept
    {
        uint32_t mask = 0;
        for (int s = 0; s < numSlots; ++s)
            if (slots[(size_t) s].active && source != nullptr)
                mask |= 1u << s;
        return mask;
    }
};
} // namespace qora
