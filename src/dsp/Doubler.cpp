#include "Doubler.h"
#include "VectorPath.h"

#include <immintrin.h>

namespace corvane
{

namespace
{
    struct TakeVoicing
    {
        float delayRatio, pan;
        double lowPassHz;
    };

    constexpr TakeVoicing takeVoicings[DoublerBlock::numTakes] = {
        { 0.79f, -1.0f, 9000.0 },
        { 1.21f, 1.0f, 8000.0 },
        { 1.55f, -0.55f, 7500.0 },
        { 1.95f, 0.55f, 7000.0 },
    };

    struct TapVoicing
    {
        double baseDelayMs, readRate, pitchCents;
        float pan, level;
        double lowPassHz, shelfOffsetDb;
    };

    constexpr TapVoicing tapVoicings[DoublerBlock::numTaps] = {
        { 18.0, 0.84, -12.0, -1.0f, 0.95f, 9000.0, 2.0 },
        { 24.0, 1.14, 8.0, 0.72f, 1.0f, 7000.0, -2.0 },
        { 31.0, 0.9, -5.0, -0.45f, 0.85f, 10000.0, 1.0 },
        { 37.0, 1.2, 14.0, 0.95f, 0.9f, 6500.0, -3.0 },
        { 45.0, 0.95, -9.0, -0.15f, 1.0f, 8500.0, 0.0 },
        { 52.0, 1.08, 4.0, 0.48f, 0.8f, 7500.0, 3.0 },
        { 60.0, 0.88, 11.0, -0.78f, 0.92f, 9500.0, -1.0 },
        { 70.0, 1.03, -15.0, 0.2f, 0.88f, 8000.0, -2.0 },
    };

    alignas (32) constexpr float tapLevels[DoublerBlock::numTaps] = { 0.95f, 1.0f, 0.85f, 0.9f, 1.0f, 0.8f, 0.92f, 0.88f };

    constexpr float sqrt2 = 1.41421356f;

    size_t powerOfTwoAtLeast (int n)
    {
        size_t size = 1;
        while ((int) size < n)
            size *= 2;
        return size;
    }

    //==============================================================================
    // One grain point: the input ring read at a fractional position, weighted by the window
    // and added to the tap's ring. The caller has checked that every position of the span
    // lies in [-ringSize, ringSize), so one add brings a negative one into the ring, and the
    // repeated samples past the ring's end stand in for the wrap of the second point.
    inline void addGrainPoint (const float* in, float* out, const float* w, int j, double centre,
                               double h, double rate, double ringSize) noexcept
    {
        const double pos = centre + (j - h) * rate;
        const double a = pos < 0.0 ? pos + ringSize : pos;
        const int i = (int) a;
        const float v = in[i] + (in[i + 1] - in[i]) * (float) (a - i);
        *out += v * w[j];
    }

