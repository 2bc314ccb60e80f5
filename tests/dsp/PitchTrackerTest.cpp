#include "PitchTracker.h"
#include "PitchTestTools.h"
#include "SignalTools.h"
#include "SungVoiceTools.h"
#include "VowelTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <limits>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace
{

constexpr double kRates[] = { 44100.0, 48000.0, 96000.0 };

// A tracker prepared as the engine prepares it, with the per-block set-up of a voice range.
PitchTracker makeTracker (double sr, int voiceRange = 1, bool lowLatency = false)
{
    PitchTracker t;
    t.prepare (sr);
    t.setWindowSeconds (lowLatency ? 0.010 : 0.016); // VocalChain::setLowLatency
    t.setLagRangeForVoice (voiceRange, lowLatency);
    t.setWindowSeconds (PitchTracker::windowSecondsForVoice (voiceRange, lowLatency));
    return t;
}

// One analysis result, taken right after the analysis ran.
struct Analysis
{
    int sample;
    bool voiced;
    float period, note, confidence, levelDb;
};

// Something done to the tracker once, before the sample `at` is fed.
struct Interruption
{
    int at = -1;
    std::function<void (PitchTracker&)> action;
};

// Feeds x and records every analysis from sample `from` on.
std::vector<Analysis> track (PitchTracker& t, const std::vector<float>& x, int from = 0, const Interruption& interruption = {})
{
    std::vector<Analysis> out;
    for (int i = 0; i < (int) x.size(); ++i)
    {
        if (i == interruption.at)
            interruption.action (t);
        t.pushSample (x[(size_t) i]);
        if (t.decimatedTick && t.hopCounter == 0 && i >= from)
            out.push_back ({ i, t.voiced, t.period, t.note, t.confidence, t.levelDb });
    }
    return out;
}

double hzToNote (double hz) { return 69.0 + 12.0 * std::log2 (hz / 440.0); }

// A sung signal through the tracker: of the analyses whose window centres on a settled stretch,
// how many there were, how many were voiced more than three semitones off the sung pitch (an
// octave, a fifth, a fourth or any other interval), and the longest run of those.
struct OffAnalyses
{
    int counted = 0, off = 0, longestRun = 0;
};

OffAnalyses offAnalyses (PitchTracker& t, const SungSignal& sung, const Interruption& interruption = {})
{
    OffAnalyses r;
    int run = 0;
    const int half = t.window * t.decimation / 2; // an analysis describes its window's centre
    for (const auto& a : track (t, sung.samples, 0, interruption))
    {
        const int at = a.sample - half;
        if (at < 0 || ! sung.settled[(size_t) at] || a.sample < interruption.at)
            continue;
        ++r.counted;
        const bool isOff = a.voiced && std::abs (a.note - hzToNote (sung.hz[(size_t) at])) > 3.0;
        r.off += isOff ? 1 : 0;
        run = isOff ? run + 1 : 0;
        r.longestRun = std::max (r.longestRun, run);
    }
    return r;
}

// A note sung after silence, through a fresh tracker: the longest run of analyses more than three
// semitones off the sung pitch in the note's first 150 ms, counted from the first analysis whose
// window lies wholly within the note (the 0.2 s of silence before it are fed first, so that the
// onset meets the tracker as it meets a phrase).
int longestRunOffAtOnset (PitchTracker& t, const SungSignal& sung)
{
    const int lead = (int) (0.2 * sung.sampleRate);
    std::vector<float> x ((size_t) lead, 0.0f);
    x.insert (x.end(), sung.samples.begin(), sung.samples.end());

    const int span = t.window * t.decimation;
    int first = -1, run = 0, longest = 0;
    for (const auto& a : track (t, x, lead + span - 1))
    {
        first = first < 0 ? a.sample : first;
        if (a.sample >= first + (int) (0.15 * sung.sampleRate))
            break;
        const auto at = (size_t) (a.sample - lead - span / 2);
        const bool isOff = a.voiced && std::abs (a.note - hzToNote (sung.hz[at])) > 3.0;
        run = isOff ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    return longest;
}

int nextPow2 (int n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}

} // namespace

//==============================================================================
TEST (PitchTracker, ConstructionValuesAre48kHzDefaults)
{
    PitchTracker t;
    EXPECT_EQ (t.sampleRate, 48000.0);
    EXPECT_EQ (t.decimatedRate, 16000.0);
    EXPECT_EQ (t.decimation, 3);
    EXPECT_EQ (t.window, 256);
    EXPECT_EQ (t.hop, 64);
    EXPECT_EQ (t.minLag, 16);
    EXPECT_EQ (t.maxLag, 200);
    EXPECT_EQ (t.levelDb, -120.0f);
    EXPECT_TRUE (t.fullRing.empty());
    t.pushSample (0.5f); // not prepared: ignored, no crash
    EXPECT_FALSE (t.voiced);
}

TEST (PitchTracker, SizesAt48kHz)
{
    PitchTracker t;
    t.prepare (48000.0);
    EXPECT_EQ (t.decimation, 3);
    EXPECT_DOUBLE_EQ (t.decimatedRate, 16000.0);
    EXPECT_EQ (t.window, 256);
    EXPECT_EQ (t.hop, 64);
    EXPECT_EQ (t.decimatedRing.size(), 1024u);
    EXPECT_EQ (t.fullRing.size(), 2048u);
    EXPECT_EQ (t.diff.size(), 360u);
    EXPECT_EQ (t.minLag, 17);
    EXPECT_EQ (t.maxLag, 200);

    t.setLagRangeForVoice (1, false);
    EXPECT_EQ (t.minLag, 17);
    EXPECT_EQ (t.maxLag, 214);
    t.setLagRangeForVoice (0, false);
    EXPECT_EQ (t.minLag, 14);
    EXPECT_EQ (t.maxLag, 107);
    t.setLagRangeForVoice (2, false);
    EXPECT_EQ (t.minLag, 30);
    EXPECT_EQ (t.maxLag, 291);

    // Low latency, "Mid": window 160 and lags 17..178.
    t.setLagRangeForVoice (1, true);
    t.setWindowSeconds (PitchTracker::windowSecondsForVoice (1, true));
    EXPECT_EQ (t.window, 160);
    EXPECT_EQ (t.minLag, 17);
    EXPECT_EQ (t.maxLag, 178);
    t.setLagRangeForVoice (2, true);
    EXPECT_EQ (t.maxLag, 247); // ceil(16000 / 65)
    t.setLagRangeForVoice (0, true);
    t.setWindowSeconds (PitchTracker::windowSecondsForVoice (0, true));
    EXPECT_EQ (t.window, 128);
    EXPECT_EQ (t.maxLag, 107);

    // Out-of-range voices clamp to High / Low.
    t.setLagRangeForVoice (-3, false);
    EXPECT_EQ (t.maxLag, 107);
    t.setLagRangeForVoice (7, false);
    EXPECT_EQ (t.maxLag, 291);
}

TEST (PitchTracker, SizesAt44And96And22kHz)
{
    PitchTracker t;
    t.prepare (44100.0);
    EXPECT_EQ (t.decimation, 3);
    EXPECT_DOUBLE_EQ (t.decimatedRate, 14700.0);
    EXPECT_EQ (t.window, 235);
    EXPECT_EQ (t.hop, 59);
    EXPECT_EQ ((int) t.diff.size(), 327 + 4);
    EXPECT_EQ ((int) t.decimatedRing.size(), nextPow2 (235 + 59 + 327 + 8));
    EXPECT_EQ ((int) t.fullRing.size(), nextPow2 ((235 + 327 + 4) * 3 + 16));
    EXPECT_EQ (t.minLag, 16);
    EXPECT_EQ (t.maxLag, 184);
    t.setLagRangeForVoice (1, false);
    EXPECT_EQ (t.minLag, 16);
    EXPECT_EQ (t.maxLag, 196);

    t.prepare (96000.0);
    EXPECT_EQ (t.decimation, 6);
    EXPECT_DOUBLE_EQ (t.decimatedRate, 16000.0);
    EXPECT_EQ (t.window, 256);
    EXPECT_EQ (t.hop, 64);
    EXPECT_EQ (t.decimatedRing.size(), 1024u);
    EXPECT_EQ (t.fullRing.size(), 4096u);
    EXPECT_EQ (t.diff.size(), 360u);
    t.setLagRangeForVoice (1, false);
    EXPECT_EQ (t.minLag, 17);
    EXPECT_EQ (t.maxLag, 214);

    t.prepare (22050.0);
    EXPECT_EQ (t.decimation, 1);
    EXPECT_DOUBLE_EQ (t.decimatedRate, 22050.0);
    EXPECT_EQ (t.window, 353);
    EXPECT_EQ (t.hop, 88);
    EXPECT_EQ (t.diff.size(), 494u);
    EXPECT_EQ (t.maxLag, 276);
}

TEST (PitchTracker, WindowNeverGrowsBeyondSixteenMsNorBelow32)
{
    PitchTracker t;
    t.prepare (48000.0);
    t.setWindowSeconds (0.001);
    EXPECT_EQ (t.window, 32);
    t.setWindowSeconds (0.05);
    EXPECT_EQ (t.window, 256);
    t.setWindowSeconds (0.014);
    EXPECT_EQ (t.window, 224);
    EXPECT_DOUBLE_EQ (PitchTracker::windowSecondsForVoice (1, false), 0.016);
    EXPECT_DOUBLE_EQ (PitchTracker::windowSecondsForVoice (0, true), 0.008);
    EXPECT_DOUBLE_EQ (PitchTracker::windowSecondsForVoice (1, true), 0.010);
    EXPECT_DOUBLE_EQ (PitchTracker::windowSecondsForVoice (2, true), 0.014);
}

TEST (PitchTracker, AnalysisRunsEveryHopOfDecimatedSamples)
{
    for (double sr : kRates)
    {
        auto t = makeTracker (sr);
        const auto res = track (t, sine (220.0, sr, (int) (0.2 * sr)));
        ASSERT_GE (res.size(), 3u);
        for (size_t k = 1; k < res.size(); ++k)
            EXPECT_EQ (res[k].sample - res[k - 1].sample, t.hop * t.decimation) << sr;
        EXPECT_EQ (res[0].sample + 1, t.hop * t.decimation);
    }
}

TEST (PitchTracker, DecimatedSignalIsEveryDthFilteredSample)
{
    auto t = makeTracker (48000.0);
    const auto x = sine (300.0, 48000.0, 600);
    int ticks = 0;
    for (int i = 0; i < 600; ++i)
    {
        t.pushSample (x[(size_t) i]);
        EXPECT_EQ (t.decimatedTick, (i + 1) % 3 == 0);
        if (t.decimatedTick)
        {
            ++ticks;
            EXPECT_EQ ((double) t.lastDecimated, t.fullRing[t.fullWritePos - 1]);
        }
    }
    EXPECT_EQ (ticks, 200);
}

//==============================================================================
TEST (PitchTracker, Sine440At48kHzGivesPeriod109Point09AndNote69)
{
    auto t = makeTracker (48000.0);
    const auto res = track (t, sine (440.0, 48000.0, 24000), 4800);
    ASSERT_FALSE (res.empty());
    for (const auto& a : res)
    {
        ASSERT_TRUE (a.voiced);
        EXPECT_NEAR (a.period, 48000.0 / 440.0, 0.05);
        EXPECT_NEAR (a.note, 69.0, 0.01);
        EXPECT_GT (a.confidence, 0.9f);
    }
}

TEST (PitchTracker, TracksTones82To880HzAtEveryRate)
{
    const double tones[] = { 82.4, 98.0, 123.5, 146.8, 196.0, 261.6, 329.6, 440.0, 523.3, 659.3, 784.0, 880.0 };
    for (double sr : kRates)
        for (int harmonic = 0; harmonic < 2; ++harmonic)
            for (double hz : tones)
            {
                auto t = makeTracker (sr);
                const int n = (int) (0.4 * sr);
                const auto x = harmonic ? harmonicTone (hz, sr, n) : sine (hz, sr, n);
                const auto res = track (t, x, (int) (0.1 * sr));
                ASSERT_FALSE (res.empty());
                for (const auto& a : res)
                {
                    ASSERT_TRUE (a.voiced) << sr << " " << hz << " harmonic " << harmonic;
                    EXPECT_NEAR (a.note, hzToNote (hz), 0.01) << sr << " " << hz << " harmonic " << harmonic;
                    EXPECT_NEAR (a.period, sr / hz, 0.0006 * sr / hz) << sr << " " << hz; // 1 cent
                    EXPECT_GT (a.confidence, 0.9f) << sr << " " << hz << " harmonic " << harmonic;
                }
            }
}

TEST (PitchTracker, NoOctaveErrorsOnHarmonicRichTones)
{
    // Tones whose upper harmonics are stronger than the fundamental, and a square wave:
    // the lag must still be the fundamental's, never its half or double.
    for (double sr : kRates)
        for (double hz : { 98.0, 165.0, 220.0, 392.0, 660.0 })
        {
            const int n = (int) (0.4 * sr);
            std::vector<float> x ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                const double ph = twoPi * hz * i / sr;
                x[(size_t) i] = (float) (0.15 * std::sin (ph) + 0.35 * std::sin (2 * ph) + 0.25 * std::sin (3 * ph)
                                         + 0.2 * std::sin (4 * ph));
            }
            for (int kind = 0; kind < 2; ++kind)
            {
                auto t = makeTracker (sr);
                const auto res = track (t, kind == 0 ? x : squareWave (hz, sr, n, 0.5f), (int) (0.1 * sr));
                for (const auto& a : res)
                {
                    ASSERT_TRUE (a.voiced) << sr << " " << hz;
                    EXPECT_NEAR (a.note, hzToNote (hz), 0.02) << sr << " " << hz << " kind " << kind;
                }
            }
        }
}

