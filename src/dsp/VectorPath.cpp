#include "VectorPath.h"

namespace corvane
{

bool cpuHasAvx() noexcept
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // Asked once: the answer cannot change while the process runs.
    static const bool hasAvx = __builtin_cpu_supports ("avx");
    return hasAvx;
#else
    return false;
#endif
}

const char* vectorPathName() noexcept
{
    return cpuHasAvx() ? "avx" : "sse2";
}

} // namespace corvane
