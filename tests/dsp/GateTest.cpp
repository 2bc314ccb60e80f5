#include "Gate.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane
{
namespace
{
    using namespace corvane::test;

    float dbToLinear (double db) { return (float) std::pow (10.0, db / 20.0); }

    GateBlock makeGate (double sampleRate, float thresh = -50.0f, float range = 40.0f,
                        float releaseMs = 150.0f, float holdMs = 60.0f)
    {
        GateBlock gate;
        gate.prepare (sampleRate);
        ChainParams p;
        p.gateThresh = thresh;
        p.gateRange = range;
        p.gateRelease = releaseMs;
        p.gateHold = holdMs;
        gate.configure (p);
        return gate;
    }

    void runConstant (GateBlock& gate, float value, int n)
    {
        for (int i = 0; i < n; ++i)
            gate.step (value);
    }

    // Steps a slow level ramp through the gate and returns the detector level (dB) on the
    // first sample whose open state differs from the one before.
    float levelWhereGateFlips (GateBlock& gate, double fromDb, double toDb, int n)
    {
        const bool before = gate.open;
        for (int i = 0; i < n; ++i)
        {
            gate.step (dbToLinear (fromDb + (toDb - fromDb) * i / n));
            if (gate.open != before)
                return gate.envelopeDb();
        }
        return std::numeric_limits<float>::quiet_NaN();
    }

    struct Edges
    {
        int lastAbove = -1;    // last sample with the detector above the open threshold
        int firstBelow = -1;   // first later sample with it below the close threshold
        int closed = -1;       // first sample with the gate closed again
    };

    // A loud burst, then silence; indices count from the start of the silence.
    Edges burstThenSilence (GateBlock& gate, int silentSamples)
    {
        runConstant (gate, dbToLinear (-20.0), 4800);
        Edges e;
        for (int i = 0; i < silentSamples; ++i)
        {
            gate.step (0.0f);
            if (gate.envelope > gate.openThreshold)
                e.lastAbove = i;
            if (e.firstBelow < 0 && gate.envelope < gate.closeThreshold)
                e.firstBelow = i;
            if (e.closed < 0 && ! gate.open)
                e.closed = i;
        }
        return e;
    }
}

TEST (GateTest, OpensAtThresholdAndClosesSixDbLower)
{
    for (float thresh : { -80.0f, -50.0f, -10.0f })
    {
        SCOPED_TRACE (thresh);
        auto gate = makeGate (48000.0, thresh, 40.0f, 150.0f, 0.0f);

        runConstant (gate, dbToLinear (thresh - 20.0), 48000);
        ASSERT_FALSE (gate.open);

        EXPECT_NEAR (levelWhereGateFlips (gate, thresh - 20.0, thresh + 10.0, 96000), thresh, 0.01);
        EXPECT_NEAR (levelWhereGateFlips (gate, thresh + 10.0, thresh - 20.0, 96000), thresh - 6.0, 0.01);
    }
}

TEST (GateTest, LevelBetweenThresholdsKeepsTheCurrentState)
{
    auto gate = makeGate (48000.0);

    // Closed, then hovering at -53 dB for far longer than the hold: stays closed.
    runConstant (gate, dbToLinear (-53.0), 96000);
    EXPECT_FALSE (gate.open);

    // Opened by a louder passage, then the same hover: stays open.
    runConstant (gate, dbToLinear (-40.0), 4800);
    ASSERT_TRUE (gate.open);
    runConstant (gate, dbToLinear (-53.0), 96000);
    EXPECT_TRUE (gate.open);
    EXPECT_EQ (gate.holdCounter, 0);

    // Silence with the hold already spent: it closes as soon as the detector is under
    // -56 dB, about 500 samples of its 30 ms fall from -53 dB, with no hold on top.
    int steps = 0;
    while (gate.open && steps < 48000)
    {
        gate.step (0.0f);
        ++steps;
    }
    EXPECT_FALSE (gate.open);
    EXPECT_LT (gate.envelopeDb(), -56.0f);
    EXPECT_NEAR (steps, 0.03 * std::log (std::pow (10.0, 3.0 / 20.0)) * 48000.0, 3.0);
}

TEST (GateTest, HoldKeepsTheGateOpenForTheHoldTimeAfterTheLastLoudSample)
{
    struct Case
    {
        double sampleRate;
        float holdMs;
        int holdSamples;
    };

    // The detector needs about 1000 samples at 48 kHz to fall from -50 to -56 dB.
    for (const auto& c : { Case { 48000.0, 60.0f, 2880 }, Case { 44100.0, 60.0f, 2646 },
                           Case { 48000.0, 500.0f, 24000 }, Case { 96000.0, 30.0f, 2880 } })
    {
        SCOPED_TRACE (c.holdMs);
        auto gate = makeGate (c.sampleRate, -50.0f, 40.0f, 150.0f, c.holdMs);
        const auto e = burstThenSilence (gate, 96000);

        ASSERT_GE (e.lastAbove, 0);
        ASSERT_LT (e.firstBelow - e.lastAbove, c.holdSamples);
        // Open for exactly the hold after the last loud sample, closed on the next one.
        EXPECT_EQ (e.closed - e.lastAbove, c.holdSamples + 1);
    }

    // A hold shorter than the detector's fall between the thresholds has run out by then:
    // the gate closes on the first sample below the close threshold.
    for (float holdMs : { 0.0f, 10.0f })
    {
        SCOPED_TRACE (holdMs);
        auto gate = makeGate (48000.0, -50.0f, 40.0f, 150.0f, holdMs);
        const auto e = burstThenSilence (gate, 96000);
        EXPECT_GT (e.firstBelow - e.lastAbove, 900);
        EXPECT_EQ (e.closed, e.firstBelow);
    }
}

TEST (GateTest, ReleaseFallsNinetyNinePercentInTheReleaseTimeAndAttackIsFast)
{
    struct Case
    {
        double sampleRate;
        float releaseMs;
    };

    for (const auto& c : { Case { 48000.0, 10.0f }, Case { 48000.0, 150.0f }, Case { 44100.0, 1000.0f },
                           Case { 96000.0, 150.0f } })
    {
        SCOPED_TRACE (c.releaseMs);
        auto gate = makeGate (c.sampleRate, -50.0f, 40.0f, c.releaseMs, 0.0f);

        // Attack: from fully closed, the gain reaches 1 - 1/e after 0.8 ms.
        int n = 0;
        while (gate.gain < 1.0f - (float) std::exp (-1.0) && n < 100000)
        {
            gate.step (0.1f);
            ++n;
        }
        EXPECT_NEAR (n, 0.0008 * c.sampleRate, 1.5);

        runConstant (gate, 0.1f, (int) (0.05 * c.sampleRate));
        ASSERT_GT (gate.gain, 0.9999f);

        // Release: count from the sample the gate closes until the gain is down to 0.01.
        while (gate.open)
            gate.step (0.0f);
        n = 0;
        while (gate.gain > 0.01f && n < 1000000)
        {
            gate.step (0.0f);
            ++n;
        }
        EXPECT_NEAR (n / c.sampleRate * 1000.0, c.releaseMs, 0.01 * c.releaseMs);
    }
}

TEST (GateTest, RangeSetsTheAttenuationOfAClosedGate)
{
    for (float range : { 0.0f, 20.0f, 40.0f, 80.0f })
    {
        SCOPED_TRACE (range);
        auto gate = makeGate (48000.0, -50.0f, range);

        const auto quiet = sine (1000.0, 48000.0, 96000, dbToLinear (-60.0));
        std::vector<float> out (quiet.size());
        for (size_t i = 0; i < quiet.size(); ++i)
        {
            gate.step (quiet[i]);
            out[i] = quiet[i] * gate.appliedGain();
        }
        EXPECT_FALSE (gate.open);
        EXPECT_NEAR (toDb (rms (out, 48000) / rms (quiet, 48000)), -range, 0.05);
        EXPECT_NEAR (gate.appliedGainDb(), -range, 0.05);

        const auto loud = sine (1000.0, 48000.0, 48000, dbToLinear (-20.0));
        out.resize (loud.size());
        for (size_t i = 0; i < loud.size(); ++i)
        {
            gate.step (loud[i]);
            out[i] = loud[i] * gate.appliedGain();
        }
        EXPECT_TRUE (gate.open);
        EXPECT_NEAR (toDb (rms (out, 24000) / rms (loud, 24000)), 0.0, 0.01);
        EXPECT_NEAR (gate.appliedGainDb(), 0.0f, 0.01f);
    }
}

TEST (GateTest, DetectorLevelReadsTheInputLevel)
{
    auto gate = makeGate (48000.0);
    EXPECT_EQ (gate.envelopeDb(), -100.0f);

    for (double db : { -70.0, -30.0, -6.0 })
    {
        runConstant (gate, dbToLinear (db), 48000);
        EXPECT_NEAR (gate.envelopeDb(), db, 0.01);
    }

    runConstant (gate, 0.0f, 48000 * 60);
    EXPECT_EQ (gate.envelopeDb(), -100.0f);
}

TEST (GateTest, ResetClearsTheSignalStateButKeepsTheSettings)
{
    auto gate = makeGate (48000.0, -30.0f, 20.0f, 150.0f, 60.0f);
    runConstant (gate, 0.5f, 4800);
    ASSERT_TRUE (gate.open);

    gate.reset();
    EXPECT_FALSE (gate.open);
    EXPECT_EQ (gate.envelope, 0.0f);
    EXPECT_EQ (gate.gain, 0.0f);
    EXPECT_EQ (gate.holdCounter, 0);
    EXPECT_NEAR (gate.appliedGainDb(), -20.0f, 0.01f);

    EXPECT_NEAR (levelWhereGateFlips (gate, -50.0, -20.0, 48000), -30.0f, 0.01f);
}

TEST (GateTest, NonFiniteInputLeavesNoNonFiniteState)
{
    auto gate = makeGate (48000.0);
    runConstant (gate, 0.1f, 4800);

    gate.step (std::numeric_limits<float>::quiet_NaN());
    gate.step (std::numeric_limits<float>::infinity());
    gate.step (-std::numeric_limits<float>::infinity());
    EXPECT_TRUE (std::isfinite (gate.envelope));
    EXPECT_TRUE (std::isfinite (gate.gain));

    runConstant (gate, 0.0f, 48000);
    EXPECT_FALSE (gate.open);
    EXPECT_EQ (gate.envelopeDb(), -100.0f);
    EXPECT_LT (gate.gain, 0.01f);
    runConstant (gate, 0.1f, 4800);
    EXPECT_TRUE (gate.open);
}

} // namespace corvane