    // Four grain points at once: the positions in double lanes exactly as addGrainPoint
    // works them out, the two ring reads gathered one by one, the rest in float lanes. Every
    // lane rounds as the scalar point does, so the SSE2 and the AVX spans give the same sum.
    inline void addGrainSpanSse2 (const float* in, float* out, const float* w, int j0, int j1, double centre,
                                  double h, double rate, double ringSize) noexcept
    {
        const __m128d vh = _mm_set1_pd (h), vr = _mm_set1_pd (rate), vc = _mm_set1_pd (centre);
        const __m128d vn = _mm_set1_pd (ringSize), zero = _mm_setzero_pd(), four = _mm_set1_pd (4.0);
        __m128d jLo = _mm_set_pd (j0 + 1, j0), jHi = _mm_set_pd (j0 + 3, j0 + 2);
        alignas (16) int idx[4];
        int j = j0;

        for (; j + 4 <= j1; j += 4)
        {
            // A position is never -0, so adding 0 leaves the non-negative ones as they are.
            const __m128d posLo = _mm_add_pd (vc, _mm_mul_pd (_mm_sub_pd (jLo, vh), vr));
            const __m128d posHi = _mm_add_pd (vc, _mm_mul_pd (_mm_sub_pd (jHi, vh), vr));
            const __m128d aLo = _mm_add_pd (posLo, _mm_and_pd (_mm_cmplt_pd (posLo, zero), vn));
            const __m128d aHi = _mm_add_pd (posHi, _mm_and_pd (_mm_cmplt_pd (posHi, zero), vn));
            jLo = _mm_add_pd (jLo, four);
            jHi = _mm_add_pd (jHi, four);
            const __m128i iLo = _mm_cvttpd_epi32 (aLo), iHi = _mm_cvttpd_epi32 (aHi);
            const __m128 fracLo = _mm_cvtpd_ps (_mm_sub_pd (aLo, _mm_cvtepi32_pd (iLo)));
            const __m128 fracHi = _mm_cvtpd_ps (_mm_sub_pd (aHi, _mm_cvtepi32_pd (iHi)));
            const __m128 frac = _mm_movelh_ps (fracLo, fracHi);
            _mm_store_si128 ((__m128i*) idx, _mm_unpacklo_epi64 (iLo, iHi));

            const __m128 p0 = _mm_setr_ps (in[idx[0]], in[idx[1]], in[idx[2]], in[idx[3]]);
            const __m128 p1 = _mm_setr_ps (in[idx[0] + 1], in[idx[1] + 1], in[idx[2] + 1], in[idx[3] + 1]);
            const __m128 v = _mm_add_ps (p0, _mm_mul_ps (_mm_sub_ps (p1, p0), frac));
            float* o = out + (j - j0);
            _mm_storeu_ps (o, _mm_add_ps (_mm_loadu_ps (o), _mm_mul_ps (v, _mm_loadu_ps (w + j))));
        }

        for (; j < j1; ++j)
            addGrainPoint (in, out + (j - j0), w, j, centre, h, rate, ringSize);
    }

    __attribute__ ((target ("avx"))) void addGrainSpanAvx (const float* in, float* out, const float* w, int j0, int j1,
                                                           double centre, double h, double rate, double ringSize) noexcept
    {
        const __m256d vh = _mm256_set1_pd (h), vr = _mm256_set1_pd (rate), vc = _mm256_set1_pd (centre);
        const __m256d vn = _mm256_set1_pd (ringSize), zero = _mm256_setzero_pd(), four = _mm256_set1_pd (4.0);
        __m256d jj = _mm256_setr_pd (j0, j0 + 1, j0 + 2, j0 + 3);
        alignas (16) int idx[4];
        int j = j0;

        for (; j + 4 <= j1; j += 4)
        {
            const __m256d pos = _mm256_add_pd (vc, _mm256_mul_pd (_mm256_sub_pd (jj, vh), vr));
            const __m256d a = _mm256_add_pd (pos, _mm256_and_pd (_mm256_cmp_pd (pos, zero, _CMP_LT_OQ), vn));
            jj = _mm256_add_pd (jj, four);
            const __m128i i = _mm256_cvttpd_epi32 (a);
            const __m128 frac = _mm256_cvtpd_ps (_mm256_sub_pd (a, _mm256_cvtepi32_pd (i)));
            _mm_store_si128 ((__m128i*) idx, i);

            const __m128 p0 = _mm_setr_ps (in[idx[0]], in[idx[1]], in[idx[2]], in[idx[3]]);
            const __m128 p1 = _mm_setr_ps (in[idx[0] + 1], in[idx[1] + 1], in[idx[2] + 1], in[idx[3] + 1]);
            const __m128 v = _mm_add_ps (p0, _mm_mul_ps (_mm_sub_ps (p1, p0), frac));
            float* o = out + (j - j0);
            _mm_storeu_ps (o, _mm_add_ps (_mm_loadu_ps (o), _mm_mul_ps (v, _mm_loadu_ps (w + j))));
        }

        for (; j < j1; ++j)
            addGrainPoint (in, out + (j - j0), w, j, centre, h, rate, ringSize);
    }

