/*
 * Measures a DelayBlock by what comes back from impulses, tone bursts, steady tones and noise:
 * when echoes arrive, how loud they are, on which side, and how their pitch moves. A DelaySettings
 * holds one parameter set; runFresh prepares a new block, configures it and returns both output
 * channels. Tests of gliding times, reset and bad input keep one block through several configure
 * and run calls, because its lines and current time carry over. The tempo and ducking rules are
 * free functions, checked through an echo's position and directly.
 */
#include "Delay.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <limits>

using namespace corvane;
using namespace corvane::test;

namespace
{
constexpr double sr = 48000.0;

// Feedback 0 gives a single echo, Digital at mod 0 holds it still, and width 1 keeps left and
// right apart, so a test switches on only what it measures.
struct DelaySettings
{
    int mode = DelayBlock::digitalMode;
    float timeMs = 100.0f;
    float feedback = 0.0f;
    double toneHz = 16000.0;
    bool pingPong = false;
    float mod = 0.0f;
    float width = 1.0f;
};

void configure (DelayBlock& d, const DelaySettings& s)
{
    d.configure (s.mode, s.timeMs, s.feedback, s.toneHz, 150.0, s.pingPong, s.mod, s.width);
}

struct Stereo
{
    std::vector<float> left, right;
};

// process works in place on one pair of samples, so the inputs are copied to out and overwritten
// there. inR must be at least as long as inL. A later call goes on from the lines as this one
// leaves them.
Stereo run (DelayBlock& d, const std::vector<float>& inL, const std::vector<float>& inR)
{
    Stereo out { inL, inR };
    for (size_t i = 0; i < inL.size(); ++i)
        d.process (out.left[i], out.right[i]);
    return out;
}

// The first configure after prepare applies the delay time at once, so echoes land where expected
// from the first sample instead of gliding there.
Stereo runFresh (const DelaySettings& s, const std::vector<float>& inL, const std::vector<float>& inR)
{
    DelayBlock d;
    d.prepare (sr);
    configure (d, s);
    return run (d, inL, inR);
}

std::vector<float> impulses (int n, std::initializer_list<int> positions, float height = 1.0f)
{
    std::vector<float> x ((size_t) n, 0.0f);
    for (int p : positions)
        x[(size_t) p] = height;
    return x;
}

// Returns an index into x, not an offset from start. The first of equal peaks wins, and pure
// silence returns start itself, so the position alone does not prove that there was an echo.
int argMaxAbs (const std::vector<float>& x, int start, int count)
{
    int best = start;
    for (int i = start; i < start + count; ++i)
        if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
            best = i;
    return best;
}

std::vector<float> toneBurst (double hz, int n, int length, float amplitude)
{
    std::vector<float> x ((size_t) n, 0.0f);
    for (int i = 0; i < length; ++i)
    {
        // A raised cosine, 0 at the start and 1 in the middle, keeps the burst's energy near hz.
        // Hard edges would spread it over the spectrum, and the loop filters would then upset the
        // level ratios.
        const double w = 0.5 - 0.5 * std::cos (twoPi * i / length);
        x[(size_t) i] = (float) (amplitude * w * std::sin (twoPi * hz * i / sr));
    }
    return x;
}
} // namespace

