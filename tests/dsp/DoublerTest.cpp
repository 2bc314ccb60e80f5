#include "Doubler.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <string>

using namespace corvane;
using namespace corvane::test;

namespace
{
constexpr double sr = 48000.0;

struct DoublerSettings
{
    float amount = 1.0f;
    float width = 1.0f;
    float loose = 0.0f;
    int takes = DoublerBlock::twoTakes;
    float tone = 0.0f;
    float delayMs = 14.0f;
};

void configure (DoublerBlock& d, const DoublerSettings& s)
{
    d.configure (s.amount, s.width, s.loose, s.takes, s.tone, s.delayMs);
}

struct Stereo
{
    std::vector<float> left, right;

    std::vector<float> mono() const
    {
        std::vector<float> m (left.size());
        for (size_t i = 0; i < m.size(); ++i)
            m[i] = left[i] + right[i];
        return m;
    }
};

Stereo run (DoublerBlock& d, const std::vector<float>& x, double periodHint = 0.0)
{
    Stereo out { std::vector<float> (x.size(), 0.0f), std::vector<float> (x.size(), 0.0f) };
    for (size_t i = 0; i < x.size(); ++i)
        d.process (x[i], out.left[i], out.right[i], periodHint);
    return out;
}

std::vector<float> add (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> out (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = a[i] + b[i];
    return out;
}

DoublerBlock& prepared (DoublerBlock& d, const DoublerSettings& s)
{
    d.prepare (sr);
    configure (d, s);
    return d;
}

// Positions of the local maxima of |x| that reach a fraction of the largest one.
std::vector<int> peakPositions (const std::vector<float>& x, double fraction)
{
    const double threshold = fraction * peakAbs (x);
    std::vector<int> peaks;
    for (size_t i = 1; i + 1 < x.size(); ++i)
    {
        const float a = std::abs (x[i]);
        if (a >= threshold && a > std::abs (x[i - 1]) && a >= std::abs (x[i + 1]))
            peaks.push_back ((int) i);
    }
    return peaks;
}
// The Gang taps one by one. Each tap is panned by clamp(pan x width, -1, 1), so renders at
// widths that put one tap after another hard to its side give sixteen mixes of the same eight
// tap signals, and a least-squares fit of the pan law takes them apart again.
struct GangTapVoicing
{
    double baseDelayMs, readRate, cents, pan, level;
};

constexpr GangTapVoicing gangTaps[8] = {
    { 18.0, 0.84, -12.0, -1.0, 0.95 }, { 24.0, 1.14, 8.0, 0.72, 1.0 },  { 31.0, 0.9, -5.0, -0.45, 0.85 },
    { 37.0, 1.2, 14.0, 0.95, 0.9 },    { 45.0, 0.95, -9.0, -0.15, 1.0 }, { 52.0, 1.08, 4.0, 0.48, 0.8 },
    { 60.0, 0.88, 11.0, -0.78, 0.92 }, { 70.0, 1.03, -15.0, 0.2, 0.88 },
};

std::vector<std::vector<float>> gangTapSignals (DoublerSettings s, const std::vector<float>& x, double periodHint)
{
    const double widths[8] = { 1.0, 1.0 / 0.95, 1.0 / 0.78, 1.0 / 0.72, 1.0 / 0.48, 1.0 / 0.45, 1.0 / 0.2, 1.0 / 0.15 };
    s.takes = DoublerBlock::gang;

    std::vector<Stereo> mixes;
    double a[16][8];
    for (int k = 0; k < 8; ++k)
    {
        s.width = (float) widths[k];
        DoublerBlock d;
        mixes.push_back (run (prepared (d, s), x, periodHint));
        for (int i = 0; i < 8; ++i)
        {
            const double p = (std::clamp (gangTaps[i].pan * widths[k], -1.0, 1.0) + 1.0) * kPi / 4.0;
            a[2 * k][i] = std::cos (p);
            a[2 * k + 1][i] = std::sin (p);
        }
    }

    // (A'A)^-1 A' by Gauss-Jordan on [A'A | A'].
    double m[8][24] = {};
    for (int i = 0; i < 8; ++i)
    {
        for (int j = 0; j < 8; ++j)
            for (int r = 0; r < 16; ++r)
                m[i][j] += a[r][i] * a[r][j];
        for (int r = 0; r < 16; ++r)
            m[i][8 + r] = a[r][i];
    }
    for (int c = 0; c < 8; ++c)
    {
        int pivot = c;
        for (int r = c + 1; r < 8; ++r)
            if (std::abs (m[r][c]) > std::abs (m[pivot][c]))
                pivot = r;
        for (int j = 0; j < 24; ++j)
            std::swap (m[c][j], m[pivot][j]);
        const double inv = 1.0 / m[c][c];
        for (int j = 0; j < 24; ++j)
            m[c][j] *= inv;
        for (int r = 0; r < 8; ++r)
            if (r != c)
            {
                const double f = m[r][c];
                for (int j = 0; j < 24; ++j)
                    m[r][j] -= f * m[c][j];
            }
    }

    std::vector<std::vector<float>> taps (8, std::vector<float> (x.size(), 0.0f));
    for (size_t t = 0; t < x.size(); ++t)
        for (int i = 0; i < 8; ++i)
        {
            double v = 0.0;
            for (int k = 0; k < 8; ++k)
                v += m[i][8 + 2 * k] * mixes[(size_t) k].left[t] + m[i][8 + 2 * k + 1] * mixes[(size_t) k].right[t];
            taps[(size_t) i][t] = (float) v;
        }
    return taps;
}
} // namespace

TEST (Doubler, TakesArriveAtTheirDelayRatios)
{
    struct Case
    {
        int takes;
        float delayMs;
        std::vector<double> ratios;
    };

    const Case cases[] = {
        { DoublerBlock::twoTakes, 14.0f, { 0.79, 1.21 } },
        { DoublerBlock::fourTakes, 14.0f, { 0.79, 1.21, 1.55, 1.95 } },
        { DoublerBlock::fourTakes, 40.0f, { 0.79, 1.21, 1.55, 1.95 } },
        { DoublerBlock::fourTakes, 0.5f, { 0.79, 1.21, 1.55, 1.95 } }, // all four at the 1 ms floor
    };

    for (const auto& c : cases)
    {
        DoublerSettings s;
        s.takes = c.takes;
        s.delayMs = c.delayMs;
        DoublerBlock d;
        std::vector<float> x (6000, 0.0f);
        x[0] = 1.0f;
        const auto y = run (prepared (d, s), x).mono();

        // Drift stays at 0 until the first random draw after 0.3 s.
        std::vector<int> expected;
        for (double r : c.ratios)
        {
            const int p = (int) std::lround (std::max (1.0, r * c.delayMs) * 0.001 * sr);
            if (expected.empty() || expected.back() != p)
                expected.push_back (p);
        }

        const auto peaks = peakPositions (y, 0.3);
        ASSERT_EQ (peaks.size(), expected.size()) << "delay " << c.delayMs << " takes " << c.takes;
        for (size_t k = 0; k < peaks.size(); ++k)
            EXPECT_NEAR (peaks[k], expected[k], 1) << "take " << k << ", delay " << c.delayMs;
    }
}

TEST (Doubler, EachTakeIsSmoothedShelvedAndDrifts)
{
    // In "2 takes" at full width take 0 is the left channel and take 1 the right.
    struct Case
    {
        const char* name;
        float tone, loose;
        bool right;
        double minDb, maxDb; // 15 kHz under 1 kHz; the linear read of the ring takes 1.5 dB
        bool drift = false;  // the largest pitch swing of a 2 kHz tone instead, in cents
    };

    const Case cases[] = {
        { "take 0's 9 kHz low-pass: 15 kHz under 1 kHz", 0.0f, 0.0f, false, -10.2, -8.2 },
        { "take 1's 8 kHz low-pass", 0.0f, 0.0f, true, -11.3, -9.3 },
        { "the 3 kHz shelf at +6 dB lifts the highs", 6.0f, 0.0f, false, -4.6, -2.6 },
        { "the 3 kHz shelf at -6 dB", -6.0f, 0.0f, false, -15.9, -13.9 },
        { "take 0 drifts: its delay moves and bends the pitch", 0.0f, 1.0f, false, 10.0, 80.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DoublerSettings s;
        s.tone = c.tone;
        s.loose = c.loose;
        DoublerBlock d;

        if (c.drift)
        {
            const int n = (int) (1.5 * sr), window = 2400;
            const auto y = run (prepared (d, s), sine (2000.0, sr, n, 0.3f)).left;
            double swing = 0.0;
            for (int i = (int) (0.3 * sr); i + window <= n; i += window)
                swing = std::max (swing, std::abs (centsBetween (peakFrequency (y, sr, 1900.0, 2100.0, i, window), 2000.0)));
            EXPECT_GE (swing, c.minDb);
            EXPECT_LE (swing, c.maxDb);
            continue;
        }

        const int n = 9600; // 0.2 s, before the first drift
        const auto out = run (prepared (d, s), add (sine (1000.0, sr, n, 0.2f), sine (15000.0, sr, n, 0.2f)));
        const auto& y = c.right ? out.right : out.left;
        const double tilt = toDb (toneAmplitude (y, 15000.0, sr, 2400, n - 2400) / toneAmplitude (y, 1000.0, sr, 2400, n - 2400));
        EXPECT_GE (tilt, c.minDb);
        EXPECT_LE (tilt, c.maxDb);
    }
}

TEST (Doubler, WidthPlacesTheVoices)
{
    const auto x = harmonicTone (180.0, sr, 48000, 0.4f);

    for (int takes : { 0, 1, 2 })
    {
        DoublerSettings s;
        s.takes = takes;
        s.loose = 0.5f;

        // Width 0: every take and tap in the centre.
        s.width = 0.0f;
        DoublerBlock d;
        const auto centred = run (prepared (d, s), x, sr / 180.0);
        EXPECT_GT (rms (centred.left), 0.05) << "mode " << takes;
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (centred.left[i], centred.right[i], 1e-6f * (1.0f + std::abs (centred.left[i])))
                << "mode " << takes << " sample " << i;

        // Full width spreads them: the channels differ.
        s.width = 1.0f;
        DoublerBlock wide;
        const auto spread = run (prepared (wide, s), x, sr / 180.0);
        std::vector<float> side (x.size());
        for (size_t i = 0; i < x.size(); ++i)
            side[i] = spread.left[i] - spread.right[i];
        EXPECT_GT (rms (side) / rms (spread.left), 0.2) << "mode " << takes;
    }

    // In "2 takes" at full width, take 0 is hard left and take 1 hard right.
    DoublerSettings s;
    DoublerBlock d;
    std::vector<float> impulse (2000, 0.0f);
    impulse[0] = 1.0f;
    const auto y = run (prepared (d, s), impulse);
    const int first = (int) std::lround (0.79 * 14.0 * 0.001 * sr);
    const int second = (int) std::lround (1.21 * 14.0 * 0.001 * sr);
    EXPECT_GT (peakAbs (y.left, first - 5, 10), 0.5);
    EXPECT_LT (peakAbs (y.right, first - 5, 10), 1e-5);
    EXPECT_GT (peakAbs (y.right, second - 5, 10), 0.5);
    EXPECT_LT (peakAbs (y.left, second - 5, 10), 1e-5);
}

TEST (Doubler, LevelFollowsTheAmount)
{
    const auto x = harmonicTone (200.0, sr, 48000, 0.3f);

    for (int takes : { 0, 1, 2 })
    {
        auto levelFor = [&] (float amount)
        {
            DoublerSettings s;
            s.takes = takes;
            s.amount = amount;
            DoublerBlock d;
            return rms (run (prepared (d, s), x, sr / 200.0).left, 24000);
        };

        EXPECT_NEAR (toDb (levelFor (2.0f) / levelFor (1.0f)), 6.02, 0.01) << "mode " << takes;
        EXPECT_EQ (levelFor (0.0f), 0.0) << "mode " << takes;
    }
}

TEST (Doubler, GangGrainHalfLengthFollowsThePeriodHint)
{
    // Fed a constant, each tap's output rises along its first grain's Hann window, which
    // crosses half height a quarter of the way in: half the grain half-length.
    struct Case
    {
        double periodHint;
        double halfLength;
    };

    const Case cases[] = {
        { 0.0, 288.0 },       // unvoiced: 6 ms
        { 1.0, 288.0 },
        { 480.0, 480.0 },     // a 100 Hz voice
        { 50.0, 120.0 },      // above 400 Hz: held at 2.5 ms
        { 2000.0, 960.0 },    // below 50 Hz: held at 20 ms
        { std::numeric_limits<double>::quiet_NaN(), 288.0 },
    };

    for (const auto& c : cases)
    {
        DoublerSettings s;
        DoublerBlock d;
        prepared (d, s);
        run (d, std::vector<float> ((size_t) sr, 0.5f));

        s.takes = DoublerBlock::gang;
        configure (d, s);
        const auto y = run (d, std::vector<float> (4000, 0.5f), c.periodHint).mono();

        const int settle = (int) (3 * c.halfLength);
        double plateau = 0.0;
        for (int i = settle; i < settle + 1000; ++i)
            plateau += y[(size_t) i] / 1000.0;

        int crossing = 0;
        while (y[(size_t) crossing] < 0.5 * plateau)
            ++crossing;

        EXPECT_NEAR (crossing, 0.5 * c.halfLength, 3.0) << "hint " << c.periodHint;
        EXPECT_LT (peakAbs (y), 1.3 * plateau) << "hint " << c.periodHint;
    }
}

TEST (Doubler, SwitchingToGangAfterLongTakesGivesNoBurst)
{
    DoublerSettings s;
    s.loose = 0.4f;
    DoublerBlock d;
    prepared (d, s);

    const double hint = sr / 220.0;
    const auto x = harmonicTone (220.0, sr, 10 * (int) sr, 0.3f);
    run (d, x, hint);

    s.takes = DoublerBlock::gang;
    configure (d, s);
    const auto y = run (d, harmonicTone (220.0, sr, 2 * (int) sr, 0.3f), hint).mono();

    const double start = peakAbs (y, 0, (int) (0.1 * sr));
    const double steady = peakAbs (y, (int) sr, (int) sr);
    EXPECT_GT (steady, 0.05);
    EXPECT_LT (start, 1.3 * steady);
}

TEST (Doubler, GangHoldsItsLevelAcrossRingWraps)
{
    // Grains read behind the write position, which after every wrap of the 0.5 s ring
    // means below index 0. Noise keeps the taps uncorrelated, so the summed level is steady
    // unless some reads come back empty.
    DoublerSettings s;
    s.takes = DoublerBlock::gang;
    s.delayMs = 56.0f; // the longest Gang delays
    DoublerBlock d;
    prepared (d, s);

    const int n = 3 * (int) sr; // about four and a half wraps
    const auto y = run (d, whiteNoise (n, 0.3f), 0.0).mono();

    for (float v : y)
        ASSERT_TRUE (std::isfinite (v));

    const int window = (int) (0.02 * sr);
    std::vector<double> levels;
    for (int i = (int) (0.4 * sr); i + window <= n; i += window / 2)
        levels.push_back (toDb (rms (y, i, window)));

    const double lo = *std::min_element (levels.begin(), levels.end());
    const double hi = *std::max_element (levels.begin(), levels.end());
    EXPECT_LT (hi - lo, 6.0);
}

TEST (Doubler, GangSingsTheInputPitch)
{
    DoublerSettings s;
    s.takes = DoublerBlock::gang;
    DoublerBlock d;
    prepared (d, s);

    for (double hz : { 110.0, 220.0, 330.0 })
    {
        d.reset();
        const int n = (int) sr;
        const auto y = run (d, sine (hz, sr, n, 0.3f), sr / hz).mono();
        const double pitch = peakFrequency (y, sr, 0.8 * hz, 1.25 * hz, n / 4, n / 2);
        EXPECT_NEAR (centsBetween (pitch, hz), 0.0, 15.0) << hz << " Hz";
    }
}

TEST (Doubler, EveryGangTapHasItsOwnDelayLevelPitchAndReadRate)
{
    // Before the first random draw (0.3 s) no tap drifts, so each one shows its own voicing.
    const int n = 14000;

    // A step in, with 2.5 ms grains: each tap steps up at its delay, times the delay scale
    // min(delay / 14 ms, 4), to 0.5 x sqrt 2 x 0.9 x its level.
    for (const float delayMs : { 14.0f, 28.0f, 120.0f })
    {
        DoublerSettings s;
        s.delayMs = delayMs;
        const auto taps = gangTapSignals (s, std::vector<float> ((size_t) n, 0.5f), 50.0);
        const double scale = std::min (delayMs / 14.0, 4.0);

        for (int i = 0; i < 8; ++i)
        {
            SCOPED_TRACE ("tap " + std::to_string (i) + ", delay " + std::to_string (delayMs) + " ms");
            const auto& y = taps[(size_t) i];
            const int expected = (int) std::lround (gangTaps[i].baseDelayMs * scale * 0.001 * sr);
            const double plateau = std::accumulate (y.begin() + expected + 240, y.begin() + expected + 480, 0.0) / 240.0;

            int crossing = 0;
            while (crossing < n && y[(size_t) crossing] < 0.5 * plateau)
                ++crossing;

            EXPECT_NEAR (crossing, expected, 24) << "samples";
            EXPECT_NEAR (plateau / (0.5 * std::sqrt (2.0) * 0.9), gangTaps[i].level, 0.01);
        }
    }

    // The pitch offset sets how often a tap lays its grains: every h / ratio samples. Grains
    // cut from a steady 1 kHz tone with h = 120 (2.5 ms) therefore carry sidebands at
    // 1 kHz +- 400 Hz x ratio, the ratio being 1.4 x the tap's offset in cents at full looseness.
    // The sideband on the side the read rate favours is measured.
    {
        DoublerSettings s;
        s.loose = 1.0f;
        const auto taps = gangTapSignals (s, sine (1000.0, sr, n, 0.3f), 50.0);
        for (int i = 0; i < 8; ++i)
        {
            const double side = gangTaps[i].readRate > 1.0 ? 1.0 : -1.0;
            const double hz = peakFrequency (taps[(size_t) i], sr, 1000.0 + side * 400.0 - 20.0, 1000.0 + side * 400.0 + 20.0, 4800, n - 4800);
            EXPECT_NEAR (centsBetween (std::abs (hz - 1000.0), 400.0), 1.4 * gangTaps[i].cents, 1.0) << "tap " << i;
        }
    }

    // A 1 kHz tone cut into grains for a 200 Hz voice: the grains come out on the harmonics of
    // 200 Hz, loudest around 1 kHz x the tap's read rate. A rate below 1 favours 800 Hz over
    // 1200 Hz, one above favours 1200 Hz.
    {
        DoublerSettings s;
        const auto taps = gangTapSignals (s, sine (1000.0, sr, n, 0.3f), 240.0);
        for (int i = 0; i < 8; ++i)
        {
            const auto& y = taps[(size_t) i];
            const double tiltDb = toDb (toneAmplitude (y, 1200.0, sr, 4800, n - 4800) / toneAmplitude (y, 800.0, sr, 4800, n - 4800));
            EXPECT_GT (gangTaps[i].readRate > 1.0 ? tiltDb : -tiltDb, 6.0) << "tap " << i << ", " << tiltDb << " dB";
        }
    }
}

TEST (Doubler, NonFiniteInputLeavesNoNaNBehind)
{
    const auto x = harmonicTone (200.0, sr, 24000, 0.3f);

    for (int takes : { 0, 1, 2 })
    {
        DoublerSettings s;
        s.takes = takes;
        DoublerBlock d;
        prepared (d, s);
        run (d, x, sr / 200.0);

        float l = 0.0f, r = 0.0f;
        d.process (std::numeric_limits<float>::quiet_NaN(), l, r, sr / 200.0);
        d.process (std::numeric_limits<float>::infinity(), l, r, std::numeric_limits<double>::infinity());

        const auto y = run (d, x, sr / 200.0);
        for (size_t i = 0; i < y.left.size(); ++i)
            ASSERT_TRUE (std::isfinite (y.left[i]) && std::isfinite (y.right[i])) << "mode " << takes << " sample " << i;
        EXPECT_GT (rms (y.left, 12000), 0.05) << "mode " << takes;
    }
}

TEST (Doubler, ResetSilencesEveryMode)
{
    for (int takes : { 0, 1, 2 })
    {
        DoublerSettings s;
        s.takes = takes;
        DoublerBlock d;
        prepared (d, s);
        run (d, whiteNoise (24000, 0.5f), 300.0);
        d.reset();
        const auto y = run (d, std::vector<float> (24000, 0.0f), 300.0);
        EXPECT_EQ (peakAbs (y.left), 0.0) << "mode " << takes;
        EXPECT_EQ (peakAbs (y.right), 0.0) << "mode " << takes;
    }
}
