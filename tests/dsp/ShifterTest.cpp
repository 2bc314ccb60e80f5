#include "Shifter.h"
#include "OctaveSweepTools.h"
#include "PitchTestTools.h"
#include "PitchTracker.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

using namespace corvane;
using namespace corvane::test;

//==============================================================================
// Allocation probe: counts global operator new calls while enabled on this thread. The
// replacements are weak, so another test file's own replacement (if any) takes precedence;
// the test then checks that the probe still counts before trusting it.
namespace
{
std::atomic<long> allocationCount { 0 };
thread_local bool countAllocations = false;

[[maybe_unused]] void* countedAlloc (std::size_t n)
{
    if (countAllocations)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
} // namespace

#if defined(__GNUC__) || defined(__clang__)
__attribute__ ((weak)) void* operator new (std::size_t n) { return countedAlloc (n); }
__attribute__ ((weak)) void* operator new[] (std::size_t n) { return countedAlloc (n); }
__attribute__ ((weak)) void operator delete (void* p) noexcept { std::free (p); }
__attribute__ ((weak)) void operator delete[] (void* p) noexcept { std::free (p); }
__attribute__ ((weak)) void operator delete (void* p, std::size_t) noexcept { std::free (p); }
__attribute__ ((weak)) void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
#endif

namespace
{

constexpr double kRates[] = { 44100.0, 48000.0, 96000.0 };

// Harmonic tone with 1/sqrt(k) amplitudes (a flatter, voice-like spectrum than harmonicTone).
std::vector<float> flatterTone (double hz, double sampleRate, int n, float amplitude = 0.12f)
{
    std::vector<float> out ((size_t) n, 0.0f);
    int harmonics = 0;
    while ((harmonics + 1) * hz < 0.45 * sampleRate && harmonics < 20)
        ++harmonics;
    for (int i = 0; i < n; ++i)
    {
        double s = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            s += std::sin (twoPi * k * hz * i / sampleRate) / std::sqrt ((double) k);
        out[(size_t) i] = (float) (amplitude * s);
    }
    return out;
}

std::vector<float> withLeadIn (const std::vector<float>& x, int silence)
{
    std::vector<float> out (x.size() + (size_t) silence, 0.0f);
    std::copy (x.begin(), x.end(), out.begin() + silence);
    return out;
}

// The rendered output position is the current sample's index minus the latency, so y[n]
// lines up with x[n - latency].
int voiceDelay (const ShifterRig& rig) { return rig.latency; }

// Envelope peak of a harmonic spectrum: the strongest harmonic above 300 Hz, refined by a
// parabola through the dB amplitudes of it and its two neighbours.
double envelopePeakHz (const std::vector<float>& y, double f0, double sr, int start, int count)
{
    std::vector<double> db;
    int best = 0;
    double bestDb = -1e9;
    for (int k = 1; k * f0 < 4000.0; ++k)
    {
        db.push_back (toDb (toneAmplitude (y, k * f0, sr, start, count)));
        if (k * f0 > 300.0 && db.back() > bestDb)
        {
            bestDb = db.back();
            best = k;
        }
    }
    const double a = db[(size_t) best - 2], b = db[(size_t) best - 1], c = db[(size_t) best];
    const double d = a - 2.0 * b + c;
    const double offset = d < 0.0 ? std::clamp (0.5 * (a - c) / d, -0.5, 0.5) : 0.0;
    return (best + offset) * f0;
}

// An input driven by hand: constant-voiced marks of a given period on a given signal.
void feedInput (ShifterInput& in, const std::vector<float>& x, bool voiced, float period)
{
    for (float v : x)
        in.pushSample (v, voiced, period);
}

ShifterInput preparedInput (double sr = 48000.0)
{
    PitchTracker t;
    t.prepare (sr);
    ShifterInput in;
    in.prepare (sr, t);
    return in;
}

// Independent reference of one grain (explicit modulo arithmetic) for the wrap tests.
std::vector<double> referenceGrain (const std::vector<float>& ring, double c, double H, double r, double g,
                                    int64_t markPos, int64_t from, int64_t to)
{
    const auto n = (int64_t) ring.size();
    auto at = [&] (int64_t k) { return (double) ring[(size_t) (((k % n) + n) % n)]; };
    std::vector<double> out;
    for (int64_t i = from; i <= to; ++i)
    {
        const double w = 0.5 + 0.5 * std::cos (kPi * (i - c) / H);
        const double p = (i - c) * r + (double) markPos;
        const auto k = (int64_t) std::floor (p);
        const double t = p - (double) k;
        double s = at (k);
        if (t > 0.0)
        {
            const double a = at (k - 1), b = at (k), c1 = at (k + 1), d = at (k + 2);
            s = ((((1.5 * (b - c1) + 0.5 * (d - a)) * t + (a - 2.5 * b + 2.0 * c1 - 0.5 * d)) * t + 0.5 * (c1 - a)) * t) + b;
        }
        out.push_back (w * g * s);
    }
    return out;
}

// How the last note of a take (the notes fromNote .. note of the octave sweep, each after 0.2 s
// of silence; a note alone is a take of one) comes out of the lead voice in one mode, as the
// octave sweep runs it: per frame, how far its fundamental stands above its second harmonic (dB).
std::vector<double> lastNoteBalance (VoiceType type, Sex sex, Vowel vowel, int fromNote, int note, int mode, double sr)
{
    OnsetTake take { type, sex, vowel, {} };
    for (int k = fromNote; k <= note; ++k)
        take.midiNotes.push_back (k);
    const auto sung = renderTake (take, sr);

    SweepRig rig (sr);
    std::vector<float> outputs[sweepModeCount];
    rig.run (sung.samples, outputs);
    const IntendedOutput intended (sung.hz, sung.note, sung.settled, rig.latency);
    const int from = sung.starts.back() + rig.latency;
    return fundamentalOverSecond (outputs[mode], intended.hz[mode], intended.held, from, from + sung.noteLength, sr);
}

// The same for a note sung alone after 0.2 s of silence and `leadIn` samples more: where the
// unvoiced grid stands when the note begins, and the tracker's hop, move with the lead-in as they
// do with what was sung before the note in a take.
std::vector<double> noteBalanceAfter (VoiceType type, Sex sex, Vowel vowel, int note, int mode, double sr, int leadIn)
{
    OnsetTake take { type, sex, vowel, { note } };
    auto sung = renderTake (take, sr);
    delayTake (sung, leadIn);

    SweepRig rig (sr);
    std::vector<float> outputs[sweepModeCount];
    rig.run (sung.samples, outputs);
    const IntendedOutput intended (sung.hz, sung.note, sung.settled, rig.latency);
    const int from = sung.starts.back() + rig.latency;
    return fundamentalOverSecond (outputs[mode], intended.hz[mode], intended.held, from, from + sung.noteLength, sr);
}

// The lead voice of every mode through x as the octave sweep runs it, but with the shift already
// where the mode holds it (as it is once a take's first note has passed), and every mark laid.
struct LeadPass
{
    std::vector<float> outputs[sweepModeCount];
    std::vector<PitchMark> marks;
    int latency = 0;
    int hop = 0; // the tracker's hop in input samples
};

LeadPass leadPass (const std::vector<float>& x, double sr)
{
    SweepRig rig (sr);
    rig.holdShifts();
    LeadPass p;
    p.latency = rig.latency;
    p.hop = rig.tracker.hop * rig.tracker.decimation;
    rig.run (x, p.outputs, nullptr, nullptr, &p.marks);
    return p;
}

} // namespace

//==============================================================================
TEST (ShifterInput, PrepareAndLookAhead)
{
    PitchTracker t;
    t.prepare (48000.0);
    ShifterInput in;
    in.prepare (48000.0, t);
    EXPECT_EQ (in.ring.size(), 131072u);
    EXPECT_EQ (in.marks.size(), 4096u);
    for (const auto& mk : in.marks)
    {
        ASSERT_EQ (mk.position, 0);
        ASSERT_EQ (mk.period, 240.0f);
        ASSERT_EQ (mk.note, 0.0f);
        ASSERT_FALSE (mk.voiced);
    }
    EXPECT_EQ (in.unvoicedSpacing, 240.0f);
    EXPECT_EQ (in.lookAhead, 534); // int((200 / 2 + 256) x 0.5 x 3)
    EXPECT_EQ (in.sampleCount, 0);
    EXPECT_EQ (in.markCount, 0);
    EXPECT_EQ (in.nextMarkTime, 0.0);

    // VocalChain::setLowLatency: window 160, lookAhead roundf(390 x 0.65f) = roundf(253.49999) = 253
    // (the factor is the float 0.65).
    t.setWindowSeconds (0.010);
    EXPECT_EQ (ShifterInput::lookAheadFor (t, true, 0.65f), 253);
    EXPECT_EQ (ShifterInput::lookAheadFor (t, false, 0.65f), 390);
    // Per-block set-up in low latency with "Mid": maxLag 178 -> int(373.5) = 373 -> 242.
    t.setLagRangeForVoice (1, true);
    EXPECT_EQ (ShifterInput::lookAheadFor (t, true, 0.65f), 242);
    EXPECT_EQ (ShifterInput::lookAheadFor (t, true, -1.0f), 0); // at least 0

    PitchTracker t44;
    t44.prepare (44100.0);
    ShifterInput in44;
    in44.prepare (44100.0, t44);
    EXPECT_EQ (in44.unvoicedSpacing, 220.5f);
    EXPECT_EQ (in44.lookAhead, 490); // int((184 / 2 + 235) x 1.5)

    PitchTracker t96;
    t96.prepare (96000.0);
    ShifterInput in96;
    in96.prepare (96000.0, t96);
    EXPECT_EQ (in96.unvoicedSpacing, 480.0f);
    EXPECT_EQ (in96.lookAhead, 1068); // (100 + 256) x 0.5 x 6
}

TEST (ShifterInput, ResetClearsRingAndCountersOnly)
{
    auto in = preparedInput();
    feedInput (in, sine (200.0, 48000.0, 5000), true, 240.0f);
    ASSERT_GT (in.markCount, 0);
    const int la = in.lookAhead;
    in.reset();
    EXPECT_EQ (in.sampleCount, 0);
    EXPECT_EQ (in.markCount, 0);
    EXPECT_EQ (in.nextMarkTime, 0.0);
    EXPECT_EQ (in.lookAhead, la);
    EXPECT_EQ (in.ring.size(), 131072u);
    for (float v : in.ring)
        ASSERT_EQ (v, 0.0f);
}

TEST (ShifterInput, UnvoicedMarksEveryFiveMsBehindTheLookAhead)
{
    for (double sr : kRates)
    {
        auto in = preparedInput (sr);
        const double spacing = 0.005 * sr;
        for (int i = 0; i < (int) (0.5 * sr); ++i)
        {
            in.pushSample (0.1f, false, 0.0f);
            // The newest mark stays at least lookAhead behind the newest input, and the next
            // one is not yet due.
            if (in.markCount > 0)
            {
                const auto& newest = in.mark (in.markCount - 1);
                ASSERT_LE ((double) newest.position, in.sampleCount - in.lookAhead + 0.5);
                ASSERT_GT (in.nextMarkTime, (double) (in.sampleCount - in.lookAhead));
            }
        }
        ASSERT_GT (in.markCount, 10);
        for (int64_t k = 0; k < in.markCount; ++k)
        {
            const auto& mk = in.mark (k);
            ASSERT_EQ (mk.position, std::llround (k * spacing)) << sr << " mark " << k;
            ASSERT_EQ (mk.period, (float) spacing);
            ASSERT_EQ (mk.note, 0.0f);
            ASSERT_FALSE (mk.voiced);
        }
    }
}

TEST (ShifterInput, VoicedSpacingIsClampedAndCarriesTheNote)
{
    auto in = preparedInput();
    in.lookAhead = 0;
    in.pushSample (0.0f, true, 5.0f); // period 5 -> spacing 8
    ASSERT_EQ (in.markCount, 1);
    EXPECT_EQ (in.mark (0).period, 8.0f);
    EXPECT_TRUE (in.mark (0).voiced);
    EXPECT_NEAR (in.mark (0).note, 69.0 + 12.0 * std::log2 (6000.0 / 440.0), 1e-4);
    EXPECT_EQ (in.nextMarkTime, 8.0);

    auto in2 = preparedInput();
    in2.lookAhead = 0;
    in2.pushSample (0.0f, true, 2000.0f); // 2000 -> 1200 (sampleRate / 40)
    EXPECT_EQ (in2.mark (0).period, 1200.0f);
    EXPECT_NEAR (in2.mark (0).note, 69.0 + 12.0 * std::log2 (40.0 / 440.0), 1e-4);

    auto in3 = preparedInput();
    in3.lookAhead = 0;
    in3.pushSample (0.0f, true, std::nanf ("")); // not a number acts as below 8
    EXPECT_EQ (in3.mark (0).period, 8.0f);
    in3.pushSample (0.0f, true, INFINITY);
    for (int i = 0; i < 20; ++i)
        in3.pushSample (0.0f, true, INFINITY);
    EXPECT_EQ (in3.mark (in3.markCount - 1).period, 1200.0f);

    // A voiced period of 218.18 at 48 kHz: marks 218.18 apart, rounded positions, note 57.
    auto in4 = preparedInput();
    feedInput (in4, std::vector<float> (20000, 0.0f), true, 218.1818f);
    for (int64_t k = 1; k < in4.markCount; ++k)
    {
        EXPECT_NEAR ((double) (in4.mark (k).position - in4.mark (k - 1).position), 218.18, 1.0);
        EXPECT_NEAR (in4.mark (k).note, 57.0, 0.001);
    }
}

TEST (ShifterInput, CompletenessAndWrappedReads)
{
    auto in = preparedInput();
    in.lookAhead = 0;
    std::vector<float> ramp (300);
    for (int i = 0; i < 300; ++i)
        ramp[(size_t) i] = (float) i;
    feedInput (in, ramp, true, 100.0f);
    PitchMark mk { 196, 100.0f, 57.0f, true };
    EXPECT_TRUE (in.isComplete (mk)); // 196 + 100 + 3 = 299 <= 300
    mk.position = 197;
    EXPECT_TRUE (in.isComplete (mk)); // 300 <= 300
    mk.position = 198;
    EXPECT_FALSE (in.isComplete (mk));
    mk.position = 197;
    mk.period = 100.5f; // ceil -> 101
    EXPECT_FALSE (in.isComplete (mk));

    // Negative positions wrap to the end of the ring, both for samples and marks.
    in.ring[131071] = 7.0f;
    EXPECT_EQ (in.sample (-1), 7.0f);
    EXPECT_EQ (in.sample (131072 + 5), 5.0f);
    EXPECT_EQ (&in.mark (-1), &in.marks[4095]);
    EXPECT_EQ (&in.mark (4096 + 2), &in.marks[2]);
}

// Where in the voice's cycle the marks fall decides how a shifted grain weighs each harmonic, so
// a voiced stretch must not inherit the grid that whatever came before left behind. Pulses
// ringing through a resonance, one period apart, after different histories: a lead-in of
// silence of some length (the unvoiced grid's phase), a stretch sung at another period followed
// by a rest (a take), and a tracker whose first analyses put the period an octave out. The first
// mark at the right period lands at the same place in the cycle after every one of them, near
// the pulse, and the marks after it follow one period apart.
TEST (ShifterInput, AVoicedStretchPutsItsFirstMarkOnTheVoicesCycles)
{
    struct History
    {
        const char* name;
        int silence;         // samples of silence before the pulses
        double sungBefore;   // a voiced stretch at this many periods' spacing before the rest (0: none)
        bool octaveOutFirst; // the first 20 ms voiced at half the period
    };
    const History histories[] = {
        { "no lead-in", 0, 0.0, false },
        { "37 samples of silence", 37, 0.0, false },
        { "101 samples of silence", 101, 0.0, false },
        { "1111 samples of silence", 1111, 0.0, false },
        { "a note sung before", 0, 1.37, false },
        { "a lower note sung before", 53, 2.11, false },
        { "the tracker an octave out at first", 0, 0.0, true },
        { "a higher note before, the tracker an octave out at first", 171, 0.83, true },
    };

    for (double sr : kRates)
    {
        const int period = (int) std::lround (sr / 240.0);
        double reference = -1.0;
        for (const auto& h : histories)
        {
            auto in = preparedInput (sr);
            std::vector<float> x;
            std::vector<float> periods; // the tracker's period per sample, 0 while unvoiced

            if (h.sungBefore > 0.0)
            {
                const int before = (int) (0.3 * sr);
                const auto note = resonate (pulseTrain (sr / (h.sungBefore * period), sr, before, 0.5f), 700.0, 4.0, sr);
                x.insert (x.end(), note.begin(), note.end());
                periods.insert (periods.end(), (size_t) before, (float) (h.sungBefore * period));
                x.insert (x.end(), (size_t) (0.2 * sr), 0.0f); // the rest
                periods.insert (periods.end(), (size_t) (0.2 * sr), 0.0f);
            }
            x.insert (x.end(), (size_t) h.silence, 0.0f);
            periods.insert (periods.end(), (size_t) h.silence, 0.0f);

            // The pulses of the stretch fall at pulsesAt + k period. The tracker calls them voiced
            // from two periods past the look-ahead on, as it would once its window has heard them.
            const int pulsesAt = (int) x.size();
            const auto stretch = resonate (pulseTrain (sr / period, sr, (int) (0.3 * sr), 0.5f), 700.0, 4.0, sr);
            x.insert (x.end(), stretch.begin(), stretch.end());
            const int voicedFrom = pulsesAt + in.lookAhead + 2 * period;
            const int octaveOutUntil = voicedFrom + (h.octaveOutFirst ? (int) (0.02 * sr) : 0);
            periods.resize (x.size(), 0.0f);
            for (int i = voicedFrom; i < (int) x.size(); ++i)
                periods[(size_t) i] = i < octaveOutUntil ? 0.5f * (float) period : (float) period;

            for (size_t i = 0; i < x.size(); ++i)
                in.pushSample (x[i], periods[i] > 0.0f, periods[i]);

            // The first mark at the stretch's period, and the marks in order throughout.
            int64_t first = -1;
            for (int64_t k = 0; k < in.markCount; ++k)
            {
                if (k > 0)
                    ASSERT_GT (in.mark (k).position, in.mark (k - 1).position) << h.name;
                if (first < 0 && in.mark (k).voiced && in.mark (k).period == (float) period && in.mark (k).position >= pulsesAt)
                    first = k;
            }
            ASSERT_GE (first, 0) << h.name;
            ASSERT_GT (in.markCount, first + 10) << h.name;

            const auto at = [&] (int64_t k) { return (double) in.mark (k).position + in.mark (k).fraction; };
            const double place = std::fmod (at (first) - pulsesAt, (double) period);
            if (reference < 0.0)
                reference = place;
            EXPECT_NEAR (place, reference, 1.0) << sr << " Hz, " << h.name;
            EXPECT_LT (std::min (place, period - place), 0.1 * period) << sr << " Hz, " << h.name << ": not near the pulse";
            for (int64_t k = first + 1; k < first + 10; ++k)
                EXPECT_NEAR (at (k) - at (k - 1), (double) period, 0.5) << sr << " Hz, " << h.name;
        }
    }
}

//==============================================================================
TEST (ShifterVoice, ResetAndClear)
{
    ShifterVoice v;
    v.reset();
    EXPECT_EQ (v.out.size(), 16384u);
    EXPECT_FALSE (v.started);
    v.out[5] = 1.0f;
    v.started = true;
    v.markIndex = 12;
    v.nextGrainPos = 99.0;
    const float* data = v.out.data();
    v.clear();
    EXPECT_EQ (v.out.data(), data);
    EXPECT_EQ (v.out.size(), 16384u);
    EXPECT_EQ (v.out[5], 0.0f);
    EXPECT_FALSE (v.started);
    EXPECT_EQ (v.markIndex, 0);
    EXPECT_EQ (v.nextGrainPos, 0.0);

    ShifterVoice unprepared; // renders silence without touching memory
    auto in = preparedInput();
    EXPECT_EQ (unprepared.renderLead (in, 0, 1.0, IdentityTarget {}), 0.0f);
}

TEST (ShifterVoice, SynchronisesOnTheMarksAndResynchronisesWhenFarBehind)
{
    auto in = preparedInput();
    in.lookAhead = 100000000; // no marks at all
    feedInput (in, std::vector<float> (3000, 0.3f), false, 0.0f);
    ShifterVoice v;
    v.reset();
    EXPECT_EQ (v.renderLead (in, 1000, 1.0, IdentityTarget {}), 0.0f); // no mark yet: silence
    EXPECT_TRUE (v.started);
    EXPECT_EQ (v.nextGrainPos, 1000.0);
    EXPECT_EQ (v.markIndex, 0);

    // With marks (every 240 samples from 0), the first grain is the earliest whose window
    // lies wholly ahead of the output: centred on a mark, not at the output position.
    auto in2 = preparedInput();
    feedInput (in2, whiteNoise (20000, 0.3f), false, 0.0f);
    ShifterVoice v2;
    v2.reset();
    std::vector<double> centres;
    auto spy = [&] (const PitchMark& mk)
    {
        centres.push_back (v2.nextGrainPos);
        EXPECT_EQ ((double) mk.position, v2.nextGrainPos);
        return mk.period;
    };
    const int64_t start = 20000 - 960 - 100;
    for (int64_t pos = start; pos < start + 300; ++pos) // grains up to the newest mark (19440)
        v2.renderLead (in2, pos, 1.0, spy);
    ASSERT_FALSE (centres.empty());
    EXPECT_EQ (centres[0], 19200.0); // the first mark at or beyond start + 240

    // Fallen more than 4000 samples behind: back on the marks ahead of the new position.
    centres.clear();
    v2.renderLead (in2, start + 5000, 1.0, spy);
    EXPECT_GE (v2.nextGrainPos - 240.0, (double) (start + 5000));
    EXPECT_EQ (std::fmod (v2.nextGrainPos, 240.0), 0.0);
}

TEST (ShifterVoice, MarkIndexFallenTooFarBehindContinuesFromTheOldestHeldMark)
{
    auto in = preparedInput();
    in.lookAhead = 0;
    feedInput (in, whiteNoise (60000, 0.2f), true, 8.0f); // 7500 marks
    ASSERT_GT (in.markCount, 4094 + 100);
    ShifterVoice v;
    v.reset();
    v.started = true;
    v.markIndex = 3;
    v.nextGrainPos = 59000.0;
    v.renderLead (in, 59000, 1.0, IdentityTarget {});
    EXPECT_GE (v.markIndex, in.markCount - 4094);
    EXPECT_LT (v.markIndex, in.markCount);
}

TEST (ShifterVoice, UnvoicedInputGetsGrainsOfHalfWidth240Every240AndIsReproduced)
{
    ShifterRig rig;
    rig.prepare (48000.0, false);
    std::vector<double> centres;
    auto spy = [&] (const PitchMark& mk)
    {
        EXPECT_FALSE (mk.voiced);
        centres.push_back (rig.voice.nextGrainPos);
        return 12345.0f; // ignored for unvoiced marks
    };
    const auto x = whiteNoise (48000, 0.3f, 4242u);
    const auto y = rig.run (x, spy);
    ASSERT_GT (centres.size(), 100u);
    for (size_t k = 1; k < centres.size(); ++k)
        ASSERT_EQ (centres[k] - centres[k - 1], 240.0);
    EXPECT_GT (correlationAtDelay (x, y, voiceDelay (rig), 4800, 40000), 0.9999);
    EXPECT_NEAR (toDb (rms (y, 4800, 40000) / rms (x, 4800 - voiceDelay (rig), 40000)), 0.0, 0.05);
}

//==============================================================================
TEST (ShifterVoice, IdentityReproducesTheInputAtTheLatency)
{
    // Target period = mark period, ratio 1, from a reset with the voice starting in silence
    // (as the engine does after prepare): normal latency at every rate.
    for (double sr : kRates)
        for (int kind = 0; kind < 3; ++kind)
        {
            ShifterRig rig;
            rig.prepare (sr, false);
            const int n = (int) (1.0 * sr);
            const auto tone = kind == 0 ? harmonicTone (220.0, sr, n)
                                        : (kind == 1 ? vibratoTone (196.0, sr, n, 50.0, 5.5, 0.4f, 6) : flatterTone (330.0, sr, n));
            const auto x = withLeadIn (tone, (int) (0.05 * sr));
            const auto y = rig.run (x, IdentityTarget {});
            const int start = (int) (0.3 * sr), count = (int) (0.6 * sr);
            const double c = correlationAtDelay (x, y, voiceDelay (rig), start, count);
            const double levelDb = toDb (rms (y, start, count) / rms (x, start - voiceDelay (rig), count));
            EXPECT_GT (c, 0.99) << sr << " kind " << kind;
            EXPECT_NEAR (levelDb, 0.0, 0.5) << sr << " kind " << kind;
            EXPECT_TRUE (allFinite (y));
        }
}

TEST (ShifterVoice, IdentityInLowLatencyReproducesTheInputAtTheLatency)
{
    // In low latency an unvoiced mark is laid only just before its grain is due, and a long
    // period's grain is not wholly in the ring in time: the walk then takes the previous mark,
    // but the grain clock stays on the marks, so the voice still lines up with its input.
    for (double sr : kRates)
        for (double hz : { 110.0, 220.0 })
        {
            ShifterRig rig;
            rig.prepare (sr, true, hz < 150.0 ? 2 : 1);
            const int n = (int) (0.8 * sr);
            const auto x = withLeadIn (harmonicTone (hz, sr, n), (int) (0.05 * sr));
            const auto y = rig.run (x, IdentityTarget {});
            const int start = (int) (0.3 * sr), count = (int) (0.4 * sr);
            EXPECT_GT (correlationAtDelay (x, y, voiceDelay (rig), start, count), 0.99) << sr << " " << hz;
            EXPECT_NEAR (toDb (rms (y, start, count) / rms (x, start - voiceDelay (rig), count)), 0.0, 0.5) << sr << " " << hz;
        }
}

TEST (ShifterVoice, ShiftsLandWithin3CentsAtEveryRateAndLatency)
{
    const double shifts[] = { -12.0, -7.0, -3.0, -1.0, 1.0, 3.0, 7.0, 12.0 };
    for (double sr : kRates)
    {
        const auto x = harmonicTone (220.0, sr, (int) (0.8 * sr));
        for (bool low : { false, true })
            for (double s : shifts)
            {
                ShifterRig rig;
                rig.prepare (sr, low);
                const auto y = rig.run (x, SemitoneTarget { s });
                const int start = (int) (0.35 * sr), count = (int) (0.4 * sr);
                const double expected = 220.0 * std::pow (2.0, s / 12.0);
                const double measured = peakFrequency (y, sr, expected * 0.97, expected * 1.03, start, count);
                EXPECT_NEAR (centsBetween (measured, expected), 0.0, 3.0) << sr << " low " << low << " shift " << s;

                // Level: within 3 dB, except an octave up, where this 1/k tone loses its
                // fundamental (63 % of its power) to the kept formants: measured -3.1 dB.
                const double levelDb = toDb (rms (y, start, count) / rms (x, start, count));
                EXPECT_NEAR (levelDb, 0.0, s == 12.0 ? 3.5 : 3.0) << sr << " low " << low << " shift " << s;
                EXPECT_TRUE (allFinite (y));
            }
    }
}

TEST (ShifterVoice, ShiftLevelStaysWithin3DbOnAVoiceLikeTone)
{
    for (double sr : kRates)
        for (bool low : { false, true })
            for (double s : { -12.0, -7.0, -3.0, -1.0, 1.0, 3.0, 7.0, 12.0 })
            {
                ShifterRig rig;
                rig.prepare (sr, low);
                const auto x = flatterTone (220.0, sr, (int) (0.6 * sr));
                const auto y = rig.run (x, SemitoneTarget { s });
                const int start = (int) (0.3 * sr), count = (int) (0.25 * sr);
                EXPECT_NEAR (toDb (rms (y, start, count) / rms (x, start, count)), 0.0, 3.0)
                    << sr << " low " << low << " shift " << s;
            }
}

TEST (ShifterVoice, FormantsStayWhenThePitchMoves)
{
    // A pulse train through a fixed 1 kHz resonator, shifted up 5 semitones: the spectral
    // envelope's peak stays near 1 kHz (a resampling shifter would move it to 1335 Hz).
    for (double sr : kRates)
        for (bool low : { false, true })
            for (double f0 : { 110.0, 140.0 })
            {
                const int n = (int) (0.75 * sr);
                auto x = resonate (pulseTrain (f0, sr, n, 1.0f), 1000.0, 4.0, sr);
                for (auto& v : x)
                    v *= 25.0f;
                ShifterRig rig;
                rig.prepare (sr, low);
                const auto y = rig.run (x, SemitoneTarget { 5.0 });
                const int start = (int) (0.4 * sr), count = (int) (0.3 * sr);
                const double f1 = f0 * std::pow (2.0, 5.0 / 12.0);
                EXPECT_NEAR (envelopePeakHz (x, f0, sr, start, count), 1000.0, 40.0);
                const double peak = envelopePeakHz (y, f1, sr, start, count);
                EXPECT_NEAR (peak, 1000.0, 100.0) << sr << " low " << low << " f0 " << f0;
                EXPECT_NEAR (centsBetween (peakFrequency (y, sr, f1 * 0.97, f1 * 1.03, start, count), f1), 0.0, 3.0);
            }
}

TEST (ShifterVoice, FormantRatioMovesTheEnvelope)
{
    // Ratio 1.25 at unchanged pitch moves the resonance up by about 1.25.
    const double sr = 48000.0;
    const int n = (int) sr;
    auto x = resonate (pulseTrain (110.0, sr, n, 1.0f), 1000.0, 4.0, sr);
    for (auto& v : x)
        v *= 25.0f;
    ShifterRig rig;
    rig.prepare (sr, false);
    const auto y = rig.run (x, IdentityTarget {}, 1.25);
    const double peak = envelopePeakHz (y, 110.0, sr, 24000, 20000);
    EXPECT_NEAR (peak, 1250.0, 110.0);
    EXPECT_NEAR (centsBetween (peakFrequency (y, sr, 105.0, 115.0, 24000, 20000), 110.0), 0.0, 3.0);
}

//==============================================================================
TEST (ShifterVoice, TargetPeriodIsClampedTo024And42TimesTheMarkPeriod)
{
    for (double factor : { 10.0, 0.1, 2.0, 0.5 })
    {
        ShifterRig rig;
        rig.prepare (48000.0, false);
        std::vector<double> centres;
        std::vector<float> periods;
        auto target = [&] (const PitchMark& mk)
        {
            if (mk.voiced)
            {
                centres.push_back (rig.voice.nextGrainPos);
                periods.push_back (mk.period);
            }
            return (float) (mk.period * factor);
        };
        rig.run (harmonicTone (220.0, 48000.0, 48000), target);
        ASSERT_GT (centres.size(), 20u);
        const double expected = std::clamp (factor, 0.24, 4.2);
        for (size_t k = 10; k + 1 < centres.size(); ++k)
            ASSERT_NEAR (centres[k + 1] - centres[k], expected * periods[k], 1e-3 * periods[k]) << factor;
    }
}

TEST (ShifterVoice, FormantRatioIsClampedTo06And17)
{
    auto runWith = [] (double q)
    {
        ShifterRig rig;
        rig.prepare (48000.0, false);
        return rig.run (harmonicTone (180.0, 48000.0, 24000), SemitoneTarget { 2.0 }, q);
    };
    EXPECT_TRUE (runWith (2.0) == runWith (1.7));
    EXPECT_TRUE (runWith (0.5) == runWith (0.6));
    EXPECT_FALSE (runWith (1.5) == runWith (1.7));
    EXPECT_TRUE (runWith (std::nan ("")) == runWith (0.6));
}

TEST (ShifterVoice, GrainHalfWidthAndGain)
{
    // A single grain over a constant ring: the window spans the period / max(r, 1) each side.
    auto in = preparedInput();
    in.lookAhead = 0;
    feedInput (in, std::vector<float> (4000, 1.0f), true, 170.0f);
    const PitchMark mk { 1000, 170.0f, 0.0f, true };
    for (double r : { 1.0, 1.7, 0.6 })
    {
        ShifterVoice v;
        v.reset();
        v.nextGrainPos = 2000.25;
        const double H = 170.0 / std::max (r, 1.0);
        v.addGrain (in, mk, H, r, 0.5f, 0);
        for (int i = 1700; i < 2300; ++i)
        {
            const bool inside = std::abs (i - 2000.25) < H - 1e-9;
            if (inside)
                EXPECT_NEAR (v.out[(size_t) i], 0.5 * (0.5 + 0.5 * std::cos (kPi * (i - 2000.25) / H)), 1e-6) << r << " " << i;
            else
                EXPECT_NEAR (v.out[(size_t) i], 0.0f, 1e-6) << r << " " << i;
        }
        // Nothing before the first writable position.
        ShifterVoice w;
        w.reset();
        w.nextGrainPos = 2000.0;
        w.addGrain (in, mk, H, r, 1.0f, 2000);
        EXPECT_EQ (w.out[1999], 0.0f);
        EXPECT_EQ (w.out[2000], 1.0f);
    }

    // Overlap-add over a constant input: grains one target period P apart, each of gain
    // sqrt(P r / period), sum to (H / P) x gain where H / P is a whole number.
    struct Case
    {
        float targetFactor;
        double ratio;
        double expected;
    };
    for (const Case c : { Case { 0.5f, 1.0, 2.0 * std::sqrt (0.5) }, Case { 0.4f, 1.25, 2.0 * std::sqrt (0.5) },
                          Case { 0.25f, 1.0, 4.0 * 0.5 }, Case { 1.0f, 1.0, 1.0 } })
    {
        auto in2 = preparedInput();
        ShifterVoice v;
        v.reset();
        std::vector<float> y;
        for (int i = 0; i < 12000; ++i)
        {
            in2.pushSample (1.0f, true, 100.0f);
            const int64_t pos = in2.sampleCount - 1 - 960;
            if (pos >= 0)
                y.push_back (v.renderLead (in2, pos, c.ratio, [&] (const PitchMark& m) { return m.period * c.targetFactor; }));
        }
        for (size_t i = 4000; i < y.size(); ++i)
            ASSERT_NEAR (y[i], c.expected, 1e-4) << c.targetFactor << " " << c.ratio << " at " << i;
    }
}

// An octave up places each mark's grain twice, on the mark and half a period away, and the Hann
// grains of two periods sum to one at each of the two placements: the output is the input plus
// the input half a period on, over the square root of two. Not a copy an octave up but a comb on
// the input itself: its even harmonics come out 3 dB up, its odd ones cancel, and whatever does
// not repeat from one period to the next (breath, jitter, shimmer) stays at the frequency it had,
// notched at the odd harmonics and raised at the even ones. On a high vowel whose even harmonics
// lie 20 to 45 dB under its fundamental (an "oo" at 622 Hz), what stays is a large part of the
// output; with a period a few cents off the marks', the fundamental is only notched, not cut.
TEST (ShifterVoice, AnOctaveUpIsTheInputPlusItselfHalfAPeriodOn)
{
    // Marks every 80 samples (600 Hz at 48 kHz), a target of half that.
    const double sr = 48000.0;
    const int n = 24000, latency = 960, period = 80, start = 4000, count = 16000;
    auto octaveUp = [&] (const std::vector<float>& x)
    {
        auto in = preparedInput (sr);
        ShifterVoice v;
        v.reset();
        std::vector<float> y ((size_t) n, 0.0f);
        for (int i = 0; i < n; ++i)
        {
            in.pushSample (x[(size_t) i], true, (float) period);
            const int64_t pos = in.sampleCount - 1 - latency;
            if (pos >= 0)
                y[(size_t) i] = v.renderLead (in, pos, 1.0, [] (const PitchMark& mk) { return 0.5f * mk.period; });
        }
        return y;
    };

    // A steady tone: its odd harmonics gone, its even ones 3 dB up.
    const auto tone = harmonicTone (600.0, sr, n, 0.3f, 8);
    const auto up = octaveUp (tone);
    for (int k = 1; k <= 6; ++k)
    {
        const double gainDb = toDb (toneAmplitude (up, 600.0 * k, sr, start, count) / toneAmplitude (tone, 600.0 * k, sr, start, count));
        if (k % 2 == 1)
            EXPECT_LT (gainDb, -60.0) << "harmonic " << k;
        else
            EXPECT_NEAR (gainDb, 3.0, 0.1) << "harmonic " << k;
    }

    // Noise on it, which does not repeat: the output is the comb on the input, sample for sample.
    const auto noise = whiteNoise (n, 0.2f, 7u);
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = tone[(size_t) i] + noise[(size_t) i];
    const auto y = octaveUp (x);
    double error = 0.0, energy = 0.0;
    for (int i = start; i < start + count; ++i)
    {
        const auto j = (size_t) (i - latency);
        const double comb = (x[j] + x[j + period / 2]) / std::sqrt (2.0);
        error += std::pow (y[(size_t) i] - comb, 2.0);
        energy += comb * comb;
    }
    EXPECT_LT (10.0 * std::log10 (error / energy), -100.0);
}

TEST (ShifterVoice, GrainReadsAndWritesWrapForNegativePositions)
{
    auto in = preparedInput();
    for (int i = 0; i < 131072; ++i)
        in.ring[(size_t) i] = (float) std::sin (0.001 * i * i) + 0.00001f * (float) i;
    in.sampleCount = 500; // marks complete
    ShifterVoice v;
    v.reset();

    // A grain around mark 3 reads back beyond index 0 (to the end of the ring), at a
    // fractional centre so every read is a Catmull-Rom read.
    const PitchMark mk { 3, 60.0f, 0.0f, true };
    v.nextGrainPos = 700.3;
    v.addGrain (in, mk, 60.0, 1.3, 0.8f, 0);
    const auto ref = referenceGrain (in.ring, 700.3, 60.0, 1.3, 0.8, 3, 641, 760);
    for (int i = 641; i <= 760; ++i)
        ASSERT_NEAR (v.out[(size_t) i], ref[(size_t) (i - 641)], 2e-5) << i;

    // Output positions below 0 wrap to the end of the output ring.
    ShifterVoice w;
    w.reset();
    w.nextGrainPos = -30.5;
    w.addGrain (in, PitchMark { 200, 20.0f, 0.0f, true }, 20.0, 1.0, 1.0f, -1000);
    const auto ref2 = referenceGrain (in.ring, -30.5, 20.0, 1.0, 1.0, 200, -50, -11);
    for (int i = -50; i <= -11; ++i)
        ASSERT_NEAR (w.out[(size_t) (16384 + i)], ref2[(size_t) (i + 50)], 2e-5) << i;
    const float expected = w.out[(size_t) (16384 - 40)];
    EXPECT_NE (expected, 0.0f);
    EXPECT_EQ (w.renderLead (in, -40, 1.0, IdentityTarget {}), expected);
    EXPECT_EQ (w.out[(size_t) (16384 - 40)], 0.0f); // taken out
}

//==============================================================================
TEST (OctaveTarget, FollowsTheLeadsCorrectionAndShiftAnOctaveAway)
{
    const PitchMark voiced { 0, 218.18f, 57.0f, true };
    const OctaveTarget down { 0, 0.5f, 2.0f, 48000.0 };
    const OctaveTarget up { 1, 0.5f, 2.0f, 48000.0 };
    EXPECT_NEAR (down (voiced), 48000.0 / noteToHz (57.0 + 0.5 + 2.0 - 12.0), 1e-3);
    EXPECT_NEAR (up (voiced), 48000.0 / noteToHz (57.0 + 0.5 + 2.0 + 12.0), 1e-3);
    const PitchMark unvoiced { 0, 240.0f, 0.0f, false };
    EXPECT_EQ (down (unvoiced), 240.0f);
}

TEST (ShifterVoice, OctaveVoicesDoNotAskTheirTargetForUnvoicedMarksLeadAndHarmonyDo)
{
    ShifterRig rig;
    rig.prepare (48000.0, false);
    ShifterVoice octave, harmony;
    octave.reset();
    harmony.reset();
    int leadUnvoiced = 0, harmonyUnvoiced = 0, octaveUnvoiced = 0, octaveVoiced = 0;
    std::vector<float> x = withLeadIn (harmonicTone (220.0, 48000.0, 24000), 9600);
    const auto noise = whiteNoise (9600, 0.2f);
    x.insert (x.end(), noise.begin(), noise.end());
    std::vector<float> yo;
    for (size_t i = 0; i < x.size(); ++i)
    {
        rig.tracker.pushSample (x[i]);
        rig.input.pushSample (x[i], rig.tracker);
        const int64_t pos = rig.input.sampleCount - 1 - rig.latency;
        if (pos < 0)
            continue;
        rig.voice.renderLead (rig.input, pos, 1.0, [&] (const PitchMark& mk) { leadUnvoiced += mk.voiced ? 0 : 1; return mk.period; });
        harmony.renderHarmony (rig.input, pos, 1.0, [&] (const PitchMark& mk) { harmonyUnvoiced += mk.voiced ? 0 : 1; return mk.period; });
        const OctaveTarget ot { 1, 0.0f, 0.0f, 48000.0 };
        yo.push_back (octave.renderOctave (rig.input, pos, 1.0, [&] (const PitchMark& mk) {
            (mk.voiced ? octaveVoiced : octaveUnvoiced) += 1;
            return ot (mk);
        }));
    }
    EXPECT_GT (leadUnvoiced, 50);
    EXPECT_GT (harmonyUnvoiced, 50);
    EXPECT_EQ (octaveUnvoiced, 0);
    EXPECT_GT (octaveVoiced, 100);
    // The octave-up voice sounds at 440 Hz.
    const double f = peakFrequency (yo, 48000.0, 420.0, 460.0, 12000, 14000);
    EXPECT_NEAR (centsBetween (f, 440.0), 0.0, 3.0);
}

//==============================================================================
TEST (ShifterVoice, AVoiceStartedMidNoteLandsEachGrainOnTheMarkItCameFrom)
{
    // A voice that starts (a harmony or octave voice switched on) while the input sounds puts
    // its grains where the input's own periods were: with ratio 1 each grain is centred on the
    // mark it reads, so the voice is its input one latency late from its first grain on. It
    // comes in with the rising half of a whole grain, not in the middle of one. For a long
    // period whose grain is not in the ring in time (low voices, and in low latency anything
    // below about 200 Hz at these look-aheads), the grain reads the mark before and sits one
    // period after it.
    struct Case
    {
        double hz;
        bool low;
        int range;
        double ratio = 1.0; // formant ratio: a narrower grain whose mark may be laid but not complete
    };
    for (double sr : kRates)
        for (const Case c : { Case { 220.0, false, 1 }, Case { 220.0, true, 1 }, Case { 110.0, false, 2 },
                              Case { 110.0, true, 2 }, Case { 660.0, true, 1 }, Case { 130.0, true, 1, 1.7 } })
        {
            ShifterRig rig;
            rig.prepare (sr, c.low, c.range);
            const auto x = harmonicTone (c.hz, sr, (int) (0.7 * sr));
            const int startAt = (int) (0.3 * sr);
            ShifterVoice late;
            late.reset();
            std::vector<float> y (x.size(), 0.0f);
            struct Grain { double centre, markAt, period; };
            std::vector<Grain> grains;
            int64_t startPos = -1;
            for (size_t i = 0; i < x.size(); ++i)
            {
                if (i % 64 == 0)
                    rig.configureBlock();
                rig.tracker.pushSample (x[i]);
                rig.input.pushSample (x[i], rig.tracker);
                const int64_t pos = rig.input.sampleCount - 1 - rig.latency;
                if ((int) i < startAt)
                    continue;
                if (startPos < 0)
                    startPos = pos;
                y[i] = late.renderHarmony (rig.input, pos, c.ratio, [&] (const PitchMark& mk) {
                    grains.push_back ({ late.nextGrainPos, (double) mk.position + mk.fraction, mk.period });
                    return mk.period;
                });
            }
            ASSERT_GT (grains.size(), 10u);
            EXPECT_GE (grains[0].centre - grains[0].period / c.ratio, (double) startPos - 1.0) << sr << " " << c.hz;
            for (const auto& g : grains)
            {
                const double offset = g.centre - g.markAt;
                const bool onMark = std::abs (offset) < 0.01, periodAfter = std::abs (offset - g.period) < 0.05;
                ASSERT_TRUE (onMark || periodAfter) << sr << " " << c.hz << " low " << c.low << " offset " << offset;
            }
            const int from = startAt + (int) (0.05 * sr), count = (int) (0.3 * sr);
            if (c.ratio == 1.0)
            {
                EXPECT_GT (correlationAtDelay (x, y, voiceDelay (rig), from, count), 0.999) << sr << " " << c.hz << " " << c.low;
            }

            // Its first grain is placed in time, even where its own mark is not yet in the ring
            // (the walk steps back to the previous one): the voice rises from nothing.
            int first = startAt;
            while (first < (int) y.size() && std::abs (y[(size_t) first]) < 1e-6f)
                ++first;
            const int rise = (int) (sr / c.hz / c.ratio / 8.0);
            EXPECT_LT (peakAbs (y, first, rise), 0.1 * peakAbs (y, from, count)) << sr << " " << c.hz << " " << c.low;
        }
}

// A note sounds the same whatever was sung before it. The notes of the octave sweep, each
// followed by 0.2 s of silence, sung in one take through the lead voice, against the last of
// them sung alone: the marks of the take used to run on across the rests from the notes before,
// landing at whatever place in the new note's cycle they left, and raised 5 semitones a female /a/
// at 587 Hz after the notes from 466 Hz then had its fundamental 12 dB under its second harmonic
// in every frame (heard an octave up), where alone it stands 5 dB above it. Each row is a take
// whose note came out that way; in none may the note have a frame heard an octave up (its
// fundamental 6 dB or more under its second harmonic) where alone it has none, and its balance of
// the two stays within 1 dB of the note's alone.
TEST (ShifterVoice, ANoteSoundsTheSameWhateverWasSungBeforeIt)
{
    struct Case
    {
        VoiceType type;
        Sex sex;
        Vowel vowel;
        int fromNote, note;
        int mode; // index into sweepModes
        double sr;
    };
    constexpr int down5 = 2, up5 = 3;
    const Case cases[] = {
        { VoiceType::modal, Sex::female, Vowel::a, 70, 74, up5, 48000.0 },  // 466 .. 587 Hz
        { VoiceType::modal, Sex::male, Vowel::o, 53, 57, up5, 48000.0 },    // 175 .. 220 Hz
        { VoiceType::modal, Sex::female, Vowel::e, 53, 55, up5, 48000.0 },  // 175 .. 196 Hz
        { VoiceType::weakOdd, Sex::male, Vowel::a, 50, 52, up5, 48000.0 },  // 147 .. 165 Hz
        { VoiceType::modal, Sex::male, Vowel::o, 49, 52, down5, 44100.0 },  // 139 .. 165 Hz
        { VoiceType::breathy, Sex::male, Vowel::u, 48, 52, up5, 44100.0 },  // 131 .. 165 Hz
        { VoiceType::weakOdd, Sex::female, Vowel::a, 72, 75, up5, 44100.0 }, // 523 .. 622 Hz
        { VoiceType::modal, Sex::female, Vowel::a, 71, 72, up5, 96000.0 },  // 494 .. 523 Hz
    };

    auto mean = [] (const std::vector<double>& frames)
    {
        double sum = 0.0;
        for (double db : frames)
            sum += db;
        return frames.empty() ? 0.0 : sum / (double) frames.size();
    };

    for (const auto& c : cases)
    {
        char name[96];
        std::snprintf (name, sizeof name, "%s %s %s %.0f Hz %s after %.0f Hz, %.0f Hz", nameOf (c.type), nameOf (c.sex),
                       nameOf (c.vowel), midiToHz (c.note), sweepModes[c.mode].name, midiToHz (c.fromNote), c.sr);

        const auto inTake = lastNoteBalance (c.type, c.sex, c.vowel, c.fromNote, c.note, c.mode, c.sr);
        const auto alone = lastNoteBalance (c.type, c.sex, c.vowel, c.note, c.note, c.mode, c.sr);
        ASSERT_EQ (inTake.size(), alone.size()) << name;
        ASSERT_GT (alone.size(), 15u) << name;

        if (octaveUpFrames (alone) == 0)
            EXPECT_EQ (octaveUpFrames (inTake), 0) << name << ": frames heard an octave up, of " << inTake.size();
        EXPECT_NEAR (mean (inTake), mean (alone), 1.0) << name << ": fundamental over second harmonic (dB)";
    }
}

// A note after silence comes out of the shifter as it does from a fresh one: the notes before it
// leave nothing behind that changes it, neither the marks (the grid they left decided where the
// note's first voiced mark fell due, and so where in its cycles the grid was put, for the whole
// note) nor the grain clocks. Each row is a take whose last note came out otherwise than alone,
// up to being heard an octave up in a frame or two, or 4-12 dB apart in its balance of
// fundamental and second harmonic; the note alone is placed on the same phase of the tracker's
// hop as in the take (where it falls on that grid moves when the tracker first calls it voiced,
// in a take as alone). Its marks are the take's, its output in every mode the take's to within the
// rounding of positions that lie a take's length further on.
TEST (ShifterVoice, ANoteAfterSilenceComesOutAsFromAFreshShifter)
{
    struct Case
    {
        VoiceType type;
        Sex sex;
        Vowel vowel;
        std::vector<int> before;
        int note;
        double gapSeconds;
        double sr;
    };
    const Case cases[] = {
        { VoiceType::modal, Sex::male, Vowel::a, { 58, 60, 61 }, 62, 0.2, 44100.0 },      // 294 Hz: PITCH -5 an octave up in 2 frames
        { VoiceType::breathy, Sex::female, Vowel::a, { 59, 61 }, 63, 0.2, 48000.0 },      // 311 Hz: PITCH +5 in 1 frame
        { VoiceType::modal, Sex::female, Vowel::o, { 79, 80 }, 81, 0.2, 48000.0 },        // 880 Hz: PITCH +5 6 dB apart
        { VoiceType::breathy, Sex::female, Vowel::e, { 63, 65 }, 67, 0.2, 96000.0 },      // 392 Hz: PITCH +12 in 1 frame
        { VoiceType::weakOdd, Sex::female, Vowel::a, { 53, 56 }, 59, 0.2, 96000.0 },      // 247 Hz: PITCH -5 in 1 frame
        { VoiceType::breathy, Sex::male, Vowel::i, { 44, 46 }, 48, 0.2, 96000.0 },        // 131 Hz: PITCH +5 12 dB apart
        { VoiceType::modal, Sex::female, Vowel::u, { 76, 78, 81 }, 79, 0.08, 48000.0 },   // 784 Hz after rests of 80 ms
        { VoiceType::modal, Sex::male, Vowel::a, { 47, 50 }, 45, 0.05, 48000.0 },         // 110 Hz after rests of 50 ms
        { VoiceType::breathy, Sex::female, Vowel::e, { 60, 57 }, 62, 0.05, 44100.0 },     // 294 Hz
        { VoiceType::weakOdd, Sex::male, Vowel::o, { 52, 55 }, 50, 0.05, 96000.0 },       // 147 Hz
    };

    for (const auto& c : cases)
    {
        const int gap = (int) std::lround (c.gapSeconds * c.sr);
        std::vector<float> take;
        for (int note : c.before)
        {
            take.resize (take.size() + (size_t) gap, 0.0f);
            const auto sung = sweepNote (c.type, c.sex, c.vowel, note, c.sr, 1.0);
            take.insert (take.end(), sung.samples.begin(), sung.samples.end());
        }
        take.resize (take.size() + (size_t) gap, 0.0f);
        const int start = (int) take.size();
        const auto sung = sweepNote (c.type, c.sex, c.vowel, c.note, c.sr, 1.0);
        const int length = (int) sung.samples.size();
        take.insert (take.end(), sung.samples.begin(), sung.samples.end());
        take.resize (take.size() + (size_t) (0.2 * c.sr), 0.0f);

        auto inTake = leadPass (take, c.sr);
        const int lead = (int) std::lround (0.2 * c.sr) + (start - (int) std::lround (0.2 * c.sr)) % inTake.hop;
        std::vector<float> one ((size_t) lead, 0.0f);
        one.insert (one.end(), sung.samples.begin(), sung.samples.end());
        one.resize (one.size() + (size_t) (0.2 * c.sr), 0.0f);
        const auto alone = leadPass (one, c.sr);

        const std::string what = std::string (nameOf (c.type)) + " " + nameOf (c.sex) + " " + nameOf (c.vowel) + " "
                               + std::to_string ((int) std::lround (midiToHz (c.note))) + " Hz at " + std::to_string ((int) c.sr) + " Hz";

        // The marks over the note, from where it rises.
        auto over = [length] (const std::vector<PitchMark>& marks, int from)
        {
            std::vector<PitchMark> within;
            for (const auto& mk : marks)
                if (mk.position >= from && mk.position < from + length)
                    within.push_back (mk);
            return within;
        };
        const auto a = over (inTake.marks, start), b = over (alone.marks, lead);
        ASSERT_EQ (a.size(), b.size()) << what;
        ASSERT_GT (a.size(), 100u) << what;
        int differ = 0;
        for (size_t k = 0; k < a.size(); ++k)
        {
            const double at = (double) (a[k].position - start) + a[k].fraction, bt = (double) (b[k].position - lead) + b[k].fraction;
            differ += (std::abs (at - bt) > 1e-6 || std::abs (a[k].period - b[k].period) > 1e-5f * b[k].period
                       || a[k].voiced != b[k].voiced)
                        ? 1
                        : 0;
        }
        EXPECT_EQ (differ, 0) << what << ": " << differ << " of " << a.size() << " marks placed otherwise than alone";

        for (int m = 0; m < sweepModeCount; ++m)
        {
            double apart = 0.0, peak = 0.0;
            for (int i = 0; i < length + inTake.latency; ++i)
            {
                const float x = inTake.outputs[m][(size_t) (start + i)], y = alone.outputs[m][(size_t) (lead + i)];
                apart = std::max (apart, (double) std::abs (x - y));
                peak = std::max (peak, (double) std::abs (y));
            }
            EXPECT_GT (peak, 0.01) << what << ", " << sweepModes[m].name;
            char by[32];
            std::snprintf (by, sizeof by, "%.1f", toDb (apart / peak));
            EXPECT_LT (apart, 1e-5 * peak) << what << ", " << sweepModes[m].name << ": the output lies " << by
                                           << " dB of its peak from alone";
        }
    }
}

// Voices whose cycle has two or more places of nearly equal excitation (the higher formants ring
// in lobes a few tenths of a millisecond apart, or a weak fundamental leaves the cycle nearly
// repeating at half its length): which of them the grid is put on decides the shifted balance of
// fundamental and second harmonic by up to 12 dB, and a choice that hangs on where the grid stood
// and when the tracker first called the note voiced gives one note as many sounds as what was
// sung before it. Each row is a note alone after lead-ins of silence that move both across the
// unvoiced spacing and the tracker's hop (the grid restarts where the note rises, so only the hop
// still tells); its mean balance may spread by less than 3 dB over them.
TEST (ShifterVoice, ANoteSoundsTheSameWhereverTheGridStoodWhenItBegan)
{
    struct Case
    {
        VoiceType type;
        Sex sex;
        int note;
        int mode; // index into sweepModes
        double sr;
    };
    constexpr int down5 = 2, up5 = 3;
    const Case cases[] = {
        { VoiceType::modal, Sex::male, 59, up5, 48000.0 },       // 247 Hz: 7 to 18 dB under, by the lead-in
        { VoiceType::weakOdd, Sex::female, 68, down5, 48000.0 }, // 415 Hz: 20 to 32 dB under
        { VoiceType::modal, Sex::male, 57, down5, 48000.0 },     // 220 Hz: 1 dB under to 5 dB over
        { VoiceType::modal, Sex::male, 59, up5, 44100.0 },
        { VoiceType::modal, Sex::male, 59, up5, 96000.0 },
    };

    for (const auto& c : cases)
    {
        double lowest = 1e9, highest = -1e9;
        for (int leadIn = 0; leadIn < 480; leadIn += 53)
        {
            const auto frames = noteBalanceAfter (c.type, c.sex, Vowel::a, c.note, c.mode, c.sr, leadIn);
            ASSERT_GT (frames.size(), 15u);
            double sum = 0.0;
            for (double db : frames)
                sum += db;
            lowest = std::min (lowest, sum / (double) frames.size());
            highest = std::max (highest, sum / (double) frames.size());
        }
        EXPECT_LT (highest - lowest, 3.0) << nameOf (c.type) << " " << nameOf (c.sex) << " /a/ " << midiToHz (c.note) << " Hz, "
                                          << sweepModes[c.mode].name << " at " << c.sr << " Hz: mean balance from " << lowest
                                          << " to " << highest << " dB over the lead-ins";
    }
}

// Once a voiced stretch has sounded 40 ms its grid is put on the cycles found over all of it,
// in the middle of a sung note: a jump there (a mark moved, an unvoiced one laid) sets a grain or
// two at the input's own pitch into the shifted voice, which a singer hears. Notes of takes whose
// grid the step moves: the marks glide onto the cycles, every one of them voiced and spaced within
// a vibrato's reach of the sung period, and PITCH -5 has no more between its harmonics around the
// step than later in the same note.
TEST (ShifterInput, AVoicedStretchGlidesOntoItsCyclesAfterItsFirst40Ms)
{
    struct Case
    {
        VoiceType type;
        Sex sex;
        Vowel vowel;
        int fromNote, note;
        double sr;
    };
    const Case cases[] = {
        { VoiceType::modal, Sex::male, Vowel::e, 64, 66, 48000.0 },       // 370 Hz: 24 % between with a jump
        { VoiceType::modal, Sex::male, Vowel::o, 65, 67, 44100.0 },       // 392 Hz
        { VoiceType::weakOdd, Sex::female, Vowel::e, 64, 67, 96000.0 },   // 392 Hz
        { VoiceType::breathy, Sex::female, Vowel::o, 73, 75, 96000.0 },   // 622 Hz: the breath's own few percent
    };
    constexpr int down5 = 2;

    for (const auto& c : cases)
    {
        OnsetTake take { c.type, c.sex, c.vowel, {} };
        for (int k = c.fromNote; k <= c.note; k += c.type == VoiceType::weakOdd ? 3 : 1)
            take.midiNotes.push_back (k);
        const auto sung = renderTake (take, c.sr);
        const std::string what = takeNoteName (take, take.midiNotes.back()) + " at " + std::to_string ((int) c.sr) + " Hz";
        const int start = sung.starts.back(), end = start + sung.noteLength;

        // The lead voice at PITCH -5 as the sweep runs it, watching for the step.
        SweepRig rig (c.sr);
        std::vector<float> out (sung.samples.size(), 0.0f);
        double stepAt = -1.0;
        int64_t firstMark = -1;
        for (size_t i = 0; i < sung.samples.size(); ++i)
        {
            rig.tracker.pushSample (sung.samples[i]);
            const bool before = rig.input.settled;
            rig.input.pushSample (sung.samples[i], rig.tracker);
            if ((int) i >= start && (int) i < end && ! before && rig.input.settled && rig.input.glide != 0.0 && stepAt < 0.0)
            {
                stepAt = rig.input.nextMarkTime;
                firstMark = rig.input.markCount;
            }
            if (const int64_t pos = rig.input.sampleCount - 1 - rig.latency; pos >= 0)
                out[(size_t) pos + (size_t) rig.latency] = rig.voices[down5].renderLead (rig.input, pos, 1.0, rig.targets[down5]);
        }
        EXPECT_GE (stepAt, 0.0) << what << ": the step does not move the grid";
        if (stepAt < 0.0)
            continue;

        // Every mark from the step to the note's last 50 ms voiced and spaced within 2 % of the
        // sung period there.
        double widest = 0.0;
        for (int64_t k = firstMark; k + 1 < rig.input.markCount; ++k)
        {
            const auto& a = rig.input.mark (k);
            const auto& b = rig.input.mark (k + 1);
            if (b.position > end - (int64_t) (0.05 * c.sr))
                break;
            EXPECT_TRUE (a.voiced) << what << ": an unvoiced mark at " << a.position;
            const double gap = (double) (b.position - a.position) + b.fraction - a.fraction;
            widest = std::max (widest, std::abs (std::log (gap * sung.hz[(size_t) a.position] / c.sr)));
        }
        EXPECT_LT (widest, std::log (1.02)) << what;

        std::vector<double> intended (sung.hz);
        for (auto& f : intended)
            f *= std::pow (2.0, sweepModes[down5].shift / 12.0);
        double around = 0.0, later = 0.0;
        for (int q = 0; q <= 10; ++q)
        {
            around = std::max (around, shareBetweenAround (out, rig.latency, intended, stepAt + q * 0.01 * c.sr, c.sr));
            later = std::max (later, shareBetweenAround (out, rig.latency, intended, stepAt + (40 + q) * 0.01 * c.sr, c.sr));
        }
        EXPECT_LT (around, later + 0.03) << what << ": " << 100.0 * around << " % between the harmonics while the grid glides, "
                                         << 100.0 * later << " % later";
        std::printf ("[ measured ] %s: widest spacing %.2f %% off the period, %.1f %% between the harmonics while gliding, %.1f %% later\n",
                     what.c_str(), 100.0 * (std::exp (widest) - 1.0), 100.0 * around, 100.0 * later);
    }
}

TEST (ShifterVoice, LatencySwitchResynchronisesAndKeepsThePitch)
{
    for (double sr : kRates)
    {
        ShifterRig rig;
        rig.prepare (sr, false);
        const auto x = harmonicTone (220.0, sr, (int) (1.2 * sr));
        std::vector<float> y (x.size());
        const SemitoneTarget target { 3.0 };
        for (size_t i = 0; i < x.size(); ++i)
        {
            if (i == (size_t) (0.4 * sr))
                rig.setLowLatency (true);
            if (i % 64 == 0)
                rig.configureBlock();
            y[i] = rig.process (x[i], target);
        }
        EXPECT_TRUE (allFinite (y));
        const double expected = 220.0 * std::pow (2.0, 3.0 / 12.0);
        const int start = (int) (0.6 * sr), count = (int) (0.5 * sr);
        EXPECT_NEAR (centsBetween (peakFrequency (y, sr, expected * 0.97, expected * 1.03, start, count), expected), 0.0, 3.0);
        EXPECT_NEAR (toDb (rms (y, start, count) / rms (x, start, count)), 0.0, 3.0);
        // The gap while the voice refills is short: sound again within 20 ms of the switch.
        const int sw = (int) (0.4 * sr);
        EXPECT_GT (rms (y, sw + (int) (0.02 * sr), (int) (0.01 * sr)), 0.05);
    }
}

//==============================================================================
TEST (ShifterVoice, SilenceDcSquareAndExtremeInputStaySaneAndRecover)
{
    for (double sr : kRates)
    {
        const int n = (int) (0.3 * sr);
        struct Input
        {
            std::vector<float> x;
            double bound; // largest output allowed
        };
        std::vector<Input> inputs;
        inputs.push_back ({ std::vector<float> ((size_t) n, 0.0f), 0.0 });
        inputs.push_back ({ std::vector<float> ((size_t) n, 0.5f), 2.0 });
        inputs.push_back ({ squareWave (150.0, sr, n, 1.0f), 8.0 });
        inputs.push_back ({ squareWave (900.0, sr, n, 1.0f), 8.0 });
        inputs.push_back ({ squareWave (60.0, sr, n, 4.0f), 40.0 });
        inputs.push_back ({ whiteNoise (n, 4.0f, 5u), 40.0 });
        std::vector<float> alternating ((size_t) n);
        for (int i = 0; i < n; ++i)
            alternating[(size_t) i] = (i & 1) ? 4.0f : -4.0f;
        inputs.push_back ({ alternating, 40.0 });

        const auto clean = harmonicTone (220.0, sr, (int) (0.6 * sr));
        const double expected = 220.0 * std::pow (2.0, 3.0 / 12.0);
        const int start = (int) (0.3 * sr), count = (int) (0.25 * sr);

        for (bool low : { false, true })
            for (size_t kind = 0; kind < inputs.size(); ++kind)
                for (double s : { -12.0, 12.0 })
                {
                    ShifterRig rig;
                    rig.prepare (sr, low);
                    const auto y = rig.run (inputs[kind].x, SemitoneTarget { s }, s > 0 ? 1.7 : 0.6);
                    ASSERT_TRUE (allFinite (y)) << sr << " kind " << kind;
                    EXPECT_LE (peakAbs (y), inputs[kind].bound) << sr << " kind " << kind << " shift " << s;
                    if (kind == 0)
                    {
                        EXPECT_EQ (peakAbs (y), 0.0);
                    }
                    if (kind == 1)
                    {
                        EXPECT_NEAR (y.back(), 0.5, 0.05) << sr; // unvoiced DC passes at unit gain
                    }

                    // Recovers without a reset: a clean tone afterwards is shifted correctly.
                    const auto y2 = rig.run (clean, SemitoneTarget { 3.0 });
                    EXPECT_NEAR (centsBetween (peakFrequency (y2, sr, expected * 0.97, expected * 1.03, start, count), expected),
                                 0.0, 3.0)
                        << sr << " kind " << kind;
                    EXPECT_NEAR (toDb (rms (y2, start, count) / rms (clean, start, count)), 0.0, 3.0);
                }
    }
}

TEST (ShifterVoice, NonFiniteInputRecoversAfterReset)
{
    ShifterRig rig;
    rig.prepare (48000.0, false);
    std::vector<float> x = harmonicTone (220.0, 48000.0, 9600);
    x[5000] = std::nanf ("");
    x[5001] = INFINITY;
    rig.run (x, SemitoneTarget { 3.0 });
    rig.reset(); // what the engine does when its output turns non-finite
    const auto x2 = harmonicTone (220.0, 48000.0, 33600);
    const auto y2 = rig.run (x2, SemitoneTarget { 3.0 });
    EXPECT_TRUE (allFinite (y2));
    const double expected = 220.0 * std::pow (2.0, 3.0 / 12.0);
    EXPECT_NEAR (centsBetween (peakFrequency (y2, 48000.0, expected * 0.97, expected * 1.03, 14400, 19200), expected), 0.0, 3.0);
}

//==============================================================================
TEST (PitchMachinery, NothingAllocatesAfterPrepare)
{
    // Probe check: is this file's counting operator new the one in use?
    allocationCount = 0;
    countAllocations = true;
    void* probe = ::operator new (64);
    countAllocations = false;
    ::operator delete (probe);
    if (allocationCount.load() == 0)
        GTEST_SKIP() << "another global operator new replacement is in use; allocation probe unavailable";

    for (double sr : kRates)
    {
        PitchTracker tracker;
        tracker.prepare (sr);
        ShifterInput input;
        input.prepare (sr, tracker);
        ShifterVoice lead, harmony[2], octave[2];
        lead.reset();
        for (auto& v : harmony)
            v.reset();
        for (auto& v : octave)
            v.reset();
        const int n = (int) (0.6 * sr);
        const auto tone = vibratoTone (200.0, sr, n, 80.0, 5.0, 0.5f, 5);
        const auto noise = whiteNoise (n / 4, 0.3f);
        const int latency = latencyFor (sr, false);
        const std::vector<const void*> data { tracker.fullRing.store.data(), tracker.decimatedRing.store.data(),
                                               tracker.diff.data(), input.ring.data(), lead.out.data() };

        allocationCount = 0;
        countAllocations = true;
        float sum = 0.0f;
        for (int block = 0; block < 2; ++block)
        {
            tracker.setLagRangeForVoice (block, block == 1);
            tracker.setWindowSeconds (PitchTracker::windowSecondsForVoice (block, block == 1));
            input.lookAhead = ShifterInput::lookAheadFor (tracker, block == 1, 0.65f);
            for (int i = 0; i < n + n / 4; ++i)
            {
                const float m = i < n ? tone[(size_t) i] : noise[(size_t) (i - n)];
                tracker.pushSample (m);
                input.pushSample (m, tracker);
                const int64_t pos = input.sampleCount - 1 - latency;
                if (pos < 0)
                    continue;
                sum += lead.renderLead (input, pos, 1.1, SemitoneTarget { 1.0 });
                sum += harmony[0].renderHarmony (input, pos, 1.2, SemitoneTarget { 4.0 });
                sum += harmony[1].renderHarmony (input, pos, 0.9, [] (const PitchMark& mk) { return mk.period * 1.3f; });
                for (int k = 0; k < 2; ++k)
                    sum += octave[k].renderOctave (input, pos, 1.0, OctaveTarget { k, 0.3f, 1.0f, sr });
            }
            tracker.reset();
            input.reset();
            lead.clear();
            for (auto& v : harmony)
                v.clear();
            for (auto& v : octave)
                v.clear();
        }
        countAllocations = false;
        EXPECT_EQ (allocationCount.load(), 0) << sr;
        EXPECT_TRUE (std::isfinite (sum));
        const std::vector<const void*> after { tracker.fullRing.store.data(), tracker.decimatedRing.store.data(),
                                                tracker.diff.data(), input.ring.data(), lead.out.data() };
        EXPECT_EQ (data, after);
    }
}

TEST (ShifterVoice, AHarmonyWaitingForItsNotePlacesAFewGrainsPerSampleNotTheCap)
{
    // A harmony voice is silent until it knows its note: after a rest it does not, and the lead-in
    // marks onto the next note tell it. A silent grain moves the voice on as a sounding one does;
    // were it not to, the unvoiced grains after it would be drawn in to the last grain that
    // sounded, before the rest, grain after grain on one output sample, up to the cap of 24.
    struct WaitingHarmony
    {
        double rate = 48000.0;
        int calls = 0;
        bool knows = false;
        double unvoicedSeconds = 0.0;

        float operator() (const PitchMark& mk)
        {
            ++calls;
            if (! mk.voiced && ! mk.leadIn)
            {
                unvoicedSeconds += mk.period / rate;
                if (unvoicedSeconds > 0.15)
                    knows = false;
                return knows ? mk.period : 0.0f;
            }
            unvoicedSeconds = 0.0;
            knows = true;
            return (float) (rate / noteToFrequency ((double) mk.note + 4.0));
        }
    };

    for (double sr : { 44100.0, 48000.0, 96000.0 })
        for (bool low : { false, true })
            for (double formant : { 1.0, 1.5 })
            {
                ShifterRig rig;
                rig.prepare (sr, low);
                ShifterVoice harmony;
                harmony.reset();
                const OnsetTake take { VoiceType::modal, Sex::male, Vowel::a, { 45, 50, 57, 52 } };
                const auto sung = renderTake (take, sr, 0.3);

                WaitingHarmony target { sr };
                int most = 0;
                for (size_t i = 0; i < sung.samples.size(); ++i)
                {
                    if (i % 64 == 0)
                        rig.configureBlock();
                    rig.tracker.pushSample (sung.samples[i]);
                    rig.input.pushSample (sung.samples[i], rig.tracker);
                    const int64_t pos = rig.input.sampleCount - 1 - rig.latency;
                    if (pos < 0)
                        continue;
                    target.calls = 0;
                    harmony.renderHarmony (rig.input, pos, formant, target);
                    most = std::max (most, target.calls);
                }
                std::printf ("[ measured ] %.0f Hz, %s latency, formant ratio %.1f: at most %d grains on one output sample\n", sr,
                             low ? "low" : "normal", formant, most);
                EXPECT_LE (most, 8) << sr << " Hz, " << (low ? "low" : "normal") << " latency, formant ratio " << formant;
            }
}