TEST (Delay, EchoLandsAtTheTimeOfTheTempoAndDivision)
{
    struct Case
    {
        double bpm;
        bool sync;
        int division;
        float freeMs;
        double expectedMs;
    };

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The tempo is held to 30..300 BPM before the note length is taken, and the time to at most
    // 2500 ms. At 120 BPM a quarter is 500 ms, so a dotted eighth is 250 x 1.5 = 375 ms; 500 BPM
    // counts as 300, where a sixteenth is 50 ms.
    const Case cases[] = {
        { 120.0, true, 4, 0.0f, 375.0 },     // "1/8 D"
        { 90.0, true, 4, 0.0f, 500.0 },
        { 120.0, true, 0, 0.0f, 1000.0 },    // "1/2"
        { 120.0, true, 3, 0.0f, 1000.0 / 3.0 }, // "1/4 T"
        { 120.0, true, 7, 0.0f, 125.0 },     // "1/16"
        { 30.0, true, 0, 0.0f, 2500.0 },     // 4000 ms, clamped
        { 10.0, true, 2, 0.0f, 2000.0 },     // tempo raised to 30
        { 500.0, true, 7, 0.0f, 50.0 },      // tempo lowered to 300
        { 0.0, true, 2, 0.0f, 500.0 },       // no tempo: 120
        { nan, true, 2, 0.0f, 500.0 },
        { 120.0, true, 42, 0.0f, 125.0 },    // division clamped to "1/16"
        { 120.0, true, -3, 0.0f, 1000.0 },   // and to "1/2"
        { 120.0, false, 4, 350.0f, 350.0 },
        { 120.0, false, 4, 2.0f, 10.0 },
    };

    for (const auto& c : cases)
    {
        DelaySettings s;
        s.timeMs = delayTimeMs (c.sync, c.division, c.freeMs, delayTempo (c.bpm));

        // Room for the longest echo: 2500 ms is sample 120000.
        const int n = 125000;
        const auto x = impulses (n, { 0 });
        const auto y = runFresh (s, x, x);

        const int expected = (int) std::lround (c.expectedMs * 0.001 * sr);
        // The search starts at 1 to leave out the position of the impulse itself. The triplet's
        // 333.33 ms has to land on sample 16000, give or take one.
        EXPECT_NEAR (argMaxAbs (y.left, 1, n - 1), expected, 1) << c.bpm << " BPM, division " << c.division;
        EXPECT_NEAR (argMaxAbs (y.right, 1, n - 1), expected, 1) << c.bpm << " BPM, division " << c.division;
        // Shows that the maximum found was a real echo, at over 0.9 of the impulse's height, and
        // not some faint residue.
        EXPECT_GT (peakAbs (y.left), 0.9);
    }
}

TEST (Delay, EachEchoIsScaledByTheLoopGain)
{
    // A 1 kHz burst sits in the pass band of the loop filters, so echo k+1 / echo k
    // reads the feedback gain of the mode (less a few tenths of a dB of filtering).
    struct Case
    {
        int mode;
        float feedback;
        double loopGain;
    };

    const Case cases[] = {
        { DelayBlock::digitalMode, 0.25f, 0.92 * 0.25 },
        { DelayBlock::digitalMode, 0.5f, 0.92 * 0.5 },
        { DelayBlock::digitalMode, 0.8f, 0.92 * 0.8 },
        { DelayBlock::analogMode, 0.5f, 0.97 * 0.5 },
        { DelayBlock::analogMode, 0.8f, 0.97 * 0.8 },
        { DelayBlock::modMode, 0.5f, 0.92 * 0.5 },
    };

    const int spacing = (int) (0.2 * sr);
    const int burst = (int) (0.05 * sr);

    for (const auto& c : cases)
    {
        DelaySettings s;
        s.mode = c.mode;
        s.timeMs = 200.0f;
        s.feedback = c.feedback;
        // At a peak of 0.05 the saturators are practically straight: tanh (0.05) is 0.04996. A
        // louder burst would lower the ratio for a reason that has nothing to do with the feedback
        // gain.
        const auto x = toneBurst (1000.0, 5 * spacing, burst, 0.05f);
        const auto y = runFresh (s, x, x);

        // The first echo comes out unscaled by the feedback, so the loop gain first shows between
        // echoes 1 and 2; the second round checks it again between 2 and 3.
        for (int k = 1; k < 3; ++k)
        {
            // The window opens 400 samples early and closes 400 late, because Mod mode shifts an
            // echo by up to 81 samples and the filters smear it.
            const double first = rms (y.left, k * spacing - 400, burst + 800);
            const double second = rms (y.left, (k + 1) * spacing - 400, burst + 800);
            const double ratio = second / first;
            // The loop's filtering takes level away, so there is 5 % of room below and only 0.3 %
            // above. Digital at feedback 0.5 may read 0.437 to 0.461 around its 0.46.
            EXPECT_GT (ratio, 0.95 * c.loopGain) << "mode " << c.mode << " feedback " << c.feedback;
            EXPECT_LT (ratio, 1.003 * c.loopGain) << "mode " << c.mode << " feedback " << c.feedback;
        }
    }
}

