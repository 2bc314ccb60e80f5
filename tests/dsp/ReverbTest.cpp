/*
 * Feeds reverbs impulses, steady tones and noise one sample at a time and judges them by the
 * samples that come out. A run prepares a new reverb, configures it, then processes the whole
 * input, so nothing carries over between runs and two outputs can be compared sample for sample.
 * The first group of tests mostly uses runNetwork, which sets the network up once and keeps the
 * left channel. The second group uses runType, which adds the spring, repeats the set-up every 512
 * samples and averages both channels. Exact equality is asked where the arithmetic should be
 * identical, a tolerance where a decay or level is measured.
 */
#include "Reverb.h"
#include "SpringReverb.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace corvane;

namespace
{
    constexpr double rate = 48000.0;

    // The defaults leave the response plain: no pre-delay, no modulation and the high cut at its
    // upper limit. A test changes just the fields it studies. Decay is in seconds, pre in
    // milliseconds, the cuts in Hz, and mod is a fraction from 0 to 1.
    struct NetworkSettings
    {
        int mode = ReverbBlock::hall;
        float size = 0.45f;
        float decay = 2.0f;
        float highCut = 20000.0f;
        float pre = 0.0f;
        float lowCut = 20.0f;
        float mod = 0.0f;
    };

    void configure (ReverbBlock& r, const NetworkSettings& s)
    {
        // Six of the seven arguments are floats, so two swapped here would still compile; the
        // order must follow ReverbBlock::configure.
        r.configure (s.mode, s.size, s.decay, s.highCut, s.pre, s.lowCut, s.mod);
    }

    // Left output of a freshly prepared network for the given mono input.
    std::vector<float> runNetwork (const NetworkSettings& s, const std::vector<float>& input, double sampleRate = rate)
    {
        ReverbBlock r;
        r.prepare (sampleRate);
        configure (r, s);
        std::vector<float> out (input.size());
        for (size_t i = 0; i < input.size(); ++i)
        {
            float l = 0.0f, rr = 0.0f;
            r.process (input[i], input[i], l, rr);
            out[i] = l;
        }
        return out;
    }

    // `at` must lie in 0 to n - 1, since the index is not checked; n = 0 is therefore not allowed.
    std::vector<float> impulse (int n, int at = 0)
    {
        std::vector<float> x ((size_t) n, 0.0f);
        x[(size_t) at] = 1.0f;
        return x;
    }

    // Returns -1 when no sample exceeds the threshold, so a caller that uses the result as an
    // offset has to rule that out first.
    int firstNonZero (const std::vector<float>& x, float threshold = 1e-9f)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (std::abs (x[i]) > threshold)
                return (int) i;
        return -1;
    }

    // Octave band around centreHz: two second-order high-passes and two low-passes.
    std::vector<float> octaveBand (const std::vector<float>& x, double centreHz, double sampleRate = rate)
    {
        // The filters start from rest on each call. For a centre of 500 Hz the corners fall at
        // 353.6 and 707.1 Hz, one octave apart.
        Biquad hp[2], lp[2];
        for (auto& b : hp)
            designHighPass (b, sampleRate, centreHz / std::sqrt (2.0), 0.7071);
        for (auto& b : lp)
            designLowPass (b, sampleRate, centreHz * std::sqrt (2.0), 0.7071);

        std::vector<float> y (x.size());
        for (size_t i = 0; i < x.size(); ++i)
            y[i] = (float) lp[1].process (lp[0].process (hp[1].process (hp[0].process (x[i]))));
        return y;
    }
}

//==============================================================================
TEST (ReverbBlock, MidBandDecayTimeMatchesTheDecaySetting)
{
    struct Case { int mode; float decay; };
    const Case cases[] = {
        { ReverbBlock::hall, 2.0f },
        { ReverbBlock::hall, 0.5f },
        { ReverbBlock::hall, 5.0f },
        { ReverbBlock::room, 2.0f },
        { ReverbBlock::plate, 2.0f },
        { ReverbBlock::chamber, 2.0f },
    };

    for (const auto& c : cases)
    {
        NetworkSettings s;
        s.mode = c.mode;
        s.decay = c.decay;
        // The response runs well past the decay time so that the slope can be measured: a decay of
        // 0.5 s gives 1.75 s, or 84000 samples, and 2 s gives 5.5 s.
        const auto ir = runNetwork (s, impulse ((int) ((2.5 * c.decay + 0.5) * rate)));
        const double t = test::reverbTimeSeconds (octaveBand (ir, 500.0), rate);
        EXPECT_NEAR (t, c.decay, 0.15 * c.decay) << "mode " << c.mode << ", decay " << c.decay;
    }
}

