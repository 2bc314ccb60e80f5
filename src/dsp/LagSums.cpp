/*
 * Compares a stretch of doubles with delayed copies of itself, for a whole range of lags per call.
 * There are three kinds of sum: squared differences, products with two weighted copies of the
 * signal, and squared differences gathered over even and odd positions and narrowed to float. The
 * functions at the end only choose between an SSE2 and an AVX path; those carry neighbouring lags
 * side by side through one pass over the samples and finish leftover lags in smaller steps.
 * Nothing is kept between calls. The caller owns the arrays and must provide readable samples
 * before the signal pointer, as far back as the largest lag.
 */
#include "LagSums.h"

#include <immintrin.h>

namespace corvane
{

namespace
{
    // Every lag is summed term after term in k, whatever the path: the paths only differ in how
    // many lags they carry at once, so they give the same values bit for bit.

    inline void lagSumsScalar (const double* x, int32_t len, int32_t tau, double* out) noexcept
    {
        double s = 0.0;
        for (int32_t k = 0; k < len; ++k)
        {
            // The index goes negative while k is below tau: with tau = 3 the first term reads
            // x[-3], so x has to point into a buffer with history in front of it.
            const double d = x[k - tau] - x[k];
            s += d * d;
        }
        out[tau] = s;
    }

    // Eight lags in four SSE2 registers (every x86-64 CPU has them). Lane order is reversed:
    // the doubles at x + k - tau - 7 are the lagged samples for tau + 7, tau + 6, ..., tau.
    inline void lagSumsBaseline (const double* x, int32_t len, int32_t from, int32_t to, double* out) noexcept
    {
        // For lags 10 to 30 the blocks cover 10..17 and 18..25; the scalar loop below then takes
        // 26..30, since another block would write past the last lag.
        int32_t tau = from;
        for (; tau + 7 <= to; tau += 8)
        {
            __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd(), a2 = _mm_setzero_pd(), a3 = _mm_setzero_pd();
            // With tau = 10 this is x - 17, so at k = 0 lane 0 reads x[-17], lag 17, and lane 7
            // reads x[-10], lag 10.
            const double* lagged = x - tau - 7;
            for (int32_t k = 0; k < len; ++k)
            {
                const __m128d c = _mm_set1_pd (x[k]);
                const __m128d d0 = _mm_sub_pd (_mm_loadu_pd (lagged + k), c);
                const __m128d d1 = _mm_sub_pd (_mm_loadu_pd (lagged + k + 2), c);
                const __m128d d2 = _mm_sub_pd (_mm_loadu_pd (lagged + k + 4), c);
                const __m128d d3 = _mm_sub_pd (_mm_loadu_pd (lagged + k + 6), c);
                // Each lane belongs to one lag and adds its terms in order of k, exactly as the
                // scalar loop does. Splitting one lag over several lanes, or fusing the multiply
                // and add into one rounding, would change the last bits.
                a0 = _mm_add_pd (a0, _mm_mul_pd (d0, d0));
                a1 = _mm_add_pd (a1, _mm_mul_pd (d1, d1));
                a2 = _mm_add_pd (a2, _mm_mul_pd (d2, d2));
                a3 = _mm_add_pd (a3, _mm_mul_pd (d3, d3));
            }
            // The aligned stores below fault on an address that is not a multiple of 16, hence the
            // alignas.
            alignas (16) double lanes[8];
            _mm_store_pd (lanes, a0);
            _mm_store_pd (lanes + 2, a1);
            _mm_store_pd (lanes + 4, a2);
            _mm_store_pd (lanes + 6, a3);
            for (int32_t i = 0; i < 8; ++i)
                out[tau + 7 - i] = lanes[i];
        }
        for (; tau <= to; ++tau)
            lagSumsScalar (x, len, tau, out);
    }