// "oo" with its second harmonic on a narrow first formant dips below the threshold at half its
// period; the whole period fits far better and is the one taken. The same vowel sung an octave
// higher (and back) is still followed: a real leap is not folded back down.
TEST (PitchTracker, SungOoIsNotTakenAnOctaveHighYetALeapOfAnOctaveIsFollowed)
{
    struct Line
    {
        const char* name;
        double bandwidth;
        std::vector<double> notesHz; // 0.3 s each
    };
    const Line lines[] = {
        { "oo at 150 Hz, F1 60 Hz wide", 60.0, { 150.0 } },
        { "oo at 146 Hz, F1 80 Hz wide", 80.0, { 146.0 } },
        { "oo leaping 147 -> 294 -> 147 Hz", 60.0, { 147.0, 294.0, 147.0 } },
        { "oo leaping 300 -> 150 -> 300 Hz", 80.0, { 300.0, 150.0, 300.0 } },
    };
    for (double sr : kRates)
        for (const auto& line : lines)
        {
            const int each = (int) (0.3 * sr);
            std::vector<float> x;
            for (double hz : line.notesHz)
            {
                const auto part = sungVowel (vowelU (line.bandwidth), hz, 20.0, 5.5, sr, each);
                x.insert (x.end(), part.begin(), part.end());
            }

            auto t = makeTracker (sr);
            int wrong = 0, counted = 0;
            for (const auto& a : track (t, x))
            {
                const int at = a.sample % each;
                if (at < (int) (0.05 * sr))
                    continue; // the first 50 ms of each note settle
                const double hz = line.notesHz[(size_t) (a.sample / each)];
                ++counted;
                if (! a.voiced || std::abs (a.note - hzToNote (hz)) > 0.5) // 20 cents of vibrato, 30 to spare
                    ++wrong;
            }
            EXPECT_GT (counted, 50) << line.name;
            EXPECT_EQ (wrong, 0) << sr << " Hz: " << line.name;
        }
}

