#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace qora
{
/**
    Pad hits from the editor to the audio thread: a fixed-capacity single-producer,
    single-consumer FIFO (juce::AbstractFifo over an array). `push` on the message thread only;
    `pop` on the audio thread only. Neither allocates, locks or waits.
*/
class TriggerQueue
{
public:
    struct Hit
    {
        int pad = 0;
        float velocity = 0.0f;
    };

    static constexpr int capacity = 256;

    /** Message thread. False when the queue is full (the hit is dropped). */
    bool push (int pad, float velocity) noexcept
    {
        const auto scope = fifo.write (1);
        if (scope.blockSize1 + scope.blockSize2 < 1)
            return false;
        hits[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = { pad, velocity };
        return true;
    }

    /** Audio thread. False when nothing is queued. */
    bool pop (Hit& hit) noexcept
    {
        const auto scope = fifo.read (1);
        if (scope.blockSize1 + scope.blockSize2 < 1)
            return false;
        hit = hits[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        return true;
    }

private:
    juce::AbstractFifo fifo { capacity };
    std::array<Hit, capacity> hits {};
};
} // namespace qora