TEST (ReverbBlock, OutOfRangeSettingsActAsTheNearestLimit)
{
    // Each pair must give the same response; the last pair shows the comparison can fail.
    struct Case { const char* what; NetworkSettings a, b; bool same; };
    NetworkSettings base;
    base.mod = 0.3f;
    base.highCut = 5000.0f;

    // Captures base by value and edits a further copy, so no case inherits another's change. Base
    // must be complete before this line; later edits to it would not reach the cases.
    auto with = [base] (std::function<void (NetworkSettings&)> f) { auto s = base; f (s); return s; };

    const Case cases[] = {
        { "decay 0.05 s", with ([] (auto& s) { s.decay = 0.05f; }), with ([] (auto& s) { s.decay = 0.1f; }), true },
        { "decay 40 s", with ([] (auto& s) { s.decay = 40.0f; }), with ([] (auto& s) { s.decay = 30.0f; }), true },
        { "high cut 300 Hz", with ([] (auto& s) { s.highCut = 300.0f; }), with ([] (auto& s) { s.highCut = 500.0f; }), true },
        { "high cut 30 kHz", with ([] (auto& s) { s.highCut = 30000.0f; }), with ([] (auto& s) { s.highCut = 20000.0f; }), true },
        { "mod 150 %", with ([] (auto& s) { s.mod = 1.5f; }), with ([] (auto& s) { s.mod = 1.0f; }), true },
        { "mod -20 %", with ([] (auto& s) { s.mod = -0.2f; }), with ([] (auto& s) { s.mod = 0.0f; }), true },
        { "pre-delay -5 ms", with ([] (auto& s) { s.pre = -5.0f; }), with ([] (auto& s) { s.pre = 0.0f; }), true },
        { "decay 0.1 s vs 0.2 s", with ([] (auto& s) { s.decay = 0.1f; }), with ([] (auto& s) { s.decay = 0.2f; }), false },
    };

    const auto input = impulse ((int) (0.5 * rate));
    for (const auto& c : cases)
    {
        const auto a = runNetwork (c.a, input);
        const auto b = runNetwork (c.b, input);
        // Comparing whole outputs exactly works even with modulation on, because both networks
        // start from the same prepared state. One differing sample makes a == b false.
        EXPECT_EQ (a == b, c.same) << c.what;
    }
}

TEST (ReverbBlock, PreDelayShiftsTheWholeResponse)
{
    NetworkSettings s;
    // Must exceed the onset plus the longest shift, 16382 samples, or the last case would have no
    // response left to compare.
    const int n = 40000;
    const auto dry = runNetwork (s, impulse (n));
    const int onset = firstNonZero (dry);
    // A silent response would give -1 and turn every offset below into nonsense, so the test stops
    // here.
    ASSERT_GT (onset, 0);

    struct Case { float ms; int samples; };
    // The pre-delay line holds 16384 samples at 48 kHz; longer settings stop two short of it.
    const Case cases[] = { { 200.0f, 9600 }, { 10.0f, 480 }, { 1000.0f, 16382 } };

    for (const auto& c : cases)
    {
        s.pre = c.ms;
        const auto wet = runNetwork (s, impulse (n));
        // At 48 samples per millisecond, 10 ms moves the onset by 480 and 200 ms by 9600. 1000 ms
        // would ask for 48000 and is held at 16382.
        EXPECT_EQ (firstNonZero (wet), onset + c.samples) << c.ms << " ms";
        EXPECT_EQ (test::peakAbs (wet, 0, c.samples), 0.0) << c.ms << " ms";

        // The number of samples both runs share after their onsets. For 200 ms it is 30400 -
        // onset, so the shifted range ends exactly at n and neither range reads past its vector.
        const int span = n - onset - c.samples;
        EXPECT_TRUE (std::equal (dry.begin() + onset, dry.begin() + onset + span, wet.begin() + onset + c.samples))
            << c.ms << " ms";
    }
}

TEST (ReverbBlock, WithoutModulationTheResponseDoesNotDependOnWhenItStarts)
{
    const int n = (int) (1.5 * rate);
    const int later = 77777;

    for (const float mod : { 0.0f, 0.5f })
    {
        NetworkSettings s;
        s.mod = mod;
        // Both inputs have the same length, so the late response still has its full n samples
        // after starting at `later`.
        const auto early = runNetwork (s, impulse (n + later));
        const auto late = runNetwork (s, impulse (n + later, later));

        double maxDiff = 0.0;
        for (int i = 0; i < n; ++i)
            maxDiff = std::max (maxDiff, (double) std::abs (early[(size_t) i] - late[(size_t) (i + later)]));

        // Exact zero is possible only if the network stays wholly at rest through the 77777 silent
        // samples before the late impulse; any residue would show up here.
        if (mod == 0.0f)
            EXPECT_EQ (maxDiff, 0.0);
        else
            EXPECT_GT (maxDiff, 1e-3) << "modulation should make the response time-variant";
    }
}

