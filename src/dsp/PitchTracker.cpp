#include "PitchTracker.h"
#include "VectorPath.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <immintrin.h>

namespace corvane
{

namespace
{
    int32_t nextPowerOfTwo (int64_t atLeast) noexcept
    {
        int32_t n = 1;
        while (n < atLeast)
            n *= 2;
        return n;
    }

    int32_t roundToInt (double x) noexcept { return (int32_t) std::lround (x); }

    // The nearest whole lag to a positive lag, without a call into the maths library (the octave
    // evidence asks for thousands of them a second).
    int32_t nearestLag (double lag) noexcept { return (int32_t) (lag + 0.5); }

    // Lag-range tables by voice (0 "High", 1 "Mid", 2 "Low"): lowest and highest frequency in Hz.
    constexpr double rangeNormal[3][2] = { { 150.0, 1100.0 }, { 75.0, 900.0 }, { 55.0, 520.0 } };
    constexpr double rangeLowLatency[3][2] = { { 150.0, 1100.0 }, { 90.0, 900.0 }, { 65.0, 520.0 } };
    constexpr double lowLatencyWindow[3] = { 0.008, 0.010, 0.014 };

    int64_t floorDiv (int64_t a, int64_t b) noexcept
    {
        const int64_t q = a / b;
        return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
    }

    //==========================================================================
    // Lag sums of one run of the decimated signal (held as double, which every float is
    // exactly): out[tau] = the sum over k = 0..len-1 of (x[k - tau] - x[k])^2 for tau =
    // from..to, x[-to] being readable. Every lag is summed term after term in k, whatever the
    // path: the paths only differ in how many lags they carry at once, so they give the same
    // values bit for bit.

    inline void lagSumsScalar (const double* x, int32_t len, int32_t tau, double* out) noexcept
    {
        double s = 0.0;
        for (int32_t k = 0; k < len; ++k)
        {
            const double d = x[k - tau] - x[k];
            s += d * d;
        }
        out[tau] = s;
    }