// Sung voices that the octave choice used to get wrong: breath through a first formant near half
// the pitch makes the dip at twice the period deeper than the period's; odd harmonics 9 dB down
// make the dip at half the period nearly as deep as the period's. The tracker keeps the octave
// (at most 2 % of the analyses an octave or a fifth off) at every rate.
TEST (PitchTracker, KeepsTheOctaveOfBreathyAndWeakOddVoicesAtEveryRate)
{
    struct Case
    {
        VoiceType type;
        Sex sex;
        Vowel vowel;
        int midiNote;
    };
    const Case cases[] = {
        { VoiceType::breathy, Sex::female, Vowel::u, 77 }, // 698 Hz
        { VoiceType::breathy, Sex::female, Vowel::u, 76 }, // 659 Hz
        { VoiceType::breathy, Sex::female, Vowel::a, 64 }, // 330 Hz
        { VoiceType::weakOdd, Sex::male, Vowel::a, 64 },   // 330 Hz
        { VoiceType::weakOdd, Sex::male, Vowel::e, 55 },   // 196 Hz
        { VoiceType::weakOdd, Sex::male, Vowel::i, 50 },   // 147 Hz
        { VoiceType::weakOdd, Sex::male, Vowel::o, 56 },   // 208 Hz
        { VoiceType::weakOdd, Sex::female, Vowel::o, 57 }, // 220 Hz
        { VoiceType::weakOdd, Sex::female, Vowel::e, 53 }, // 175 Hz
    };
    for (double sr : kRates)
        for (const auto& c : cases)
        {
            const auto sung = sweepNote (c.type, c.sex, c.vowel, c.midiNote, sr);

            auto t = makeTracker (sr);
            const auto r = offAnalyses (t, sung);
            ASSERT_GT (r.counted, 150);
            EXPECT_LE (r.off, r.counted / 50) << sr << " Hz: " << nameOf (c.type) << " " << nameOf (c.sex) << " " << nameOf (c.vowel)
                                             << " " << std::lround (midiToHz (c.midiNote)) << " Hz, " << r.off << " of " << r.counted
                                             << " analyses off";
        }
}

// Hollow high voices, whose strongest harmonic is not the fundamental, and notes whose period or a
// fraction of it lies near the edge of the lag range, at every rate, in both latency modes and
// with "voice" on "High" and "Mid": at most 2 % of the analyses more than three semitones off,
// whatever the interval. The /i/ with its second formant on the fourth harmonic of 698 Hz dips
// at every quarter period, and the first of those dips in range is three quarters of the period
// (read a fourth up); the same vowel at 831 Hz was read four semitones low at 44.1 kHz, where the
// narrow dips fall between the coarser lags. The sweep's own notes: an /i/ at 523 Hz with its
// second formant on the fourth harmonic; /a/ at 466 and 494 Hz, odd harmonics 9 dB down, whose
// dip at half the period lies at or just below the shortest lag, about as deep as the period's
// (read an octave up); a low /o/ whose first dip at three quarters of the period led two octaves
// up at 96 kHz; a breathy /a/ at 392 Hz whose breath deepens the dip at half the period for a
// few analyses.
TEST (PitchTracker, HollowHighVoicesAndNotesAtTheRangesEdgeKeepTheirPeriodAtEveryRate)
{
    // An /i/ sung with its second and third formants high (2.8 and 3.3 kHz).
    static const FormantSet highI { { 310, 2790, 3310, 3900, 4950 }, { 60, 90, 100, 120, 120 } };
    struct Case
    {
        const char* name;
        VoiceType type;
        Sex sex;
        Vowel vowel;
        int midiNote;
        const FormantSet* formants;
        bool everyRange; // "High" and low latency as well as normal latency on "Mid"
    };
    const Case cases[] = {
        { "weak odd female /i/ 698 Hz, F2 on the 4th harmonic", VoiceType::weakOdd, Sex::female, Vowel::i, 77, &highI, true },
        { "modal female /i/ 698 Hz, F2 on the 4th harmonic", VoiceType::modal, Sex::female, Vowel::i, 77, &highI, true },
        { "modal female /i/ 831 Hz, F2 and F3 high", VoiceType::modal, Sex::female, Vowel::i, 80, &highI, false },
        { "weak odd female /i/ 523 Hz", VoiceType::weakOdd, Sex::female, Vowel::i, 72, nullptr, true },
        { "weak odd female /a/ 466 Hz", VoiceType::weakOdd, Sex::female, Vowel::a, 70, nullptr, true },
        { "weak odd female /a/ 494 Hz", VoiceType::weakOdd, Sex::female, Vowel::a, 71, nullptr, true },
        { "modal male /o/ 104 Hz", VoiceType::modal, Sex::male, Vowel::o, 44, nullptr, false },
        { "breathy female /a/ 392 Hz", VoiceType::breathy, Sex::female, Vowel::a, 67, nullptr, true },
    };
    struct Setting
    {
        int voiceRange;
        bool lowLatency;
    };
    for (double sr : kRates)
        for (const auto& c : cases)
        {
            auto voice = sweepVoice (c.type, c.sex, c.vowel, c.midiNote);
            voice.formants = c.formants;
            const auto sung = sungNote (voice, sweepPerformance (c.type, c.sex, c.vowel, c.midiNote), sr);
            for (const Setting s : { Setting { 1, false }, Setting { 0, false }, Setting { 1, true }, Setting { 0, true } })
            {
                if (! c.everyRange && (s.voiceRange != 1 || s.lowLatency))
                    continue;
                auto t = makeTracker (sr, s.voiceRange, s.lowLatency);
                const auto r = offAnalyses (t, sung);
                ASSERT_GT (r.counted, 150);
                EXPECT_LE (r.off, r.counted / 50) << sr << " Hz, " << (s.voiceRange == 0 ? "High" : "Mid") << (s.lowLatency ? ", low latency: " : ": ")
                                                 << c.name << ", " << r.off << " of " << r.counted << " analyses off";
            }
        }
}