TEST (ReverbBlock, ModulatedDelaysGlideThroughEveryPhaseWrap)
{
    // A low steady tone through a fully modulated hall is smooth; a delay that jumps inside
    // the loop shows as a spike in the second difference when the slowest phase wraps.
    NetworkSettings s;
    s.mod = 1.0f;
    const int n = (int) (3.5 * rate);
    const auto out = runNetwork (s, test::sine (150.0, rate, n));

    // One full cycle at 0.37 Hz takes 129729 samples, about 2.7 s. The run lasts 168000 samples,
    // so the 4000-sample window on either side of the wrap fits inside it.
    const int wrap = (int) (rate / 0.37);
    double nearWrap = 0.0, beforeWrap = 0.0;
    // Starts after one second to leave out the build-up of the tone, and stops one short of the
    // end because the second difference reads i + 1.
    for (int i = (int) rate; i < n - 1; ++i)
    {
        // For a 150 Hz sine of amplitude A this is at most about 0.0004 A, while a jump between
        // two samples appears at nearly its full height, so a small step stands out.
        const double d2 = std::abs (out[(size_t) i + 1] - 2.0 * out[(size_t) i] + out[(size_t) i - 1]);
        if (std::abs (i - wrap) < 4000)
            nearWrap = std::max (nearWrap, d2);
        else if (i < wrap)
            beforeWrap = std::max (beforeWrap, d2);
    }

    ASSERT_GT (beforeWrap, 0.0);
    EXPECT_LT (nearWrap, 2.0 * beforeWrap);
}

TEST (ReverbBlock, ShimmerFeedsAnOctaveUpBack)
{
    const int toneLength = (int) rate;
    const int n = (int) (2.5 * rate);
    auto input = test::sine (440.0, rate, toneLength);
    input.resize ((size_t) n, 0.0f);

    NetworkSettings s;
    s.highCut = 12000.0f;
    s.lowCut = 20.0f;

    auto octaveRatioDb = [&] (const std::vector<float>& out, int start)
    {
        // Half a second holds 220 whole cycles of 440 Hz and 440 of 880 Hz, so over this window
        // neither tone adds to the measure of the other.
        const int count = (int) (0.5 * rate);
        return test::toDb (test::toneAmplitude (out, 880.0, rate, start, count)
                           / test::toneAmplitude (out, 440.0, rate, start, count));
    };

    s.mode = ReverbBlock::hall;
    const auto hall = runNetwork (s, input);
    s.mode = ReverbBlock::shimmer;
    const auto shimmer = runNetwork (s, input);

    // The first window lies in the second half of the tone, the other begins half a second after
    // it ends, so the octave is checked both while driven and in the tail.
    for (const int start : { toneLength / 2, toneLength + (int) (0.5 * rate) })
    {
        EXPECT_LT (octaveRatioDb (hall, start), -40.0);
        EXPECT_GT (octaveRatioDb (shimmer, start), -12.0);
    }

    // After the input stops the shifted feedback keeps the tail going for longer.
    const int tail = toneLength + (int) (1.0 * rate);
    EXPECT_GT (test::rms (shimmer, tail), 2.0 * test::rms (hall, tail));
}

TEST (ReverbBlock, ShimmerPhaseStaysInsideOneGrain)
{
    // The phase falls every sample; it must wrap to just below 1, never go negative, or the
    // taps read far older audio than one grain.
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        ReverbBlock r;
        r.prepare (sampleRate);
        r.configure (ReverbBlock::shimmer, 0.5f, 3.0f, 8000.0f, 0.0f, 100.0f, 0.3f);
        const auto input = test::whiteNoise ((int) (0.35 * sampleRate), 0.3f);

        // Each extreme starts at the opposite end of the range, so the first sample replaces it.
        double lowest = 1.0, highest = 0.0;
        for (const float x : input)
        {
            float l = 0.0f, rr = 0.0f;
            r.process (x, x, l, rr);
            lowest = std::min (lowest, r.shimmerPhase);
            highest = std::max (highest, r.shimmerPhase);
        }

        EXPECT_GE (lowest, 0.0) << sampleRate;
        EXPECT_LT (highest, 1.0) << sampleRate;
        // Without this bound a phase stuck at 0 would pass the two checks above.
        EXPECT_GT (highest, 0.99) << sampleRate;
    }
}

