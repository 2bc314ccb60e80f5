/*
 * Checks the audio building blocks by running signals through them and comparing the results with
 * closed-form values, a reference run or the standard library. The filter tests design sections,
 * then pass them by value to two helpers that measure gain with a sine or a constant input. The
 * delay tests feed one line sample by sample and a twin in runs, and demand identical output. The
 * tanh tests measure error as a distance in units in the last place, using bit-level helpers
 * defined just before them.
 */
#include "Primitives.h"
#include "DelayLine.h"
#include "tests/dsp/SignalTools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace corvane;

namespace
{
    constexpr double sr = 48000.0;

    // Steady-state gain in dB of a running cascade of sections at one frequency.
    template <typename... Sections>
    double measuredGainDb (double hz, Sections... sections)
    {
        const int n = 48000;
        const auto x = test::sine (hz, sr, n, 0.5f);
        std::vector<float> y ((size_t) n);
        // The sections arrive by value and are copied again here, so one designed section can be
        // measured at several frequencies without one run's state leaking into the next.
        Biquad chain[] = { sections... };
        for (int i = 0; i < n; ++i)
        {
            double v = x[(size_t) i];
            for (auto& s : chain)
                v = s.process (v);
            y[(size_t) i] = (float) v;
        }
        // The first half second is left out so the start-up transient has died away. The 24000
        // samples that remain hold a whole number of cycles for every frequency used here, such as
        // 20 cycles at 40 Hz.
        const int settle = 24000;
        return test::toDb (test::toneAmplitude (y, hz, sr, settle, n - settle) / 0.5);
    }

    // Feeds a constant 1.0 until the output settles, so the last output is itself the gain at 0 Hz
    // as a plain ratio, not in dB.
    double dcGain (Biquad bq)
    {
        double y = 0.0;
        for (int i = 0; i < 200000; ++i)
            y = bq.process (1.0);
        return y;
    }
}

TEST (Biquad, DefaultSectionIsTheIdentity)
{
    Biquad bq;
    for (double x : { 1.0, -0.25, 0.5, 0.0 })
        EXPECT_EQ (bq.process (x), x);
}

TEST (Biquad, PeakHasItsGainAtTheCentreAndNoneFarAway)
{
    for (double gainDb : { -12.0, -3.0, 6.0, 18.0 })
    {
        Biquad bq;
        designPeak (bq, sr, 1000.0, 0.9, gainDb);
        EXPECT_NEAR (measuredGainDb (1000.0, bq), gainDb, 0.05) << gainDb;
        EXPECT_NEAR (measuredGainDb (40.0, bq), 0.0, 0.3) << gainDb;
        EXPECT_NEAR (dcGain (bq), 1.0, 1e-6);
    }
}

TEST (Biquad, HighShelfPlateausAtItsGain)
{
    for (double gainDb : { -9.0, 6.0 })
    {
        Biquad bq;
        designHighShelf (bq, sr, 2000.0, 0.7, gainDb);
        EXPECT_NEAR (measuredGainDb (18000.0, bq), gainDb, 0.3);
        EXPECT_NEAR (measuredGainDb (50.0, bq), 0.0, 0.05);
        // At its corner a shelf has reached half its gain in dB, so a 6 dB shelf measures 3 dB at
        // 2000 Hz.
        EXPECT_NEAR (measuredGainDb (2000.0, bq), gainDb / 2.0, 0.1);
    }
}

TEST (Biquad, ButterworthPairsAreThreeDbDownAtTheirCorner)
{
    Biquad lp1, lp2, hp1, hp2;
    // A second-order low-pass or high-pass has a gain equal to its Q at the corner. The two Q
    // values multiply to 0.5412 * 1.3066 = 0.7071, which is the -3.01 dB expected of the cascade.
    designLowPass (lp1, sr, 2000.0, 0.5412);
    designLowPass (lp2, sr, 2000.0, 1.3066);
    designHighPass (hp1, sr, 200.0, 0.5412);
    designHighPass (hp2, sr, 200.0, 1.3066);

    EXPECT_NEAR (measuredGainDb (2000.0, lp1, lp2), -3.01, 0.05);
    EXPECT_NEAR (measuredGainDb (200.0, hp1, hp2), -3.01, 0.05);
    EXPECT_NEAR (dcGain (lp1) * dcGain (lp2), 1.0, 1e-6);
    EXPECT_NEAR (dcGain (hp1), 0.0, 1e-6);

    // Fourth order: 24 dB per octave well past the corner (and well below Nyquist).
    designLowPass (lp1, sr, 500.0, 0.5412);
    designLowPass (lp2, sr, 500.0, 1.3066);
    // 2000 and 4000 Hz are one octave apart and lie two and three octaves above the 500 Hz corner,
    // so the difference of the two gains is the slope per octave.
    EXPECT_NEAR (measuredGainDb (2000.0, lp1, lp2) - measuredGainDb (4000.0, lp1, lp2), 24.0, 1.5);
}

