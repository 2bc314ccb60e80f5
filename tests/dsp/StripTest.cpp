/*
 * Checks a channel strip (low cut, three EQ bands, de-esser, compressor, output gain) by feeding
 * it synthetic tones, noise and steady levels and comparing the result with reference filters or
 * worked-out figures. The helpers at the top build a prepared and configured strip, or a bare
 * compressor taken from one, and drive it sample by sample. Signal state carries over from one run
 * to the next on the same object, so tests build a new one wherever a cold start matters. Several
 * tests also read or set the strip's inner state (gain, envelope, counters) to time behaviour that
 * the output alone would blur.
 */
#include "Strip.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane
{
namespace
{
    using namespace corvane::test;

    constexpr double sr = 48000.0;

    // Filled by position in several tests, so { 120.0f } sets the low cut alone and four values
    // set low cut, body, presence and air. Reordering the fields would silently change what those
    // tests configure. The defaults leave the EQ flat and both the de-esser and the compressor
    // off.
    struct StripSettings
    {
        float lowCut = 20.0f;
        float body = 0.0f;
        float presence = 0.0f;
        float air = 0.0f;
        float deess = 0.0f;
        float deessFreq = 6000.0f;
        int32_t compStyle = 0;
        float comp = 0.0f;
        float compSpeed = 0.5f;
        float compOut = 0.0f;
        bool deessListen = false;
    };

    void configure (StripBlock& strip, const StripSettings& s)
    {
        strip.configure (s.lowCut, s.body, s.presence, s.air, s.deess, s.deessFreq,
                         s.compStyle, s.comp, s.compSpeed, s.compOut, s.deessListen);
    }

    // The rate has to be set before the settings, because the filter designs depend on it.
    StripBlock makeStrip (const StripSettings& s, double sampleRate = sr)
    {
        StripBlock strip;
        strip.prepare (sampleRate);
        configure (strip, s);
        return strip;
    }

    // Does not reset the strip first: a second call continues from the filter and detector state
    // the first one left.
    std::vector<float> run (StripBlock& strip, const std::vector<float>& x)
    {
        std::vector<float> y (x.size());
        for (size_t i = 0; i < x.size(); ++i)
            y[i] = strip.processSample (x[i]);
        return y;
    }

    // Level change in dB of a tone through the strip, measured over the second half of 1 s.
    double toneGainDb (StripBlock& strip, double hz, float amplitude = 0.3f, double sampleRate = sr)
    {
        // One second of samples. The first half lets filters and detectors settle; dividing by the
        // input measured over the same window cancels the tone's own amplitude.
        const int n = (int) sampleRate;
        const auto x = sine (hz, sampleRate, n, amplitude);
        const auto y = run (strip, x);
        return toDb (toneAmplitude (y, hz, sampleRate, n / 2, n / 2) / toneAmplitude (x, hz, sampleRate, n / 2, n / 2));
    }

    // The strip exists only to prepare the compressor at the test rate; the caller gets an
    // independent copy of it.
    StripCompressor makeCompressor (int style, float amount, float speed = 0.5f, float outputDb = 0.0f)
    {
        StripBlock strip;
        strip.prepare (sr);
        strip.compressor.setStyle (style, amount, speed, outputDb);
        return strip.compressor;
    }

    // Output of the compressor after a long steady DC input.
    float settleOnDc (StripCompressor& c, float x, int n = 96000)
    {
        // The default 96000 samples are 2 s at 48 kHz, more than five time constants even for the
        // 0.36 s release measured further down, so the last output is the settled one.
        float y = 0.0f;
        for (int i = 0; i < n; ++i)
            y = c.computeGain (x);
        return y;
    }

    // Counts the samples the detector envelope needs to reach a level, from above or below.
    // Returns 0 if it is already there.
    int samplesUntil (StripCompressor& c, float input, bool rising, float level)
    {
        int n = 0;
        // The cap ends the loop when the level is out of reach; the huge count then fails the
        // caller's expectation instead of hanging the run.
        while ((rising ? c.envelope < level : c.envelope > level) && n < 1000000)
        {
            c.computeGain (input);
            ++n;
        }
        return n;
    }
}

//==============================================================================
TEST (StripTest, FlatEqLeavesTheLowCutOutputBitIdentical)
{
    auto strip = makeStrip ({ 120.0f });

    // Two second-order sections make the fourth-order Butterworth low cut. Each has a gain equal
    // to its Q at the corner, and 0.5412 x 1.3066 = 0.7071, which is the -3.01 dB expected in the
    // next test.
    Biquad ref1, ref2;
    designHighPass (ref1, sr, 120.0, 0.5412);
    designHighPass (ref2, sr, 120.0, 1.3066);

    const auto x = whiteNoise (48000, 0.5f);
    const auto y = run (strip, x);
    int mismatches = 0;
    // The reference stays in double until the final cast and runs its sections in this order.
    // Exact equality holds only if the strip does the same and its flat bands leave every bit
    // alone.
    for (size_t i = 0; i < x.size(); ++i)
        if (y[i] != (float) ref2.process (ref1.process ((double) x[i])))
            ++mismatches;
    EXPECT_EQ (mismatches, 0);
}

TEST (StripTest, LowCutAndEqBandsShapeTheResponse)
{
    struct Case
    {
        float lowCut, body, presence, air;
        double hz, expectedDb, tolerance;
    };

    // At 50 Hz, an octave under a 100 Hz corner, the power gain is 1 / (1 + 2^8) = 1/257, or -24.1
    // dB. The presence row measured at 250 Hz has a wider tolerance because it looks at the skirt
    // of the band, not its centre.
    const Case cases[] = {
        { 100.0f, 0.0f, 0.0f, 0.0f, 100.0, -3.01, 0.05 },    // fourth-order Butterworth corner
        { 100.0f, 0.0f, 0.0f, 0.0f, 50.0, -24.1, 0.1 },
        { 100.0f, 0.0f, 0.0f, 0.0f, 1000.0, 0.0, 0.01 },
        { 400.0f, 0.0f, 0.0f, 0.0f, 400.0, -3.01, 0.05 },
        { 20.0f, 6.0f, 0.0f, 0.0f, 250.0, 6.0, 0.05 },
        { 20.0f, -12.0f, 0.0f, 0.0f, 250.0, -12.0, 0.05 },
        { 20.0f, 0.0f, -9.0f, 0.0f, 3200.0, -9.0, 0.05 },
        { 20.0f, 0.0f, 9.0f, 0.0f, 250.0, 0.0, 0.3 },
        { 20.0f, 0.0f, 0.0f, 6.0f, 10000.0, 3.0, 0.05 },      // shelf midpoint
        { 20.0f, 0.0f, 0.0f, 6.0f, 22000.0, 6.0, 0.05 },
        { 20.0f, 0.0f, 0.0f, 6.0f, 1000.0, 0.0, 0.05 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "lowCut " << c.lowCut << " body " << c.body << " presence "
                                         << c.presence << " air " << c.air << " at " << c.hz << " Hz");
        auto strip = makeStrip ({ c.lowCut, c.body, c.presence, c.air });
        EXPECT_NEAR (toneGainDb (strip, c.hz), c.expectedDb, c.tolerance);
    }
}

TEST (StripTest, PrepareAtANewRateRedesignsTheFilters)
{
    StripSettings s;
    s.lowCut = 200.0f;
    s.presence = 6.0f;

    StripBlock strip;
    strip.prepare (48000.0);
    configure (strip, s);
    // The settings given afterwards are the same as before, so the redesign has to come from the
    // new rate. Coefficients kept from 48 kHz would put the 200 Hz corner at 400 Hz here.
    strip.prepare (96000.0);
    configure (strip, s);

    EXPECT_NEAR (toneGainDb (strip, 200.0, 0.3f, 96000.0), -3.01, 0.05);
    EXPECT_NEAR (toneGainDb (strip, 3200.0, 0.3f, 96000.0), 6.0, 0.05);
}

//==============================================================================
TEST (StripTest, DeEsserReducesSibilanceAndSparesLowerTones)
{
    // statusDb is the reduction the strip reports, the other two bound the loss measured at the
    // output. They differ because the reduction acts on the high band alone: at 3 kHz the strip
    // reports 6.2 / 9 x 18, about 12.4 dB, yet the tone loses 3 dB at most.
    struct Case
    {
        double hz;
        float statusDb;
        double minCutDb, maxCutDb;
    };

    // deessFreq 6 kHz, depth 18 dB, split at 4.2 kHz. Below the frequency the reduction follows
    // how far the detector's band-pass (Q 1.4) sits under the whole signal: -7.8 dB at 3 kHz
    // gives (14 - 7.8) / 9 of the depth, -9.7 dB at 2.5 kHz (14 - 9.7) / 9, and from -14 dB
    // down nothing.
    const Case cases[] = {
        { 6000.0, 18.0f, 10.0, 14.0 },      // at the frequency: full depth on the high band
        { 4500.0, 18.0f, 6.0, 10.0 },
        { 3000.0, 12.44f, 0.5, 3.0 },       // below: partly detected, mostly in the low band
        { 2500.0, 8.29f, 0.2, 2.0 },
        { 1500.0, 0.0f, 0.0, 0.01 },        // far below: untouched
        { 500.0, 0.0f, 0.0, 0.01 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hz);
        StripSettings s;
        s.deess = 10.0f;
        auto strip = makeStrip (s);
        const double cut = -toneGainDb (strip, c.hz);
        // The small slack lets a tone that should be untouched come out a rounding error louder.
        EXPECT_GE (cut, c.minCutDb - 0.001);
        EXPECT_LE (cut, c.maxCutDb);
        EXPECT_NEAR (strip.deEssReductionDb(), c.statusDb, 0.05f);
    }
}

TEST (StripTest, DeEsserReducesFastAndRecoversSlowly)
{
    StripSettings s;
    s.deess = 10.0f;

    // Forces the gain to a starting value and counts the samples until it has covered 1 - 1/e of
    // the way to the target. From 1 toward 0.126 the goal is 0.126 + 0.874 x 0.368, about 0.447.
    auto samplesToCover63Percent = [] (StripBlock& strip, const std::vector<float>& tone, float startGain, float target)
    {
        strip.deEssGain = startGain;
        const float goal = target + (startGain - target) * (float) std::exp (-1.0);
        int n = 0;
        for (float v : tone)
        {
            strip.processSample (v);
            ++n;
            // The gain is read back from the reported dB. That figure stops at 40 dB, so gains
            // under 0.01 could not be told apart; the values used here stay above it.
            const float g = std::pow (10.0f, -strip.deEssReductionDb() / 20.0f);
            if (target < startGain ? g <= goal : g >= goal)
                break;
        }
        return n;
    };

    // Sibilance at full depth: the gain heads for -18 dB with a 20-sample time constant.
    auto strip = makeStrip (s);
    const auto sibilant = sine (6000.0, sr, 48000, 0.3f);
    // Settles the detector first, so that the count below times the gain alone. The tone fills a
    // whole number of cycles, so playing it again continues without a jump in phase.
    run (strip, sibilant);
    ASSERT_NEAR (strip.deEssReductionDb(), 18.0f, 0.001f);
    // Accepts 19 or 20 samples.
    EXPECT_NEAR (samplesToCover63Percent (strip, sibilant, 1.0f, std::pow (10.0f, -0.9f)), 19.5, 1.0);

    // No sibilance: it recovers toward 1 with a 250-sample time constant.
    strip = makeStrip (s);
    const auto low = sine (500.0, sr, 48000, 0.3f);
    run (strip, low);
    ASSERT_LT (strip.deEssReductionDb(), 0.001f);
    EXPECT_NEAR (samplesToCover63Percent (strip, low, 0.1f, 1.0f), 249.5, 1.0);
}

TEST (StripTest, DeEssDepthScalesWithTheAmountAndFollowsTheFrequency)
{
    struct Case
    {
        float deess, deessFreq;
        double toneHz;
        float statusDb;
    };

    for (const auto& c : { Case { 10.0f, 6000.0f, 6000.0, 18.0f }, Case { 5.0f, 6000.0f, 6000.0, 9.0f },
                           Case { 2.0f, 6000.0f, 6000.0, 3.6f }, Case { 10.0f, 3000.0f, 3000.0, 18.0f },
                           Case { 10.0f, 10000.0f, 10000.0, 18.0f } })
    {
        SCOPED_TRACE (testing::Message() << "deess " << c.deess << " at " << c.deessFreq);
        StripSettings s;
        s.deess = c.deess;
        s.deessFreq = c.deessFreq;
        auto strip = makeStrip (s);
        // Called for its side effect of playing one second of tone; the gain it returns is not
        // needed.
        toneGainDb (strip, c.toneHz);
        EXPECT_NEAR (strip.deEssReductionDb(), c.statusDb, 0.01f);
    }
}

TEST (StripTest, SwitchingTheDeEsserOffRestoresFullGainAtOnce)
{
    StripSettings s;
    s.deess = 10.0f;
    auto strip = makeStrip (s);
    toneGainDb (strip, 6000.0);
    ASSERT_GT (strip.deEssReductionDb(), 17.0f);

    s.deess = 0.0f;
    configure (strip, s);
    // A single sample must bring the reduction to exactly 0, with none of the slow recovery timed
    // in the previous tests.
    strip.processSample (0.1f);
    EXPECT_EQ (strip.deEssReductionDb(), 0.0f);
    EXPECT_NEAR (toneGainDb (strip, 6000.0), 0.0, 0.01);

    // Zero gain would be infinite reduction and 0.001 would be 60 dB; both read as the 40 dB
    // ceiling.
    strip.deEssGain = 0.0f;
    EXPECT_EQ (strip.deEssReductionDb(), 40.0f);
    strip.deEssGain = 0.001f;
    EXPECT_EQ (strip.deEssReductionDb(), 40.0f);
}

TEST (StripTest, ListenModePassesOnlyTheHighBandUncompressed)
{
    StripSettings s;
    s.deessListen = true;
    // Full compression and a -12 dB output gain are set on purpose: if either acted while
    // listening, the 12 kHz and 20 kHz tones would fall far below their lower bounds. The de-esser
    // amount stays 0, so listening does not depend on it.
    s.comp = 10.0f;
    s.compOut = -12.0f;

    struct Case
    {
        double hz, minDb, maxDb;
    };

    // Split at 4.2 kHz, fourth-order.
    for (const auto& c : { Case { 500.0, -200.0, -70.0 }, Case { 1500.0, -200.0, -35.0 },
                           Case { 12000.0, -0.3, 0.0 }, Case { 20000.0, -0.05, 0.0 } })
    {
        SCOPED_TRACE (c.hz);
        auto strip = makeStrip (s);
        const double db = toneGainDb (strip, c.hz);
        EXPECT_GE (db, c.minDb);
        EXPECT_LE (db, c.maxDb);
        EXPECT_EQ (strip.compressorReductionDb(), 0.0f);
    }

    // The same settings without listen: the compressor and its output gain act.
    s.deessListen = false;
    auto strip = makeStrip (s);
    EXPECT_LT (toneGainDb (strip, 12000.0), -6.0);
    EXPECT_GT (strip.compressorReductionDb(), 5.0f);
}

//==============================================================================
TEST (StripTest, CompressorStaticCurvesPerStyle)
{
    struct Case
    {
        int style;
        float amount;
        double detectorDb;     // settled detector level
        double reductionDb;    // expected gain reduction
        double makeupDb;
    };

    // Smooth 1: threshold -34, ratio 6, knee 12. Punchy 0.5: -22, 5.5, 6. Squash 1: -38, 20, 3.
    const Case cases[] = {
        { 0, 1.0f, -22.0, 10.0, 8.0 },          // above the knee
        { 0, 1.0f, -28.0, 5.0, 8.0 },           // at the knee's top
        { 0, 1.0f, -34.0, 1.25, 8.0 },          // at the threshold
        { 0, 1.0f, -40.0, 0.0, 8.0 },           // at the knee's foot
        { 0, 1.0f, -50.0, 0.0, 8.0 },
        { 1, 0.5f, -10.0, 9.8182, 1.9636 },
        { 1, 0.5f, -19.0, 2.4545, 1.9636 },
        { 1, 0.5f, -22.0, 0.6136, 1.9636 },
        { 1, 0.5f, -30.0, 0.0, 1.9636 },
        { 2, 1.0f, -28.0, 9.5, 11.4 },
        { 2, 1.0f, -38.0, 0.35625, 11.4 },
        { 2, 1.0f, -45.0, 0.0, 11.4 },
        { 1, 0.0005f, -10.0, 0.0, 0.0 },        // below the amount that switches it on
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "style " << c.style << " amount " << c.amount << " at " << c.detectorDb);
        auto comp = makeCompressor (c.style, c.amount);

        // Smooth detects RMS x 1.41, so a DC input reads 1.41 times its level.
        const double detectorScale = c.style == 0 ? 1.41 : 1.0;
        // Works back from the wanted detector level to the input: -22 dB is 0.0794, and for Smooth
        // 0.0794 / 1.41 = 0.0563.
        const float x = (float) (std::pow (10.0, c.detectorDb / 20.0) / detectorScale);
        const float y = settleOnDc (comp, x);

        EXPECT_NEAR (comp.gainReductionDb, c.reductionDb, 0.01);
        double expectedOut = x * std::pow (10.0, (c.makeupDb - c.reductionDb) / 20.0);
        // Squash saturates after the gain. Dividing by the same 1.4 keeps quiet signals at unity
        // and limits the output to 1/1.4, about 0.714.
        if (c.style == 2)
            expectedOut = std::tanh (1.4 * expectedOut) / 1.4;
        EXPECT_NEAR (toDb (y / expectedOut), 0.0, 0.01);
    }
}