TEST (ReverbBlock, ResetSilencesEveryPath)
{
    ReverbBlock r;
    r.prepare (rate);
    r.configure (ReverbBlock::shimmer, 0.8f, 10.0f, 12000.0f, 50.0f, 20.0f, 0.6f);
    for (const float x : test::whiteNoise ((int) rate))
    {
        float l = 0.0f, rr = 0.0f;
        r.process (x, x, l, rr);
    }

    r.reset();
    float peak = 0.0f;
    // One second of silence is far longer than the 50 ms pre-delay, so audio left in that line
    // would have time to come out.
    for (int i = 0; i < (int) rate; ++i)
    {
        float l = 0.0f, rr = 0.0f;
        r.process (0.0f, 0.0f, l, rr);
        peak = std::max ({ peak, std::abs (l), std::abs (rr) });
    }
    EXPECT_EQ (peak, 0.0f);
}

//==============================================================================
// Both reverbs, every type: what the engine relies on whatever it feeds them.

namespace
{
    // Indexed by type. Entries 0 to 4 are also passed to ReverbBlock as its mode, so the order
    // must match its mode numbers; 5 selects the spring.
    const char* const typeNames[] = { "Room", "Plate", "Hall", "Shimmer", "Chamber", "Spring" };

    // Runs one reverb type in the way the engine does; returns the mono sum of the outputs.
    std::vector<float> runType (int type, const std::vector<float>& input, double sampleRate,
                                float decay, float size, float mod)
    {
        ReverbBlock network;
        SpringReverb spring;
        network.prepare (sampleRate);
        spring.prepare (sampleRate);

        std::vector<float> out (input.size());
        const int blockSize = 512;
        for (size_t i = 0; i < input.size(); ++i)
        {
            // True at i = 0 too, so the chosen reverb is configured before its first sample. Later
            // calls repeat the same settings and must not disturb the running tail.
            if (i % blockSize == 0)
            {
                if (type == 5)
                    spring.configure (size, decay, 20000.0f, 0.0f, 20.0f, mod);
                else
                    network.configure (type, size, decay, 20000.0f, 0.0f, 20.0f, mod);
            }

            float l = 0.0f, r = 0.0f;
            if (type == 5)
                spring.process (input[i], input[i], l, r);
            else
                network.process (input[i], input[i], l, r);
            out[i] = 0.5f * (l + r);
        }
        return out;
    }
}

TEST (ReverbTypes, LongestDecayWithNoiseStaysBoundedAndDiesAway)
{
    // 22.05 kHz keeps this soak quick; every delay, gain and filter scales with the rate.
    const double sampleRate = 22050.0;
    const int second = (int) sampleRate;
    const int noiseLength = 30 * second;
    const int tailLength = 16 * second;

    auto input = test::whiteNoise (noiseLength, 1.0f);
    input.resize ((size_t) (noiseLength + tailLength), 0.0f);

    for (int type = 0; type < 6; ++type)
    {
        const auto out = runType (type, input, sampleRate, 30.0f, 1.0f, 1.0f);

        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return std::isfinite (v); }))
            << typeNames[type];
        EXPECT_LT (test::peakAbs (out), 10.0) << typeNames[type];

        const double driven = test::rms (out, noiseLength - second, second);
        double previous = driven;
        // Takes six one-second windows, starting 0, 3, 6, 9, 12 and 15 s into the tail; the last
        // one ends exactly where the 16 s tail does. The first is compared with the driven level,
        // each later one with the window before it.
        for (int k = 0; k < 16; k += 3)
        {
            const double now = test::rms (out, noiseLength + k * second, second);
            EXPECT_LT (now, previous * 1.01) << typeNames[type] << ", second " << k << " of the tail";
            previous = now;
        }
        // A 30 s decay falls about 2 dB a second, near 30 dB by the last window, so 10 dB leaves
        // room for types that hold their tail longer.
        EXPECT_LT (test::toDb (previous / driven), -10.0) << typeNames[type];
    }
}

TEST (ReverbTypes, NonFiniteInputLeavesNoTrace)
{
    const int n = (int) (0.5 * rate);
    auto clean = test::whiteNoise (n, 0.5f);
    auto dirty = clean;

    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (int k = 0; k < 3; ++k)
    {
        const size_t at = (size_t) (1000 + 3000 * k);
        dirty[at] = bad[k];
        // The reference run has silence at the same places, 1000, 4000 and 7000, so a bad sample
        // must act exactly like a zero.
        clean[at] = 0.0f;
    }

    for (int type = 0; type < 6; ++type)
    {
        const auto a = runType (type, clean, rate, 5.0f, 0.5f, 0.3f);
        const auto b = runType (type, dirty, rate, 5.0f, 0.5f, 0.3f);
        // A NaN is unequal even to itself, so one that reached the output would fail this
        // comparison as well.
        EXPECT_TRUE (a == b) << typeNames[type];
    }
}
