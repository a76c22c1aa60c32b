#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>

namespace qora
{
/**
    Time-stretched copies of the first 16 slices, as one immutable snapshot. A slot holds the
    stretched playable range of its slice (play frames 0 .. frames - 1), or null while it is not
    ready. The stretch worker builds a complete new set per pass and publishes it with
    SlicePlayer::publishStretchedSet; nothing a voice reads is ever rewritten.
*/
struct StretchedSliceSet
{
    static constexpr int numSlots = 16;
    std::array<std::shared_ptr<const juce::AudioBuffer<float>>, numSlots> slots {};

    bool isReady (int slot) const noexcept
    {
        return slot >= 0 && slot < numSlots && slots[(size_t) slot] != nullptr
               && slots[(size_t) slot]->getNumSamples() > 0;
    }
};
} // namespace qora