    // Sixteen lags in four AVX registers, for CPUs that have them; same lane order as above.
    __attribute__ ((target ("avx"))) void lagSumsAvx (const double* x, int32_t len, int32_t from, int32_t to, double* out) noexcept
    {
        // For lags 10 to 30 one block of sixteen covers 10..25, the loop of four takes 26..29 and
        // the scalar loop is left with lag 30.
        int32_t tau = from;
        for (; tau + 15 <= to; tau += 16)
        {
            __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd(), a3 = _mm256_setzero_pd();
            const double* lagged = x - tau - 15;
            for (int32_t k = 0; k < len; ++k)
            {
                const __m256d c = _mm256_broadcast_sd (x + k);
                // The load address moves on by one double per step, so it cannot stay on a 32-byte
                // boundary and the unaligned load is required.
                const __m256d d0 = _mm256_sub_pd (_mm256_loadu_pd (lagged + k), c);
                const __m256d d1 = _mm256_sub_pd (_mm256_loadu_pd (lagged + k + 4), c);
                const __m256d d2 = _mm256_sub_pd (_mm256_loadu_pd (lagged + k + 8), c);
                const __m256d d3 = _mm256_sub_pd (_mm256_loadu_pd (lagged + k + 12), c);
                a0 = _mm256_add_pd (a0, _mm256_mul_pd (d0, d0));
                a1 = _mm256_add_pd (a1, _mm256_mul_pd (d1, d1));
                a2 = _mm256_add_pd (a2, _mm256_mul_pd (d2, d2));
                a3 = _mm256_add_pd (a3, _mm256_mul_pd (d3, d3));
            }
            alignas (32) double lanes[16];
            _mm256_store_pd (lanes, a0);
            _mm256_store_pd (lanes + 4, a1);
            _mm256_store_pd (lanes + 8, a2);
            _mm256_store_pd (lanes + 12, a3);
            // Undoes the reversed lanes: lane 0 goes to the highest lag, tau + 15, and lane 15 to
            // tau itself.
            for (int32_t i = 0; i < 16; ++i)
                out[tau + 15 - i] = lanes[i];
        }
        for (; tau + 3 <= to; tau += 4)
        {
            __m256d a = _mm256_setzero_pd();
            const double* lagged = x - tau - 3;
            for (int32_t k = 0; k < len; ++k)
            {
                const __m256d d = _mm256_sub_pd (_mm256_loadu_pd (lagged + k), _mm256_broadcast_sd (x + k));
                a = _mm256_add_pd (a, _mm256_mul_pd (d, d));
            }
            alignas (32) double lanes[4];
            _mm256_store_pd (lanes, a);
            for (int32_t i = 0; i < 4; ++i)
                out[tau + 3 - i] = lanes[i];
        }
        for (; tau <= to; ++tau)
            lagSumsScalar (x, len, tau, out);
    }

    // xt[k] = x[k] t, xtt[k] = x[k] t^2: first[tau] sums xt[k] x[k - tau], second[tau] xtt[k]
    // x[k - tau].
    inline void placedScalar (const double* x, const double* xt, const double* xtt, int32_t len, int32_t tau, double* first,
                              double* second) noexcept
    {
        // Both sums use the same lagged sample, so one pass serves the two. Only x is read before
        // its start; xt and xtt are read from 0 to len - 1 and need no history.
        double s1 = 0.0, s2 = 0.0;
        for (int32_t k = 0; k < len; ++k)
        {
            s1 += xt[k] * x[k - tau];
            s2 += xtt[k] * x[k - tau];
        }
        first[tau] = s1;
        second[tau] = s2;
    }