    //==============================================================================
    // The one-pole low-pass and the transposed direct form II shelf of TptOnePole and Biquad,
    // for lanes k and k + 1 of f in the two halves of an SSE2 register.
    template <class Lanes>
    inline __m128d filterPairSse2 (Lanes& f, int k, __m128d x) noexcept
    {
        const __m128d state = _mm_loadu_pd (f.smoothState + k);
        const __m128d v = _mm_mul_pd (_mm_sub_pd (x, state), _mm_loadu_pd (f.smoothCoeff + k));
        const __m128d low = _mm_add_pd (state, v);
        _mm_storeu_pd (f.smoothState + k, _mm_add_pd (low, v));

        const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_loadu_pd (f.b0 + k), low), _mm_loadu_pd (f.z1 + k));
        _mm_storeu_pd (f.z1 + k, _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_loadu_pd (f.b1 + k), low),
                                                         _mm_mul_pd (_mm_loadu_pd (f.a1 + k), y)),
                                             _mm_loadu_pd (f.z2 + k)));
        _mm_storeu_pd (f.z2 + k, _mm_sub_pd (_mm_mul_pd (_mm_loadu_pd (f.b2 + k), low), _mm_mul_pd (_mm_loadu_pd (f.a2 + k), y)));
        return y;
    }

    // The same for lanes k to k + 3 in a 256-bit register.
    template <class Lanes>
    __attribute__ ((target ("avx"))) inline __m256d filterQuadAvx (Lanes& f, int k, __m256d x) noexcept
    {
        const __m256d state = _mm256_loadu_pd (f.smoothState + k);
        const __m256d v = _mm256_mul_pd (_mm256_sub_pd (x, state), _mm256_loadu_pd (f.smoothCoeff + k));
        const __m256d low = _mm256_add_pd (state, v);
        _mm256_storeu_pd (f.smoothState + k, _mm256_add_pd (low, v));

        const __m256d y = _mm256_add_pd (_mm256_mul_pd (_mm256_loadu_pd (f.b0 + k), low), _mm256_loadu_pd (f.z1 + k));
        _mm256_storeu_pd (f.z1 + k, _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (_mm256_loadu_pd (f.b1 + k), low),
                                                                  _mm256_mul_pd (_mm256_loadu_pd (f.a1 + k), y)),
                                                   _mm256_loadu_pd (f.z2 + k)));
        _mm256_storeu_pd (f.z2 + k, _mm256_sub_pd (_mm256_mul_pd (_mm256_loadu_pd (f.b2 + k), low),
                                                   _mm256_mul_pd (_mm256_loadu_pd (f.a2 + k), y)));
        return y;
    }

    // Takes four taps' current slots out of their rings (leaving zeros) as one register.
    inline __m128 takeSlots (float* ring, size_t stride, size_t slot) noexcept
    {
        float* s0 = ring + slot;
        float* s1 = s0 + stride;
        float* s2 = s1 + stride;
        float* s3 = s2 + stride;
        const __m128 s = _mm_setr_ps (*s0, *s1, *s2, *s3);
        *s0 = *s1 = *s2 = *s3 = 0.0f;
        return s;
    }

    // The Gang taps' outputs for this sample: each tap's slot filtered, levelled and split into
    // its shares of left and right, which the caller adds up in tap order.
    template <class Lanes>
    inline void tapSharesSse2 (Lanes& f, float* rings, size_t stride, size_t slot, float gain,
                               const float* panLeft, const float* panRight, float* toLeft, float* toRight) noexcept
    {
        for (int k = 0; k < DoublerBlock::numTaps; k += 4)
        {
            const __m128 s = takeSlots (rings + (size_t) k * stride, stride, slot);
            const __m128d y01 = filterPairSse2 (f, k, _mm_cvtps_pd (s));
            const __m128d y23 = filterPairSse2 (f, k + 2, _mm_cvtps_pd (_mm_movehl_ps (s, s)));
            const __m128 out = _mm_mul_ps (_mm_mul_ps (_mm_movelh_ps (_mm_cvtpd_ps (y01), _mm_cvtpd_ps (y23)), _mm_set1_ps (gain)),
                                           _mm_load_ps (tapLevels + k));
            _mm_storeu_ps (toLeft + k, _mm_mul_ps (_mm_loadu_ps (panLeft + k), out));
            _mm_storeu_ps (toRight + k, _mm_mul_ps (_mm_loadu_ps (panRight + k), out));
        }
    }

    template <class Lanes>
    __attribute__ ((target ("avx"))) void tapSharesAvx (Lanes& f, float* rings, size_t stride, size_t slot, float gain,
                                                        const float* panLeft, const float* panRight, float* toLeft,
                                                        float* toRight) noexcept
    {
        for (int k = 0; k < DoublerBlock::numTaps; k += 4)
        {
            const __m128 s = takeSlots (rings + (size_t) k * stride, stride, slot);
            const __m256d y = filterQuadAvx (f, k, _mm256_cvtps_pd (s));
            const __m128 out = _mm_mul_ps (_mm_mul_ps (_mm256_cvtpd_ps (y), _mm_set1_ps (gain)), _mm_load_ps (tapLevels + k));
            _mm_storeu_ps (toLeft + k, _mm_mul_ps (_mm_loadu_ps (panLeft + k), out));
            _mm_storeu_ps (toRight + k, _mm_mul_ps (_mm_loadu_ps (panRight + k), out));
        }
    }
}