// Held high notes on which breath through a narrow formant, or odd harmonics sunk to the residual,
// mimic another octave for 20 to 60 ms: the votes on the pair of dips must outlast that. A single
// analysis off is taken out by the median of three; two in a row reach the shifter's marks, and
// an octave up from marks an octave low hands on the input's own fundamental, which on these
// notes stands 25 to 45 dB above the harmonics an octave up keeps.
TEST (PitchTracker, AHeldNoteKeepsItsOctaveThroughBreathOrWeakOddHarmonicsMimickingAnother)
{
    struct Case
    {
        VoiceType type;
        Vowel vowel;
        int midiNote;
        const char* mimic;
    };
    const Case cases[] = {
        { VoiceType::modal, Vowel::u, 75, "two analyses an octave down" },     // 622 Hz
        { VoiceType::weakOdd, Vowel::u, 76, "three an octave down" },          // 659 Hz
        { VoiceType::breathy, Vowel::u, 75, "six an octave down" },            // 622 Hz
        { VoiceType::breathy, Vowel::u, 71, "two at three periods" },          // 494 Hz
        { VoiceType::breathy, Vowel::e, 77, "four an octave down" },           // 698 Hz
        { VoiceType::breathy, Vowel::o, 81, "two an octave down" },            // 880 Hz
        { VoiceType::weakOdd, Vowel::a, 69, "fifteen an octave up" },          // 440 Hz
    };
    const double sr = 48000.0;
    for (const auto& c : cases)
    {
        const auto sung = sweepNote (c.type, Sex::female, c.vowel, c.midiNote, sr);

        auto t = makeTracker (sr);
        const auto r = offAnalyses (t, sung);
        ASSERT_GT (r.counted, 150);
        EXPECT_LE (r.longestRun, 1) << nameOf (c.type) << " female " << nameOf (c.vowel) << " " << std::lround (midiToHz (c.midiNote))
                                    << " Hz (was " << c.mimic << "): " << r.off << " of " << r.counted << " analyses off";
    }
}

// Days of one held input: the decision's ages and counts of analyses have reached what a
// 32-bit count holds (about 99 days of analyses), and each analysis multiplies an age by the hop.
// The note keeps its octave, and every count stays within what the decision can hold.
TEST (PitchTracker, AHeldNoteKeepsItsOctaveWhenItsCountsHaveRunForDays)
{
    struct Case
    {
        VoiceType type;
        Vowel vowel;
        int midiNote;
    };
    const Case cases[] = {
        { VoiceType::breathy, Vowel::u, 75 }, // 622 Hz: breath mimics the octave down, the tally holds it
        { VoiceType::weakOdd, Vowel::a, 69 }, // 440 Hz: weak odd harmonics mimic the octave up
    };
    const double sr = 48000.0;
    const int32_t nearlyFull = std::numeric_limits<int32_t>::max() - 1;
    for (const auto& c : cases)
    {
        const auto sung = sweepNote (c.type, Sex::female, c.vowel, c.midiNote, sr);
        const auto name = std::string (nameOf (c.type)) + " female " + nameOf (c.vowel);

        auto t = makeTracker (sr);
        int asked = 0;
        const Interruption runForDays { (int) (0.4 * sr), [&] (PitchTracker& tracker)
        {
            // The pairs the held note is asked about (a pair its onset left behind is never asked
            // again, and keeps whatever age it is given).
            for (auto& tally : tracker.octave.tallies)
                if (tally.k != 0 && tally.lastAsked == tracker.octave.decisionCount)
                {
                    tally.age = nearlyFull;
                    ++asked;
                }
            tracker.octave.heldAnalyses = nearlyFull;
            tracker.octave.soundBegan = tracker.decimatedCount - (int64_t) nearlyFull * tracker.hop;
        } };
        const auto r = offAnalyses (t, sung, runForDays);
        ASSERT_GT (asked, 0) << name << ": no pair had been asked about by then";
        ASSERT_GT (r.counted, 80) << name;
        EXPECT_LE (r.longestRun, 1) << name << ": " << r.off << " of " << r.counted << " analyses off";

        for (const auto& tally : t.octave.tallies)
            EXPECT_TRUE (tally.k == 0 || (tally.age >= 1 && tally.age <= octaveTuning::countLimit)) << name << ": age " << tally.age;
        EXPECT_GE (t.octave.heldAnalyses, 0) << name;
        EXPECT_LE (t.octave.heldAnalyses, octaveTuning::countLimit) << name;
        EXPECT_TRUE (t.octave.sounding) << name;
        EXPECT_EQ (t.octave.soundingLags (t), (int32_t) t.decimatedRing.size()) << name;
    }
}