    // Eight lags in four SSE2 registers per sum, lanes reversed as in lagSumsBaseline.
    inline void placedBaseline (const double* x, const double* xt, const double* xtt, int32_t len, int32_t from, int32_t to,
                                double* first, double* second) noexcept
    {
        int32_t tau = from;
        for (; tau + 7 <= to; tau += 8)
        {
            // a gathers the sums weighted by xt and b those weighted by xtt. Register i of each
            // holds lags tau + 7 - 2i and tau + 6 - 2i.
            __m128d a[4], b[4];
            for (size_t i = 0; i < 4; ++i)
                a[i] = b[i] = _mm_setzero_pd();
            const double* lagged = x - tau - 7;
            for (int32_t k = 0; k < len; ++k)
            {
                const __m128d ct = _mm_set1_pd (xt[k]), ctt = _mm_set1_pd (xtt[k]);
                for (size_t i = 0; i < 4; ++i)
                {
                    // Loaded once and used for both weights; the step of 2 * i doubles moves on to
                    // the next two smaller lags.
                    const __m128d y = _mm_loadu_pd (lagged + k + 2 * (int32_t) i);
                    a[i] = _mm_add_pd (a[i], _mm_mul_pd (ct, y));
                    b[i] = _mm_add_pd (b[i], _mm_mul_pd (ctt, y));
                }
            }
            alignas (16) double la[8], lb[8];
            for (size_t i = 0; i < 4; ++i)
            {
                _mm_store_pd (la + 2 * i, a[i]);
                _mm_store_pd (lb + 2 * i, b[i]);
            }
            for (int32_t i = 0; i < 8; ++i)
            {
                first[tau + 7 - i] = la[i];
                second[tau + 7 - i] = lb[i];
            }
        }
        for (; tau <= to; ++tau)
            placedScalar (x, xt, xtt, len, tau, first, second);
    }

    // Lags tau .. tau + 4 * groups - 1 in AVX registers (four lanes each, reversed as in
    // lagSumsAvx).
    template <size_t groups>
    __attribute__ ((target ("avx"))) inline void placedBlockAvx (const double* x, const double* xt, const double* xtt, int32_t len,
                                                                 int32_t tau, double* first, double* second) noexcept
    {
        __m256d a[groups], b[groups];
        for (size_t i = 0; i < groups; ++i)
            a[i] = b[i] = _mm256_setzero_pd();
        // Four groups give 16 lanes and a start at x - tau - 15; one group gives 4 lanes and a
        // start at x - tau - 3. The write-back below relies on the same count to reverse the
        // lanes.
        constexpr auto lanes = (int32_t) (4 * groups);
        const double* lagged = x - tau - (lanes - 1);
        for (int32_t k = 0; k < len; ++k)
        {
            const __m256d ct = _mm256_broadcast_sd (xt + k), ctt = _mm256_broadcast_sd (xtt + k);
            for (size_t i = 0; i < groups; ++i)
            {
                const __m256d y = _mm256_loadu_pd (lagged + k + 4 * (int32_t) i);
                a[i] = _mm256_add_pd (a[i], _mm256_mul_pd (ct, y));
                b[i] = _mm256_add_pd (b[i], _mm256_mul_pd (ctt, y));
            }
        }
        alignas (32) double la[4 * groups], lb[4 * groups];
        for (size_t i = 0; i < groups; ++i)
        {
            _mm256_store_pd (la + 4 * i, a[i]);
            _mm256_store_pd (lb + 4 * i, b[i]);
        }
        for (int32_t i = 0; i < lanes; ++i)
        {
            first[tau + lanes - 1 - i] = la[i];
            second[tau + lanes - 1 - i] = lb[i];
        }
    }

    // Sixteen lags at a time, then four, then one by one.
    __attribute__ ((target ("avx"))) void placedAvx (const double* x, const double* xt, const double* xtt, int32_t len, int32_t from,
                                                     int32_t to, double* first, double* second) noexcept
    {
        // Each loop goes on from the tau the previous one reached, so every lag from from to to is
        // written once, and none when from is greater than to.
        int32_t tau = from;
        for (; tau + 15 <= to; tau += 16)
            placedBlockAvx<4> (x, xt, xtt, len, tau, first, second);
        for (; tau + 3 <= to; tau += 4)
            placedBlockAvx<1> (x, xt, xtt, len, tau, first, second);
        for (; tau <= to; ++tau)
            placedScalar (x, xt, xtt, len, tau, first, second);
    }

