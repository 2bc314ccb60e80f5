#pragma once

// Which vector instructions the wide DSP loops use on this CPU. The build targets baseline
// x86-64 (SSE2), so the plug-in loads on any x86-64 machine; the wider paths are compiled
// for their own instruction set only and chosen here at run time.

namespace corvane
{

// True when the CPU and the operating system both support AVX (256-bit registers).
bool cpuHasAvx() noexcept;

// "avx" or "sse2": the path the wide loops take on this machine.
const char* vectorPathName() noexcept;

} // namespace corvane
