// The tracker keeps per-hop partial sums of its difference function and sums lags in wide
// registers. These tests hold it against the plain computation (every lag summed over the
// whole window, the full-rate refinement read straight from the ring) through everything that
// can leave a kept sum stale: silence, voice-range and window switches, a reset, a repeated or
// off-hop analysis, at every rate; and hold the AVX and baseline loops to the same result.

#include "PitchTracker.h"
#include "SignalTools.h"
#include "VectorPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace
{

constexpr double kAllRates[] = { 22050.0, 44100.0, 48000.0, 96000.0 };

// The plain computations are slow without optimisation (the sanitizer build): there, the
// first analysis after every change is still checked, the others one in four.
#ifdef NDEBUG
constexpr int kCheckEvery = 1;
#else
constexpr int kCheckEvery = 4;
#endif

// The difference function of the newest window, every lag summed over the whole window in
// double: what the tracker computed before it kept partial sums.
std::vector<float> plainDifference (const PitchTracker& t)
{
    const int newest = t.decimatedWritePos;
    auto x = [&] (int back) { return t.decimatedRing[newest - back]; };

    std::vector<float> d ((size_t) t.maxLag + 1, 0.0f);
    double running = 0.0;
    for (int tau = 1; tau <= t.maxLag; ++tau)
    {
        double s = 0.0;
        for (int k = 0; k < t.window; ++k)
        {
            const int back = t.window - k; // k-th sample of the window, oldest first
            const double e = x (back + tau) - x (back);
            s += e * e;
        }
        running += s;
        d[(size_t) tau] = running > 0.0 ? (float) (tau * s / running) : 1.0f;
    }
    return d;
}

// The full-rate refinement read straight from the ring, sample by sample.
float plainRefine (const PitchTracker& t, float P)
{
    if (! std::isfinite (P))
        return P;
    const int ringSize = (int) t.fullRing.size();
    const int W = t.decimation * t.window;
    const int c = (int) std::lround (P);
    const int lo = std::max (2, c - t.decimation - 1), hi = c + t.decimation;
    if (W + hi + 3 > ringSize)
        return P;
    const int count = std::min (64, hi - lo + 2);
    if (count <= 0)
        return P;

    auto x = [&] (int i) { return t.fullRing[t.fullWritePos - W + i]; };
    std::array<float, 64> E {};
    for (int k = 0; k < count; ++k)
    {
        double even = 0.0, odd = 0.0;
        for (int j = 0; j < W; ++j)
        {
            const double e = x (j) - x (j - lo - k);
            (j % 2 == 0 ? even : odd) += e * e; // as two interleaved sums, the way it always was
        }
        E[(size_t) k] = (float) (even + odd);
    }

    int best = 0;
    for (int k = 1; k < count; ++k)
        if (E[(size_t) k] < E[(size_t) best])
            best = k;
    const int edge = (hi - lo + 2 < 64) ? hi - lo + 1 : 63;
    if (best <= 0 || best >= edge)
        return P;
    const double a = E[(size_t) best - 1], b = E[(size_t) best], cc = E[(size_t) best + 1];
    const double d = a - 2.0 * b + cc;
    if (d > 1e-12)
        return (float) (lo + best + std::clamp (0.5 * (a - cc) / d, -0.5, 0.5));
    return (float) (lo + best);
}

// Within the rounding of one double sum turned into float: a couple of float ulps.
bool sameWithinRounding (float a, float b)
{
    return std::abs (a - b) <= 2.0f * std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

// One stretch of the fixture: how the engine sets the tracker up per block, and what it hears.
struct Stretch
{
    const char* what;
    int voice;
    bool lowLatency;
    double seconds;
    enum Kind { tone, silence, quiet, noise } kind;
    double hz;
    bool resetFirst = false;
};

const Stretch kScript[] = {
    { "mid voice, vibrato", 1, false, 0.2113, Stretch::tone, 196.0 },
    // The count of decimated samples starts again at the reset; the silence after it lasts
    // until the count is back where the voice before it ended, where stale kept chunks would
    // have the same positions.
    { "reset, then silence as long as the voice before", 1, false, 0.1956, Stretch::silence, 0.0, true },
    { "mid voice where the count was before the reset", 1, false, 0.0571, Stretch::tone, 220.0 },
    { "silence gap", 1, false, 0.0571, Stretch::silence, 0.0 },
    { "low voice after the gap", 2, false, 0.1537, Stretch::tone, 98.0 },
    { "high voice (shorter lag range)", 0, false, 0.0893, Stretch::tone, 523.0 },
    { "low voice again (lag range grows)", 2, false, 0.0911, Stretch::tone, 82.0 },
    { "followed down to -70 dB", 2, false, 0.0617, Stretch::quiet, 82.0 },
    { "low latency high (window 8 ms)", 0, true, 0.0733, Stretch::tone, 440.0 },
    { "low latency mid (window 10 ms)", 1, true, 0.0781, Stretch::tone, 247.0 },
    { "low latency low (window 14 ms)", 2, true, 0.0829, Stretch::tone, 110.0 },
    { "noise", 1, false, 0.0459, Stretch::noise, 0.0 },
    { "reset, then mid voice", 1, false, 0.1291, Stretch::tone, 330.0, true },
    { "short gap", 1, false, 0.0117, Stretch::silence, 0.0 },
    { "mid voice after a short gap", 1, false, 0.0973, Stretch::tone, 294.0 },
};

std::vector<float> stretchSignal (const Stretch& s, double sr)
{
    const int n = (int) (s.seconds * sr);
    switch (s.kind)
    {
        case Stretch::silence: return std::vector<float> ((size_t) n, 0.0f);
        case Stretch::noise: return whiteNoise (n, 0.3f, 77u);
        case Stretch::quiet: return vibratoTone (s.hz, sr, n, 30.0, 5.0, 0.0005f, 8);
        case Stretch::tone: break;
    }
    return vibratoTone (s.hz, sr, n, 40.0, 5.5, 0.4f, 8);
}

// One analysis as the engine sees it, plus the difference function when it was computed.
struct Analysis
{
    bool voiced;
    float period, note, confidence, levelDb;
    std::vector<float> diff;
};

struct Run
{
    std::vector<Analysis> analyses;
    int compared = 0;           // difference functions held against the plain one
    int comparedAfterChange = 0; // ... on the first voiced analysis after a gap, switch or reset
    int refinesCompared = 0;
    int exactDiffs = 0, roundedDiffs = 0;
};

// Runs the script at one rate. When `checkAgainstPlain`, every computed difference function
// and a spread of refinements are held against the plain computations.
Run runScript (double sr, bool checkAgainstPlain)
{
    PitchTracker t;
    t.prepare (sr);
    Run run;
    const int blockSize = 173; // odd, so that switches fall anywhere within a hop
    bool changed = true;

    auto poisonDiff = [&t] { std::fill (t.diff.begin(), t.diff.end(), -1.0f); };

    auto checkDiff = [&] (const char* what)
    {
        if (t.diff[1] < 0.0f)
            return false; // the analysis stopped before the difference function (silence)
        const auto plain = plainDifference (t);
        for (int tau = 1; tau <= t.maxLag; ++tau)
        {
            const float got = t.diff[(size_t) tau], want = plain[(size_t) tau];
            if (got == want)
                ++run.exactDiffs;
            else
                ++run.roundedDiffs;
            EXPECT_TRUE (sameWithinRounding (got, want))
                << sr << " Hz, " << what << ", lag " << tau << ": " << got << " vs " << want;
        }
        ++run.compared;
        return true;
    };

    auto checkRefine = [&] (const char* what)
    {
        std::vector<float> guesses { (float) t.decimation * (t.minLag + 0.37f), (float) t.decimation * (t.maxLag - 1.2f),
                                     (float) t.decimation * 0.5f * (t.minLag + t.maxLag) };
        if (t.voiced)
            guesses.push_back (t.period);
        for (float P : guesses)
        {
            EXPECT_EQ (t.refineLag (P), plainRefine (t, P)) << sr << " Hz, " << what << ", guess " << P;
            ++run.refinesCompared;
        }
    };

    for (const auto& stretch : kScript)
    {
        if (stretch.resetFirst)
        {
            t.reset();
            changed = true;
        }
        const auto x = stretchSignal (stretch, sr);
        bool offHopDone = false;
        const int decimatedPerBlock = blockSize / std::max (1, t.decimation);

        for (int i = 0; i < (int) x.size(); ++i)
        {
            if (i % blockSize == 0)
            {
                // What the engine does at the top of every block.
                const int oldMax = t.maxLag, oldWindow = t.window;
                t.setLagRangeForVoice (stretch.voice, stretch.lowLatency);
                t.setWindowSeconds (stretch.lowLatency ? PitchTracker::windowSecondsForVoice (stretch.voice, true) : 0.016);
                changed = changed || t.maxLag != oldMax || t.window != oldWindow;
            }

            t.pushSample (x[(size_t) i]);
            if (! (t.decimatedTick && t.hopCounter == 0))
            {
                // An analysis asked for between hops must still see the plain function.
                if (checkAgainstPlain && ! offHopDone && t.decimatedTick && t.hopCounter == t.hop / 2 && i > 4 * decimatedPerBlock)
                {
                    poisonDiff();
                    t.analyse();
                    checkDiff ("analysis between hops");
                    offHopDone = true;
                }
                continue;
            }

            Analysis a { t.voiced, t.period, t.note, t.confidence, t.levelDb, {} };
            if (t.diff[1] >= 0.0f)
                a.diff.assign (t.diff.begin() + 1, t.diff.begin() + t.maxLag + 1);
            run.analyses.push_back (std::move (a));

            if (checkAgainstPlain && (changed || (int) run.analyses.size() % kCheckEvery == 0))
            {
                const bool computed = checkDiff (stretch.what);
                if (computed && changed)
                {
                    ++run.comparedAfterChange;
                    changed = false;
                }
                checkRefine (stretch.what);

                // The same samples analysed again: nothing may be counted twice.
                if (computed && run.compared % (17 / kCheckEvery) == 0)
                {
                    poisonDiff();
                    t.analyse();
                    checkDiff ("repeated analysis");
                }
            }
            poisonDiff();
        }

        if (stretch.kind == Stretch::silence)
            changed = true;
    }
    return run;
}

} // namespace

//==============================================================================
TEST (PitchTrackerSums, KeptPartialSumsGiveThePlainDifferenceFunctionThroughEverySwitch)
{
    const bool saved = PitchTracker::forceBaselinePath;
    for (const bool baseline : { false, true })
    {
        PitchTracker::forceBaselinePath = baseline;
        for (double sr : kAllRates)
        {
            SCOPED_TRACE (testing::Message() << sr << " Hz, " << (baseline ? "baseline" : vectorPathName()) << " path");
            const auto run = runScript (sr, true);
            // The fixture must really reach the cases where a kept sum could be stale: the
            // first analysis after each gap, lag-range or window switch and the reset.
            EXPECT_GE (run.comparedAfterChange, 9);
            EXPECT_GT (run.compared, 150 / kCheckEvery);
            EXPECT_GT (run.refinesCompared, 500 / kCheckEvery);
            // Chunked sums round differently from one long sum only in the last bits of the
            // double; after rounding to float they almost always agree exactly.
            EXPECT_GT (run.exactDiffs, 1000 * run.roundedDiffs);
        }
    }
    PitchTracker::forceBaselinePath = saved;
}

TEST (PitchTrackerSums, WideAndBaselineLoopsGiveTheSameAnalysesBitForBit)
{
    if (! cpuHasAvx())
        GTEST_SKIP() << "this CPU runs the baseline loops only";

    const bool saved = PitchTracker::forceBaselinePath;
    for (double sr : kAllRates)
    {
        PitchTracker::forceBaselinePath = false;
        const auto wide = runScript (sr, false);
        PitchTracker::forceBaselinePath = true;
        const auto baseline = runScript (sr, false);

        ASSERT_EQ (wide.analyses.size(), baseline.analyses.size()) << sr;
        int voiced = 0;
        for (size_t i = 0; i < wide.analyses.size(); ++i)
        {
            const auto& a = wide.analyses[i];
            const auto& b = baseline.analyses[i];
            voiced += a.voiced ? 1 : 0;
            ASSERT_EQ (a.voiced, b.voiced) << sr << " Hz, analysis " << i;
            ASSERT_EQ (std::memcmp (&a.period, &b.period, sizeof (float)), 0) << sr << " Hz, analysis " << i;
            ASSERT_EQ (std::memcmp (&a.note, &b.note, sizeof (float)), 0) << sr << " Hz, analysis " << i;
            ASSERT_EQ (std::memcmp (&a.confidence, &b.confidence, sizeof (float)), 0) << sr << " Hz, analysis " << i;
            ASSERT_EQ (std::memcmp (&a.levelDb, &b.levelDb, sizeof (float)), 0) << sr << " Hz, analysis " << i;
            ASSERT_EQ (a.diff.size(), b.diff.size()) << sr << " Hz, analysis " << i;
            if (! a.diff.empty())
                ASSERT_EQ (std::memcmp (a.diff.data(), b.diff.data(), a.diff.size() * sizeof (float)), 0) << sr << " Hz, analysis " << i;
        }
        EXPECT_GT (voiced, (int) wide.analyses.size() / 2) << sr;
    }
    PitchTracker::forceBaselinePath = saved;
}