    // Sums the squared differences at lag t over w samples, even and odd positions apart. With w =
    // 5, s0 takes positions 0, 2 and 4 and s1 takes 1 and 3. The vector versions split the terms
    // the same way and also narrow to float only after adding the two halves, which keeps their
    // results identical to this one.
    inline float refineSumScalar (const double* cur, int32_t w, int32_t t) noexcept
    {
        double s0 = 0.0, s1 = 0.0;
        int32_t j = 0;
        for (; j + 2 <= w; j += 2)
        {
            const double d0 = cur[j] - cur[j - t];
            const double d1 = cur[j + 1] - cur[j + 1 - t];
            s0 += d0 * d0;
            s1 += d1 * d1;
        }
        for (; j < w; ++j)
        {
            const double d = cur[j] - cur[j - t];
            s0 += d * d;
        }
        return (float) (s0 + s1);
    }

    // Four lags in SSE2 registers, even and odd positions in separate registers; the doubles
    // at cur + j - t - 3 are the lagged samples for t + 3, t + 2, t + 1, t.
    inline void refineSumsBaseline (const double* cur, int32_t w, int32_t lo, int32_t count, float* E) noexcept
    {
        int32_t k = 0;
        for (; k + 4 <= count; k += 4)
        {
            __m128d e0 = _mm_setzero_pd(), o0 = _mm_setzero_pd(), e1 = _mm_setzero_pd(), o1 = _mm_setzero_pd();
            // With lo = 20 and k = 4 this is cur - 27: the lanes hold lags 27, 26, 25 and 24,
            // which end up in E[7] down to E[4].
            const double* lagged = cur - (lo + k) - 3;
            int32_t j = 0;
            for (; j + 2 <= w; j += 2)
            {
                const __m128d c0 = _mm_set1_pd (cur[j]), c1 = _mm_set1_pd (cur[j + 1]);
                const __m128d de0 = _mm_sub_pd (c0, _mm_loadu_pd (lagged + j));
                const __m128d de1 = _mm_sub_pd (c0, _mm_loadu_pd (lagged + j + 2));
                // Position j + 1 needs lagged samples one double further on, so that its lanes
                // stand for the same lags as those of position j.
                const __m128d do0 = _mm_sub_pd (c1, _mm_loadu_pd (lagged + j + 1));
                const __m128d do1 = _mm_sub_pd (c1, _mm_loadu_pd (lagged + j + 3));
                e0 = _mm_add_pd (e0, _mm_mul_pd (de0, de0));
                e1 = _mm_add_pd (e1, _mm_mul_pd (de1, de1));
                o0 = _mm_add_pd (o0, _mm_mul_pd (do0, do0));
                o1 = _mm_add_pd (o1, _mm_mul_pd (do1, do1));
            }
            // Runs at most once, when w is odd. The last position then has an even index and
            // belongs in the even sums, as in refineSumScalar.
            for (; j < w; ++j)
            {
                const __m128d c0 = _mm_set1_pd (cur[j]);
                const __m128d de0 = _mm_sub_pd (c0, _mm_loadu_pd (lagged + j));
                const __m128d de1 = _mm_sub_pd (c0, _mm_loadu_pd (lagged + j + 2));
                e0 = _mm_add_pd (e0, _mm_mul_pd (de0, de0));
                e1 = _mm_add_pd (e1, _mm_mul_pd (de1, de1));
            }
            alignas (16) double even[4], odd[4];
            _mm_store_pd (even, e0);
            _mm_store_pd (even + 2, e1);
            _mm_store_pd (odd, o0);
            _mm_store_pd (odd + 2, o1);
            for (int32_t i = 0; i < 4; ++i)
                E[k + 3 - i] = (float) (even[i] + odd[i]);
        }
        for (; k < count; ++k)
            E[k] = refineSumScalar (cur, w, lo + k);
    }

