#pragma once

// What the benchmarks share: the calling thread's CPU time (so time spent waiting for a core on a
// busy machine does not count), and the counters every per-second-of-window case reports.

#include <benchmark/benchmark.h>

#include <ctime>

namespace corvane::bench
{

inline double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

// cpu_ms_per_s and pct_of_core for `frames` editor frames at 45 a second that took `cpuSeconds`.
inline void reportWindowCost (benchmark::State& state, double cpuSeconds, int frames)
{
    constexpr int framesPerSecond = 45;
    const double simulatedSeconds = (double) frames / framesPerSecond;
    state.counters["cpu_ms_per_s"] = 1000.0 * cpuSeconds / simulatedSeconds;
    state.counters["pct_of_core"] = 100.0 * cpuSeconds / simulatedSeconds;
}

} // namespace corvane::bench