TEST (Biquad, DesignsGuardTheirFrequency)
{
    struct Case { double requested, used; };
    // Requests outside the usable range must design exactly as the nearest limit does: 1 Hz at the
    // bottom and 0.45 * 48000 = 21600 Hz at the top. Exact equality works because both designs
    // then compute from the same number.
    for (auto c : { Case { 0.5, 1.0 }, Case { 30000.0, 21600.0 } })
    {
        Biquad a, b;
        designLowPass (a, sr, c.requested, 0.7071);
        designLowPass (b, sr, c.used, 0.7071);
        EXPECT_EQ (a.b0, b.b0);
        EXPECT_EQ (a.a1, b.a1);
        EXPECT_EQ (a.a2, b.a2);
    }
}

TEST (Biquad, TinyGainsGiveTheIdentityOnlyBelowTheThreshold)
{
    Biquad peak, shelf;
    // A fresh section is already the identity, so a nonzero coefficient is planted first. Without
    // it the checks would pass even if the design calls wrote nothing.
    peak.a1 = shelf.a1 = 0.3;
    designPeak (peak, sr, 1000.0, 1.0, 0.00005);
    designHighShelf (shelf, sr, 1000.0, 1.0, 0.00005);
    EXPECT_EQ (peak.b0, 1.0);
    EXPECT_EQ (peak.a1, 0.0);
    EXPECT_EQ (shelf.b0, 1.0);
    EXPECT_EQ (shelf.a1, 0.0);

    // The threshold itself counts as a real gain: 0.0001 dB must produce a true design, seen in a1
    // leaving the zero it was just given.
    designPeak (peak, sr, 1000.0, 1.0, 0.0001);
    EXPECT_NE (peak.a1, 0.0);
}

TEST (Biquad, RedesignKeepsTheRunningState)
{
    Biquad bq;
    designLowPass (bq, sr, 1000.0, 0.7071);
    // One sample loads the state, so the comparison after the redesign is not merely between
    // zeros. Keeping z1 and z2 lets a filter be retuned while it runs without restarting from
    // silence.
    bq.process (1.0);
    const double z1 = bq.z1, z2 = bq.z2;
    designLowPass (bq, sr, 3000.0, 0.7071);
    EXPECT_EQ (bq.z1, z1);
    EXPECT_EQ (bq.z2, z2);
}

TEST (Svf, BandPassHasUnityGainAtItsCentreAndOutputsSumToTheInput)
{
    SvfFilter f;
    f.svf.design (sr, 1500.0, 2.0);

    const int n = 48000;
    const auto x = test::sine (1500.0, sr, n, 0.5f);
    std::vector<float> band ((size_t) n);
    double maxSumError = 0.0;
    for (int i = 0; i < n; ++i)
    {
        f.process (x[(size_t) i]);
        // The raw band output needs the factor k to reach unity gain at the centre. The same
        // scaled term is what makes low, band and high add up to the input.
        band[(size_t) i] = (float) (f.svf.k * f.band);
        maxSumError = std::max (maxSumError, std::abs (f.low + f.svf.k * f.band + f.high - x[(size_t) i]));
    }
    EXPECT_NEAR (test::toDb (test::toneAmplitude (band, 1500.0, sr, 24000, 24000) / 0.5), 0.0, 0.05);
    EXPECT_LT (maxSumError, 1e-9);
}

TEST (Svf, DesignClampsFrequencyAndQ)
{
    SvfCoeffs low, lowRef, high, highRef, q, qRef;
    // Each pair sets an out-of-range request against the limit it must fall back to: 3 Hz against
    // 10 Hz, 30000 Hz against 0.42 * 48000 = 20160 Hz, and a Q of 0.1 against 0.3. Frequency shows
    // in g and Q in k, so one field is compared per pair.
    low.design (sr, 3.0, 1.0);
    lowRef.design (sr, 10.0, 1.0);
    high.design (sr, 30000.0, 1.0);
    highRef.design (sr, 0.42 * sr, 1.0);
    q.design (sr, 1000.0, 0.1);
    qRef.design (sr, 1000.0, 0.3);
    EXPECT_EQ (low.g, lowRef.g);
    EXPECT_EQ (high.g, highRef.g);
    EXPECT_EQ (q.k, qRef.k);
}

