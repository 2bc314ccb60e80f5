/*
 * Counts the heap allocations one thread makes between startCountingAllocations and
 * stopCountingAllocations, and remembers where they were called from. The replaced operator new
 * forms, and malloc, calloc and realloc where the build permits, hand their return address to
 * note, which does nothing unless the calling thread has switched counting on. The totals and the
 * caller list are shared by all threads and stay readable after the stop until the next start
 * resets them, so lastCountSawAllocationsFrom can be asked afterwards.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include <dlfcn.h>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 // Sanitizers install their own malloc, which a definition here would displace. Only the operator
 // new forms are counted then.
 #define CORVANE_COUNT_MALLOC 0
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
  // Nested, because a preprocessor without __has_feature can't parse its call even behind a
  // defined() on the same line.
  #define CORVANE_COUNT_MALLOC 0
 #endif
#endif

#ifndef CORVANE_COUNT_MALLOC
 #define CORVANE_COUNT_MALLOC 1
#endif

namespace
{
    // Plain data with constant initialisation: reading it inside malloc allocates nothing.
    thread_local bool counting = false;

    std::atomic<long> newCount { 0 };
    std::atomic<long> mallocCount { 0 };

    // Fixed storage: a growing list would allocate from inside malloc.
    constexpr int maxCallers = 512;
    void* callers[maxCallers] {};
    // Runs on past maxCallers: after 600 noted calls it holds 600 while 512 addresses are stored,
    // so readers must clamp it.
    std::atomic<int> numCallers { 0 };

    void note (std::atomic<long>& counter, void* caller) noexcept
    {
        if (! counting)
            return;

        counter.fetch_add (1, std::memory_order_relaxed);
        const int index = numCallers.fetch_add (1, std::memory_order_relaxed);

        if (index < maxCallers)
            callers[index] = caller;
    }

    void* allocate (std::size_t size, void* caller)
    {
        note (newCount, caller);

        // With malloc replaced below, this call is noted too: one plain new adds 1 to both totals
        // and takes two caller slots. A size of 0 becomes 1 because malloc (0) may return null,
        // which would be thrown as a failure.
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment, void* caller)
    {
        note (newCount, caller);
        // posix_memalign rejects an alignment smaller than a pointer: with 8-byte pointers, 4 is
        // raised to 8 and 64 stays.
        const auto align = std::max ((std::size_t) alignment, sizeof (void*));
        void* p = nullptr;

        if (posix_memalign (&p, align, size == 0 ? align : size) == 0)
            return p;

        throw std::bad_alloc();
    }
}

namespace corvane::test
{

bool countsMalloc() noexcept
{
    return CORVANE_COUNT_MALLOC != 0;
}

void startCountingAllocations() noexcept
{
    newCount = 0;
    mallocCount = 0;
    numCallers = 0;
    // The flag is the calling thread's own, so other threads' allocations aren't counted; a start
    // on a second thread would still zero the first one's totals.
    counting = true;
}

AllocationCounts stopCountingAllocations() noexcept
{
    // Must run on the thread that started, since elsewhere it clears a different flag and the
    // count goes on.
    counting = false;
    return { newCount.load(), mallocCount.load() };
}

// False can also mean that the library allocated only after the list was full.
bool lastCountSawAllocationsFrom (const char* libraryFileName)
{
    const int n = numCallers.load() < maxCallers ? numCallers.load() : maxCallers;
    const auto nameLength = std::strlen (libraryFileName);

    for (int i = 0; i < n; ++i)
    {
        Dl_info info {};

        if (dladdr (callers[i], &info) != 0 && info.dli_fname != nullptr)
        {
            const auto length = std::strlen (info.dli_fname);

            // Compares the end of the path: "/usr/lib/libfoo.so" has 18 characters and "libfoo.so"
            // 9, so the comparison starts at offset 9.
            if (length >= nameLength && std::strcmp (info.dli_fname + length - nameLength, libraryFileName) == 0)
                return true;
        }
    }

    return false;
}

} // namespace corvane::test

//==============================================================================
void* operator new (std::size_t size)                                 { return allocate (size, __builtin_return_address (0)); }
// The return address is taken in each operator; inside allocate it would point back here instead
// of at the code that asked for memory.
void* operator new[] (std::size_t size)                               { return allocate (size, __builtin_return_address (0)); }
void* operator new (std::size_t size, std::align_val_t a)             { return allocateAligned (size, a, __builtin_return_address (0)); }
void* operator new[] (std::size_t size, std::align_val_t a)           { return allocateAligned (size, a, __builtin_return_address (0)); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would terminate the program, so failure becomes
    // null.
    try { return allocate (size, __builtin_return_address (0)); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size, __builtin_return_address (0)); } catch (...) { return nullptr; }
}

void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a, __builtin_return_address (0)); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a, __builtin_return_address (0)); } catch (...) { return nullptr; }
}

// free accepts blocks from both malloc and posix_memalign, so every form can share it.
void operator delete (void* p) noexcept                                            { std::free (p); }
void operator delete[] (void* p) noexcept                                          { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                               { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                             { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept                          { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                        { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept             { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept           { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept                     { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept                   { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept   { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

//==============================================================================
#if CORVANE_COUNT_MALLOC
// JUCE's own containers (HeapBlock, and with it AudioBuffer) allocate with malloc directly.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    void* malloc (std::size_t size) noexcept
    {
        note (mallocCount, __builtin_return_address (0));
        // Goes to the C library's own entry point, as calling malloc here would recurse without
        // end.
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        note (mallocCount, __builtin_return_address (0));
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size) noexcept
    {
        // Counts once per call, whether or not the block moves.
        note (mallocCount, __builtin_return_address (0));
        return __libc_realloc (p, size);
    }
}
#endif