TEST (StripTest, SquashSaturatesItsOutput)
{
    auto comp = makeCompressor (2, 1.0f);
    EXPECT_LE (std::abs (settleOnDc (comp, 4.0f)), 1.0f / 1.4f + 1e-6f);
    EXPECT_LE (std::abs (settleOnDc (comp, -4.0f)), 1.0f / 1.4f + 1e-6f);
}

TEST (StripTest, StylesOutsideTheRangeBehaveAsTheNearest)
{
    const auto x = whiteNoise (9600, 0.4f);

    for (const auto& [given, nearest] : { std::pair { -3, 0 }, std::pair { 3, 2 }, std::pair { 100, 2 } })
    {
        SCOPED_TRACE (given);
        StripSettings a, b;
        // The compressor has to be on, otherwise the style would make no difference and the
        // comparison would prove nothing.
        a.comp = b.comp = 7.0f;
        a.compStyle = given;
        b.compStyle = nearest;
        auto stripA = makeStrip (a);
        auto stripB = makeStrip (b);
        EXPECT_EQ (stripA.compressor.style, nearest);
        EXPECT_EQ (run (stripA, x), run (stripB, x));
    }
}

TEST (StripTest, SpeedScalesAttackAndReleaseTimes)
{
    struct Case
    {
        int style;
        float speed;
        double attackMs, releaseMs;
    };

    // Speed 0 doubles the times found at 0.5 and speed 1 halves them, as in 8, 4 and 2 ms for
    // Punchy. Smooth is left out because its release varies with the reduction; the next test
    // covers it.
    for (const auto& c : { Case { 1, 0.0f, 8.0, 220.0 }, Case { 1, 0.5f, 4.0, 110.0 }, Case { 1, 1.0f, 2.0, 55.0 },
                           Case { 2, 0.0f, 1.6, 140.0 }, Case { 2, 1.0f, 0.4, 35.0 } })
    {
        SCOPED_TRACE (testing::Message() << "style " << c.style << " speed " << c.speed);
        auto comp = makeCompressor (c.style, 0.5f, c.speed);

        // One time constant of the detector: 63 % of a step up, down to 37 % of it on the way back.
        const float step = 0.5f;
        const int attack = samplesUntil (comp, step, true, step * (1.0f - (float) std::exp (-1.0)));
        // Brings the envelope up to the full step; without this the release would start from the
        // 63 % where the attack count stopped.
        settleOnDc (comp, step, 48000);
        const int release = samplesUntil (comp, 0.0f, false, step * (float) std::exp (-1.0));

        EXPECT_NEAR (attack, c.attackMs * 0.001 * sr, 1.0);
        EXPECT_NEAR (release, c.releaseMs * 0.001 * sr, 1.0);
    }
}

