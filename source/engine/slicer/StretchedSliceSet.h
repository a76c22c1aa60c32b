#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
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

    /**
        Where a slot was stretched from. A slot whose origin no longer matches the published
        table (another sample after an import, other trims or markers after an edit) must not be
        played: it would sound the old slice. Slots without a recorded origin are used as they are.
    */
    struct Origin
    {
        std::weak_ptr<const juce::AudioBuffer<float>> source; // compared by owner, never locked
        int32_t playStart = 0;
        int32_t playEnd = 0;
        bool recorded = false;
    };
    std::array<Origin, numSlots> origins {};

    /** The tempi the set was stretched for (0 where unknown: a set made outside a pass). */
    double hostBpm = 0.0;
    double originalBpm = 0.0;

    bool isReady (int slot) const noexcept
    {
        return slot >= 0 && slot < numSlots && slots[(size_t) slot] != nullptr
               && slots[(size_t) slot]->getNumSamples() > 0;
    }

    /** Audio thread safe (no locking, no allocation): slot `slot` was made from this range. */
    bool matches (int slot, const std::shared_ptr<const juce::AudioBuffer<float>>& source,
                  int32_t playStart, int32_t playEnd) const noexcept
    {
        if (slot < 0 || slot >= numSlots)
            return false;
        const auto& o = origins[(size_t) slot];
        if (! o.recorded)
            return true;
        const bool sameSource = ! o.source.owner_before (source) && ! source.owner_before (o.source);
        return sameSource && o.playStart == playStart && o.playEnd == playEnd;
    }
};
} // namespace qora