// A breathy "oo" line that leaps to 880 Hz: breath through its first formant, near 350 Hz, lifts
// the difference at the 880 Hz period (half a cycle of the formant) over 0.5 and leaves the dips
// at three, eight and eleven periods the deepest, so analyses took those (an A1 or a C#3 within
// a held A5), beyond what the walk down reaches; the period held through the analyses before
// stays. At 44.1 kHz the walk down took the dip eight periods out back to two, where the period's
// own dip stood over 0.5, and judged from there the held period went: an octave low, then an
// octave and a fifth low for 50 ms (2.6 % of the line's analyses). In another take of the line
// the breath lifted the period's own dip over 0.7, where the held period was asked to dip as its
// multiples do, and the held period went (14 analyses three to eleven periods out at 48 kHz).
// In a third take the period's own dip hovered about 0.5 from the note's start, so no period ever
// held: the walk down, which asked only about dips under 0.5 and up to six periods in, stayed at
// dips three to eleven periods out for 9 analyses at 48 kHz, where every multiple of the period
// still dipped under 0.7. In a fourth the breath lifted the fourth multiple of a period held for
// 190 ms over 0.7 as well, and the held period went (five periods out, 6 analyses at 44.1 kHz).
// In a fifth the same breath lifted the dip of the held 659 Hz period over 0.5 and deepened the
// one at twice it, which the walk down then never asked about: an octave low for 3 analyses at
// 48 kHz. In a sixth the breath lifted the held 880 Hz period's dip towards 0.9 and moved the
// dips it left shallow, and the held period with them: the walk down stopped 2.1 held periods out,
// on no multiple of it, and the held period went (an octave low, then three octaves and more low,
// 4 analyses at 48 kHz).
// And what may hold: a weak-odd /a/ at 110 Hz, whose first analyses take the ringing of its
// first formant (about 640 Hz) for the period until the window has heard a whole period, still
// settles on its own period.
TEST (PitchTracker, AHeldPeriodOutlastsFarMultiplesThatBreathDeepensButAnOnsetIsNeverHeld)
{
    struct Case
    {
        const char* name;
        VoiceType type;
        Sex sex;
        Vowel vowel;
        std::vector<LineNote> line; // empty: one note of a second, at midiNote
        int midiNote;
        int take = 0;               // a line's take: 0 the sweep's, else other seeds for the voice and the line
    };
    const std::vector<LineNote> leapsTo880 { { 57, 0.3 }, { 69, 0.3 }, { 64, 0.3 }, { 76, 0.3 },
                                             { 69, 0.3 }, { 81, 0.3 }, { 69, 0.3 }, { 57, 0.35 } };
    const Case cases[] = {
        { "breathy female /u/ line leaping to 880 Hz", VoiceType::breathy, Sex::female, Vowel::u, leapsTo880, 0 },
        { "breathy female /u/ line leaping to 880 Hz, another take", VoiceType::breathy, Sex::female, Vowel::u, leapsTo880, 0, 5 },
        { "breathy female /u/ line leaping to 880 Hz, a take that never holds its period", VoiceType::breathy, Sex::female, Vowel::u, leapsTo880, 0, 1 },
        { "breathy female /u/ line leaping to 880 Hz, a take whose fourth multiple rises", VoiceType::breathy, Sex::female, Vowel::u, leapsTo880, 0, 12 },
        { "breathy female /u/ line leaping to 880 Hz, a take that loses 659 Hz", VoiceType::breathy, Sex::female, Vowel::u, leapsTo880, 0, 11 },
        { "breathy female /u/ line leaping to 880 Hz, a take whose walk stops off the held period's multiples", VoiceType::breathy, Sex::female, Vowel::u, leapsTo880, 0, 104 },
        { "weak odd male /a/ at 110 Hz", VoiceType::weakOdd, Sex::male, Vowel::a, {}, 45 },
    };
    for (const auto& c : cases)
        for (const double sr : { 48000.0, 44100.0 })
        {
            const auto sung = c.line.empty()
                                ? sweepNote (c.type, c.sex, c.vowel, c.midiNote, sr)
                                : sungLine ({ c.type, c.sex, c.vowel, itemSeed (c.type, c.sex, c.vowel, c.take > 0 ? 700 + c.take : 500) },
                                            c.line, 0.03, sr, itemSeed (c.type, c.sex, c.vowel, c.take > 0 ? 800 + c.take : 600));

            auto t = makeTracker (sr);
            const auto r = offAnalyses (t, sung);
            ASSERT_GT (r.counted, 100) << c.name << " at " << sr << " Hz";
            EXPECT_EQ (r.off, 0) << c.name << " at " << sr << " Hz: " << r.off << " of " << r.counted << " analyses off";
        }
}

// Notes whose first analyses the octave decision took one or two octaves up: "oo", "ee" and "ah"
// with a harmonic on a narrow first formant, breathy voices and voices whose odd harmonics are
// weak. While the window and two longer periods before it still reach back into the silence
// before the note (or into the rise of its level), the excess between the multiples cannot be
// read: such analyses keep the dip the threshold found unless the dip at twice it is far deeper,
// and they cast no votes. The rising level itself lifts the difference at a lag by about
// (lag / time since the onset)^2 of the energy, far more at the period than at half of it, so the
// young sound's analyses model the rise (the four voices after the first seven read an octave up
// until they did). Where the young sound is still well below the window's level, its cycles are
// not yet in their steady shape (the tract's resonances ring up from rest), and the lags whose
// partners lie there are also compared past that stretch (the weak-odd /o/ at 247 Hz read an
// octave up until they were). The other way, breath through a narrow first formant (an "oo" at
// 220 Hz, its formant near one and a half times the pitch) lifts the difference at the period
// over the threshold and lowers it at twice the period for a window or two: at the onset the walk
// down reads the depths once the sound holds one and a half longer periods, and the evidence, over
// its fewest periods, keeps the longer dip only at what a vote needs. A soft attack (the last
// three, which rise over 40 ms) opens the level gate well into the rise; its sound is dated from
// where it rose out of the silence, and the level model runs on while the analyses still read its
// first half window (they read an octave up for 12 ms while the sound was dated from the gate and
// modelled only while its lags reached before it).
// No note may start with three analyses in a row (12 ms) off its pitch: the median of three
// takes out a single one, not a run.
TEST (PitchTracker, ANoteAfterSilenceStartsInItsOwnOctave)
{
    struct Case
    {
        VoiceType type;
        Sex sex;
        Vowel vowel;
        int midiNote;
        const char* was;            // at 48 kHz, normal latency, unless it says
        double attackSeconds = 0.0; // a raised-cosine rise over the note's start, on top of its own fade-in
    };
    const Case cases[] = {
        { VoiceType::modal, Sex::male, Vowel::a, 52, "two octaves up for 16 ms" },   // 165 Hz
        { VoiceType::modal, Sex::male, Vowel::i, 47, "an octave up for 16 ms" },     // 123 Hz
        { VoiceType::modal, Sex::female, Vowel::a, 55, "two octaves up for 16 ms" }, // 196 Hz
        { VoiceType::breathy, Sex::male, Vowel::o, 56, "an octave up for 16 ms" },   // 208 Hz
        { VoiceType::breathy, Sex::female, Vowel::a, 67, "an octave up for 16 ms" }, // 392 Hz
        { VoiceType::weakOdd, Sex::male, Vowel::u, 59, "an octave up for 20 ms" },   // 247 Hz
        { VoiceType::weakOdd, Sex::female, Vowel::o, 60, "an octave up for 28 ms" }, // 262 Hz
        { VoiceType::modal, Sex::male, Vowel::o, 55, "an octave up for 16 ms" },     // 196 Hz
        { VoiceType::modal, Sex::male, Vowel::u, 53, "an octave up for 16 ms" },     // 175 Hz
        { VoiceType::weakOdd, Sex::male, Vowel::e, 51, "an octave up at its onset" }, // 156 Hz
        { VoiceType::weakOdd, Sex::female, Vowel::o, 54, "an octave up at its onset" }, // 185 Hz
        { VoiceType::weakOdd, Sex::female, Vowel::o, 59, "an octave up for 12 ms" },   // 247 Hz
        { VoiceType::breathy, Sex::female, Vowel::u, 57, "an octave low for 12 ms at 48 kHz, low latency" }, // 220 Hz
        { VoiceType::modal, Sex::female, Vowel::o, 57, "an octave up for 12 ms", 0.04 },  // 220 Hz
        { VoiceType::weakOdd, Sex::male, Vowel::u, 43, "an octave up for 12 ms", 0.04 },  // 98 Hz
        { VoiceType::weakOdd, Sex::male, Vowel::a, 46, "an octave up for 12 ms", 0.04 },  // 117 Hz
    };
    for (double sr : kRates)
        for (const auto& c : cases)
        {
            auto sung = sweepNote (c.type, c.sex, c.vowel, c.midiNote, sr);
            const auto attack = (int) std::lround (c.attackSeconds * sr);
            for (int i = 0; i < attack; ++i)
                sung.samples[(size_t) i] *= (float) (0.5 - 0.5 * std::cos (3.141592653589793 * i / attack));
            for (bool lowLatency : { false, true })
            {
                auto t = makeTracker (sr, 1, lowLatency);
                EXPECT_LT (longestRunOffAtOnset (t, sung), 3)
                    << sr << " Hz" << (lowLatency ? ", low latency: " : ": ") << nameOf (c.type) << " " << nameOf (c.sex) << " "
                    << nameOf (c.vowel) << " " << std::lround (midiToHz (c.midiNote)) << " Hz (was " << c.was << ")";
            }
        }
}

