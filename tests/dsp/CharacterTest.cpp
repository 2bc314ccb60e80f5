/*
 * Feeds tones, noise and square waves through a CharacterBlock one sample at a time and judges its
 * modes, gate, cuts and mix by level, spectrum or exact sample match. A CharacterSettings carries
 * one set of parameters; runFresh prepares a new block, configures it and runs a signal through
 * it, so nothing passes from one measurement to the next. Tests about state that outlives a call
 * hold a block themselves and call run or configure on it more than once. Steady-state figures are
 * read from the second half of the output, after the filters, gate and level matching have
 * settled.
 */
#include "Character.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace
{
// Sample counts in the tests assume this rate: 96000 samples are 2 s, and Lo-Fi's 920 Hz image
// follows from it.
constexpr double sr = 48000.0;

// The defaults take the optional stages out: mix 1 is the processed signal alone, cuts at 20 Hz
// and 20 kHz are off, and so is a gate at -80 dB. A test then changes only the values it is about.
struct CharacterSettings
{
    int mode = CharacterBlock::distortion;
    float amount = 5.0f;
    float tone = 5.0f;
    float mix = 1.0f;
    float lowCut = 20.0f;
    float highCut = 20000.0f;
    float gate = -80.0f;
};

void configure (CharacterBlock& c, const CharacterSettings& s)
{
    c.configure (s.mode, s.amount, s.tone, s.mix, s.lowCut, s.highCut, s.gate);
}

// Goes on from whatever state the block holds, so consecutive calls act as one unbroken signal;
// the tests of reset, bad input and the hold counter depend on that.
std::vector<float> run (CharacterBlock& c, const std::vector<float>& x)
{
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = c.processSample (x[i]);
    return y;
}

std::vector<float> runFresh (const CharacterSettings& s, const std::vector<float>& x)
{
    CharacterBlock c;
    c.prepare (sr);
    configure (c, s);
    return run (c, x);
}

// Takes its length from a; b must be at least as long, since it is read at each of a's indices.
std::vector<float> add (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> out (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = a[i] + b[i];
    return out;
}

// +-level square wave: its absolute value is constant, so the gate detector settles exactly.
std::vector<float> square (double hz, int n, float level)
{
    std::vector<float> out ((size_t) n);
    // 200 Hz gives 48000 / 200 / 2 = 120 samples a half-cycle. A frequency above 24 kHz would give
    // 0 here, and the loop would divide by it.
    const int half = (int) (sr / hz / 2.0);
    for (int i = 0; i < n; ++i)
        out[(size_t) i] = ((i / half) % 2 == 0) ? level : -level;
    return out;
}

// Indexed by mode number for the failure messages, so the order has to follow CharacterBlock's
// mode values; the loops over the modes run to 8, the length of this array.
const char* modeNames[] = { "Distortion", "Fuzz", "Telephone", "Megaphone", "Lo-Fi", "Radio", "Robot", "Industrial" };
} // namespace

// Amount, gate and both cuts are set where they would alter this tone and noise. Equality is
// exact, so a dry path that met a filter, the gate or a gain merely close to 1 would fail.
TEST (Character, MixZeroReturnsTheInputExactlyInEveryMode)
{
    const auto x = add (harmonicTone (220.0, sr, 24000, 0.4f), whiteNoise (24000, 0.05f));

    for (int mode = 0; mode < 8; ++mode)
    {
        CharacterSettings s;
        s.mode = mode;
        s.amount = 10.0f;
        s.mix = 0.0f;
        s.gate = -40.0f;
        s.lowCut = 300.0f;
        s.highCut = 3000.0f;
        const auto y = runFresh (s, x);

        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ (y[i], x[i]) << modeNames[mode] << " at sample " << i;
    }
}

TEST (Character, EveryModeMatchesTheInputLevelAndColoursTheSound)
{
    // Two seconds, the first of them left for the level matching to settle.
    const int n = 96000;
    const auto x = sine (1000.0, sr, n, 0.25f);
    // A sine of peak 0.25 has an RMS of 0.177, about -15 dB. The output may stray 1.5 dB from that
    // at either amount, so more drive must not mean more volume.
    const double inDb = toDb (rms (x, n / 2));

    for (int mode = 0; mode < 8; ++mode)
    {
        for (float amount : { 3.0f, 10.0f })
        {
            CharacterSettings s;
            s.mode = mode;
            s.amount = amount;
            const auto y = runFresh (s, x);

            EXPECT_NEAR (toDb (rms (y, n / 2)), inDb, 1.5) << modeNames[mode] << " amount " << amount;

            // Something other than the clean input must come out.
            double diff = 0.0;
            // The difference is taken sample by sample, so a phase shift counts as well as new
            // harmonics. It has to exceed the input's level less 30 dB, about -45 dB here.
            for (int i = n / 2; i < n; ++i)
                diff += std::pow (y[(size_t) i] - x[(size_t) i], 2.0);
            EXPECT_GT (toDb (std::sqrt (diff / (n / 2))), inDb - 30.0) << modeNames[mode] << " amount " << amount;
        }
    }

    // Each row measures what one step of a mode adds, so that losing the step fails the row.
    enum Measure
    {
        ratioDb, // the component at hz over the one at otherHz
        dcDb,    // the output's mean over its RMS
        levelDb  // the output's RMS in dBFS
    };

    // One input, one measurement and its allowed range. hz and otherHz matter only to ratioDb rows
    // and stay 0 in the others; a bound of -200 dB leaves that side open in practice.
    struct Signature
    {
        const char* name;
        int mode;
        float amount, tone;
        double inHz, inLevel, in2Hz, in2Level; // one or two sines in; 0 Hz for none
        Measure measure;
        double hz, otherHz;
        double minDb, maxDb;
    };

    const Signature signatures[] = {
        { "Industrial's fold runs at twice the rate: its low-passes keep the highs",
          CharacterBlock::industrial, 5.0f, 5.0f, 1000.0, 0.25, 0.0, 0.0, ratioDb, 5000.0, 1000.0, -22.0, -10.0 },
        { "Radio's hiss in silence", CharacterBlock::radio, 10.0f, 5.0f, 0.0, 0.0, 0.0, 0.0, levelDb, 0.0, 0.0, -54.0, -51.5 },
        { "Megaphone's two curves: a third harmonic at a moderate level",
          CharacterBlock::megaphone, 0.0f, 0.0f, 1000.0, 0.1, 0.0, 0.0, ratioDb, 3000.0, 1000.0, -35.5, -32.0 },
        { "Fuzz's clamp is asymmetric: a second harmonic", CharacterBlock::fuzz, 0.0f, 5.0f, 1000.0, 0.25, 0.0, 0.0, ratioDb, 2000.0, 1000.0, -25.0, 0.0 },
        { "the DC blocker removes Fuzz's offset", CharacterBlock::fuzz, 10.0f, 5.0f, 1000.0, 0.25, 0.0, 0.0, dcDb, 0.0, 0.0, -200.0, -50.0 },
        { "Lo-Fi quantises to 4 steps: a third harmonic", CharacterBlock::loFi, 10.0f, 10.0f, 100.0, 0.3, 0.0, 0.0, ratioDb, 300.0, 100.0, -30.0, 0.0 },
        { "Telephone's 1.5 kHz peak", CharacterBlock::telephone, 0.0f, 5.0f, 1500.0, 0.01, 800.0, 0.01, ratioDb, 1500.0, 800.0, 2.5, 4.5 },
    };

    // The half that is measured, 12000 samples, holds whole cycles of the table's frequencies: 25
    // of 100 Hz, 1250 of 5 kHz.
    const int m = 24000; // half a second: the ratios measured do not wait for the leveller
    for (const auto& c : signatures)
    {
        SCOPED_TRACE (c.name);
        // Starts as silence, so Radio's row, with 0 Hz for both inputs, measures only what the
        // mode makes by itself.
        std::vector<float> in ((size_t) m, 0.0f);
        if (c.inHz > 0.0)
            in = sine (c.inHz, sr, m, (float) c.inLevel);
        if (c.in2Hz > 0.0)
            in = add (in, sine (c.in2Hz, sr, m, (float) c.in2Level));

        CharacterSettings s;
        s.mode = c.mode;
        s.amount = c.amount;
        s.tone = c.tone;
        const auto y = runFresh (s, in);

        double measured = 0.0;
        if (c.measure == ratioDb)
            measured = toDb (toneAmplitude (y, c.hz, sr, m / 2, m / 2) / toneAmplitude (y, c.otherHz, sr, m / 2, m / 2));
        else if (c.measure == dcDb)
        {
            double mean = 0.0;
            for (int i = m / 2; i < m; ++i)
                mean += y[(size_t) i] / (m / 2);
            // The offset may have either sign, hence the absolute value. Taken against the RMS, a
            // limit of -50 dB means a mean below about 0.3 % of the output's level, however loud
            // the output is.
            measured = toDb (std::abs (mean) / rms (y, m / 2));
        }
        else
            measured = toDb (rms (y, m / 2));

        EXPECT_GE (measured, c.minDb);
        EXPECT_LE (measured, c.maxDb);
    }
}

TEST (Character, DistortionGrowsHarmonicsWithAmountAndHoldsItsLevel)
{
    const int n = 96000;
    const auto x = sine (1000.0, sr, n, 0.25f);
    const double inDb = toDb (rms (x, n / 2));

    // The upper limit comes first. At amount 0 it is the only one that matters: -200 dB leaves the
    // lower side open.
    struct Case
    {
        float amount;
        double maxThirdDb, minThirdDb;
    };

    const Case cases[] = {
        { 0.0f, -45.0, -200.0 },
        { 5.0f, -10.0, -25.0 },
        { 10.0f, -5.0, -15.0 },
    };

    for (const auto& c : cases)
    {
        CharacterSettings s;
        s.amount = c.amount;
        const auto y = runFresh (s, x);

        const double h1 = toneAmplitude (y, 1000.0, sr, n / 2, n / 2);
        // Both harmonics are taken against the output's own fundamental, so a change of overall
        // level does not move them. At amount 0 the third must lie under -45 dB while the second
        // lies over -40 dB: even the gentlest setting has to be asymmetric.
        const double h2Db = toDb (toneAmplitude (y, 2000.0, sr, n / 2, n / 2) / h1);
        const double h3Db = toDb (toneAmplitude (y, 3000.0, sr, n / 2, n / 2) / h1);

        EXPECT_NEAR (toDb (rms (y, n / 2)), inDb, 1.0) << "amount " << c.amount;
        EXPECT_LT (h3Db, c.maxThirdDb) << "amount " << c.amount;
        EXPECT_GT (h3Db, c.minThirdDb) << "amount " << c.amount;

        // The two halves of the curve differ, so an even harmonic is always there.
        EXPECT_GT (h2Db, -40.0) << "amount " << c.amount;
    }
}

// A product of two sines holds their sum and difference frequencies and neither original: 1000 Hz
// and 94.87 Hz give 905.13 and 1094.87 Hz. The expected modulator rises exponentially with tone,
// as 30 x 10^(tone / 10) Hz, so tone 5 gives 30 x 3.162 = 94.87.
TEST (Character, RobotRingModulatesAtTheToneFrequency)
{
    const int n = 48000;
    const auto x = sine (1000.0, sr, n, 0.25f);

    struct Case
    {
        float tone;
        double modHz;
    };

    for (const auto& c : { Case { 0.0f, 30.0 }, Case { 5.0f, 94.8683 }, Case { 10.0f, 300.0 } })
    {
        CharacterSettings s;
        s.mode = CharacterBlock::robot;
        s.amount = 10.0f;
        s.tone = c.tone;
        const auto y = runFresh (s, x);

        const double lower = toneAmplitude (y, 1000.0 - c.modHz, sr, n / 2, n / 2);
        const double upper = toneAmplitude (y, 1000.0 + c.modHz, sr, n / 2, n / 2);
        // What is left of the 1 kHz input, not the modulator; at amount 10 it must lie 40 dB under
        // the upper sideband.
        const double carrier = toneAmplitude (y, 1000.0, sr, n / 2, n / 2);

        // The search ends half the modulator's frequency below 1 kHz, so a remnant of the input
        // cannot pass for the sideband: at tone 10 it covers 600 to 850 Hz, with the sideband
        // expected at 700.
        EXPECT_NEAR (peakFrequency (y, sr, 900.0 - c.modHz, 1000.0 - 0.5 * c.modHz, n / 2, n / 2),
                     1000.0 - c.modHz, 1.0) << "tone " << c.tone;
        EXPECT_NEAR (toDb (lower / upper), 0.0, 1.5) << "tone " << c.tone;
        EXPECT_LT (toDb (carrier / upper), -40.0) << "tone " << c.tone;
    }
}

TEST (Character, GateGainFollowsTheLevelAboveTheThreshold)
{
    // Input at -30 dBFS; the gate opens linearly over the 12 dB above its threshold.
    const float level = (float) std::pow (10.0, -30.0 / 20.0);
    const int n = 24000;
    const auto x = square (200.0, n, level);

    CharacterSettings open;
    open.mode = CharacterBlock::telephone;
    // Same mode and input with the gate off: dividing by this RMS cancels Telephone's own
    // filtering and leaves the gate's gain.
    const double reference = rms (runFresh (open, x), n / 2);

    struct Case
    {
        float thresholdDb;
        double gain;
    };

    // The gain is (level - threshold) / 12, held between 0 and 1. At -36 dB the input is 6 dB
    // above the threshold, giving 0.5; at -42 dB it is exactly 12 dB above, where full gain
    // begins; at -30 dB it is level with it, giving 0.
    const Case cases[] = {
        { -80.0f, 1.0 }, { -60.0f, 1.0 }, { -42.0f, 1.0 }, { -36.0f, 0.5 },
        { -33.0f, 0.25 }, { -30.0f, 0.0 }, { -20.0f, 0.0 },
    };

    for (const auto& c : cases)
    {
        CharacterSettings s = open;
        s.gate = c.thresholdDb;
        EXPECT_NEAR (rms (runFresh (s, x), n / 2) / reference, c.gain, 0.01) << "threshold " << c.thresholdDb;
    }
}

TEST (Character, GateOffHoldsFullGainFromTheFirstSample)
{
    // With the gate off nothing ramps in: a block straight after reset is at full level.
    CharacterSettings s;
    s.mode = CharacterBlock::robot;
    s.amount = 0.0f;
    s.gate = -80.0f;
    const auto off = runFresh (s, sine (500.0, sr, 64, 0.3f));

    // One dB above the off value, yet far under an input that peaks near -10 dB, so the threshold
    // alone would leave the gate fully open. The quieter start has to come from the gate opening
    // gradually.
    s.gate = -79.0f;
    const auto on = runFresh (s, sine (500.0, sr, 64, 0.3f));

    EXPECT_GT (peakAbs (off, 32), 0.05);
    EXPECT_LT (peakAbs (on, 32), 0.5 * peakAbs (off, 32));
}

TEST (Character, CutsRemoveTheirBandsAndSwitchOffAtTheEnds)
{
    const int n = 48000;
    const auto x = add (sine (100.0, sr, n, 0.2f), sine (3000.0, sr, n, 0.2f));

    // Level of 100 Hz against 3 kHz. A low cut takes the first and drives the figure negative, a
    // high cut takes the second and drives it positive. Robot at amount 0 passes both nearly
    // alike, which the flat reading confirms.
    auto balanceDb = [&] (float lowCut, float highCut)
    {
        CharacterSettings s;
        s.mode = CharacterBlock::robot;
        s.amount = 0.0f;
        s.lowCut = lowCut;
        s.highCut = highCut;
        const auto y = runFresh (s, x);
        return toDb (toneAmplitude (y, 100.0, sr, n / 2, n / 2) / toneAmplitude (y, 3000.0, sr, n / 2, n / 2));
    };

    const double flat = balanceDb (20.0f, 20000.0f);
    EXPECT_NEAR (flat, 0.0, 1.0);

    struct Case
    {
        float lowCut, highCut;
        double minShift, maxShift;
    };

    // From 1 kHz down to 100 Hz is 3.3 octaves and from 400 Hz up to 3 kHz is 2.9, so a shift of
    // 60 dB asks for slopes of roughly 18 and 21 dB an octave or more.
    const Case cases[] = {
        { 21.0f, 20000.0f, -0.1, 0.1 },   // 21 Hz is still "off"
        { 20.0f, 19900.0f, -0.1, 0.1 },   // 19.9 kHz is still "off"
        { 1000.0f, 20000.0f, -200.0, -60.0 },
        { 20.0f, 400.0f, 60.0, 200.0 },
    };

    for (const auto& c : cases)
    {
        const double shift = balanceDb (c.lowCut, c.highCut) - flat;
        EXPECT_GT (shift, c.minShift) << c.lowCut << " / " << c.highCut;
        EXPECT_LT (shift, c.maxShift) << c.lowCut << " / " << c.highCut;
    }
}

TEST (Character, LoFiHoldsSamplesByAmount)
{
    // Holding 25 samples at 48 kHz samples the input at 1920 Hz, mirroring 1 kHz to 920 Hz.
    const int n = 48000;
    const auto x = sine (1000.0, sr, n, 0.25f);

    // A 25-sample hold weights 920 Hz and 1 kHz about equally, so the image comes out near the
    // tone's own level. A 1-sample hold repeats nothing and makes no image.
    for (const auto& [amount, expectImage] : { std::pair { 0.0f, false }, std::pair { 10.0f, true } })
    {
        CharacterSettings s;
        s.mode = CharacterBlock::loFi;
        s.amount = amount;
        s.tone = 10.0f;
        const auto y = runFresh (s, x);
        const double imageDb = toDb (toneAmplitude (y, 920.0, sr, n / 2, n / 2) / toneAmplitude (y, 1000.0, sr, n / 2, n / 2));

        if (expectImage)
            EXPECT_GT (imageDb, -6.0);
        else
            EXPECT_LT (imageDb, -80.0);
    }
}

TEST (Character, LoFiKeepsTrackingWhenTheHoldShrinksMidCount)
{
    CharacterBlock c;
    c.prepare (sr);
    CharacterSettings s;
    s.mode = CharacterBlock::loFi;
    s.amount = 10.0f;
    configure (c, s);

    // Leave the 25-sample counter part way through, then drop to a 1-sample hold.
    run (c, sine (300.0, sr, 25 * 400 + 13, 0.25f));
    // The run above is 10013 samples, 400 full holds and 13 more. A counter tested only for
    // equality with the new length could already be past it and would freeze the output on one
    // value.
    s.amount = 0.0f;
    configure (c, s);

    const int n = 48000;
    const auto x = sine (1000.0, sr, n, 0.25f);
    const auto y = run (c, x);

    EXPECT_NEAR (toDb (toneAmplitude (y, 1000.0, sr, n / 2, n / 2)), toDb (0.25), 1.0);
}

TEST (Character, FirstConfigureAfterPrepareDesignsTheFilters)
{
    // Mode and tone equal the constructed ones; the 7 kHz low-pass must still be designed.
    const int n = 48000;
    const auto x = add (sine (500.0, sr, n, 0.1f), sine (20000.0, sr, n, 0.1f));
    // A configure that redesigns only when mode or tone differ from the stored values would skip
    // the design here. The two tones go in equal, so the balance is the loss at 20 kHz against 500
    // Hz.
    CharacterSettings s;
    s.amount = 0.0f;
    const auto y = runFresh (s, x);

    const double balance = toDb (toneAmplitude (y, 20000.0, sr, n / 2, n / 2) / toneAmplitude (y, 500.0, sr, n / 2, n / 2));
    EXPECT_LT (balance, -12.0);
}

TEST (Character, NonFiniteInputLeavesNoNaNBehind)
{
    const auto x = sine (440.0, sr, 4800, 0.3f);

    for (int mode = 0; mode < 8; ++mode)
    {
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        {
            CharacterBlock c;
            c.prepare (sr);
            CharacterSettings s;
            s.mode = mode;
            // The gate is on so that its level detector meets the bad sample too.
            s.gate = -60.0f;
            configure (c, s);

            run (c, x);
            // The value returned here is dropped; what counts is the state left behind, since a
            // NaN inside a recursive filter keeps feeding itself.
            c.processSample (bad);
            const auto y = run (c, x);

            for (float v : y)
                ASSERT_TRUE (std::isfinite (v)) << modeNames[mode];
            // A block that fell silent would also give finite samples, so the level is checked
            // too: over 0.05 RMS after 50 ms, against 0.21 going in.
            EXPECT_GT (rms (y, 2400), 0.05) << modeNames[mode];
        }
    }
}

TEST (Character, ResetClearsTheSignalState)
{
    CharacterSettings s;
    s.mode = CharacterBlock::industrial;
    s.amount = 8.0f;

    CharacterBlock c;
    c.prepare (sr);
    configure (c, s);
    run (c, harmonicTone (150.0, sr, 9600, 0.5f));
    // No configure follows, so reset has to clear the signal history and keep the settings. The
    // comparison with a fresh block is exact, so even a small remnant of the loud tone shows.
    c.reset();
    const auto afterReset = run (c, sine (700.0, sr, 4800, 0.2f));

    const auto fresh = runFresh (s, sine (700.0, sr, 4800, 0.2f));
    for (size_t i = 0; i < fresh.size(); ++i)
        ASSERT_EQ (afterReset[i], fresh[i]) << "sample " << i;
}