TEST (Delay, AnalogSaturatesAndDarkensEachPassAndTheLeftEchoFlutters)
{
    enum Measure
    {
        echoStep,   // echo 2 over echo 1, in dB, of a 1 kHz burst at inLevel
        loopTilt,   // what one pass does to 10 kHz against 1 kHz, in dB
        flutterDb   // the strongest line 4-8 Hz above a 200 Hz tone over the strongest within 4 Hz of it
    };

    struct Case
    {
        const char* name;
        int mode;
        float feedback, mod;
        float inLevel;
        Measure measure;
        double minDb, maxDb;
    };

    // A full-scale burst meets the saturator on its first pass: 80 % feedback alone would give
    // about -2.7 dB (Digital, loop gain 0.74) and -2.4 dB (Analog, 0.78); Analog's 0.7 tanh(v / 0.7)
    // bends it further than Digital's tanh. At "dlyTone" 16 kHz Analog's tone corner is
    // 0.45 x 16 kHz = 7.2 kHz, held at 6 kHz, with its second low-pass at 9.6 kHz. The wow and
    // flutter move the left echo by 4 ms x (0.85 at 0.55 Hz + 0.15 at 5.7 Hz): a 200 Hz tone
    // gains sidebands 5.7 Hz out, where the slow wow alone puts nothing.
    const Case cases[] = {
        { "Digital, loud burst: tanh", DelayBlock::digitalMode, 0.8f, 0.0f, 1.0f, echoStep, -3.9, -3.15 },
        { "Analog, loud burst: the softer saturator", DelayBlock::analogMode, 0.8f, 0.0f, 1.0f, echoStep, -4.4, -3.6 },
        { "Digital's loop is open to 10 kHz", DelayBlock::digitalMode, 0.5f, 0.0f, 0.05f, loopTilt, -1.6, -0.2 },
        { "Analog's two low-passes", DelayBlock::analogMode, 0.5f, 0.0f, 0.05f, loopTilt, -12.2, -10.2 },
        { "the left echo's 5.7 Hz flutter", DelayBlock::digitalMode, 0.0f, 1.0f, 0.3f, flutterDb, -10.0, -6.0 },
    };

    const int spacing = (int) (0.2 * sr);
    const int burst = (int) (0.05 * sr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DelaySettings s;
        s.mode = c.mode;
        s.feedback = c.feedback;
        s.mod = c.mod;
        s.timeMs = 200.0f;
        double measured = 0.0;

        if (c.measure == flutterDb)
        {
            // Measuring begins when the first echo arrives, 200 ms in, and lasts 2 s, long enough
            // to tell lines about 0.5 Hz apart from each other.
            const int n = 2 * (int) sr, start = spacing;
            const auto x = sine (200.0, sr, n + start, c.inLevel);
            const auto y = runFresh (s, x, x).left;
            auto strongest = [&] (double lo, double hi) {
                double best = 0.0;
                for (double hz = lo; hz <= hi; hz += 0.05)
                    best = std::max (best, toneAmplitude (y, hz, sr, start, n));
                return best;
            };
            // The flutter's share is 0.15 x 4 ms = 0.6 ms, a phase swing of 2 pi x 200 x 0.0006 =
            // 0.75 rad. Its first sideband then lies about 8 dB under the centre, in the middle of
            // the allowed range.
            measured = toDb (strongest (204.0, 208.0) / strongest (196.0, 204.0));
        }
        else
        {
            auto x = toneBurst (1000.0, 4 * spacing, burst, c.inLevel);
            if (c.measure == loopTilt)
            {
                // Same window and level as the 1 kHz burst, so the two differ only in frequency;
                // at 0.05 each, their sum still stays clear of the saturator.
                const auto highs = toneBurst (10000.0, 4 * spacing, burst, c.inLevel);
                for (size_t i = 0; i < x.size(); ++i)
                    x[i] += highs[i];
            }
            const auto y = runFresh (s, x, x).left;
            auto at = [&] (double hz, int echo) { return toneAmplitude (y, hz, sr, echo * spacing, burst); };

            // Echo 1's tilt is subtracted from echo 2's, so whatever colours both echoes alike
            // cancels and one trip round the loop remains.
            if (c.measure == echoStep)
                measured = toDb (at (1000.0, 2) / at (1000.0, 1));
            else
                measured = toDb (at (10000.0, 2) / at (1000.0, 2)) - toDb (at (10000.0, 1) / at (1000.0, 1));
        }

        EXPECT_GE (measured, c.minDb);
        EXPECT_LE (measured, c.maxDb);
    }
}

