#pragma once

#include <atomic>
#include <cstddef>

namespace qora::test
{
/** Counts heap allocations made by the current thread while a ScopedAllocationCount lives. */
struct ScopedAllocationCount
{
    ScopedAllocationCount();
    ~ScopedAllocationCount();
    std::size_t count() const;
};
} // namespace qora::test
