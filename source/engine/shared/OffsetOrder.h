#pragma once

#include <array>
#include <cstddef>

namespace qora
{
/**
    Adds `event` to the first `count` entries of `events`, which are sorted by their `offset`:
    it goes after every entry whose offset is not greater, so events at the same offset keep the
    order they came in. Returns false (and changes nothing) when the array is full. Never
    allocates; safe on the audio thread.
*/
template <typename Event, std::size_t capacity, typename Count>
bool insertByOffset (std::array<Event, capacity>& events, Count& count, const Event& event) noexcept
{
    if ((std::size_t) count >= capacity)
        return false;
    auto i = (std::size_t) count;
    while (i > 0 && events[i - 1].offset > event.offset)
    {
        events[i] = events[i - 1];
        --i;
    }
    events[i] = event;
    ++count;
    return true;
}
} // namespace qora