template <size_t lanes>
void DoublerBlock::FilterLanes<lanes>::setShelf (int lane, const Biquad& bq) noexcept
{
    b0[lane] = bq.b0;
    b1[lane] = bq.b1;
    b2[lane] = bq.b2;
    a1[lane] = bq.a1;
    a2[lane] = bq.a2;
}

template <size_t lanes>
void DoublerBlock::FilterLanes<lanes>::clearState() noexcept
{
    for (size_t i = 0; i < lanes; ++i)
        smoothState[i] = z1[i] = z2[i] = 0.0;
}

void DoublerBlock::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    ringSize = (int32_t) powerOfTwoAtLeast ((int) (0.5 * sampleRate));
    buffer.assign ((size_t) ringSize + 2, 0.0f);

    // A tap's ring holds the longest grain ahead of the current sample. The taps' stretches
    // sit a cache line more than a power of two apart: otherwise the eight slots read each
    // sample would all fall into the same cache set.
    tapRingSize = (int32_t) powerOfTwoAtLeast ((int) (0.08 * sampleRate));
    tapRingStride = tapRingSize + 16;
    tapRings.assign ((size_t) (numTaps * tapRingStride), 0.0f);

    // Grains are at most 2 x 20 ms long (processGang), plus the closing point.
    window.assign ((size_t) (0.04 * sampleRate) + 2, 0.0f);
    windowLength = -1;
    driftCoeff = (float) (1.0 - std::exp (-1.0 / (0.25 * sampleRate)));
    driftInterval = (int32_t) (0.3 * sampleRate);
    useAvx = cpuHasAvx();
    updateBlockValues();

    lastTone = -999.0f;
    reset();
}

void DoublerBlock::reset() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
    sampleCount = 0;
    driftCounter = 0;

    for (int i = 0; i < numTakes; ++i)
        takeDrift[i] = takeDriftTarget[i] = 0.0f;
    takeFilters.clearState();

    std::fill (tapRings.begin(), tapRings.end(), 0.0f);
    tapFilters.clearState();
    earliestGrain = 0.0;
    for (int i = 0; i < numTaps; ++i)
    {
        nextGrainTime[i] = 0.0;
        pitchDrift[i] = pitchDriftTarget[i] = 0.0f;
        delayDrift[i] = delayDriftTarget[i] = 0.0f;
    }
}

void DoublerBlock::configure (float dblAmount, float dblWidth, float dblLoose, int dblTakes, float dblTone, float dblDelay) noexcept
{
    amount = dblAmount;
    width = dblWidth;
    looseness = dblLoose;
    delayMs = dblDelay;
    mode = std::clamp (dblTakes, 0, 2);

    updateBlockValues();

    if (std::abs (dblTone - lastTone) > 0.001f)
    {
        lastTone = dblTone;
        Biquad shelf;

        for (int i = 0; i < numTakes; ++i)
        {
            takeFilters.smoothCoeff[i] = TptOnePole::cornerCoeff (takeVoicings[i].lowPassHz, sampleRate);
            designHighShelf (shelf, sampleRate, 3000.0, 0.6, dblTone);
            takeFilters.setShelf (i, shelf);
        }

        for (int i = 0; i < numTaps; ++i)
        {
            tapFilters.smoothCoeff[i] = TptOnePole::cornerCoeff (tapVoicings[i].lowPassHz, sampleRate);
            designHighShelf (shelf, sampleRate, 3000.0, 0.6, dblTone + tapVoicings[i].shelfOffsetDb);
            tapFilters.setShelf (i, shelf);
        }
    }
}

