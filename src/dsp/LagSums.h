#pragma once

// The pitch tracker's wide loops: the difference function's lag sums over a run of the decimated
// signal, and the full-rate refinement's sums. Each comes as an AVX path, compiled for AVX alone
// and taken when `wide` is true (the caller asks cpuHasAvx()), and a baseline SSE2 path that
// every x86-64 CPU runs. Both paths add every lag's terms in the same order, so they give the
// same values bit for bit; they only differ in how many lags they carry at once.
//
// Neither allocates; both read a few doubles before the run they are given (the lagged samples),
// which the caller's mirrored ring keeps readable.

#include <cstdint>

namespace corvane
{

// out[tau] = the sum over k = 0..len-1 of (x[k - tau] - x[k])^2, for tau = from..to, summed in
// double in order of k; x[-to] must be readable.
void lagSums (bool wide, const double* x, int32_t len, int32_t from, int32_t to, double* out) noexcept;

// E[k] for k = 0..count-1: the squared difference of the w samples at cur against the same run
// lo + k samples earlier, as two double sums (even and odd positions, each in order) added at
// the end and rounded to float.
void refineSums (bool wide, const double* cur, int32_t w, int32_t lo, int32_t count, float* E) noexcept;

// Products of x[k - tau] with weighed copies of x[k] (xt and xtt, len samples each), for
// tau = from..to: first[tau] = the sum of xt[k] x[k - tau], second[tau] = the sum of xtt[k]
// x[k - tau], each summed in double in order of k; x[-to] must be readable.
void placedProductSums (bool wide, const double* x, const double* xt, const double* xtt, int32_t len, int32_t from, int32_t to,
                        double* first, double* second) noexcept;

} // namespace corvane