    // Eight lags in four SSE2 registers (every x86-64 CPU has them). Lane order is reversed:
    // the doubles at x + k - tau - 7 are the lagged samples for tau + 7, tau + 6, ..., tau.
    inline void lagSumsBaseline (const double* x, int32_t len, int32_t from, int32_t to, double* out) noexcept
    {
        int32_t tau = from;
        for (; tau + 7 <= to; tau += 8)
        {
            __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd(), a2 = _mm_setzero_pd(), a3 = _mm_setzero_pd();
            const double* lagged = x - tau - 7;
            for (int32_t k = 0; k < len; ++k)
            {
                const __m128d c = _mm_set1_pd (x[k]);
                const __m128d d0 = _mm_sub_pd (_mm_loadu_pd (lagged + k), c);
                const __m128d d1 = _mm_sub_pd (_mm_loadu_pd (lagged + k + 2), c);
                const __m128d d2 = _mm_sub_pd (_mm_loadu_pd (lagged + k + 4), c);
                const __m128d d3 = _mm_sub_pd (_mm_loadu_pd (lagged + k + 6), c);
                a0 = _mm_add_pd (a0, _mm_mul_pd (d0, d0));
                a1 = _mm_add_pd (a1, _mm_mul_pd (d1, d1));
                a2 = _mm_add_pd (a2, _mm_mul_pd (d2, d2));
                a3 = _mm_add_pd (a3, _mm_mul_pd (d3, d3));
            }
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
        int32_t tau = from;
        for (; tau + 15 <= to; tau += 16)
        {
            __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd(), a3 = _mm256_setzero_pd();
            const double* lagged = x - tau - 15;
            for (int32_t k = 0; k < len; ++k)
            {
                const __m256d c = _mm256_broadcast_sd (x + k);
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

    inline void lagSums (bool wide, const double* x, int32_t len, int32_t from, int32_t to, double* out) noexcept
    {
        if (wide)
            lagSumsAvx (x, len, from, to, out);
        else
            lagSumsBaseline (x, len, from, to, out);
    }

    //==========================================================================
    // The full-rate refinement's sums: for t = lo .. lo + count - 1, the squared difference of
    // the w samples at cur against the same run t samples earlier, as two double sums (even
    // and odd positions, each in order) added at the end and rounded to float.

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
            const double* lagged = cur - (lo + k) - 3;
            int32_t j = 0;
            for (; j + 2 <= w; j += 2)
            {
                const __m128d c0 = _mm_set1_pd (cur[j]), c1 = _mm_set1_pd (cur[j + 1]);
                const __m128d de0 = _mm_sub_pd (c0, _mm_loadu_pd (lagged + j));
                const __m128d de1 = _mm_sub_pd (c0, _mm_loadu_pd (lagged + j + 2));
                const __m128d do0 = _mm_sub_pd (c1, _mm_loadu_pd (lagged + j + 1));
                const __m128d do1 = _mm_sub_pd (c1, _mm_loadu_pd (lagged + j + 3));
                e0 = _mm_add_pd (e0, _mm_mul_pd (de0, de0));
                e1 = _mm_add_pd (e1, _mm_mul_pd (de1, de1));
                o0 = _mm_add_pd (o0, _mm_mul_pd (do0, do0));
                o1 = _mm_add_pd (o1, _mm_mul_pd (do1, do1));
            }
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
}

void PitchTracker::prepare (double sr)
{
    sampleRate = sr;
    decimation = std::max (1, roundToInt (sr / 16000.0));
    decimatedRate = sr / decimation;

    designLowPass (antiAlias[0], sr, 0.38 * decimatedRate, 0.5412);
    designLowPass (antiAlias[1], sr, 0.38 * decimatedRate, 1.3066);

    window = roundToInt (0.016 * decimatedRate);
    hop = std::max (16, roundToInt (0.004 * decimatedRate));
    const auto longestLag = (int32_t) std::ceil (decimatedRate / 45.0);

    decimatedRing.assign (nextPowerOfTwo ((int64_t) window + hop + longestLag + 8));
    fullRing.assign (nextPowerOfTwo ((int64_t) (window + longestLag + 4) * decimation + 16));
    diff.assign ((size_t) (longestLag + 4), 0.0f);

    // A window of whole hops plus part of one more, for the longest window there can be.
    const int32_t longestWindow = std::max (32, window);
    chunkSlots.assign ((size_t) (longestWindow / hop + 1), ChunkSlot {});
    headSums.assign (chunkSlots.size() * diff.size(), 0.0);
    tailSums.assign (chunkSlots.size() * diff.size(), 0.0);
    windowSums.assign (diff.size(), 0.0);
    extraSums.assign (decimatedRing.size(), 0.0);
    extraStamps.assign (decimatedRing.size(), -1);
    extraStride = decimatedRing.size();
    extraHeadSums.assign (chunkSlots.size() * extraStride, 0.0);
    extraTailSums.assign (chunkSlots.size() * extraStride, 0.0);
    extraHeadStamps.assign (chunkSlots.size() * extraStride, -1);
    extraTailStamps.assign (chunkSlots.size() * extraStride, -1);

    minLag = std::max (2, (int32_t) std::floor (decimatedRate / 900.0));
    maxLag = std::min ((int32_t) std::ceil (decimatedRate / 80.0), longestLag + 4 - 2);

    reset();
}

void PitchTracker::reset() noexcept
{
    fullRing.clear();
    decimatedRing.clear();
    antiAlias[0].clearState();
    antiAlias[1].clearState();
    decimatedWritePos = decimationCounter = fullWritePos = hopCounter = 0;
    decimatedCount = 0;
    std::fill (chunkSlots.begin(), chunkSlots.end(), ChunkSlot {});
    std::fill (extraStamps.begin(), extraStamps.end(), -1);
    std::fill (extraHeadStamps.begin(), extraHeadStamps.end(), -1);
    std::fill (extraTailStamps.begin(), extraTailStamps.end(), -1);
    analysisCount = 0;
    lastVoicedLag = 0.0;
    heldAnalyses = analysesSinceSilence = 0;
    octaveTallies.fill (OctaveTally {});
    voiced = false;
    period = 0.0f;
    note = prevNote = prevNote2 = lastDecimated = 0.0f;
    decimatedTick = false;
}

void PitchTracker::setWindowSeconds (double seconds) noexcept
{
    const int32_t a = roundToInt (seconds * decimatedRate);
    window = a < 32 ? 32 : std::min (roundToInt (0.016 * decimatedRate), a);
}

void PitchTracker::setLagRangeForVoice (int voice, bool lowLatency) noexcept
{
    const int v = std::clamp (voice, 0, 2);
    const double* range = lowLatency ? rangeLowLatency[v] : rangeNormal[v];
    minLag = std::max (2, (int32_t) std::floor (decimatedRate / range[1]));
    maxLag = std::min ((int32_t) std::ceil (decimatedRate / range[0]), diffLength() - 2);
}

double PitchTracker::windowSecondsForVoice (int voice, bool lowLatency) noexcept
{
    return lowLatency ? lowLatencyWindow[std::clamp (voice, 0, 2)] : 0.016;
}

void PitchTracker::pushSample (float x) noexcept
{
    if (fullRing.empty())
        return; // not prepared

    const double y = antiAlias[1].process (antiAlias[0].process ((double) x));

    // The rings hold the filtered signal as float, the precision the analysis works at.
    const auto sample = (double) (float) y;
    fullRing.write (fullWritePos, sample);
    fullWritePos = (fullWritePos + 1) & fullRing.mask();

    decimatedTick = false;
    if (++decimationCounter >= decimation)
    {
        decimationCounter = 0;
        lastDecimated = (float) y;
        decimatedTick = true;
        decimatedRing.write (decimatedWritePos, sample);
        decimatedWritePos = (decimatedWritePos + 1) & decimatedRing.mask();
        ++decimatedCount;

        if (++hopCounter >= hop)
        {
            hopCounter = 0;
            analyse();
        }
    }
}

PitchTracker::WindowPieces PitchTracker::windowPieces() const noexcept
{
    const int32_t whole = window / hop;
    const int32_t rest = window - whole * hop;
    return { whole, rest, hop - rest, whole + (rest > 0 ? 1 : 0) };
}

size_t PitchTracker::chunkSlotOf (int64_t end) const noexcept
{
    const auto slotCount = (int64_t) chunkSlots.size();
    return (size_t) (((floorDiv (end, hop) % slotCount) + slotCount) % slotCount);
}

void PitchTracker::analyse() noexcept
{
    auto setUnvoiced = [this]
    {
        lastVoicedLag = 0.0;
        heldAnalyses = 0;
        note = prevNote = prevNote2 = 0.0f;
        confidence = 0.0f;
        voiced = false;
    };

    const int32_t n = maxLag + window;
    if (decimatedRing.empty() || maxLag < 1 || maxLag > diffLength() - 2 || n > (int32_t) decimatedRing.size())
    {
        setUnvoiced();
        return;
    }

    // 1. The newest n decimated samples, oldest first: one run of the ring, read in place.
    const double* frame = decimatedRing.run (decimatedWritePos - n);

    // 2. Level of the newest window, in four sums that do not wait on one another.
    const double* newest = frame + (n - window);
    double e0 = 0.0, e1 = 0.0, e2 = 0.0, e3 = 0.0;
    int32_t k = 0;
    for (; k + 4 <= window; k += 4)
    {
        e0 += newest[k] * newest[k];
        e1 += newest[k + 1] * newest[k + 1];
        e2 += newest[k + 2] * newest[k + 2];
        e3 += newest[k + 3] * newest[k + 3];
    }
    for (; k < window; ++k)
        e0 += newest[k] * newest[k];
    const double e = (e0 + e1) + (e2 + e3);
    levelDb = (float) (10.0 * std::log10 (e / window + 1e-12));

    // 3. Silence (or a level that is not a number) is unvoiced. A voice must rise above -58 dB
    // to be taken as sung, but once sung it is followed down to -75 dB: a fade-out or a quiet
    // singer keeps its shift and correction instead of jumping back to its own pitch.
    const float gateDb = voiced ? -75.0f : -58.0f;
    if (! (levelDb > gateDb) || minLag > maxLag)
    {
        analysesSinceSilence = 0;
        setUnvoiced();
        return;
    }
    ++analysesSinceSilence;

    // 4. Cumulative-mean-normalised difference function, from the kept chunks. The window
    // [now - window, now) is `whole` chunks ending at now, now - hop, ... and, when window is
    // not a multiple of hop, the tail (its last `rest` samples) of the chunk before them.
    const int64_t now = decimatedCount;
    const int64_t frameStart = now - n; // absolute index of frame[0]
    const auto [whole, rest, split, used] = windowPieces();
    if (used > (int32_t) chunkSlots.size())
    {
        setUnvoiced();
        return;
    }

    const bool wide = cpuHasAvx() && ! forceBaselinePath;
    const auto stride = (size_t) diffLength();
    double* sums = windowSums.data();

    // Oldest first, so that every lag is summed in the same order whichever chunks were kept.
    for (int32_t j = used - 1; j >= 0; --j)
    {
        const int64_t end = now - (int64_t) j * hop;
        const auto slot = chunkSlotOf (end);
        auto& kept = chunkSlots[slot];
        if (kept.end != end || kept.split != split)
        {
            kept.end = end;
            kept.split = split;
            kept.headLags = kept.tailLags = 0;
        }

        double* head = headSums.data() + slot * stride;
        double* tail = tailSums.data() + slot * stride;
        const bool headInWindow = j < whole;

        if (headInWindow && kept.headLags < maxLag)
        {
            lagSums (wide, frame + (end - hop - frameStart), split, kept.headLags + 1, maxLag, head);
            kept.headLags = maxLag;
        }
        if (rest > 0 && kept.tailLags < maxLag)
        {
            lagSums (wide, frame + (end - rest - frameStart), rest, kept.tailLags + 1, maxLag, tail);
            kept.tailLags = maxLag;
        }

        if (j == used - 1)
        {
            // The oldest piece is a whole chunk only when there is no remainder.
            const double* oldest = rest > 0 ? tail : head;
            std::copy (oldest + 1, oldest + maxLag + 1, sums + 1);
        }
        else
        {
            for (int32_t tau = 1; tau <= maxLag; ++tau)
                sums[tau] += head[tau];
            if (rest > 0)
                for (int32_t tau = 1; tau <= maxLag; ++tau)
                    sums[tau] += tail[tau];
        }
    }

    diff[0] = 0.0f;
    double running = 0.0;
    for (int32_t tau = 1; tau <= maxLag; ++tau)
    {
        const double s = sums[tau];
        running += s;
        diff[(size_t) tau] = running > 0.0 ? (float) (tau * s / running) : 1.0f;
    }

    // 5. Absolute threshold, then walk down to the local minimum; else the global minimum.
    int32_t tau = -1;
    for (int32_t t = minLag; t <= maxLag; ++t)
    {
        if (diff[(size_t) t] < 0.15f)
        {
            tau = t;
            break;
        }
    }

    if (tau >= 0)
    {
        while (tau + 1 <= maxLag && diff[(size_t) tau] > diff[(size_t) tau + 1])
            ++tau;
    }
    else
    {
        tau = minLag;
        for (int32_t t = minLag + 1; t <= maxLag; ++t)
            if (diff[(size_t) t] < diff[(size_t) tau])
                tau = t;

        if (! (diff[(size_t) tau] <= 0.3f))
        {
            setUnvoiced();
            return;
        }
    }

    // 5b. The octave: which of the dips at multiples of one another is the period.
    ++analysisCount;
    meanDifference = running / maxLag;
    tau = settleOctave (tau);

    // 6. Confidence.
    confidence = 1.0f - diff[(size_t) tau];

    // 7. Parabolic interpolation.
    double p = tau;
    if (tau > 1 && tau < maxLag)
    {
        const double a = diff[(size_t) tau - 1], b = diff[(size_t) tau], c = diff[(size_t) tau + 1];
        const double d = a - 2.0 * b + c;
        if (std::abs (d) > 1e-9)
            p += std::clamp (0.5 * (a - c) / d, -0.5, 0.5);
    }

    // How long the period has held, counted only once the analyses read nothing from before
    // the voice's onset (the window and the longest lag): until then a formant's ringing can
    // pass for a period over many analyses.
    const bool heard = (int64_t) analysesSinceSilence * hop >= (int64_t) window + maxLag;
    heldAnalyses = heard && lastVoicedLag > 0.0 && std::abs (std::log (p / lastVoicedLag)) < 0.04 ? heldAnalyses + 1 : 0;
    lastVoicedLag = p;

    // 8. Full-rate refinement.
    if (decimation > 1)
        p = refineLag ((float) (decimation * p));

    // 9. Note, median of three, period.
    prevNote2 = prevNote;
    prevNote = note;
    note = (float) (69.0 + 12.0 * std::log2 (std::max (sampleRate / p, 1.0) / 440.0));

    float m = note;
    if (prevNote > 0.0f && prevNote2 > 0.0f)
        m = std::max (std::min (prevNote, note), std::min (prevNote2, std::max (prevNote, note)));

    period = (float) (sampleRate / (440.0 * std::pow (2.0, (m - 69.0) / 12.0)));
    voiced = true;
}

//==============================================================================
// The octave decision.
//
// The absolute threshold takes the first lag whose normalised difference falls under 0.15, and
// a voice's difference dips at every multiple of its period. So the dip found may be half the
// period (a voice whose odd harmonics are weak, or an "oo" whose second harmonic sits on a narrow
// first formant: nearly a sine an octave up) or a few times it (a breathy voice, whose breath
// keeps its difference at the period above the threshold). Neither how deep two dips are nor by
// how much they differ tells which is the period: breath through a narrow first formant near
// half the pitch makes the dip at twice the period deeper than the one at the period, by as
// much as weak odd harmonics do for a voice whose period it truly is.
//
// What does tell is whether the longer period's own components last. Over a longer period L = k s
// the signal holds what repeats every s and what does not: components between the harmonics of
// 1 / s (for k = 2, the odd harmonics of a voice whose period is L). Those lift the difference at
// the lags between the multiples of L above the residual at the multiples. A voice keeps its
// harmonics in phase as long as it holds its pitch, so that excess stands alike in every period
// L; breath through a formant, jitter and shimmer also lift the difference at s, but they lose
// their phase within a few milliseconds, and a period or two further on their excess has died
// away or changed. The longer period is real when its excess is there, steady from period to
// period, and at least as large as the residual.
//
// One analysis sees 16 ms and a few periods, and breath can mimic a steady excess for that long.
// So each analysis votes on the pair of dips it asks about, and the votes of the analyses in a
// row that ask about the same pair add up; a pair the voice leaves (a leap, a glide) starts
// afresh, its first analyses deciding alone until their evidence no longer reads the note
// before. Where the votes are even, the previous period stays.
//
// The decision walks down first (from a first dip at two to six times a dip that may be the
// period), then keeps a period held through the last analyses where the dip taken is still three
// or more of it out (a voice does not fall that far within a hop), and then walks up (from a dip
// at half a longer one). A leap of an octave is followed: the
// new note's own period has no excess at twice itself, and the note an octave below an "oo"
// shows its excess at hundreds of times its residual, which outvotes at once.

void PitchTracker::sumBeyondKept (int32_t from, int32_t to) noexcept
{
    // The lags from..to past maxLag that this analysis has not summed yet, and those next to
    // them up to whole groups of four (the wide loops carry four lags for about the price of
    // one; a lag alone costs what four do). Summed as the kept sums are: per piece of the
    // window, each kept with its chunk so that the next analyses, whose windows share three of
    // their four chunks, sum only the newest; the pieces added oldest first.
    const int32_t reach = reachableLag();
    from = std::max (from, maxLag + 1);
    to = std::min (to, reach);
    while (from <= to && extraStamps[(size_t) from] == analysisCount)
        ++from;
    while (to >= from && extraStamps[(size_t) to] == analysisCount)
        --to;
    if (from > to)
        return;
    // The groups of four lie at multiples of four, so that the next analyses, asking for
    // nearly the same lags, find them kept for the older chunks.
    from = std::max (maxLag + 1, from & ~3);
    to = std::min (reach, to | 3);

    // The window and every lag it reaches before it, in one run of the mirrored ring.
    const int64_t now = decimatedCount;
    const double* x = decimatedRing.run (decimatedWritePos - window - reach) + reach; // x[0]: the window's oldest sample

    const auto [whole, rest, split, used] = windowPieces();
    const bool wide = cpuHasAvx() && ! forceBaselinePath;
    const auto stride = extraStride;

    // One piece (head or tail of a kept chunk): its sums for the lags it lacks, in one run.
    auto ensure = [&] (double* sums, int64_t* stamps, int64_t end, int64_t start, int32_t len)
    {
        int32_t t = from;
        while (t <= to)
        {
            if (stamps[t] == end)
            {
                ++t;
                continue;
            }
            int32_t last = t;
            while (last + 1 <= to && stamps[last + 1] != end)
                ++last;
            lagSums (wide, x + (start - (now - window)), len, t, last, sums);
            for (int32_t u = t; u <= last; ++u)
                stamps[u] = end;
            t = last + 1;
        }
    };

    for (int32_t j = used - 1; j >= 0; --j)
    {
        const int64_t end = now - (int64_t) j * hop;
        const auto slot = chunkSlotOf (end);
        double* head = extraHeadSums.data() + slot * stride;
        double* tail = extraTailSums.data() + slot * stride;
        int64_t* headStamps = extraHeadStamps.data() + slot * stride;
        int64_t* tailStamps = extraTailStamps.data() + slot * stride;
        // A piece is known by its chunk's end and how the chunk is split: both in one key.
        const int64_t key = end * 4096 + split;
        if (j < whole)
            ensure (head, headStamps, key, end - hop, split);
        if (rest > 0)
            ensure (tail, tailStamps, key, end - rest, rest);

        for (int32_t t = from; t <= to; ++t)
        {
            if (j == used - 1)
                extraSums[(size_t) t] = rest > 0 ? tail[t] : head[t];
            else
                extraSums[(size_t) t] += rest > 0 ? head[t] + tail[t] : head[t];
        }
    }
    for (int32_t t = from; t <= to; ++t)
        extraStamps[(size_t) t] = analysisCount;
}

double PitchTracker::rawDifference (int32_t lag) noexcept
{
    if (lag <= maxLag)
        return lag <= 0 ? 0.0 : windowSums[(size_t) lag];

    // Beyond the range the kept sums cover: summed per kept chunk, once per analysis.
    if (extraStamps[(size_t) lag] != analysisCount)
        sumBeyondKept (lag, lag);
    return extraSums[(size_t) lag];
}

int32_t PitchTracker::reachableLag() const noexcept
{
    return std::min ((int32_t) extraSums.size() - 1, (int32_t) decimatedRing.size() - window - 1);
}

double PitchTracker::rawDipNear (double lag) noexcept
{
    if (lag <= 0.5)
        return 0.0;
    // Within the lags the ring reaches (one spare for the parabola's far neighbour).
    const auto centre = nearestLag (lag);
    const int32_t radius = std::max (1, nearestLag (0.01 * lag));
    const int32_t last = std::min (centre + radius, reachableLag() - 1);
    const int32_t first = std::max (1, std::min (centre - radius, last));
    // Downhill from the nearest lag, within the range: the dip is one valley there.
    int32_t best = std::clamp (centre, first, last);
    sumBeyondKept (best - 1, best + 1);
    double bestValue = rawDifference (best);
    while (best > first && rawDifference (best - 1) < bestValue)
        bestValue = rawDifference (--best);
    while (best < last && rawDifference (best + 1) < bestValue)
        bestValue = rawDifference (++best);

    // The vertex of the parabola through the minimum and its neighbours.
    if (best <= 1)
        return bestValue;
    const double a = rawDifference (best - 1), c = rawDifference (best + 1);
    const double d = a - 2.0 * bestValue + c;
    return d > 0.0 ? std::clamp (bestValue - (a - c) * (a - c) / (8.0 * d), 0.0, bestValue) : bestValue;
}

float PitchTracker::dipDepth (int32_t t) const noexcept
{
    const float b = diff[(size_t) t];
    if (t <= 1 || t >= maxLag)
        return b;
    const float a = diff[(size_t) t - 1], c = diff[(size_t) t + 1];
    const float d = a - 2.0f * b + c;
    return d > 1e-9f ? std::clamp (b - (a - c) * (a - c) / (8.0f * d), 0.0f, b) : b;
}

double PitchTracker::dipLag (int32_t t) const noexcept
{
    if (t <= 1 || t >= maxLag)
        return t;
    const double a = diff[(size_t) t - 1], b = diff[(size_t) t], c = diff[(size_t) t + 1];
    const double d = a - 2.0 * b + c;
    return d > 1e-9 ? t + std::clamp (0.5 * (a - c) / d, -0.5, 0.5) : (double) t;
}

int32_t PitchTracker::dipNear (double lag) const noexcept
{
    const auto centre = nearestLag (lag);
    const int32_t radius = std::max (2, nearestLag (0.02 * lag));
    const int32_t lo = std::max (minLag, centre - radius), hi = std::min (maxLag, centre + radius);
    if (lo > hi)
        return -1;
    int32_t t = lo;
    for (int32_t u = lo + 1; u <= hi; ++u)
        if (diff[(size_t) u] < diff[(size_t) t])
            t = u;

    // Only a dip: from the lowest lag of the search, downhill to a local minimum of the whole
    // function, no further than the search reaches again (breath can tilt a dip's flank).
    for (int32_t step = 0; step < radius; ++step)
    {
        if (t > minLag && diff[(size_t) t - 1] < diff[(size_t) t])
            --t;
        else if (t < maxLag && diff[(size_t) t + 1] < diff[(size_t) t])
            ++t;
        else
            return t;
    }
    return -1;
}

double PitchTracker::longerPeriodEvidence (double longLag, int k, int32_t reach) noexcept
{
    // The residual at each multiple m L of the longer period, and the excess of what stands
    // between the multiples (the mean over the k - 1 lags at whole shorter periods between
    // them) over the residuals on either side.
    const double L = longLag;
    if (2.0 * L + 2.0 > reachableLag())
        return unknownEvidence;

    constexpr int mostPeriods = 6;
    std::array<double, mostPeriods> excess {}, residuals {};
    int periods = 0;
    auto measureUpTo = [&] (int last)
    {
        for (int m = periods + 1; m <= last; ++m)
        {
            double between = 0.0;
            for (int j = 1; j < k; ++j)
                between += rawDipNear ((m - 1) * L + j * L / k) / (k - 1);
            residuals[(size_t) m - 1] = rawDipNear (m * L);
            excess[(size_t) m - 1] = between - 0.5 * ((m > 1 ? residuals[(size_t) m - 2] : 0.0) + residuals[(size_t) m - 1]);
        }
        periods = last;
    };
    auto judge = [&]
    {
        double lasting = 0.0, residual = 0.0;
        for (int m = 1; m <= periods; ++m)
        {
            residual += residuals[(size_t) m - 1] / periods;
            if (m > 1)
                lasting += excess[(size_t) m - 1] / (periods - 1);
        }

        // A voice's own components stand alike in every period; breath's die away or come
        // and go. The first period's excess may stand a little higher (its residual rises from
        // lag 0).
        const double allowance = 0.3 * lasting + 0.2 * residual;
        bool steady = excess[0] <= 1.5 * lasting + 0.2 * residual
                   && excess[1] - excess[(size_t) periods - 1] <= 0.25 * lasting + 0.1 * residual;
        for (int m = 2; m <= periods; ++m)
            steady = steady && std::abs (excess[(size_t) m - 1] - lasting) <= allowance;

        // An excess that does not last, yet stands in the first period far above anything
        // breath makes (sixteen times the residual there): the later periods reach into the note
        // before a leap. No verdict.
        if (! steady)
            return excess[0] > 16.0 * residuals[0] ? unknownEvidence : unsteadyEvidence;
        // Under a floor of 0.2 % of the mean difference the excess is too faint to call a
        // period: none at all under a quarter of that, else a vote against.
        if (! (lasting > 0.002 * meanDifference))
            return lasting > 0.0005 * meanDifference ? 0.25 : 0.0;

        // Nothing at all left at the longer period: a tone exactly periodic in samples, such as
        // one whose period falls halfway between two lags, repeats exactly only every other
        // period, and the lag grid alone makes the excess. The dips' depths decide.
        if (residual < 1.0e-5 * meanDifference)
            return unknownEvidence;
        return lasting / residual;
    };

    // First over the periods the lag range covers (two to six); where that finds a lasting
    // excess, over up to four periods as far as `reach`, for breath whose excess dies away
    // only after a few periods.
    measureUpTo (std::clamp ((int) ((maxLag - 1) / L), 2, mostPeriods));
    double evidence = judge();
    const int further = std::min (4, (int) ((std::min (reach, reachableLag()) - 2) / L));
    if (evidence >= 0.5 && further > periods)
    {
        measureUpTo (further);
        evidence = judge();
    }
    return evidence;
}

PitchTracker::OctaveTally& PitchTracker::tallyFor (int k, double shortLag) noexcept
{
    // The pair asked about in one of the last four analyses (or this one) with the same k and a
    // shorter lag within 4 % of its lag then (a vibrato moves it less in that time; a leap
    // moves it more). Breath can hide a dip for an analysis or two.
    for (auto& t : octaveTallies)
        if (t.k == k && t.stamp >= analysisCount - 4 && std::abs (std::log (shortLag / t.shortLag)) < 0.04)
        {
            if (t.stamp != analysisCount)
            {
                t.age += (int32_t) (analysisCount - t.stamp);
                t.stamp = analysisCount;
                t.voted = false;
            }
            t.shortLag = shortLag;
            return t;
        }

    // A new pair: it has been there for as long as another pair with the same shorter lag has
    // (the voice did not move; only the dips asked about did). Where such a pair has found,
    // over a few analyses at least, that the shorter lag is all there is (a signal that repeats
    // every shorter period has no longer one of any multiple), the new pair starts from those
    // votes: breath that lifts the dips at the period and twice it above the threshold for an
    // analysis, so that the first dip under it lies three periods out, does not get a fresh
    // vote to take it there.
    int32_t age = 1, votes = 0;
    float shortDepth = 0.0f;
    for (const auto& t : octaveTallies)
        if (t.stamp >= analysisCount - 4 && std::abs (std::log (shortLag / t.shortLag)) < 0.04)
        {
            age = std::max (age, t.age + (int32_t) (analysisCount - t.stamp));
            if (t.votes <= -3 && t.votes < votes)
            {
                votes = t.votes;
                shortDepth = t.shortDepth;
            }
        }

    auto* oldest = &octaveTallies[0];
    for (auto& t : octaveTallies)
        if (t.stamp < oldest->stamp)
            oldest = &t;
    *oldest = OctaveTally { k, shortLag, votes, analysisCount, age, false, shortDepth };
    return *oldest;
}

bool PitchTracker::takeLongerPeriod (int k, int32_t shorter, int32_t longer, bool fitsBetter) noexcept
{
    const double shortLag = dipLag (shorter), longLag = dipLag (longer);
    const float shortDepth = dipDepth (shorter), longDepth = dipDepth (longer);
    auto& tally = tallyFor (k, shortLag);

    // A shorter dip that goes from (nearly) perfect to plainly imperfect, or back, belongs to
    // another note now (an "oo" an octave below a note whose period it was): its votes go.
    if ((tally.shortDepth < 0.02f && shortDepth > 0.05f) || (tally.shortDepth > 0.05f && shortDepth < 0.02f))
        tally.votes = 0;
    tally.shortDepth = shortDepth;

    // A tally at its limit whose evidence, read in one of the last two analyses, voted that way:
    // this analysis' vote could only keep it there. A turn in the evidence waits for the next
    // reading, at most 8 ms on, and a steady voice reads it in every third analysis.
    if (fitsBetter && std::abs (tally.votes) == 12 && tally.readAt >= analysisCount - 2 && tally.readVote * tally.votes > 0)
    {
        tally.voted = true;
        return tally.votes > 0;
    }

    // How far back the pair has been there (with half a window before it was first seen):
    // beyond two periods the evidence reads no further, not into the note before a leap.
    const auto reach = (int32_t) ((tally.age - 1) * hop + window / 2);
    const double evidence = fitsBetter ? longerPeriodEvidence (longLag, k, reach) : 0.0;

    // This analysis' vote: for the longer period when its excess lasts at the residual's level or
    // above, the more so the more it stands above it (one up to 16 times, then one more for
    // each doubling, six from 256 times: breath that mimics a longer period does so at a few
    // times its residual, an "oo" an octave down from the note before stands at hundreds);
    // against it when the excess stays under half the residual or does not last, three
    // against when there is none at all (a voice that leaps an octave up from a note whose
    // longer period was real); none in between or with too little of the past to tell.
    int vote = 0;
    if (! fitsBetter)
        vote = -1;
    else if (evidence == unsteadyEvidence)
        vote = -1;
    else if (evidence >= 1.0)
        vote = evidence < 16.0 ? 1 : std::min (6, (int) std::log2 (evidence / 4.0));
    else if (evidence == 0.0)
        vote = -3; // nothing at all between the multiples: the shorter period is all there is
    else if (evidence >= 0.0 && evidence < 0.5)
        vote = -1;
    if (fitsBetter)
    {
        tally.readAt = analysisCount;
        tally.readVote = vote;
    }

    // Until the pair has been there for all the evidence reads (the window and two periods
    // before it), that may be a note's onset or the note before a leap: this analysis decides
    // alone. After that the votes on the pair add up (up to twelve either way), so breath that
    // mimics a longer period for a few milliseconds does not carry a voice that is steady at
    // the shorter one, nor the reverse. Breath through a narrow formant near half the pitch can
    // keep a longer period's excess standing at a few times the residual for 30 to 40 ms (seven
    // to nine analyses in a row), and the odd harmonics of a voice whose longer period is real
    // can sink to the residual's level for as long; a tally that has held for longer than that
    // outlasts either. A real change comes with stronger votes (up to six at once) or clears
    // the tally (the shorter dip turning perfect or imperfect).
    if ((double) tally.age * hop < window + 2.0 * longLag + 2.0)
    {
        if (evidence == unknownEvidence)
            return fitsBetter && longDepth < 0.5f * shortDepth && shortDepth - longDepth > 0.02f;
        return evidence >= 0.75;
    }
    if (! tally.voted)
    {
        // A vote adds up; weak evidence (between half and once the residual) keeps the tally;
        // an analysis that cannot tell (the evidence reaches another note) lets it fade by one
        // towards none.
        const bool weak = evidence >= 0.5 && evidence < 1.0;
        tally.votes = vote != 0 ? std::clamp (tally.votes + vote, -12, 12)
                    : (weak ? tally.votes : tally.votes - (tally.votes > 0) + (tally.votes < 0));
        tally.voted = true;
    }
    if (tally.votes != 0)
        return tally.votes > 0;

    // No majority: with too little of the past, a far deeper dip at the longer lag decides;
    // with weak evidence, the period of the previous voiced analysis, if there was one.
    if (evidence == unknownEvidence && fitsBetter)
        return longDepth < 0.5f * shortDepth && shortDepth - longDepth > 0.02f;
    if (lastVoicedLag > 0.0)
        return std::abs (std::log (longLag / lastVoicedLag)) < std::abs (std::log (shortLag / lastVoicedLag));
    return evidence >= 0.75;
}

int32_t PitchTracker::settleOctave (int32_t tau) noexcept
{
    // Down: a dip at a half, a third ... a sixth of this lag is the period unless this one is
    // real (breath can keep the difference at the period and its first few multiples above the
    // threshold, so the first dip under it may lie several periods out).
    for (int step = 0; step < 6; ++step)
    {
        bool moved = false;
        for (int k = 2; k <= 6 && ! moved; ++k)
        {
            const double target = dipLag (tau) / k;
            const int32_t shorter = dipNear (target);
            if (shorter < 0 || shorter >= tau || ! (diff[(size_t) shorter] < 0.5f)
                || std::abs (dipLag (shorter) - target) > 0.04 * target + 0.25)
                continue;
            if (! takeLongerPeriod (k, shorter, tau, dipDepth (tau) < dipDepth (shorter)))
            {
                tau = shorter;
                moved = true;
            }
        }
        if (! moved)
            break;
    }

    // A dip still three or more periods of a held period out, that the walk could not take
    // back (a multiple it does not reach, or a dip at the period that breath lifts past the
    // walk's 0.5): breath through a narrow first formant well under the pitch (an "oo" at
    // 880 Hz) lifts the difference at the period, half a cycle of the formant, and lowers it
    // at multiples that fall on whole cycles. A voice does not drop an octave and a fifth or
    // more within one hop without a glide the analyses follow or a break that clears the
    // period, so a period held for the last 32 ms stays where the difference still dips at
    // every multiple of it up to this one. (Held counts only once the analyses hear no silence
    // before the onset: a formant's ringing, which a note's first analyses can take for its
    // period, is never held.)
    if (lastVoicedLag > 0.0 && heldAnalyses >= 8)
    {
        const int k = (int) std::lround (dipLag (tau) / lastVoicedLag);
        const double held = dipLag (tau) / std::max (k, 1);
        if (k >= 3 && std::abs (held - lastVoicedLag) <= 0.04 * lastVoicedLag + 0.25)
        {
            const int32_t shorter = dipNear (held);
            bool everyMultiple = shorter >= 0 && shorter < tau && diff[(size_t) shorter] < 0.7f;
            for (int j = 1; j < k && everyMultiple; ++j)
            {
                const int32_t d = dipNear (j * held);
                everyMultiple = d >= 0 && diff[(size_t) d] < 0.7f && std::abs (dipLag (d) - j * held) <= 0.04 * j * held + 0.25;
            }
            if (everyMultiple)
                return shorter;
        }
    }

    // Up: the dip at twice this lag, where it fits better and is real.
    for (int step = 0; step < 4; ++step)
    {
        const double target = 2.0 * dipLag (tau);
        const int32_t longer = dipNear (target);
        if (longer < 0 || longer <= tau || std::abs (dipLag (longer) - target) > 0.025 * target + 0.25)
            break;
        const bool fitsBetter = dipDepth (longer) < dipDepth (tau);
        if (! takeLongerPeriod (2, tau, longer, fitsBetter) || ! fitsBetter)
            break;
        tau = longer;
    }
    return tau;
}

float PitchTracker::refineLag (float fullRatePeriod) noexcept
{
    const float P = fullRatePeriod;
    if (! std::isfinite (P) || fullRing.empty())
        return P;

    const auto ringSize = (int32_t) fullRing.size();
    const int32_t W = decimation * window;
    const auto c = (int32_t) std::lround (P);
    const int32_t lo = std::max (2, c - decimation - 1);
    const int32_t hi = c + decimation;

    if ((int64_t) W + hi + 3 > ringSize)
        return P;

    const int32_t count = std::min (64, hi - lo + 2);
    if (count <= 0)
        return P;

    // E[k]: squared difference of the newest W full-rate samples against lag lo + k. The span
    // it reads (W samples and the longest lag before them) is one run of the mirrored ring.
    const int32_t longest = lo + count - 1;
    const double* span = fullRing.run (fullWritePos - W - longest);

    std::array<float, 64> E {};
    const double* cur = span + longest;
    if (cpuHasAvx() && ! forceBaselinePath)
        refineSumsAvx (cur, W, lo, count, E.data());
    else
        refineSumsBaseline (cur, W, lo, count, E.data());

    int32_t best = 0;
    for (int32_t k = 1; k < count; ++k)
        if (E[(size_t) k] < E[(size_t) best])
            best = k;

    const int32_t edge = (hi - lo + 2 < 64) ? hi - lo + 1 : 63;
    if (best <= 0 || best >= edge)
        return P;

    const double a = E[(size_t) best - 1], b = E[(size_t) best], cc = E[(size_t) best + 1];
    const double d = a - 2.0 * b + cc;
    const int32_t t = lo + best;
    if (d > 1e-12)
        return (float) (t + std::clamp (0.5 * (a - cc) / d, -0.5, 0.5));
    return (float) t;
}

} // namespace corvane