// Amount, width, looseness and delay only change per block, and so does all they set.
void DoublerBlock::updateBlockValues() noexcept
{
    takeGain = amount * sqrt2;
    gangGain = amount * sqrt2 * 0.9f;
    takeDriftMs = 0.6 + 3.4 * looseness;
    for (int i = 0; i < numTakes; ++i)
        takeBaseMs[i] = (double) takeVoicings[i].delayRatio * delayMs;

    gangPitchDepth = 3.0 + 14.0 * looseness;
    gangCentsScale = 0.4 + looseness;
    gangDelayDepth = 2.0 + 15.0 * looseness;
    gangDelayScale = std::min (delayMs / 14.0, 4.0) / 1000.0 * sampleRate;

    for (int i = 0; i < numTakes; ++i)
        setPanGains (takeVoicings[i].pan, takePanLeft[i], takePanRight[i]);
    for (int i = 0; i < numTaps; ++i)
        setPanGains (tapVoicings[i].pan, tapPanLeft[i], tapPanRight[i]);
}

void DoublerBlock::setPanGains (float panPosition, float& leftGain, float& rightGain) const noexcept
{
    const float p = (std::clamp (panPosition * width, -1.0f, 1.0f) + 1.0f) * (float) kPi / 4.0f;
    leftGain = std::cos (p);
    rightGain = std::sin (p);
}

const float* DoublerBlock::grainWindow (int n) noexcept
{
    if (n != windowLength && n + 1 <= (int) window.size())
    {
        windowLength = n;
        for (int j = 0; j <= n; ++j)
            window[(size_t) j] = 0.5f - 0.5f * (float) std::cos (2.0 * kPi * j / n);
    }

    return n == windowLength ? window.data() : nullptr;
}

// The input ring at a fractional position. Every read lies within one ring length of the
// write index, so one add brings a negative position into the ring; anything further out
// (never on the audio path) goes through fmod. Gives what readInterpolated gives on a ring
// of ringSize samples.
inline float DoublerBlock::readRing (double position) const noexcept
{
    const double n = (double) ringSize;
    const double a = position < 0.0 ? position + n : position;

    if (! (a >= 0.0 && a < n))
        return readRingWrapped (position);

    const int i = (int) a;
    return buffer[(size_t) i] + (buffer[(size_t) i + 1] - buffer[(size_t) i]) * (float) (a - i);
}

float DoublerBlock::readRingWrapped (double position) const noexcept
{
    const double n = (double) ringSize;
    double a = std::isfinite (position) ? std::fmod (position, n) : 0.0;
    if (a < 0.0)
        a += n;

    // fmod of a tiny negative value plus n can round up to exactly n.
    if (a >= n)
        a = 0.0;

    const int i = (int) a;
    return buffer[(size_t) i] + (buffer[(size_t) i + 1] - buffer[(size_t) i]) * (float) (a - i);
}

void DoublerBlock::process (float x, float& left, float& right, double newPeriodHint) noexcept
{
    periodHint = newPeriodHint;

    // Silence stands in for a non-finite sample, which would otherwise sit in the ring.
    const float clean = std::isfinite (x) ? x : 0.0f;
    buffer[(size_t) writeIndex] = clean;
    if (writeIndex < 2)
        buffer[(size_t) (ringSize + writeIndex)] = clean;

    if (++driftCounter >= driftInterval)
    {
        driftCounter = 0;

        for (auto& target : takeDriftTarget)
            target = xorshiftNoise (noiseState);

        for (int i = 0; i < numTaps; ++i)
        {
            pitchDriftTarget[i] = xorshiftNoise (noiseState);
            delayDriftTarget[i] = xorshiftNoise (noiseState);
        }
    }

    if (mode == gang)
        processGang (driftCoeff, left, right);
    else
        processTakes (mode == fourTakes ? 4 : 2, driftCoeff, left, right);

    writeIndex = (writeIndex + 1) & (ringSize - 1);
    ++sampleCount;
}

