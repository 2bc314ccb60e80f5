/*
 * Checks a two-spring reverb from two sides: some tests read the values it derives from its
 * settings (stage delay, loop delay, loop gain), the others push impulses or noise through it and
 * measure what comes out. The measuring tests mostly go through runSpring, which builds a new
 * reverb for each call, so no state carries over and two runs can be compared sample for sample.
 * In each test prepare comes first, then configure, then process, since settings become sample
 * counts that depend on the rate.
 */
#include "SpringReverb.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace
{
    constexpr double springRate = 48000.0;

    // Fields stand in the order configure takes them. Decay is in seconds, the cuts in Hz, pre in
    // milliseconds; size and mod are fractions, so 0.45 is 45 %. The default cuts sit at or beyond
    // their limits, which leaves the band as wide as it goes.
    struct SpringSettings
    {
        float size = 0.45f;
        float decay = 2.0f;
        float highCut = 6500.0f;
        float pre = 0.0f;
        float lowCut = 20.0f;
        float mod = 0.0f;
    };

    std::vector<float> runSpring (const SpringSettings& s, const std::vector<float>& input, double sampleRate = springRate)
    {
        SpringReverb r;
        r.prepare (sampleRate);
        r.configure (s.size, s.decay, s.highCut, s.pre, s.lowCut, s.mod);
        std::vector<float> out (input.size());
        for (size_t i = 0; i < input.size(); ++i)
        {
            // Zeroed for each sample, so the sum below can hold nothing from the sample before.
            float l = 0.0f, rr = 0.0f;
            r.process (input[i], input[i], l, rr);
            out[i] = l + rr;
        }
        return out;
    }

    std::vector<float> springImpulse (int n, int at = 0)
    {
        std::vector<float> x ((size_t) n, 0.0f);
        x[(size_t) at] = 1.0f;
        return x;
    }

    // Energy-weighted arrival time of x[start .. end) after a one-octave band filter.
    double bandArrival (const std::vector<float>& x, double centreHz, int start, int end)
    {
        // Two second-order sections per side steepen the band edges; a 4 kHz centre passes about
        // 2828 to 5657 Hz.
        Biquad hp[2], lp[2];
        for (auto& b : hp)
            designHighPass (b, springRate, centreHz / std::sqrt (2.0), 0.7071);
        for (auto& b : lp)
            designLowPass (b, springRate, centreHz * std::sqrt (2.0), 0.7071);

        double weighted = 0.0, total = 0.0;
        // Filtering starts at sample 0 even when start is later, so the filters carry the right
        // state into the window. The result counts from sample 0, not from start, and a window
        // without energy gives 0 / 0.
        for (int i = 0; i < end; ++i)
        {
            const double y = lp[1].process (lp[0].process (hp[1].process (hp[0].process (x[(size_t) i]))));
            if (i >= start)
            {
                weighted += y * y * i;
                total += y * y;
            }
        }
        return weighted / total;
    }
}

TEST (SpringReverb, LoopDelaysFollowTheSizeAndDispersionFollowsTheRate)
{
    struct Case { double sampleRate; float size; double loop0Ms, loop1Ms; int stageDelay; };
    // Delays grow linearly with size: 21.45 + 0.45 * (44.55 - 21.45) = 31.845 ms. The stage delay
    // is a whole number of samples that keeps roughly the same time across rates, hence 4 at both
    // 44.1 and 48 kHz.
    const Case cases[] = {
        { 48000.0, 0.45f, 31.845, 39.565, 4 },
        { 48000.0, 0.0f, 21.45, 26.65, 4 },
        { 48000.0, 1.0f, 44.55, 55.35, 4 },
        { 44100.0, 0.45f, 31.845, 39.565, 4 },
        { 96000.0, 0.45f, 31.845, 39.565, 8 },
        { 22050.0, 0.45f, 31.845, 39.565, 2 },
    };

    for (const auto& c : cases)
    {
        SpringReverb r;
        r.prepare (c.sampleRate);
        r.configure (c.size, 2.0f, 5000.0f, 0.0f, 100.0f, 0.0f);
        EXPECT_EQ (r.stageDelay, c.stageDelay) << c.sampleRate;
        // loopDelay is a fractional sample count: 31.845 ms at 48 kHz is 1528.56 samples, and
        // rounding it to 1529 would miss the tolerance by about 0.008 ms.
        EXPECT_NEAR (r.springs[0].loopDelay / c.sampleRate * 1000.0, c.loop0Ms, 1e-3) << c.sampleRate << ", " << c.size;
        EXPECT_NEAR (r.springs[1].loopDelay / c.sampleRate * 1000.0, c.loop1Ms, 1e-3) << c.sampleRate << ", " << c.size;
    }
}