TEST (ReadInterpolated, WrapsBothWaysAndNeverLeavesTheRing)
{
    const std::vector<float> ring { 1.0f, 2.0f, 3.0f, 4.0f };

    struct Case { double position; float expected; };
    // Position 3.5 lies between the last value and the first, giving (4 + 1) / 2 = 2.5, and -0.5
    // wraps to the same place. 9.25 wraps to 1.25 and reads 2.25. Adding the ring length to -1e-18
    // rounds to exactly 4.0, one past the last index, so that case must still land on element 0.
    // NaN and infinity read element 0 as well.
    for (auto c : { Case { 0.0, 1.0f }, Case { 1.5, 2.5f }, Case { 3.5, 2.5f }, Case { -0.5, 2.5f },
                    Case { 4.0, 1.0f }, Case { -4.0, 1.0f }, Case { 9.25, 2.25f },
                    Case { -1e-18, 1.0f }, Case { std::nan (""), 1.0f }, Case { INFINITY, 1.0f } })
        EXPECT_FLOAT_EQ (readInterpolated (ring, c.position), c.expected) << c.position;
}

TEST (Leveller, MatchesTheReferenceLevelWithinItsBound)
{
    Leveller lev;
    lev.prepare (sr, 0.1);
    // The processed signal is a quarter of the reference, so matching it takes a gain of 4,
    // exactly the bound.
    lev.maxGain = 4.0f;

    const auto ref = test::sine (300.0, sr, 48000, 0.5f);
    std::vector<float> out (ref.size());
    for (size_t i = 0; i < ref.size(); ++i)
        out[i] = lev.process (ref[i], ref[i] * 0.25f);
    EXPECT_NEAR (test::toDb (test::rms (out, 36000) / test::rms (ref, 36000)), 0.0, 0.2);

    // The gain never exceeds its bound, however quiet the processed signal.
    Leveller bounded;
    bounded.prepare (sr, 0.1);
    bounded.maxGain = 2.0f;
    for (size_t i = 0; i < ref.size(); ++i)
        out[i] = bounded.process (ref[i], ref[i] * 0.01f);
    EXPECT_LE (bounded.gain, 2.0f);
    // A full match would need a gain of 100, so the gain must climb to its bound of 2. This lower
    // limit shows that it really gets there and does not just stay small.
    EXPECT_GT (bounded.gain, 1.98f);
}

TEST (Leveller, SilentReferenceHoldsTheGainAndTheLimiterBoundsTheOutput)
{
    Leveller lev;
    lev.prepare (sr, 0.05);
    lev.maxGain = 4.0f;
    const auto ref = test::sine (300.0, sr, 24000, 0.5f);
    for (auto v : ref)
        lev.process (v, v * 0.5f);
    // Once the reference has faded below the threshold, the gain stays where it was.
    while (lev.refMeanSquare > 1e-7f)
        lev.process (0.0f, 0.0f);
    const float held = lev.gain;
    // A loud signal against a silent reference would pull the gain towards zero if it were still
    // adapting. Exact equality shows that it is frozen.
    for (int i = 0; i < 48000; ++i)
        lev.process (0.0f, 0.3f);
    EXPECT_EQ (lev.gain, held);

    Leveller limited;
    limited.prepare (sr, 0.05);
    limited.maxGain = 4.0f;
    limited.limit = true;
    float peak = 0.0f;
    // The levels match up to sample 12000, then the processed signal jumps twentyfold to a peak of
    // 10, faster than a smoothed gain can follow. The limiter has to hold the output to 1.5 times
    // the reference peak, here 0.75.
    for (size_t i = 0; i < ref.size(); ++i)
        peak = std::max (peak, std::abs (limited.process (ref[i], ref[i] * (i > 12000 ? 20.0f : 1.0f))));
    EXPECT_LT (peak, 1.5f * 0.5f + 0.001f);
}

TEST (DelayLine, SizesDelaysAndInterpolates)
{
    struct Case { int n, size; };
    // The sizes fit a request plus 8 samples, rounded up to a power of two: 24 + 8 fills 32
    // exactly, while 25 + 8 = 33 needs 64. A power of two lets size - 1 serve as a bit mask for
    // wrapping.
    for (auto c : { Case { 0, 8 }, Case { 24, 32 }, Case { 25, 64 } })
    {
        DelayLine d;
        d.prepare (c.n);
        EXPECT_EQ ((int) d.buffer.size(), c.size);
        EXPECT_EQ (d.mask, c.size - 1);
    }

    DelayLine pass;
    pass.prepare (16);
    EXPECT_EQ (pass.process (0.75f), 0.75f);

    DelayLine half;
    half.prepare (16);
    half.delay = 1.5f;
    half.process (2.0f);
    half.process (4.0f);
    // A delay of 1.5 reads halfway between the sample one back (4) and the one two back (2),
    // giving 3. The 100 just written must not contribute.
    EXPECT_FLOAT_EQ (half.process (100.0f), 3.0f);

    DelayLine whole;
    whole.prepareForLatency (960);
    EXPECT_EQ ((int) whole.buffer.size(), 1024);
    whole.setDelayClamped (960.0f);
    std::vector<float> out;
    for (int i = 0; i < 2000; ++i)
        out.push_back (whole.process (i == 0 ? 1.0f : 0.0f));
    EXPECT_EQ (std::max_element (out.begin(), out.end()) - out.begin(), 960);
}