// Takes run in pairs, two lanes of an SSE2 register each (two takes, or four as two pairs).
void DoublerBlock::processTakes (int takes, float c, float& left, float& right) noexcept
{
    const __m128d one = _mm_set1_pd (1.0), zero = _mm_setzero_pd(), size = _mm_set1_pd ((double) ringSize);
    const __m128d now = _mm_set1_pd ((double) writeIndex);
    alignas (16) float toLeft[numTakes], toRight[numTakes];
    alignas (16) int idx[4];

    for (int k = 0; k < takes; k += 2)
    {
        __m128 drift = _mm_setr_ps (takeDrift[k], takeDrift[k + 1], 0.0f, 0.0f);
        drift = _mm_add_ps (drift, _mm_mul_ps (_mm_sub_ps (_mm_setr_ps (takeDriftTarget[k], takeDriftTarget[k + 1], 0.0f, 0.0f), drift),
                                               _mm_set1_ps (c)));
        _mm_storel_pi ((__m64*) (takeDrift + k), drift);

        // max (ms, 1) keeps ms where it exceeds 1 and is 1 otherwise, as std::max (1.0, ms) does.
        const __m128d ms = _mm_max_pd (_mm_add_pd (_mm_mul_pd (_mm_cvtps_pd (drift), _mm_set1_pd (takeDriftMs)),
                                                   _mm_loadu_pd (takeBaseMs + k)),
                                       one);
        const __m128d pos = _mm_sub_pd (now, _mm_div_pd (_mm_mul_pd (ms, _mm_set1_pd (sampleRate)), _mm_set1_pd (1000.0)));

        // A position is never -0 (the write index less a delay), so adding 0 leaves the
        // non-negative ones as readRing does.
        const __m128d a = _mm_add_pd (pos, _mm_and_pd (_mm_cmplt_pd (pos, zero), size));
        __m128 x;

        if (_mm_movemask_pd (_mm_and_pd (_mm_cmpge_pd (a, zero), _mm_cmplt_pd (a, size))) == 3)
        {
            const __m128i i = _mm_cvttpd_epi32 (a);
            const __m128 frac = _mm_cvtpd_ps (_mm_sub_pd (a, _mm_cvtepi32_pd (i)));
            _mm_store_si128 ((__m128i*) idx, i);
            const float* in = buffer.data();
            const __m128 p0 = _mm_setr_ps (in[idx[0]], in[idx[1]], 0.0f, 0.0f);
            const __m128 p1 = _mm_setr_ps (in[idx[0] + 1], in[idx[1] + 1], 0.0f, 0.0f);
            x = _mm_add_ps (p0, _mm_mul_ps (_mm_sub_ps (p1, p0), frac));
        }
        else
        {
            alignas (16) double p[2];
            _mm_store_pd (p, pos);
            x = _mm_setr_ps (readRing (p[0]), readRing (p[1]), 0.0f, 0.0f);
        }

        const __m128d y = filterPairSse2 (takeFilters, k, _mm_cvtps_pd (x));
        const __m128 s = _mm_mul_ps (_mm_cvtpd_ps (y), _mm_set1_ps (takeGain));
        _mm_storel_pi ((__m64*) (toLeft + k), _mm_mul_ps (_mm_setr_ps (takePanLeft[k], takePanLeft[k + 1], 0.0f, 0.0f), s));
        _mm_storel_pi ((__m64*) (toRight + k), _mm_mul_ps (_mm_setr_ps (takePanRight[k], takePanRight[k + 1], 0.0f, 0.0f), s));
    }

    float l = left, r = right;
    for (int i = 0; i < takes; ++i)
    {
        l += toLeft[i];
        r += toRight[i];
    }
    left = l;
    right = r;
}

