#pragma once

// Counts heap allocations made on the calling thread between start and stop. The executable
// that links AllocationCounter.cpp replaces the global operator new (and, outside sanitiser
// builds, malloc, calloc and realloc); on Linux those replacements also serve every shared
// object the executable loads, the plug-in included.

namespace corvane::test
{

struct AllocationCounts
{
    long news = 0;
    long mallocs = 0;

    long total() const noexcept { return news + mallocs; }
};

// False in sanitiser builds, whose runtimes own malloc: only operator new is counted there.
bool countsMalloc() noexcept;

void startCountingAllocations() noexcept;
AllocationCounts stopCountingAllocations() noexcept;

// True when one of the allocations of the last count was made by code in a loaded library
// whose file name ends with the given name: proof that the count reaches into that library.
bool lastCountSawAllocationsFrom (const char* libraryFileName);

} // namespace corvane::test