TEST (StripTest, SmoothReleaseLengthensWithReduction)
{
    auto comp = makeCompressor (0, 1.0f, 0.5f);

    // Held at 10 dB of reduction, the release is 10 x 10 % longer than its 180 ms.
    settleOnDc (comp, (float) (std::pow (10.0, -22.0 / 20.0) / 1.41));
    ASSERT_NEAR (comp.gainReductionDb, 10.0f, 0.01f);
    // Solves coeff = 1 - exp(-1 / (sr x T)) for the time T in seconds.
    const double seconds = -1.0 / (sr * std::log (1.0 - comp.programmeReleaseCoeff));
    EXPECT_NEAR (seconds, 0.36, 0.36 * 0.002);

    // Without reduction it is the plain release.
    settleOnDc (comp, 0.001f);
    ASSERT_EQ (comp.gainReductionDb, 0.0f);
    const double plain = -1.0 / (sr * std::log (1.0 - comp.programmeReleaseCoeff));
    EXPECT_NEAR (plain, 0.18, 0.18 * 0.002);
}

TEST (StripTest, SmoothReleaseUpdatesEvery32SamplesAndItsCounterStaysBounded)
{
    auto comp = makeCompressor (0, 1.0f);
    const auto x = whiteNoise (4096, 0.8f);

    // Loud noise, then silence, so the reduction and with it the release keep moving.
    int updates = 0;
    int misplaced = 0;
    for (int i = 0; i < 8192; ++i)
    {
        const float before = comp.programmeReleaseCoeff;
        comp.computeGain (i < 4096 ? x[(size_t) i] : 0.0f);
        // An update that lands on the same value goes unseen here, so the test asks for more than
        // 100 changes out of the 256 possible in 8192 samples.
        if (comp.programmeReleaseCoeff != before)
        {
            ++updates;
            // The update happens on a sample that finds the counter at 0, before it is advanced,
            // hence the multiples of 32.
            if (i % 32 != 0)
                ++misplaced;
        }
        ASSERT_GE (comp.sampleCounter, 0);
        ASSERT_LT (comp.sampleCounter, 32);
    }
    EXPECT_GT (updates, 100);
    EXPECT_EQ (misplaced, 0);
    EXPECT_EQ (comp.sampleCounter, 8192 % 32);

    // A counter at the top of its cycle wraps to 0 and the update follows on the next sample.
    comp.sampleCounter = 31;
    comp.gainReductionDb = 5.0f;
    // A marker far larger than any real release coefficient at this rate, so that an update cannot
    // leave it unchanged.
    comp.programmeReleaseCoeff = 0.5f;
    comp.computeGain (0.0f);
    EXPECT_EQ (comp.sampleCounter, 0);
    EXPECT_EQ (comp.programmeReleaseCoeff, 0.5f);
    comp.computeGain (0.0f);
    EXPECT_EQ (comp.sampleCounter, 1);
    EXPECT_NE (comp.programmeReleaseCoeff, 0.5f);
}

