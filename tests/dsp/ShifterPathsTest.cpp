// The shifter's fast paths against its plain ones: the wide grain path must write the scalar
// path's very bits, and a voice that skips a walk over the marks it already made must render
// what a voice that walks on every sample renders.

#include "Shifter.h"
#include "VectorPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace corvane;

namespace
{

ShifterInput inputOver (const std::vector<float>& ringContent)
{
    PitchTracker t;
    t.prepare (48000.0);
    ShifterInput in;
    in.prepare (48000.0, t);
    std::copy (ringContent.begin(), ringContent.end(), in.ring.begin());
    return in;
}

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

} // namespace

TEST (ShifterPaths, WideGrainPathWritesTheScalarPathsBits)
{
    if (! cpuHasAvx())
        GTEST_SKIP() << "no AVX on this CPU: only the scalar path runs";

    // A ring of uneven content, so every interpolated read differs from its neighbours.
    std::vector<float> content ((size_t) ShifterInput::ringSize);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = (float) (std::sin (0.0007 * (double) i * (double) (i % 977)) + 1e-5 * (double) (i % 313));
    const auto in = inputOver (content);

    struct Case
    {
        const char* what;
        double centre, halfWidth, ratio;
        int64_t markPosition;
        float fraction;
        int64_t firstWritable;
    };
    const Case cases[] = {
        { "short grain, one partial segment", 5000.3, 20.3, 1.0, 4000, 0.25f, 0 },
        { "a whole segment and a sample", 5000.5, 128.0, 1.0, 4000, 0.0f, 0 },
        { "two segments, voice-like", 7000.61, 218.18, 1.13, 6900, -0.4f, 0 },
        { "several windows of four segments", 9000.2, 1333.7, 1.7, 9100, 0.31f, 0 },
        { "long grain read slowly", 12000.9, 2400.0, 0.6, 11000, 0.5f, 0 },
        { "whole positions: plain reads", 6000.0, 300.0, 1.0, 5000, 0.0f, 0 },
        { "reads wrapping the ring's start", 700.3, 260.0, 1.3, 3, 0.1f, 0 },
        { "reads wrapping the ring's end", 700.7, 90.0, 1.0, 131070, 0.2f, 0 },
        { "output wrapping its ring", 16380.25, 150.0, 1.0, 2000, 0.0f, 0 },
        { "negative output positions", -30.5, 200.0, 0.9, 200, 0.05f, -100000 },
        { "first writable inside the grain", 8000.4, 700.0, 1.2, 8000, 0.3f, 7777 },
        { "positions past 32 bits", 3.0e9 + 0.37, 350.0, 1.4, 3000000123LL, 0.45f, 0 },
    };

    for (const auto& c : cases)
    {
        const PitchMark mk { c.markPosition, 400.0f, 60.0f, true, c.fraction };
        ShifterVoice scalar, wide;
        scalar.reset();
        wide.reset();
        scalar.useAvx = false;
        wide.useAvx = true;

        // Two overlapping grains, so the sum into the output ring is checked as well.
        for (int g = 0; g < 2; ++g)
        {
            scalar.nextGrainPos = wide.nextGrainPos = c.centre + 0.4 * c.halfWidth * g;
            scalar.addGrain (in, mk, c.halfWidth, c.ratio, 0.7f + 0.1f * (float) g, c.firstWritable);
            wide.addGrain (in, mk, c.halfWidth, c.ratio, 0.7f + 0.1f * (float) g, c.firstWritable);
        }

        int written = 0, differing = 0;
        for (size_t i = 0; i < scalar.out.size(); ++i)
        {
            written += scalar.out[i] != 0.0f ? 1 : 0;
            if (! sameBits (scalar.out[i], wide.out[i]) && differing++ < 3)
                ADD_FAILURE() << c.what << ": output slot " << i << " scalar " << scalar.out[i] << " wide " << wide.out[i];
        }
        EXPECT_EQ (differing, 0) << c.what;
        EXPECT_GT (written, (int) c.halfWidth) << c.what << ": the grain wrote nothing";
    }
}

TEST (ShifterPaths, ASettledWalkRendersWhatAWalkOnEverySampleRenders)
{
    // An input whose marks change spacing (voiced periods from short to long, unvoiced gaps)
    // so the walk stops short of incomplete marks, the clock is pulled back, and grains fall
    // due at every phase; voices with a formant ratio moving every sample and a target that
    // sometimes asks for silence.
    struct Case
    {
        const char* what;
        int lookAhead, latency;
        float targetFactor;
    };
    int delayedGrainSamples = 0;
    for (const Case c : { Case { "normal look-ahead", -1, 960, 0.83f }, Case { "marks laid at the newest sample", 0, 960, 1.2f },
                          Case { "short look-ahead", 150, 960, 0.6f },
                          Case { "clock past the newest mark (long target, short latency)", 400, 420, 2.3f } })
    {
        PitchTracker t;
        t.prepare (48000.0);
        ShifterInput in;
        in.prepare (48000.0, t);
        if (c.lookAhead >= 0)
            in.lookAhead = c.lookAhead;

        ShifterVoice settled, walking;
        settled.reset();
        walking.reset();

        const int n = 48000 * 3;
        const int latency = c.latency;
        int sounding = 0;
        double phase = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double sec = i / 48000.0;
            const int part = (int) (sec / 0.25) % 6;
            const bool voiced = part != 2 && part != 5;
            const auto period = (float) (90.0 + 110.0 * part + 60.0 * std::sin (7.0 * sec));
            phase += voiced ? 1.0 / period : 0.37;
            const auto x = (float) (0.3 * std::sin (2.0 * 3.141592653589793 * phase) + 0.05 * std::sin (0.9 * i));
            in.pushSample (x, voiced, period);

            const int64_t pos = in.sampleCount - 1 - latency;
            if (pos < 0)
                continue;

            const double ratio = 1.0 + 0.5 * std::sin (3.0 * sec);
            auto target = [i, &c] (const PitchMark& mk) { return (i / 4000) % 5 == 3 ? 0.0f : mk.period * c.targetFactor; };

            walking.settledInput = nullptr; // forget the last walk: walk again on every sample
            const float a = settled.renderHarmony (in, pos, ratio, target);
            const float b = walking.renderHarmony (in, pos, ratio, target);
            ASSERT_TRUE (sameBits (a, b)) << c.what << " at " << i << ": " << a << " vs " << b;
            ASSERT_EQ (settled.markIndex, walking.markIndex) << c.what << " at " << i;
            ASSERT_TRUE (settled.nextGrainPos == walking.nextGrainPos) << c.what << " at " << i;
            sounding += std::abs (a) > 1e-3f ? 1 : 0;
            delayedGrainSamples += settled.grainDelay > 0.0 ? 1 : 0;
        }
        EXPECT_GT (sounding, n / 4) << c.what << ": the voices stayed silent";
    }

    // The grains put off after the clock was pulled back under them were met as well.
    EXPECT_GT (delayedGrainSamples, 0);
}
