/*
 * Replaces the global operator new and delete, and also the C allocation functions where glibc is
 * present and no sanitizer is detected. Each replacement bumps a thread-local counter while
 * counting is on, then hands the call to the underlying allocator. ScopedAllocationCount resets
 * the counter and turns counting on when it is constructed, and turns it off when it is destroyed;
 * count reads the current thread's total. Frees of non-null pointers count just like allocations.
 * The state is thread_local, so calls made on other threads never reach a scope's total.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// The C allocator is counted too (malloc, calloc, realloc, the aligned forms and free), by
// interposing glibc's entry points. Sanitizer runtimes interpose them themselves, so under a
// sanitizer only the C++ operators are counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define MORVA_COUNT_C_ALLOCATOR 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define MORVA_COUNT_C_ALLOCATOR 0
 #endif
#endif
#if ! defined(MORVA_COUNT_C_ALLOCATOR) && defined(__GLIBC__)
 #define MORVA_COUNT_C_ALLOCATOR 1
#endif
#ifndef MORVA_COUNT_C_ALLOCATOR
 #define MORVA_COUNT_C_ALLOCATOR 0
#endif

namespace
{
// Each thread has its own flag and total.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

inline void note() noexcept
{
    if (counting)
        ++allocations;
}

void* countedAlloc (std::size_t size)
{
    note();
    // malloc of zero bytes may return null. Asking for one byte instead keeps a zero-size new from
    // throwing bad_alloc.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAlloc (std::size_t size, std::align_val_t align)
{
    note();
    const auto a = static_cast<std::size_t> (align);
    // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at 64 becomes (100 + 63) / 64 × 64 = 128.
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

void countedFree (void* p) noexcept
{
    // Freeing null counts nothing, so deleting a null pointer adds no call.
    if (p != nullptr)
        note();
    std::free (p);
}
} // namespace

#if MORVA_COUNT_C_ALLOCATOR
extern "C"
{
// glibc's internal entry points. The replacements below forward to these, so they do not call back
// into themselves.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    note();
    return __libc_malloc (size);
}
void* calloc (std::size_t count, std::size_t size)
{
    note();
    return __libc_calloc (count, size);
}
void* realloc (void* p, std::size_t size)
{
    note();
    return __libc_realloc (p, size);
}
void free (void* p)
{
    if (p != nullptr)
        note();
    __libc_free (p);
}
void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    note();
    return __libc_memalign (alignment, size);
}
void* memalign (std::size_t alignment, std::size_t size)
{
    note();
    return __libc_memalign (alignment, size);
}
int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    note();
    // The alignment must be a power of two and at least the size of a pointer. For example, 24 is
    // rejected because 24 & 23 = 16.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}
#endif

// Every form of new and delete goes through the counted helpers. Where the C allocator is counted
// too, the std::malloc inside countedAlloc counts again, so a single new adds two.
void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAlignedAlloc (size, a); }
void operator delete (void* p) noexcept { countedFree (p); }
void operator delete[] (void* p) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { countedFree (p); }

namespace qora::test
{
ScopedAllocationCount::ScopedAllocationCount()
{
    // The total is reset before counting starts, so each new scope begins at zero.
    allocations = 0;
    counting = true;
}
ScopedAllocationCount::~ScopedAllocationCount() { counting = false; }
std::size_t ScopedAllocationCount::count() const { return allocations; }
// Reports the choice made at build time by MORVA_COUNT_C_ALLOCATOR.
bool ScopedAllocationCount::countsCAllocator() { return MORVA_COUNT_C_ALLOCATOR != 0; }
} // namespace qora::test