// Callers set the delay field directly between runs; each run must read at the delay it was
// given, whether the line is fed a sample at a time or a run at a time.
TEST (DelayLine, ReadsAtTheDelayOfEachRunFedSinglyOrInRuns)
{
    DelayLine single, runs;
    single.prepareForLatency (64);
    runs.prepareForLatency (64);

    // The delays go up and down, and mix whole with fractional values, so a read position carried
    // over from the previous run would show.
    for (float d : { 7.0f, 12.5f, 12.0f, 0.0f, 3.25f, 31.0f })
    {
        single.delay = runs.delay = d;

        std::vector<float> in (80, 0.0f), a (80), b (80);
        in[40] = 1.0f; // after 40 zeros, nothing of the previous run is left in reach
        for (size_t i = 0; i < in.size(); ++i)
            a[i] = single.process (in[i]);
        // Runs of 7 do not divide 80, so the last call gets only 3 samples.
        for (size_t i = 0; i < in.size(); i += 7)
            runs.processBlock (in.data() + i, b.data() + i, (int) std::min<size_t> (7, in.size() - i));

        const auto whole = (size_t) std::floor (d);
        const float frac = d - std::floor (d);
        for (size_t i = 0; i < a.size(); ++i)
        {
            // A fractional delay splits the impulse over two samples. With 3.25, sample 43 gets
            // 0.75 and sample 44 gets 0.25; a whole delay puts all of it on one sample.
            const float expected = i == 40 + whole ? 1.0f - frac : (i == 41 + whole ? frac : 0.0f);
            EXPECT_FLOAT_EQ (a[i], expected) << "delay " << d << " at " << i;
            EXPECT_EQ (a[i], b[i]) << "delay " << d << " at " << i;
        }
    }
}

