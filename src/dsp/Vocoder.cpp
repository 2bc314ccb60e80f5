/*
 * Imposes the voice's spectrum on a carrier, one sample at a time. processSample judges how hissy
 * the voice is, mixes that share of noise into the carrier, runs both signals through two cascaded
 * band-pass stages per band, scales each normalised carrier band by the voice envelope of the same
 * band and sums them. The sum then passes the tone shelf, is joined by the voice's own highs and
 * ends in the leveller. Call prepare first and configure next, because no band runs until
 * configure has set the count. The AVX, SSE2 and scalar paths work on the same state arrays.
 */
#include "Vocoder.h"
#include "VectorPath.h"

#include <immintrin.h>

namespace corvane
{

namespace
{
    inline float finiteOrZero (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    // One unity-gain band-pass stage of band b: the state-variable filter's band output
    // scaled by k, in the same operations and order as SvfFilter::process.
    inline double bandPass (double* ic1, double* ic2, const double* a1, const double* a2,
                            const double* a3, const double* k, int b, double x) noexcept
    {
        const double d = x - ic2[b];
        const double band = a1[b] * ic1[b] + a2[b] * d;
        const double low = ic2[b] + a2[b] * ic1[b] + a3[b] * d;
        // The states are written only once band and low are both known, because low still needs
        // the old ic1.
        ic1[b] = 2.0 * band - ic1[b];
        ic2[b] = 2.0 * low - ic2[b];
        return k[b] * band;
    }

    // The same stage for bands b and b + 1 in the two lanes of an SSE2 register (every
    // x86-64 CPU has it); each lane rounds exactly as the scalar stage does.
    inline __m128d bandPassPair (double* ic1, double* ic2, const double* a1, const double* a2,
                                 const double* a3, const double* k, int b, __m128d x) noexcept
    {
        // These aligned loads need b to be even: each BandStages array holds 32 doubles in a
        // 32-byte aligned struct, so every even index falls on a 16-byte boundary.
        const __m128d s1 = _mm_load_pd (ic1 + b);
        const __m128d s2 = _mm_load_pd (ic2 + b);
        const __m128d c2 = _mm_load_pd (a2 + b);
        const __m128d d = _mm_sub_pd (x, s2);
        const __m128d band = _mm_add_pd (_mm_mul_pd (_mm_load_pd (a1 + b), s1), _mm_mul_pd (c2, d));
        // The additions are grouped as in the scalar stage, since floating-point addition is not
        // associative and another grouping could round differently.
        const __m128d low = _mm_add_pd (_mm_add_pd (s2, _mm_mul_pd (c2, s1)), _mm_mul_pd (_mm_load_pd (a3 + b), d));
        const __m128d two = _mm_set1_pd (2.0);
        _mm_store_pd (ic1 + b, _mm_sub_pd (_mm_mul_pd (two, band), s1));
        _mm_store_pd (ic2 + b, _mm_sub_pd (_mm_mul_pd (two, low), s2));
        return _mm_mul_pd (_mm_load_pd (k + b), band);
    }

    // Four bands at once in a 256-bit register, compiled for AVX alone and called only when
    // the CPU has it; the lanes round exactly as the SSE2 and scalar stages do.
    __attribute__ ((target ("avx"))) inline __m256d bandPassQuad (double* ic1, double* ic2, const double* a1, const double* a2,
                                                                   const double* a3, const double* k, int b, __m256d x) noexcept
    {
        // Here b must be a multiple of 4, as the aligned 256-bit loads and stores fault on any
        // address that is not a multiple of 32 bytes.
        const __m256d s1 = _mm256_load_pd (ic1 + b);
        const __m256d s2 = _mm256_load_pd (ic2 + b);
        const __m256d c2 = _mm256_load_pd (a2 + b);
        const __m256d d = _mm256_sub_pd (x, s2);
        const __m256d band = _mm256_add_pd (_mm256_mul_pd (_mm256_load_pd (a1 + b), s1), _mm256_mul_pd (c2, d));
        const __m256d low = _mm256_add_pd (_mm256_add_pd (s2, _mm256_mul_pd (c2, s1)), _mm256_mul_pd (_mm256_load_pd (a3 + b), d));
        const __m256d two = _mm256_set1_pd (2.0);
        _mm256_store_pd (ic1 + b, _mm256_sub_pd (_mm256_mul_pd (two, band), s1));
        _mm256_store_pd (ic2 + b, _mm256_sub_pd (_mm256_mul_pd (two, low), s2));
        return _mm256_mul_pd (_mm256_load_pd (k + b), band);
    }

    // The whole quads of bands; returns how many bands it ran.
    template <typename Stages>
    __attribute__ ((target ("avx"))) int runBandQuadsAvx (Stages& v0, Stages& v1, Stages& c0, Stages& c1, int count,
                                                          double voiceIn, double carrierIn, double* voiceOut, double* carrierOut) noexcept
    {
        const __m256d voiceQuad = _mm256_set1_pd (voiceIn), carrierQuad = _mm256_set1_pd (carrierIn);
        int b = 0;

        // With 10 bands this runs at b = 0 and 4 and returns 8, leaving two bands to the caller; a
        // count below 4 runs nothing and returns 0.
        for (; b + 3 < count; b += 4)
        {
            _mm256_store_pd (voiceOut + b, bandPassQuad (v1.ic1, v1.ic2, v1.a1, v1.a2, v1.a3, v1.k, b,
                                                         bandPassQuad (v0.ic1, v0.ic2, v0.a1, v0.a2, v0.a3, v0.k, b, voiceQuad)));
            _mm256_store_pd (carrierOut + b, bandPassQuad (c1.ic1, c1.ic2, c1.a1, c1.a2, c1.a3, c1.k, b,
                                                           bandPassQuad (c0.ic1, c0.ic2, c0.a1, c0.a2, c0.a3, c0.k, b, carrierQuad)));
        }

        return b;
    }

    // Moves the envelope a fixed fraction of the way to x, with separate fractions for rising and
    // falling. From 0.2 towards 1.0 with a rise of 0.05 it reaches 0.24.
    inline void follow (float& envelope, float x, float riseCoeff, float fallCoeff) noexcept
    {
        envelope += (x - envelope) * (x > envelope ? riseCoeff : fallCoeff);
    }

    // Passed by value, so the loop's writes to the float envelopes cannot change the coefficients
    // while it runs.
    struct EnvelopeCoeffs
    {
        float attack, release, carrierRelease;
    };

    // Each band's envelopes and contribution, in float. The compiler runs this loop across
    // bands in vector lanes, each lane rounding exactly as the scalar band would.
    __attribute__ ((always_inline)) inline void followBands (const double* __restrict voiceBands, const double* __restrict carrierBands,
                                                             float* __restrict voiceEnvelopes, float* __restrict carrierEnvelopes,
                                                             const float* __restrict weights, float* __restrict contributions,
                                                             int count, EnvelopeCoeffs c) noexcept
    {
        for (int b = 0; b < count; ++b)
        {
            const auto v = (float) voiceBands[b];
            const auto x = (float) carrierBands[b];
            follow (voiceEnvelopes[b], std::abs (v), c.attack, c.release);
            follow (carrierEnvelopes[b], std::abs (x), c.attack, c.carrierRelease);
            // Dividing by the carrier's own envelope evens out its level before the voice envelope
            // sets the new one, so the carrier envelope has to be updated first. The small
            // constant keeps the division finite in silence. With x = 0.5, a carrier envelope of
            // 0.25, a voice envelope of 0.1 and weight 1, the result is about 0.2.
            contributions[b] = x / (carrierEnvelopes[b] + 0.0001f) * voiceEnvelopes[b] * weights[b];
        }
    }

    // The same loop compiled for AVX's eight float lanes, called only when the CPU has it.
    __attribute__ ((target ("avx"))) void followBandsAvx (const double* voiceBands, const double* carrierBands,
                                                          float* voiceEnvelopes, float* carrierEnvelopes,
                                                          const float* weights, float* contributions,
                                                          int count, EnvelopeCoeffs c) noexcept
    {
        // The loop is force-inlined, so its body is compiled for this function's AVX target
        // instead of the baseline.
        followBands (voiceBands, carrierBands, voiceEnvelopes, carrierEnvelopes, weights, contributions, count, c);
    }
}

// The filters are designed from sampleRate, so it is stored first. A bandCount of -1 can never
// equal a clamped count, which forces the next configure to redesign every band for the new rate.
void Vocoder::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    useAvx = cpuHasAvx();
    designHighPass (sibilanceDetector, sampleRate, 5000.0, 0.7);
    designHighPass (sibilancePass, sampleRate, 5000.0, 0.7);
    leveller.prepare (sampleRate, 0.12);
    leveller.limit = true;
    bandCount = -1;
    reset();
}

// Clears signal memory only: the coefficients, weights and band count stay, so processing can go
// on without another configure. contributions needs no clearing because each sample rewrites the
// bands it sums.
void Vocoder::reset() noexcept
{
    for (auto& stage : stages)
    {
        std::fill (std::begin (stage.ic1), std::end (stage.ic1), 0.0);
        std::fill (std::begin (stage.ic2), std::end (stage.ic2), 0.0);
    }

    std::fill (std::begin (voiceEnvelopes), std::end (voiceEnvelopes), 0.0f);
    std::fill (std::begin (carrierEnvelopes), std::end (carrierEnvelopes), 0.0f);

    sibilanceDetector.clearState();
    sibilancePass.clearState();
    toneShelf.clearState();
    highEnvelope = fullEnvelope = 0.0f;
    leveller.clearState();
}

// Leaves ic1 and ic2 alone, so a redesign during playback carries on from the current filter
// state. The audio loops do not read g; it is kept for getBand.
void Vocoder::setStage (int stage, int band, double k, double g) noexcept
{
    SvfCoeffs c;
    c.k = k;
    c.setG (g);
    auto& s = stages[stage];
    s.k[band] = c.k;
    s.g[band] = c.g;
    s.a1[band] = c.a1;
    s.a2[band] = c.a2;
    s.a3[band] = c.a3;
}

// Gathers one band back out of the per-coefficient arrays. The index is not checked and must lie
// in 0..maxBands - 1.
VocoderBand Vocoder::getBand (int band) const noexcept
{
    VocoderBand out;
    const auto fill = [&] (SvfFilter& f, const BandStages& s)
    {
        f.svf.k = s.k[band];
        f.svf.g = s.g[band];
        f.svf.a1 = s.a1[band];
        f.svf.a2 = s.a2[band];
        f.svf.a3 = s.a3[band];
        f.svf.ic1eq = s.ic1[band];
        f.svf.ic2eq = s.ic2[band];
    };

    fill (out.voiceFilters[0], stages[voiceStage0]);
    fill (out.voiceFilters[1], stages[voiceStage1]);
    fill (out.carrierFilters[0], stages[carrierStage0]);
    fill (out.carrierFilters[1], stages[carrierStage1]);
    out.voiceEnvelope = voiceEnvelopes[band];
    out.carrierEnvelope = carrierEnvelopes[band];
    out.weight = weights[band];
    return out;
}

void Vocoder::configure (int newBandCount, float voxFormant, float voxSpeed, float newSibilance, float tone) noexcept
{
    const int n = std::clamp (newBandCount, minBands, maxBands);

    // The shift is compared with the one last designed for, not the last one requested, so slow
    // drift still counts: 0, 0.006, 0.012 redesigns at the third value.
    if (n != bandCount || std::abs (voxFormant - formant) > 0.01f)
    {
        bandCount = n;
        formant = voxFormant;

        const double top = std::min (0.4 * sampleRate, 7600.0);
        // Centres are spaced evenly in pitch from 110 Hz to top, and the clamp to at least 4 bands
        // keeps n - 1 above zero. For 16 bands at 48 kHz, top is 7600 and ratio about 1.326.
        const double ratio = std::pow (top / 110.0, 1.0 / (n - 1));
        const double half = std::sqrt (ratio);
        // Band edges lie a factor of half either side of the centre, so 1 / (half - 1 / half) is
        // the Q that just fills the spacing. It is raised by 1.25 and inverted: 16 bands at 48 kHz
        // give a Q near 4.4 and k near 0.227.
        const double k = 1.0 / std::max (1.25 / (half - 1.0 / half), 0.3);
        const double shift = std::pow (2.0, (double) voxFormant / 12.0);
        const double highest = 0.42 * sampleRate;

        for (int b = 0; b < n; ++b)
        {
            const double centre = 110.0 * std::pow (ratio, (double) b);
            const double voiceHz = centre < 10.0 ? 10.0 : std::min (centre, highest);
            const double shifted = centre * shift;
            // Only the carrier bands move with the formant. At -12 semitones the lowest centre of
            // 110 Hz would fall to 55 and is held at 60.
            const double carrierHz = shifted < 60.0 ? std::min (60.0, highest)
                                                    : std::max (std::min (shifted, highest), 10.0);

            // The tangent makes up for the frequency warping of the digital filter. It needs a
            // frequency below half the sample rate, which the limit of 0.42 ensures.
            const double voiceG = std::tan (kPi * voiceHz / sampleRate);
            const double carrierG = std::tan (kPi * carrierHz / sampleRate);
            setStage (voiceStage0, b, k, voiceG);
            setStage (voiceStage1, b, k, voiceG);
            setStage (carrierStage0, b, k, carrierG);
            setStage (carrierStage1, b, k, carrierG);
            // A gentle tilt towards the highs, taken from the unshifted centre: about 0.72 at 110
            // Hz, 1 at 1 kHz and 1.36 at 7600 Hz.
            weights[b] = (float) std::pow (centre / 1000.0, 0.15);
        }
    }

    // Speeds below 1 ms count as 1 ms. A speed of 10 gives a 10 ms attack and a 25 ms release,
    // while the carrier's release stays at 30 ms whatever the speed.
    const double speedSeconds = 0.001 * std::max (voxSpeed, 1.0f);
    attackCoeff = onePoleCoeff (speedSeconds, sampleRate);
    releaseCoeff = onePoleCoeff (2.5 * speedSeconds, sampleRate);
    carrierReleaseCoeff = onePoleCoeff (0.03, sampleRate);
    sibilance = newSibilance;

    // Tone 0.5 gives a shelf gain of 0, and the ends 0 and 1 give -7 and +7.
    designHighShelf (toneShelf, sampleRate, 2000.0, 0.7, ((double) tone - 0.5) * 14.0);
}

float Vocoder::processSample (float voice, float carrier, float noise) noexcept
{
    // A non-finite sample would stay in every filter and envelope: silence stands in for it.
    voice = finiteOrZero (voice);
    carrier = finiteOrZero (carrier);
    noise = finiteOrZero (noise);

    const float h = (float) sibilanceDetector.process (voice);
    follow (highEnvelope, std::abs (h), 0.05f, 0.002f);
    follow (fullEnvelope, std::abs (voice), 0.05f, 0.002f);
    // Both followers use the same steps, so their ratio compares like with like. It reaches 1 once
    // the highs are 40% of the full level; 0.1 against 0.5 gives 0.5. Near silence it is 0, which
    // also avoids dividing by zero.
    const float hissRatio = fullEnvelope > 0.00001f ? std::clamp (2.5f * highEnvelope / fullEnvelope, 0.0f, 1.0f) : 0.0f;

    // The noise joins ahead of the carrier filters, so the voice's band envelopes shape it too.
    const double carrierIn = carrier + noise * 0.25f * sibilance * hissRatio;
    const double voiceIn = voice;
    const float attack = attackCoeff, release = releaseCoeff, carrierRelease = carrierReleaseCoeff;
    auto& v0 = stages[voiceStage0];
    auto& v1 = stages[voiceStage1];
    auto& c0 = stages[carrierStage0];
    auto& c1 = stages[carrierStage1];

    // Bands are independent until the sum: these loops run them in vector lanes, the filters
    // in double, then the envelopes in float.
    alignas (32) double voiceBands[maxBands], carrierBands[maxBands];

    const __m128d voicePair = _mm_set1_pd (voiceIn), carrierPair = _mm_set1_pd (carrierIn);
    // Each loop takes up b where the last one stopped. Seven bands with AVX run as 0..3, then 4
    // and 5 as a pair, then 6 alone. Quads advance by 4, so b stays even for the aligned pair
    // loads.
    int b = useAvx ? runBandQuadsAvx (v0, v1, c0, c1, bandCount, voiceIn, carrierIn, voiceBands, carrierBands) : 0;

    for (; b + 1 < bandCount; b += 2)
    {
        _mm_store_pd (voiceBands + b, bandPassPair (v1.ic1, v1.ic2, v1.a1, v1.a2, v1.a3, v1.k, b,
                                                    bandPassPair (v0.ic1, v0.ic2, v0.a1, v0.a2, v0.a3, v0.k, b, voicePair)));
        _mm_store_pd (carrierBands + b, bandPassPair (c1.ic1, c1.ic2, c1.a1, c1.a2, c1.a3, c1.k, b,
                                                      bandPassPair (c0.ic1, c0.ic2, c0.a1, c0.a2, c0.a3, c0.k, b, carrierPair)));
    }

    for (; b < bandCount; ++b)
    {
        voiceBands[b] = bandPass (v1.ic1, v1.ic2, v1.a1, v1.a2, v1.a3, v1.k, b,
                                  bandPass (v0.ic1, v0.ic2, v0.a1, v0.a2, v0.a3, v0.k, b, voiceIn));
        carrierBands[b] = bandPass (c1.ic1, c1.ic2, c1.a1, c1.a2, c1.a3, c1.k, b,
                                    bandPass (c0.ic1, c0.ic2, c0.a1, c0.a2, c0.a3, c0.k, b, carrierIn));
    }

    const EnvelopeCoeffs coeffs { attack, release, carrierRelease };
    if (useAvx)
        followBandsAvx (voiceBands, carrierBands, voiceEnvelopes, carrierEnvelopes, weights, contributions, bandCount, coeffs);
    else
        followBands (voiceBands, carrierBands, voiceEnvelopes, carrierEnvelopes, weights, contributions, bandCount, coeffs);

    // Summed in band order, as a scalar loop would, so the result does not depend on the lanes.
    float sum = 0.0f;
    for (int band = 0; band < bandCount; ++band)
        sum += contributions[band];

    // The voice's highs bypass both the bands and the tone shelf, at a gain of 0.32 when sibilance
    // is 0.4.
    const auto y = (float) toneShelf.process (sum) + 0.8f * sibilance * (float) sibilancePass.process (voice);
    return leveller.process (voice, y);
}

} // namespace corvane