TEST (SpringReverb, LoopGainsLoseTheDecaysShareLessSevenDbPerSecond)
{
    // At 48 kHz and size 45 % each pass takes the loop delay plus 240 samples of dispersion.
    struct Case { float decay; double dbPerSecond; bool capped; };
    // The rate is 7 - 60 / decay. At 8 s that is -0.5 dB per second, about -0.02 dB per pass,
    // while a gain of 0.997 loses 0.026 dB, so the cap applies. From 9 s the formula turns
    // positive and would make the loop grow without the cap.
    const Case cases[] = {
        { 0.05f, 7.0 - 600.0, false }, // acts as 0.1 s
        { 0.1f, 7.0 - 600.0, false },
        { 0.5f, 7.0 - 120.0, false },
        { 1.7f, 7.0 - 60.0 / 1.7, false },
        { 4.0f, 7.0 - 15.0, false },
        { 6.0f, 7.0 - 10.0, false },
        { 8.0f, 0.0, true }, // loses less than the 0.997 cap allows
        { 9.0f, 0.0, true },
        { 30.0f, 0.0, true },
        { 40.0f, 0.0, true },
    };

    SpringReverb r;
    r.prepare (springRate);

    for (const auto& c : cases)
    {
        r.configure (0.45f, c.decay, 5000.0f, 0.0f, 100.0f, 0.0f);
        for (const auto& s : r.springs)
        {
            if (c.capped)
            {
                EXPECT_FLOAT_EQ (s.loopGain, 0.997f) << c.decay;
                continue;
            }

            // The first spring takes (240 + 1528.56) / 48000 = 0.0368 s per pass, so a 4 s decay,
            // at -8 dB per second, loses about 0.29 dB each time round.
            const double passSeconds = (240.0 + s.loopDelay) / springRate;
            EXPECT_NEAR (test::toDb (s.loopGain) / passSeconds, c.dbPerSecond, 0.01 * std::abs (c.dbPerSecond))
                << c.decay;
        }
    }
}

TEST (SpringReverb, MeasuredDecayTracksTheSetting)
{
    // The loop's filters take back roughly the 7 dB per second the loop gain leaves in.
    for (const float decay : { 0.5f, 1.0f, 2.0f })
    {
        SpringSettings s;
        s.decay = decay;
        // Three decay times plus half a second let the tail fall far below the -35 dB point the
        // fit needs; a response that never got there would return -1 and fail.
        const auto ir = runSpring (s, springImpulse ((int) ((3.0 * decay + 0.5) * springRate)));
        EXPECT_NEAR (test::reverbTimeSeconds (ir, springRate), decay, 0.15 * decay) << decay;
    }
}

TEST (SpringReverb, HighFrequenciesArriveLaterThroughTheDispersion)
{
    // The allpass chain delays 4 kHz by about 135 samples more than 400 Hz on each pass:
    // the chirp of a spring. Look at the first arrival only, and take out the measuring
    // filters' own delay.
    SpringSettings s;
    s.decay = 0.5f;
    // About 2640 samples: past one pass of the longer loop (1899 + 240) but short of two loop
    // delays of the shorter one (3057), so repeats stay out of the average.
    const int end = (int) (0.03 * springRate) + 1200;
    const auto ir = runSpring (s, springImpulse (end));
    const auto reference = springImpulse (end);

    auto delayIn = [&] (double hz) { return bandArrival (ir, hz, 0, end) - bandArrival (reference, hz, 0, end); };
    EXPECT_NEAR (delayIn (4000.0) - delayIn (400.0), 135.0, 25.0);
}