void DoublerBlock::processGang (float c, float& left, float& right) noexcept
{
    if (tapRings.empty())
        return;

    for (int i = 0; i < numTaps; ++i)
    {
        pitchDrift[i] += (pitchDriftTarget[i] - pitchDrift[i]) * c;
        delayDrift[i] += (delayDriftTarget[i] - delayDrift[i]) * c;
    }

    const double now = (double) sampleCount;

    // Most samples start no grain: while every clock is still ahead, none is due or stale.
    if (earliestGrain <= now)
        scheduleGrains (now);

    const auto slot = (size_t) (sampleCount & (tapRingSize - 1));
    alignas (16) float toLeft[numTaps], toRight[numTaps];

    if (useAvx)
        tapSharesAvx (tapFilters, tapRings.data(), (size_t) tapRingStride, slot, gangGain, tapPanLeft, tapPanRight, toLeft, toRight);
    else
        tapSharesSse2 (tapFilters, tapRings.data(), (size_t) tapRingStride, slot, gangGain, tapPanLeft, tapPanRight, toLeft, toRight);

    float l = left, r = right;
    for (int i = 0; i < numTaps; ++i)
    {
        l += toLeft[i];
        r += toRight[i];
    }
    left = l;
    right = r;
}

// Starts every grain that is due at sample now, and notes when the next one is.
void DoublerBlock::scheduleGrains (double now) noexcept
{
    double h = 0.0;
    int n = -1;

    for (int i = 0; i < numTaps; ++i)
    {
        // The grain clock stands still outside Gang; a stale clock would otherwise
        // schedule every grain it missed at once, in one sample.
        if (nextGrainTime[i] <= now - 1.0)
            nextGrainTime[i] = now;

        if (nextGrainTime[i] > now)
            continue;

        if (n < 0)
        {
            const double p = periodHint > 1.0 ? periodHint : 0.006 * sampleRate;
            h = p < 0.0025 * sampleRate ? 0.0025 * sampleRate : std::min (p, 0.02 * sampleRate);
            n = (int) (2.0 * h);
        }

        const auto& voicing = tapVoicings[i];

        while (nextGrainTime[i] <= now)
        {
            const double ratio = std::exp2 ((gangPitchDepth * pitchDrift[i] + gangCentsScale * voicing.pitchCents) / 1200.0);
            const double d = (voicing.baseDelayMs + gangDelayDepth * delayDrift[i]) * gangDelayScale;

            // Never read past the newest sample; positions below 0 wrap to the ring's end.
            const double centre = std::min (writeIndex - voicing.readRate * h - 2.0, writeIndex + h - d);
            addGrain (i, centre, h, n);

            nextGrainTime[i] += h / ratio;
        }
    }

    earliestGrain = *std::min_element (nextGrainTime, nextGrainTime + numTaps);
}

// Adds one windowed grain of n + 1 points, read from the input ring around centre at the
// tap's read rate, into the tap's ring from the current sample on.
void DoublerBlock::addGrain (int tap, double centre, double h, int n) noexcept
{
    const double rate = tapVoicings[tap].readRate;
    const double size = (double) ringSize;
    float* ring = tapRings.data() + (size_t) tap * (size_t) tapRingStride;
    const int mask = tapRingSize - 1;
    const int start = (int) (sampleCount & mask);
    const float* w = grainWindow (n);

    // Positions rise with j, so the ends bound them all.
    if (w != nullptr && n >= 0 && centre + (0 - h) * rate >= -size && centre + (n - h) * rate < size)
    {
        const int firstSpan = std::min (n + 1, tapRingSize - start);
        const float* in = buffer.data();
        if (useAvx)
        {
            addGrainSpanAvx (in, ring + start, w, 0, firstSpan, centre, h, rate, size);
            addGrainSpanAvx (in, ring, w, firstSpan, n + 1, centre, h, rate, size);
        }
        else
        {
            addGrainSpanSse2 (in, ring + start, w, 0, firstSpan, centre, h, rate, size);
            addGrainSpanSse2 (in, ring, w, firstSpan, n + 1, centre, h, rate, size);
        }
        return;
    }

    for (int j = 0; j <= n; ++j)
    {
        const float v = readRing (centre + (j - h) * rate);
        const float wj = w != nullptr ? w[j] : 0.5f - 0.5f * (float) std::cos (2.0 * kPi * j / n);
        ring[(start + j) & mask] += v * wj;
    }
}

} // namespace corvane