TEST (StripTest, OutputGainAppliesWithTheCompressorOff)
{
    for (float compOut : { -18.0f, -6.0f, 0.0f, 6.0f, 18.0f })
    {
        SCOPED_TRACE (compOut);
        StripSettings s;
        s.compOut = compOut;
        auto strip = makeStrip (s);
        EXPECT_NEAR (toneGainDb (strip, 1000.0, 0.1f), compOut, 0.01);
        EXPECT_FALSE (strip.compressor.active);
        EXPECT_EQ (strip.compressorReductionDb(), 0.0f);
    }

    // At -100 dB the output gain is exactly zero; a plain conversion would still let 0.000005
    // through.
    auto comp = makeCompressor (0, 0.0f, 0.5f, -100.0f);
    EXPECT_EQ (comp.computeGain (0.5f), 0.0f);
}

//==============================================================================
TEST (StripTest, ResetClearsSignalStateKeepingTheSettings)
{
    StripSettings s;
    s.lowCut = 150.0f;
    s.body = 4.0f;
    s.deess = 6.0f;
    s.compStyle = 1;
    s.comp = 6.0f;

    auto used = makeStrip (s);
    run (used, whiteNoise (24000, 0.7f, 99u));
    // No configure follows, so matching a fresh strip bit for bit shows both that the state is
    // gone and that the settings survived.
    used.reset();

    auto fresh = makeStrip (s);
    const auto x = harmonicTone (220.0, sr, 9600, 0.5f);
    EXPECT_EQ (run (used, x), run (fresh, x));
    EXPECT_EQ (used.deEssReductionDb(), fresh.deEssReductionDb());
}

TEST (StripTest, NonFiniteInputPassesThroughWithoutTouchingTheState)
{
    StripSettings s;
    s.deess = 6.0f;
    s.comp = 6.0f;

    const auto x = harmonicTone (220.0, sr, 4800, 0.5f);
    auto clean = makeStrip (s);
    auto hit = makeStrip (s);

    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    int mismatches = 0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        // The extra samples go to one strip alone, in mid-signal when its state is no longer zero.
        // Had a NaN entered a recursive filter it would stay there, and since NaN differs from
        // everything, each later sample would count as a mismatch.
        if (i == 1000)
        {
            for (float b : bad)
                EXPECT_FALSE (std::isfinite (hit.processSample (b)));
        }

        if (clean.processSample (x[i]) != hit.processSample (x[i]))
            ++mismatches;
    }
    EXPECT_EQ (mismatches, 0);
}

} // namespace corvane
