#pragma once

#include "engine/shared/OffsetOrder.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace qora
{
/** A slice start or gated stop at a sample offset inside the current block. */
struct SliceEvent
{
    enum class Kind : uint8_t { start, stop };

    Kind kind = Kind::start;
    int32_t slice = 0;
    float velocity = 0.0f;
    int32_t offset = 0;
};

/**
    The slice events of one audio block, kept sorted by offset; events at the same offset keep
    the order they were added in. A fixed array: adding never allocates, and an event that finds
    the list full is dropped. Audio thread only.
*/
class SliceEventList
{
public:
    static constexpr int capacity = 512;

    bool add (SliceEvent event) noexcept { return insertByOffset (events, count, event); }

    /** Moves every event to offset 0, keeping their order (a block without samples passes them on). */
    void moveAllToStart() noexcept
    {
        for (int i = 0; i < count; ++i)
            events[(size_t) i].offset = 0;
    }

    void clear() noexcept { count = 0; }
    int size() const noexcept { return count; }
    bool isFull() const noexcept { return count >= capacity; }
    const SliceEvent& operator[] (int i) const noexcept { return events[(size_t) i]; }

private:
    std::array<SliceEvent, capacity> events {};
    int count = 0;
};
} // namespace qora