// Nothing of the octave decision outlasts an unvoiced analysis: a note after a gap (silence, or
// breath that is unvoiced) is decided analysis for analysis as a tracker that heard only the gap
// decides it, whatever the note before was (the same note, an octave above or below it) and
// however long ago. Votes, their ages and the held period carried across a gap had the next note
// inherit the last one's octave, and skip the first analyses that decide alone.
TEST (PitchTracker, ANoteAfterAGapIsDecidedAsByAFreshTracker)
{
    struct Voice
    {
        VoiceType type;
        Sex sex;
        Vowel vowel;
        int midiNote;
    };
    const Voice voices[] = {
        { VoiceType::modal, Sex::male, Vowel::o, 52 },      // 165 Hz
        { VoiceType::modal, Sex::female, Vowel::i, 69 },    // 440 Hz
        { VoiceType::breathy, Sex::male, Vowel::a, 55 },    // 196 Hz
        { VoiceType::breathy, Sex::female, Vowel::u, 64 },  // 330 Hz
        { VoiceType::weakOdd, Sex::male, Vowel::e, 50 },    // 147 Hz
        { VoiceType::weakOdd, Sex::female, Vowel::a, 62 },  // 294 Hz
    };
    struct Gap
    {
        double seconds;
        bool breath; // breath noise through the gap (unvoiced, above the level gate), else silence
    };
    const Gap gaps[] = { { 0.25, false }, { 3.0, false }, { 0.3, true } };
    const double sr = 48000.0;
    for (const auto& v : voices)
        for (int interval : { 0, 12, -12 })
            for (const auto& g : gaps)
            {
                const auto before = sweepNote (v.type, v.sex, v.vowel, v.midiNote + interval, sr, 0.6);
                const auto after = sweepNote (v.type, v.sex, v.vowel, v.midiNote, sr, 0.6);
                const auto gapLength = (int) (g.seconds * sr);
                const auto breath = g.breath ? whiteNoise (gapLength, 0.02f, 4242u) : std::vector<float> ((size_t) gapLength, 0.0f);

                std::vector<float> sung (before.samples), fresh (before.samples.size(), 0.0f);
                for (auto* x : { &sung, &fresh })
                {
                    x->insert (x->end(), breath.begin(), breath.end());
                    x->insert (x->end(), after.samples.begin(), after.samples.end());
                }

                const int from = (int) (before.samples.size() + breath.size());
                auto t = makeTracker (sr), u = makeTracker (sr);
                const auto a = track (t, sung, from), b = track (u, fresh, from);
                ASSERT_EQ (a.size(), b.size());
                ASSERT_GT (a.size(), 100u);
                // An unvoiced analysis keeps the last voiced period, which nothing reads while
                // unvoiced: that one is the note before's, and stays out of the comparison.
                int differ = 0;
                for (size_t i = 0; i < a.size(); ++i)
                    differ += (a[i].voiced != b[i].voiced || a[i].note != b[i].note || (a[i].voiced && a[i].period != b[i].period)) ? 1 : 0;
                EXPECT_EQ (differ, 0) << nameOf (v.type) << " " << nameOf (v.sex) << " " << nameOf (v.vowel) << " "
                                      << std::lround (midiToHz (v.midiNote)) << " Hz after the same voice " << interval
                                      << " semitones off it and " << g.seconds << " s of " << (g.breath ? "breath" : "silence") << ": "
                                      << differ << " of " << a.size() << " analyses differ";
            }
}

TEST (PitchTracker, LowLatencyWindowsStillTrack)
{
    for (double sr : kRates)
        for (int v = 0; v < 3; ++v)
        {
            const double hz = v == 0 ? 440.0 : (v == 1 ? 220.0 : 110.0);
            auto t = makeTracker (sr, v, true);
            const auto res = track (t, harmonicTone (hz, sr, (int) (0.3 * sr)), (int) (0.1 * sr));
            for (const auto& a : res)
            {
                ASSERT_TRUE (a.voiced);
                EXPECT_NEAR (a.note, hzToNote (hz), 0.02) << sr << " voice " << v;
            }
        }
}

TEST (PitchTracker, At22kHzThereIsNoFullRateRefinementButItTracks)
{
    auto t = makeTracker (22050.0);
    EXPECT_EQ (t.decimation, 1);
    const auto res = track (t, harmonicTone (220.0, 22050.0, 11025), 2205);
    for (const auto& a : res)
    {
        ASSERT_TRUE (a.voiced);
        EXPECT_NEAR (a.note, hzToNote (220.0), 0.05);
    }
}

TEST (PitchTracker, APeriodBetweenTwoLagsReadsWithinOneCentWithoutTheFullRateStep)
{
    // At 22.05 kHz there is no full-rate refinement: only the parabola through the difference
    // function places a period that falls halfway between two lags (a whole lag off would be
    // 8 cents at 100.5 samples, 14 at 60.5).
    for (double period : { 100.5, 60.5, 80.25 })
    {
        auto t = makeTracker (22050.0);
        const double hz = 22050.0 / period;
        const auto res = track (t, harmonicTone (hz, 22050.0, 8820, 0.5f, 4), 2205);
        ASSERT_FALSE (res.empty());
        for (const auto& a : res)
        {
            ASSERT_TRUE (a.voiced) << period;
            EXPECT_NEAR (100.0 * (a.note - hzToNote (hz)), 0.0, 1.0) << "period " << period;
        }
    }
}

TEST (PitchTracker, UnclearPeriodicityIsVoicedUpToADifferenceOf03)
{
    // A 220 Hz tone in rising noise: once no normalised difference falls below 0.15, an
    // analysis is voiced exactly while the smallest one stays at or below 0.3. The smallest
    // difference is read back from each analysis, and enough of them land just either side
    // of 0.3 for a threshold moved by 0.05 to show.
    int voicedNear = 0, unvoicedNear = 0;
    for (float noise : { 0.45f, 0.5f, 0.55f })
    {
        auto t = makeTracker (48000.0);
        const auto tone = sine (220.0, 48000.0, 24000, 0.3f);
        const auto noiseSignal = whiteNoise (24000, noise, 99u);
        for (int i = 0; i < 24000; ++i)
        {
            t.pushSample (tone[(size_t) i] + noiseSignal[(size_t) i]);
            if (! (t.decimatedTick && t.hopCounter == 0) || i < 4800)
                continue;
            const float smallest = *std::min_element (t.diff.begin() + t.minLag, t.diff.begin() + t.maxLag + 1);
            if (smallest < 0.15f)
                continue;
            EXPECT_EQ (t.voiced, smallest <= 0.3f) << "noise " << noise << ", smallest difference " << smallest;
            voicedNear += (smallest > 0.25f && smallest <= 0.3f) ? 1 : 0;
            unvoicedNear += (smallest > 0.3f && smallest < 0.35f) ? 1 : 0;
        }
    }
    EXPECT_GT (voicedNear, 10);
    EXPECT_GT (unvoicedNear, 10);
}

