#pragma once

#include <atomic>
#include <cstddef>

namespace qora::test
{
/**
    Counts the heap calls (allocations and frees, through operator new/delete and, outside
    sanitizer builds, the C allocator too) made by the current thread while a
    ScopedAllocationCount lives.
*/
struct ScopedAllocationCount
{
    ScopedAllocationCount();
    ~ScopedAllocationCount();
    std::size_t count() const;
    /** Whether malloc/calloc/realloc/free are counted in this build. */
    static bool countsCAllocator();
};
} // namespace qora::test