TEST (Delay, PingPongAlternatesSidesStartingLeft)
{
    DelaySettings s;
    s.pingPong = true;
    s.feedback = 0.7f;
    s.timeMs = 100.0f;

    const int spacing = (int) (0.1 * sr);
    const auto x = impulses (6 * spacing, { 0 });
    const auto y = runFresh (s, x, x);

    for (int k = 1; k <= 4; ++k)
    {
        const double l = rms (y.left, k * spacing - 50, 200);
        const double r = rms (y.right, k * spacing - 50, 200);
        // Odd echoes belong on the left. The side that should sound must hold a measurable echo
        // before the other is required to be 100 dB below it, since silence on both sides would
        // prove nothing.
        const bool onLeft = k % 2 == 1;
        EXPECT_GT (onLeft ? l : r, 1e-3) << "echo " << k;
        EXPECT_LT (toDb ((onLeft ? r : l) / (onLeft ? l : r)), -100.0) << "echo " << k;
    }

    // The input reaches the line as the mid signal: a left-only impulse echoes at half height.
    const auto leftOnly = runFresh (s, x, std::vector<float> (x.size(), 0.0f));
    // The mid of 1 and 0 is (1 + 0) / 2 = 0.5.
    EXPECT_NEAR (peakAbs (leftOnly.left, spacing - 10, 20), 0.5, 0.01);
}

TEST (Delay, WidthBlendsTheEchoesTowardsMono)
{
    // Left-only input, no ping-pong: the left echo is e, the right echo 0.
    struct Case
    {
        float width;
        double left, right;
    };

    // The output is mid plus or minus width x side. A left echo of 1 has a mid and a side of 0.5
    // each, so width 0.5 gives 0.5 + 0.25 = 0.75 on the left and 0.25 on the right. Widths 2 and
    // -1 behave as 1 and 0.
    const int d = (int) (0.1 * sr);
    const auto x = impulses (2 * d, { 0 });
    const std::vector<float> silence (x.size(), 0.0f);

    for (const auto& c : { Case { 1.0f, 1.0, 0.0 }, Case { 0.5f, 0.75, 0.25 }, Case { 0.0f, 0.5, 0.5 },
                           Case { 2.0f, 1.0, 0.0 }, Case { -1.0f, 0.5, 0.5 } })
    {
        DelaySettings s;
        s.width = c.width;
        const auto y = runFresh (s, x, silence);
        EXPECT_NEAR (y.left[(size_t) d], c.left, 0.01) << "width " << c.width;
        EXPECT_NEAR (y.right[(size_t) d], c.right, 0.01) << "width " << c.width;
    }

    // At width 0 the output is mono throughout, feedback and modulation included.
    DelaySettings s;
    s.width = 0.0f;
    s.feedback = 0.6f;
    s.mode = DelayBlock::modMode;
    s.mod = 0.5f;
    // The two sides get different noise, so any direct input or side signal that leaked into the
    // output would make the channels differ.
    const auto y = runFresh (s, whiteNoise (48000, 0.3f, 1u), whiteNoise (48000, 0.3f, 2u));
    for (size_t i = 0; i < y.left.size(); ++i)
        ASSERT_EQ (y.left[i], y.right[i]) << "sample " << i;
}