TEST (SpringReverb, OutOfRangeSettingsActAsTheNearestLimit)
{
    struct Case { const char* what; SpringSettings a, b; bool same; };
    SpringSettings base;
    base.mod = 0.4f;
    base.highCut = 3000.0f;
    base.lowCut = 200.0f;

    // Copies base as it stands here, so changes to base must come before this line. Each call then
    // alters one setting of its own copy.
    auto with = [base] (auto f) { auto s = base; f (s); return s; };

    // The two false rows are controls: they show that a change within the range does alter the
    // output, so equality in the other rows isn't down to an ignored setting.
    const Case cases[] = {
        { "high cut 500 Hz", with ([] (auto& s) { s.highCut = 500.0f; }), with ([] (auto& s) { s.highCut = 800.0f; }), true },
        { "high cut 9 kHz", with ([] (auto& s) { s.highCut = 9000.0f; }), with ([] (auto& s) { s.highCut = 6500.0f; }), true },
        { "low cut 20 Hz", with ([] (auto& s) { s.lowCut = 20.0f; }), with ([] (auto& s) { s.lowCut = 50.0f; }), true },
        { "decay 0.05 s", with ([] (auto& s) { s.decay = 0.05f; }), with ([] (auto& s) { s.decay = 0.1f; }), true },
        { "decay 40 s", with ([] (auto& s) { s.decay = 40.0f; }), with ([] (auto& s) { s.decay = 30.0f; }), true },
        { "mod 200 %", with ([] (auto& s) { s.mod = 2.0f; }), with ([] (auto& s) { s.mod = 1.0f; }), true },
        { "pre-delay -1 ms", with ([] (auto& s) { s.pre = -1.0f; }), with ([] (auto& s) { s.pre = 0.0f; }), true },
        { "high cut 800 Hz vs 1 kHz", with ([] (auto& s) { s.highCut = 800.0f; }), with ([] (auto& s) { s.highCut = 1000.0f; }), false },
        { "low cut 100 Hz vs 150 Hz", with ([] (auto& s) { s.lowCut = 100.0f; }), with ([] (auto& s) { s.lowCut = 150.0f; }), false },
    };

    const auto input = springImpulse ((int) (0.3 * springRate));
    for (const auto& c : cases)
        EXPECT_EQ (runSpring (c.a, input) == runSpring (c.b, input), c.same) << c.what;
}

TEST (SpringReverb, PreDelayShiftsTheWholeResponse)
{
    SpringSettings s;
    const int n = 30000;
    const auto dry = runSpring (s, springImpulse (n));

    s.pre = 200.0f;
    const auto wet = runSpring (s, springImpulse (n));
    // 200 ms at 48 kHz is 9600 samples, which must be exactly silent. The last 9600 dry samples
    // are left out below because their shifted copies would fall past the end of wet.
    EXPECT_EQ (test::peakAbs (wet, 0, 9600), 0.0);
    EXPECT_TRUE (std::equal (dry.begin(), dry.end() - 9600, wet.begin() + 9600));
}

TEST (SpringReverb, WithoutModulationTheResponseDoesNotDependOnWhenItStarts)
{
    const int n = (int) springRate;
    const int later = 54321;

    // The 0.5 case is the control: modulation runs on through the silence before the late impulse,
    // which then meets it at another point of its cycle.
    for (const float mod : { 0.0f, 0.5f })
    {
        SpringSettings s;
        s.mod = mod;
        const auto early = runSpring (s, springImpulse (n + later));
        const auto late = runSpring (s, springImpulse (n + later, later));

        double maxDiff = 0.0;
        for (int i = 0; i < n; ++i)
            maxDiff = std::max (maxDiff, (double) std::abs (early[(size_t) i] - late[(size_t) (i + later)]));

        if (mod == 0.0f)
            EXPECT_EQ (maxDiff, 0.0);
        else
            EXPECT_GT (maxDiff, 1e-3);
    }
}

TEST (SpringReverb, ResetSilencesTheSprings)
{
    SpringReverb r;
    r.prepare (springRate);
    r.configure (0.7f, 10.0f, 6000.0f, 30.0f, 60.0f, 0.5f);
    for (const float x : test::whiteNoise ((int) springRate))
    {
        float l = 0.0f, rr = 0.0f;
        r.process (x, x, l, rr);
    }

    r.reset();
    float peak = 0.0f;
    // Half a second outlasts the 30 ms pre-delay and several passes of the longer loop (46.74 ms
    // at size 0.7), so anything left in either would surface.
    for (int i = 0; i < (int) (0.5 * springRate); ++i)
    {
        float l = 0.0f, rr = 0.0f;
        r.process (0.0f, 0.0f, l, rr);
        // Channels are checked separately, since leftovers of opposite sign would cancel in a sum.
        peak = std::max ({ peak, std::abs (l), std::abs (rr) });
    }
    EXPECT_EQ (peak, 0.0f);
}