// The engine's latency lines run ahead a run at a time, often in place: every run must give what
// the line fed a sample at a time gives, where a run wraps round the ring's end, is longer than
// the delay, or would overwrite what it still has to read (a delay and run longer than the ring,
// and a delay that leaves the ring only a few samples).
TEST (DelayLine, RunsOfAnyLengthInPlaceOrNotGiveWhatSingleSamplesGive)
{
    struct Case
    {
        float delay;
        int runLength;
        bool inPlace;
    };
    // A ring of 128 samples (prepareForLatency (100)).
    for (const Case c : { Case { 100.0f, 1, false }, Case { 100.0f, 28, true }, Case { 100.0f, 29, false },
                          Case { 100.0f, 29, true }, Case { 3.0f, 77, true }, Case { 0.0f, 50, true },
                          Case { 123.0f, 128, false }, Case { 112.0f, 100, true }, Case { 64.0f, 200, true }, Case { 40.5f, 33, true } })
    {
        DelayLine single, runs;
        single.prepareForLatency (100);
        runs.prepareForLatency (100);
        single.delay = runs.delay = c.delay;

        std::vector<float> in (1000);
        // The slow ramp on top of the sine keeps the input from repeating, so a read from the
        // wrong position gives a different value.
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = (float) std::sin (0.37 * (double) i) + 0.001f * (float) i;

        // b starts as a copy of the input and is overwritten by the in-place cases; the others
        // leave it alone and write to scratch.
        std::vector<float> a (in.size()), b = in, scratch (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            a[i] = single.process (in[i]);
        for (size_t i = 0; i < in.size(); i += (size_t) c.runLength)
        {
            const int n = (int) std::min<size_t> ((size_t) c.runLength, in.size() - i);
            runs.processBlock (b.data() + i, c.inPlace ? b.data() + i : scratch.data() + i, n);
        }
        const auto& got = c.inPlace ? b : scratch;

        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ (a[i], got[i]) << "delay " << c.delay << ", runs of " << c.runLength
                                     << (c.inPlace ? " in place" : "") << ", at " << i;
    }
}

namespace
{
    // Distance in units in the last place, across zero too.
    int64_t ulpDistance (float a, float b)
    {
        // Float bits are a sign and a magnitude, and the magnitude grows with the value. Negating
        // it for negative inputs gives integers in numeric order, with both zeros at 0, so
        // neighbouring floats differ by 1. Widening to 64 bits keeps the subtraction from
        // overflowing.
        const auto ordered = [] (float f)
        {
            int32_t i;
            std::memcpy (&i, &f, sizeof i);
            return i < 0 ? -(int64_t) (i & 0x7fffffff) : (int64_t) i;
        };
        return std::abs (ordered (a) - ordered (b));
    }

    int64_t ulpDistance (double a, double b)
    {
        const auto ordered = [] (double f)
        {
            int64_t i;
            std::memcpy (&i, &f, sizeof i);
            return i < 0 ? -(i & 0x7fffffffffffffffLL) : i;
        };
        return std::abs (ordered (a) - ordered (b));
    }

    float floatFromBits (uint32_t bits)
    {
        float f;
        std::memcpy (&f, &bits, sizeof f);
        return f;
    }
}

TEST (FastTanh, MatchesTheLibraryOnADenseSweepOfFloats)
{
    // Every 101st float from 0 to 12 (where tanh has long reached 1 in float), then a
    // coarser walk to the largest float; both signs.
    struct Range { float from, to; uint32_t stride; };
    // The strides count bit patterns, not values, so each octave gets about equally many samples.
    // Both are odd, so the lowest mantissa bits vary along the walk.
    const Range ranges[] = { { 0.0f, 12.0f, 101 }, { 12.0f, 3.4e38f, 100003 } };

    int64_t worstToLibrary = 0, worstToRoundedDouble = 0;
    float worstInput = 0.0f;

    for (const auto& r : ranges)
    {
        uint32_t from, to;
        std::memcpy (&from, &r.from, sizeof from);
        std::memcpy (&to, &r.to, sizeof to);

        for (uint32_t bits = from; bits < to; bits += r.stride)
        {
            for (const float x : { floatFromBits (bits), -floatFromBits (bits) })
            {
                const float fast = fastTanh (x);
                const auto toLibrary = ulpDistance (fast, std::tanh (x));
                if (toLibrary > worstToLibrary)
                {
                    worstToLibrary = toLibrary;
                    worstInput = x;
                }
                // The double result rounded to float is the stricter reference and must be matched
                // exactly. The library's float tanh may itself be slightly off, which is why a
                // distance of 2 is accepted there.
                worstToRoundedDouble = std::max (worstToRoundedDouble, ulpDistance (fast, (float) std::tanh ((double) x)));
                ASSERT_EQ (fastTanh (-x), -fast) << x;
            }
        }
    }

    EXPECT_LE (worstToLibrary, 2) << worstInput;
    EXPECT_EQ (worstToRoundedDouble, 0);
}

TEST (FastTanh, StaysWithinTwoUlpOfTheLibraryInDouble)
{
    int64_t worst = 0;
    double worstInput = 0.0;

    // About three million doubles from 1e-12 to past the point where tanh is 1.
    for (double x = 1.0e-12; x < 25.0; x *= 1.0 + 1.0e-5)
    {
        for (const double v : { x, -x })
        {
            const auto d = ulpDistance (fastTanh (v), std::tanh (v));
            if (d > worst)
            {
                worst = d;
                worstInput = v;
            }
        }
    }

    EXPECT_LE (worst, 2) << worstInput;
}

TEST (FastTanh, KeepsTheLibrarysSpecialValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double denormal = std::numeric_limits<double>::denorm_min();

    for (const double x : { 0.0, -0.0, inf, -inf, denormal, -denormal, 22.0, -22.0, 1.0e300, -1.0e300 })
    {
        EXPECT_EQ (fastTanh (x), std::tanh (x)) << x;
        // Zero and negative zero compare equal, so the sign needs its own check.
        EXPECT_EQ (std::signbit (fastTanh (x)), std::signbit (x)) << x;

        // The smallest double is too small for a float and narrows to a zero that keeps its sign,
        // so the float version sees signed zeros here too.
        const auto f = (float) x;
        EXPECT_EQ (fastTanh (f), std::tanh (f)) << f;
        EXPECT_EQ (std::signbit (fastTanh (f)), std::signbit (f)) << f;
    }

    // NaN is unequal even to itself, so it cannot go through the equality checks in the loop.
    EXPECT_TRUE (std::isnan (fastTanh (nan)));
    EXPECT_TRUE (std::isnan (fastTanh (-nan)));
    EXPECT_TRUE (std::isnan (fastTanh ((float) nan)));
}