TEST (Delay, ModulationMovesTheEchoByTheModeAndDepth)
{
    struct Case
    {
        int mode;
        float mod;
        double depthMs;
    };

    // The mod amount acts by its square: 4 ms at 1, and 4 x 0.25 = 1 ms at 0.5. Mod and Analog
    // modes still move the echo when it is 0.
    const Case cases[] = {
        { DelayBlock::digitalMode, 0.0f, 0.0 },
        { DelayBlock::modMode, 0.0f, 1.6875 },
        { DelayBlock::analogMode, 0.0f, 0.25 },
        { DelayBlock::digitalMode, 1.0f, 4.0 },
        { DelayBlock::digitalMode, 0.5f, 1.0 },
    };

    const int nominal = (int) (0.1 * sr);
    // 6240 samples, more than the delay plus the widest search, 4800 + 196, so a search can meet
    // only the echo of its own impulse.
    const int spacing = (int) (0.13 * sr);
    const int count = 30; // about two wow cycles

    for (const auto& c : cases)
    {
        std::vector<float> x ((size_t) (spacing * (count + 1)), 0.0f);
        for (int k = 0; k < count; ++k)
            x[(size_t) (k * spacing)] = 1.0f;

        DelaySettings s;
        s.mode = c.mode;
        s.mod = c.mod;
        s.timeMs = 100.0f;
        const auto y = runFresh (s, x, x);

        const double depth = c.depthMs * 0.001 * sr;
        double maxDeviation = 0.0;
        for (int k = 0; k < count; ++k)
        {
            // Where the search starts, counted from the impulse; it spans depth + 4 samples to
            // either side of the nominal delay. A depth of 4 ms is 192 samples, so it starts at
            // 4604 and covers 392.
            const int window = nominal - (int) depth - 4;
            const int lag = argMaxAbs (y.left, k * spacing + window, 2 * (nominal - window)) - k * spacing;
            maxDeviation = std::max (maxDeviation, (double) std::abs (lag - nominal));
        }

        // One sample is allowed for reading the position as a whole index. The lower limit is only
        // 0.7 of the depth because 30 impulses catch the movement at separate moments and may miss
        // its extreme.
        EXPECT_LE (maxDeviation, depth + 1.0) << "mode " << c.mode << " mod " << c.mod;
        EXPECT_GE (maxDeviation, 0.7 * depth) << "mode " << c.mode << " mod " << c.mod;
    }
}

TEST (Delay, TimeChangesGlideAndBendThePitch)
{
    // The pitch heard is 1000 x (1 - the delay's growth in seconds per second): 950 to 995 Hz
    // means a delay growing by 5 to 50 ms a second, 1005 to 1050 Hz one shrinking as fast.
    struct Case
    {
        float fromMs, toMs;
        double lowHz, highHz;
    };

    // The read point slows while the time grows and hurries while it shrinks.
    for (const auto& c : { Case { 300.0f, 600.0f, 950.0, 995.0 }, Case { 600.0f, 300.0f, 1005.0, 1050.0 } })
    {
        DelayBlock d;
        d.prepare (sr);
        DelaySettings s;
        s.timeMs = c.fromMs;
        configure (d, s);

        const int n = 3 * (int) sr;
        const auto x = sine (1000.0, sr, n, 0.2f);
        run (d, std::vector<float> (x.begin(), x.begin() + (int) sr), std::vector<float> (x.begin(), x.begin() + (int) sr));

        s.timeMs = c.toMs;
        configure (d, s);
        // The sine goes on exactly where the first second stopped; starting it afresh could add a
        // jump in phase that blurs the measured peak.
        const std::vector<float> rest (x.begin() + (int) sr, x.end());
        const auto y = run (d, rest, rest);

        // From 0.3 to 0.5 s after the change the glide must still be under way; from 1.2 to 1.7 s
        // it must be over.
        const double gliding = peakFrequency (y.left, sr, 800.0, 1200.0, (int) (0.3 * sr), (int) (0.2 * sr));
        const double settled = peakFrequency (y.left, sr, 800.0, 1200.0, (int) (1.2 * sr), (int) (0.5 * sr));
        EXPECT_GT (gliding, c.lowHz) << c.fromMs << " -> " << c.toMs;
        EXPECT_LT (gliding, c.highHz) << c.fromMs << " -> " << c.toMs;
        EXPECT_NEAR (settled, 1000.0, 0.5) << c.fromMs << " -> " << c.toMs;

        // After a reset the next time applies at once.
        d.reset();
        configure (d, s);
        const auto y2 = run (d, impulses (40000, { 0 }), impulses (40000, { 0 }));
        EXPECT_EQ (argMaxAbs (y2.left, 1, 39999), (int) std::lround (c.toMs * 0.001 * sr));
    }
}