    // Lags t .. t + 4 * groups - 1 in AVX registers (groups of four lanes, even and odd
    // positions apart), storing those below `count` from E.
    template <size_t groups>
    __attribute__ ((target ("avx"))) inline void refineBlockAvx (const double* cur, int32_t w, int32_t t, int32_t count, float* E) noexcept
    {
        __m256d even[groups], odd[groups];
        for (size_t g = 0; g < groups; ++g)
            even[g] = odd[g] = _mm256_setzero_pd();
        // Also sets how far back the block reads: lane 0 is lag t + lags - 1, even where that lag
        // is not going to be stored.
        constexpr auto lags = (int32_t) (4 * groups);
        const double* lagged = cur - t - (lags - 1);
        int32_t j = 0;
        for (; j + 2 <= w; j += 2)
        {
            const __m256d c0 = _mm256_broadcast_sd (cur + j), c1 = _mm256_broadcast_sd (cur + j + 1);
            for (size_t g = 0; g < groups; ++g)
            {
                const __m256d de = _mm256_sub_pd (c0, _mm256_loadu_pd (lagged + j + 4 * (int32_t) g));
                const __m256d dd = _mm256_sub_pd (c1, _mm256_loadu_pd (lagged + j + 1 + 4 * (int32_t) g));
                even[g] = _mm256_add_pd (even[g], _mm256_mul_pd (de, de));
                odd[g] = _mm256_add_pd (odd[g], _mm256_mul_pd (dd, dd));
            }
        }
        for (; j < w; ++j)
        {
            const __m256d c0 = _mm256_broadcast_sd (cur + j);
            for (size_t g = 0; g < groups; ++g)
            {
                const __m256d de = _mm256_sub_pd (c0, _mm256_loadu_pd (lagged + j + 4 * (int32_t) g));
                even[g] = _mm256_add_pd (even[g], _mm256_mul_pd (de, de));
            }
        }
        alignas (32) double e[4 * groups], o[4 * groups];
        for (size_t g = 0; g < groups; ++g)
        {
            _mm256_store_pd (e + 4 * g, even[g]);
            _mm256_store_pd (o + 4 * g, odd[g]);
        }
        for (int32_t i = 0; i < lags; ++i)
            if (lags - 1 - i < count)
                E[lags - 1 - i] = (float) (e[i] + o[i]);
    }

    // Blocks of eight lags, the last one of four when no more remain. A block may carry lags
    // beyond count (their lanes read the zero padding or older samples and are not stored): a
    // block of four costs about what one lag alone does, its chains of additions bounding it.
    __attribute__ ((target ("avx"))) void refineSumsAvx (const double* cur, int32_t w, int32_t lo, int32_t count, float* E) noexcept
    {
        for (int32_t k = 0; k < count;)
        {
            // With count = 13 a block of eight is followed by another that stores only five. With
            // count = 11 the second block has four lanes and stores three. A block thus carries at
            // most three lags too many, and cur needs three more readable samples before the one
            // the largest lag reaches.
            if (count - k > 4)
            {
                refineBlockAvx<2> (cur, w, lo + k, count - k, E + k);
                k += 8;
            }
            else
            {
                refineBlockAvx<1> (cur, w, lo + k, count - k, E + k);
                k += 4;
            }
        }
    }
} // namespace

// Writes out[tau] for each tau from from to to, both included. out is indexed by the lag itself,
// so it needs to + 1 entries, and those below from stay untouched. wide may be true only on a CPU
// with AVX, as the wide path executes AVX instructions without asking.
void lagSums (bool wide, const double* x, int32_t len, int32_t from, int32_t to, double* out) noexcept
{
    if (wide)
        lagSumsAvx (x, len, from, to, out);
    else
        lagSumsBaseline (x, len, from, to, out);
}

// Lag range, indexing by lag and the condition on wide are those of lagSums. xt and xtt must
// already hold the weighted samples, and first and second are overwritten, not added to.
void placedProductSums (bool wide, const double* x, const double* xt, const double* xtt, int32_t len, int32_t from, int32_t to,
                        double* first, double* second) noexcept
{
    if (wide)
        placedAvx (x, xt, xtt, len, from, to, first, second);
    else
        placedBaseline (x, xt, xtt, len, from, to, first, second);
}

// Unlike the other two, this takes a first lag and a count, and E starts at 0: with lo = 40 and
// count = 3, E[0] to E[2] hold lags 40 to 42. A count of 0 writes nothing.
void refineSums (bool wide, const double* cur, int32_t w, int32_t lo, int32_t count, float* E) noexcept
{
    if (wide)
        refineSumsAvx (cur, w, lo, count, E);
    else
        refineSumsBaseline (cur, w, lo, count, E);
}

} // namespace corvane