TEST (PitchTracker, LevelOfTheWindow)
{
    auto t = makeTracker (48000.0);
    const auto res = track (t, sine (440.0, 48000.0, 9600, 0.5f), 4800);
    for (const auto& a : res)
        EXPECT_NEAR (a.levelDb, 10.0 * std::log10 (0.125), 0.1);
}

//==============================================================================
TEST (PitchTracker, QuietInputIsUnvoicedAndKeepsThePeriod)
{
    for (double sr : kRates)
    {
        auto t = makeTracker (sr);
        track (t, sine (330.0, sr, (int) (0.2 * sr)));
        ASSERT_TRUE (t.voiced);
        const float period = t.period;
        EXPECT_NEAR (period, sr / 330.0, 0.05);

        // -80 dB RMS is below even a sung voice's -75 dB: unvoiced, although periodic.
        // Analyses whose window still reaches the loud part may be voiced; every unvoiced one
        // keeps the period of the last voiced one.
        const auto res = track (t, sine (330.0, sr, (int) (0.2 * sr), 0.0001414f));
        float lastVoicedPeriod = period;
        int unvoiced = 0;
        for (const auto& a : res)
        {
            if (a.voiced)
            {
                EXPECT_LT (a.sample, (int) (0.03 * sr)) << sr;
                lastVoicedPeriod = a.period;
                continue;
            }
            ++unvoiced;
            EXPECT_EQ (a.confidence, 0.0f);
            EXPECT_EQ (a.note, 0.0f);
            EXPECT_EQ (a.period, lastVoicedPeriod);
            EXPECT_NEAR (a.period, sr / 330.0, 0.5);
            if (a.sample > (int) (0.05 * sr))
            {
                EXPECT_NEAR (a.levelDb, -80.0, 0.3);
            }
        }
        EXPECT_GT (unvoiced, (int) res.size() - 10);
    }
}

TEST (PitchTracker, LevelGateTakesAVoiceAboveMinus58AndFollowsItDownToMinus75)
{
    // The level gate has hysteresis: a quiet tone is voiced only if it faded there from a sung one.
    struct Case
    {
        float quietDb;
        bool fadedFromLoud, voiced;
    };
    for (const Case c : { Case { -60.0f, false, false }, Case { -60.0f, true, true }, Case { -73.0f, true, true },
                          Case { -78.0f, true, false }, Case { -56.0f, false, true } })
    {
        auto t = makeTracker (48000.0);
        const int fade = 9600, hold = 9600;
        auto x = sine (220.0, 48000.0, fade + hold, 1.0f);
        for (int i = 0; i < fade + hold; ++i)
        {
            // -10 dB falling to the quiet level over the first 0.2 s, or the quiet level throughout.
            const double db = c.fadedFromLoud ? -10.0 + (c.quietDb + 10.0) * std::min (1.0, i / (double) fade) : c.quietDb;
            x[(size_t) i] *= (float) (std::sqrt (2.0) * std::pow (10.0, db / 20.0));
        }
        const auto res = track (t, x, fade + 1200);
        ASSERT_GT (res.size(), 20u);
        for (const auto& a : res)
            ASSERT_EQ (a.voiced, c.voiced) << c.quietDb << " dB, faded from loud " << c.fadedFromLoud;
    }

    // Noise at -60 dB is unvoiced, whatever came before.
    for (bool afterLoudTone : { false, true })
    {
        auto t = makeTracker (48000.0);
        if (afterLoudTone)
            track (t, sine (220.0, 48000.0, 9600, 0.3f));
        const auto res = track (t, whiteNoise (24000, 0.00173f, 31u), 2400); // uniform: RMS = peak / sqrt(3)
        for (const auto& a : res)
            ASSERT_FALSE (a.voiced) << "after a loud tone " << afterLoudTone;
    }
}

TEST (PitchTracker, NoiseIsUnvoiced)
{
    for (double sr : kRates)
        for (float amp : { 0.05f, 0.5f, 1.0f })
        {
            auto t = makeTracker (sr);
            const auto res = track (t, whiteNoise ((int) (1.0 * sr), amp, 777u), (int) (0.05 * sr));
            int voicedCount = 0;
            for (const auto& a : res)
                voicedCount += a.voiced ? 1 : 0;
            EXPECT_EQ (voicedCount, 0) << sr << " amp " << amp << " of " << res.size();
        }
}

TEST (PitchTracker, FollowsVibratoWithin10Cents)
{
    // +/-50 cents at 5.5 Hz around 220 Hz (and 440 Hz). The estimate describes the recent
    // past, so it is compared with the true pitch a fixed delay earlier: the delay that fits
    // best, which must itself be short (within the tracker's window plus a hop or two).
    for (double sr : kRates)
        for (double hz : { 220.0, 440.0 })
        {
            auto t = makeTracker (sr);
            const int n = (int) (1.2 * sr);
            const auto x = vibratoTone (hz, sr, n, 50.0, 5.5, 0.5f, 4);
            const auto res = track (t, x, (int) (0.2 * sr));

            double bestErr = 1e9;
            int bestDelay = 0;
            for (int delay = 0; delay <= (int) (0.03 * sr); delay += (int) (sr / 4000))
            {
                double worst = 0.0;
                for (const auto& a : res)
                {
                    const double tt = (a.sample - delay) / sr;
                    const double trueNote = hzToNote (hz) + 0.5 * std::sin (twoPi * 5.5 * tt);
                    worst = std::max (worst, std::abs (a.note - trueNote) * 100.0);
                }
                if (worst < bestErr)
                {
                    bestErr = worst;
                    bestDelay = delay;
                }
            }
            for (const auto& a : res)
                ASSERT_TRUE (a.voiced);
            EXPECT_LT (bestErr, 10.0) << sr << " " << hz;
            EXPECT_LT (bestDelay, (int) (0.02 * sr)) << sr << " " << hz;

            // The period the shifter reads (after the median of three) follows too.
            double worstPeriodCents = 0.0;
            for (const auto& a : res)
            {
                const double tt = (a.sample - bestDelay) / sr;
                const double trueHz = hz * std::pow (2.0, 0.5 * std::sin (twoPi * 5.5 * tt) / 12.0);
                worstPeriodCents = std::max (worstPeriodCents, std::abs (centsBetween (sr / a.period, trueHz)));
            }
            EXPECT_LT (worstPeriodCents, 10.0) << sr << " " << hz;
            std::printf ("[ measured ] vibrato %.0f Hz +/-50 cents at %.0f Hz: note within %.1f cents, period within "
                         "%.1f cents, at a delay of %.1f ms\n",
                         hz, sr, bestErr, worstPeriodCents, 1000.0 * bestDelay / sr);
        }
}