TEST (Delay, FullFeedbackStaysBoundedAndDiesAway)
{
    const int n = 10 * (int) sr;
    auto x = whiteNoise (n, 0.9f, 7u);
    // The noise lasts 0.1 s, as long as the delay, so it fills the loop once; whatever sounds
    // later comes from the feedback alone.
    std::fill (x.begin() + (int) (0.1 * sr), x.end(), 0.0f);

    for (int mode : { (int) DelayBlock::analogMode, (int) DelayBlock::digitalMode, (int) DelayBlock::modMode })
    {
        for (double toneHz : { 16000.0, 1000.0 })
        {
            DelaySettings s;
            s.mode = mode;
            s.feedback = 1.0f;
            s.timeMs = 100.0f;
            s.toneHz = toneHz;
            const auto y = runFresh (s, x, x);

            EXPECT_LT (peakAbs (y.left), 2.0) << "mode " << mode;
            const double firstEcho = rms (y.left, (int) (0.1 * sr), (int) (0.1 * sr));
            const double lastSecond = rms (y.left, n - (int) sr, (int) sr);
            // The last second lies about 89 passes after the first echo. If the factors 0.92 and
            // 0.97 hold at full feedback, they alone take off about 64 dB and 24 dB, so in Analog
            // the loop's filters have to supply most of the loss.
            EXPECT_LT (toDb (lastSecond / firstEcho), -60.0) << "mode " << mode << " tone " << toneHz;
        }
    }
}

TEST (Delay, ResetSilencesTheLinesAndNonFiniteInputIsDropped)
{
    DelayBlock d;
    d.prepare (sr);
    DelaySettings s;
    s.feedback = 0.9f;
    s.mode = DelayBlock::analogMode;
    configure (d, s);

    const auto noise = whiteNoise (24000, 0.5f);
    run (d, noise, noise);
    d.reset();
    configure (d, s);
    const std::vector<float> silence (48000, 0.0f);
    // Exactly 0, not merely quiet: at feedback 0.9 anything left in the lines or filters would
    // come round again.
    EXPECT_EQ (peakAbs (run (d, silence, silence).left), 0.0);

    // A NaN or infinity entering the lines would ring through the whole tail.
    s.mode = DelayBlock::digitalMode;
    s.feedback = 0.5f;
    configure (d, s);
    std::vector<float> bad = impulses (24000, { 0 }, 0.5f);
    bad[100] = std::numeric_limits<float>::quiet_NaN();
    bad[200] = std::numeric_limits<float>::infinity();
    const auto y = run (d, bad, bad);
    for (size_t i = 0; i < y.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (y.left[i]) && std::isfinite (y.right[i])) << "sample " << i;
    // The good impulse still echoes at sample 4800 with its own height of 0.5. Samples 100 and 200
    // would echo at 4900 and 5000, outside this window.
    EXPECT_NEAR (peakAbs (y.left, 4790, 20), 0.5, 0.02);
}

TEST (Delay, DuckingDepthFollowsTheVoiceEnvelope)
{
    struct Case
    {
        double envelopeDb;
        float duck;
        float gain;
    };

    // The depth rises in a straight line from 0 at -45 dB to 1 at -20 dB, and the gain is 1 - 0.85
    // x duck x depth. At -32.5 dB the depth is 0.5, giving 1 - 0.425 = 0.575; duck 0.4 at full
    // depth gives 1 - 0.34 = 0.66.
    const Case cases[] = {
        { -200.0, 1.0f, 1.0f }, { -45.0, 1.0f, 1.0f }, { -32.5, 1.0f, 0.575f },
        { -20.0, 1.0f, 0.15f }, { 0.0, 1.0f, 0.15f }, { -20.0, 0.4f, 0.66f }, { 0.0, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        const float envelope = (float) std::pow (10.0, c.envelopeDb / 20.0);
        EXPECT_NEAR (delayDuckGain (c.duck, duckDepth (envelope)), c.gain, 1e-4) << c.envelopeDb << " dB";
    }

    // An envelope of 0 has no finite level in dB, so silence is checked on its own and must give a
    // depth of exactly 0.
    EXPECT_EQ (duckDepth (0.0f), 0.0f);
}