//==============================================================================
TEST (PitchTracker, MedianOfThreeSmoothsTheNote)
{
    auto t = makeTracker (48000.0);
    const auto x = sine (440.0, 48000.0, 4800);
    int i = 0;
    auto feedToNextAnalysis = [&]
    {
        for (;;)
        {
            t.pushSample (x[(size_t) (i++ % 4800)]);
            if (t.decimatedTick && t.hopCounter == 0)
                return;
        }
    };
    for (int k = 0; k < 8; ++k)
        feedToNextAnalysis();
    ASSERT_TRUE (t.voiced);

    // History 60 then 80; the new note is 69: the median is 69.
    t.prevNote = 60.0f;
    t.note = 80.0f;
    feedToNextAnalysis();
    EXPECT_EQ (t.prevNote2, 60.0f);
    EXPECT_EQ (t.prevNote, 80.0f);
    EXPECT_NEAR (t.note, 69.0f, 0.01f);
    EXPECT_NEAR (t.period, 48000.0 / noteToHz (t.note), 0.01);

    // History 70 then 71; new 69: the median is 70, and the period follows the median.
    t.prevNote = 70.0f;
    t.note = 71.0f;
    feedToNextAnalysis();
    EXPECT_NEAR (t.period, 48000.0 / noteToHz (70.0), 0.001);
}

TEST (PitchTracker, FirstTwoVoicedAnalysesAfterUnvoicedAreNotMedianFiltered)
{
    auto t = makeTracker (48000.0);
    std::vector<float> x ((size_t) 9600, 0.0f);
    const auto tone = sine (440.0, 48000.0, 4800);
    std::copy (tone.begin(), tone.end(), x.begin() + 4800);
    int voicedSeen = 0;
    for (int i = 0; i < 9600; ++i)
    {
        t.pushSample (x[(size_t) i]);
        if (t.decimatedTick && t.hopCounter == 0 && t.voiced && voicedSeen < 2)
        {
            ++voicedSeen;
            EXPECT_EQ (t.prevNote2, 0.0f);
            // Period straight from this analysis' note.
            EXPECT_NEAR (t.period, 48000.0 / noteToHz (t.note), 0.01);
        }
    }
    EXPECT_EQ (voicedSeen, 2);
}

TEST (PitchTracker, RefineLagFindsTheFullRateMinimumAndDistrustsEdges)
{
    auto t = makeTracker (48000.0);
    track (t, sine (440.0, 48000.0, 9600));
    const double truth = 48000.0 / 440.0;
    EXPECT_NEAR (t.refineLag (108.0f), truth, 0.02);
    EXPECT_NEAR (t.refineLag (110.4f), truth, 0.02);
    // A coarse estimate far from the minimum leaves it at the edge of the search: kept.
    EXPECT_EQ (t.refineLag (80.0f), 80.0f);
    EXPECT_EQ (t.refineLag (130.0f), 130.0f);
    // A search that would read beyond the ring keeps the estimate.
    EXPECT_EQ (t.refineLag (2000.0f), 2000.0f);
    // Not a number stays what it is, without reading the ring.
    EXPECT_TRUE (std::isnan (t.refineLag (std::nanf (""))));
}

//==============================================================================
TEST (PitchTracker, ResetClearsSignalStateButKeepsLevelAndConfidence)
{
    auto t = makeTracker (48000.0);
    track (t, sine (440.0, 48000.0, 9600));
    ASSERT_TRUE (t.voiced);
    const float level = t.levelDb, confidence = t.confidence;
    t.reset();
    EXPECT_FALSE (t.voiced);
    EXPECT_EQ (t.period, 0.0f);
    EXPECT_EQ (t.note, 0.0f);
    EXPECT_EQ (t.prevNote, 0.0f);
    EXPECT_EQ (t.prevNote2, 0.0f);
    EXPECT_EQ (t.lastDecimated, 0.0f);
    EXPECT_EQ (t.fullWritePos, 0);
    EXPECT_EQ (t.decimatedWritePos, 0);
    EXPECT_EQ (t.hopCounter, 0);
    EXPECT_EQ (t.decimationCounter, 0);
    EXPECT_EQ (t.antiAlias[0].z1, 0.0);
    EXPECT_EQ (t.antiAlias[1].z2, 0.0);
    EXPECT_EQ (t.levelDb, level);
    EXPECT_EQ (t.confidence, confidence);
    for (double v : t.fullRing.store)
        ASSERT_EQ (v, 0.0);
    for (double v : t.decimatedRing.store)
        ASSERT_EQ (v, 0.0);
}

TEST (PitchTracker, BadInputLeavesItSaneAndItRecovers)
{
    for (double sr : kRates)
    {
        const int n = (int) (0.3 * sr);
        std::vector<std::vector<float>> inputs;
        inputs.push_back (std::vector<float> ((size_t) n, 0.0f));  // silence
        inputs.push_back (std::vector<float> ((size_t) n, 0.7f));  // DC
        inputs.push_back (std::vector<float> ((size_t) n, -4.0f)); // extreme DC
        inputs.push_back (squareWave (150.0, sr, n, 1.0f));        // full-scale square
        inputs.push_back (squareWave (1000.0, sr, n, 4.0f));       // extreme square
        inputs.push_back (whiteNoise (n, 4.0f, 99u));              // extreme noise
        for (size_t kind = 0; kind < inputs.size(); ++kind)
        {
            auto t = makeTracker (sr);
            const auto res = track (t, inputs[kind]);
            for (const auto& a : res)
            {
                ASSERT_TRUE (std::isfinite (a.period) && std::isfinite (a.note) && std::isfinite (a.confidence)
                             && std::isfinite (a.levelDb))
                    << sr << " kind " << kind;
                if (kind <= 2)
                {
                    EXPECT_FALSE (a.voiced) << sr << " kind " << kind;
                }
            }
            if (kind == 3)
            {
                EXPECT_TRUE (t.voiced);
                EXPECT_NEAR (t.note, hzToNote (150.0), 0.02);
            }

            // A clean tone afterwards is tracked correctly.
            const auto after = track (t, harmonicTone (330.0, sr, (int) (0.3 * sr)), (int) (0.1 * sr));
            for (const auto& a : after)
            {
                ASSERT_TRUE (a.voiced) << sr << " kind " << kind;
                EXPECT_NEAR (a.note, hzToNote (330.0), 0.01) << sr << " kind " << kind;
            }
        }
    }
}

TEST (PitchTracker, NonFiniteInputIsUnvoicedAndResetRecovers)
{
    auto t = makeTracker (48000.0);
    track (t, sine (440.0, 48000.0, 4800));
    std::vector<float> bad (480, std::nanf (""));
    bad[3] = INFINITY;
    const auto res = track (t, bad);
    for (const auto& a : res)
        EXPECT_FALSE (a.voiced);
    t.reset();
    const auto after = track (t, sine (440.0, 48000.0, 9600), 4800);
    for (const auto& a : after)
    {
        ASSERT_TRUE (a.voiced);
        EXPECT_NEAR (a.note, 69.0, 0.01);
    }
}
