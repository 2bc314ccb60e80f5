// The octave sweep as tests: sung voices of three types (modal, breathy, weak odd harmonics),
// male 82-392 Hz and female 175-880 Hz, five vowels, and lines with octave leaps, through the
// lead voice in TUNE (chromatic, Retune Speed 0) and PITCH -12, -5, +5 and +12, at 44.1, 48 and
// 96 kHz (see OctaveSweepTools.h for the rig and the measurement, tools/octavesweep for the
// whole table).
//
// Per note (or line), three things hold:
// - the tracker keeps the pitch: at most 2 % of its settled analyses more than 3 semitones off
//   the sung pitch, whatever the interval (an octave, a fifth, a fourth, a twelfth);
// - in every mode where the shifter can reach the goal from a tracker that is never wrong, the
//   output does too: at least 90 % of its energy on the intended harmonics and at most 2 % of
//   its frames an octave or a fifth off;
// - in the modes where it cannot, the output is no worse than what the shifter gives from that
//   tracker (its marks at the sung pitch or 4 cents either side): at most 2 points less on the
//   harmonics and 2 % more frames off. An octave up is the input plus itself half a period on
//   (ShifterTest): it keeps the input's even harmonics and leaves what does not repeat from one
//   period to the next where it was, so a high "oo", "oh" or "ah", whose even harmonics lie 20 to
//   45 dB under its fundamental, or a breathy voice, keeps 50-90 % (a breathy 880 Hz /a/ 3 %) on
//   the harmonics of the octave above, whatever the tracker does.
// And per voice type, latency mode and rate, at note onsets (notes sung one after another with
// gaps, the tracker alone): at most 3 % of the notes have 3 or more analyses in a row off in
// their first 150 ms, and no more than the tracker before its octave decision had.
//
// Where a goal is not met, an entry records what is measured instead: knownShortfalls where the
// shifter itself falls short for reasons the entry gives, pendingFixes where today's tracker or
// shifter misses a goal they are being mended for. An entry is asserted at its figures: worse
// than recorded fails, and so does better by more than a small margin (and meeting the goal),
// until the entry is updated or removed, so that a mend, or a change that moves these figures,
// shows.

#include "OctaveSweepTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace
{

// How much of the sweep runs at a rate. Release runs everything at 48 kHz: every vowel on every
// semitone and the lines. At 44.1 and 96 kHz it runs the tracker on every semitone and the lines
// (the tracker's faults at a rate come from its decimated rate and lag table, and are narrow:
// one note of a vowel, not its neighbours), and the shifted outputs on every second semitone
// (each vowel one semitone on from the last, so that the vowels together still take every
// semitone) and the lines: the shifter does the same at every rate, and what it makes of a
// tracker's error shows at every semitone the tracker errs on; this halves what the two rates
// add, the outputs being nine tenths of the cost. The sanitizer build, which is there for memory
// errors, takes every sixth semitone at 48 kHz, and at the other rates the tracker on every
// twelfth and the outputs on every 24th (the lowest note of each vowel among them: the longest
// grains), and no lines.
struct RatePlan
{
    int trackerStep, outputStep;
    bool lines;
};

RatePlan planFor (double rate)
{
    if (kWholeSweep)
        return rate == 48000.0 ? RatePlan { 1, 1, true } : RatePlan { 1, 2, true };
    return rate == 48000.0 ? RatePlan { 6, 6, false } : RatePlan { 12, 24, false };
}

std::string rateName (double rate)
{
    char s[16];
    std::snprintf (s, sizeof s, "%g kHz", rate / 1000.0);
    return s;
}

//==============================================================================
// An (item, mode) at a rate that falls short of its goal, with what it measures: the share on
// the intended harmonics and the share of frames off, in per cent. Mode "tracker" is the
// tracker's check; its share of analyses off is in `off`.
struct Entry
{
    const char* item;
    double rate;
    const char* mode;
    double share, off;
    const char* why;
};

constexpr const char* trackerMode = "tracker";

// Where the shifter falls short of the goal by itself: what its octave up and its mark spacing
// give, whatever the tracker does.
const std::vector<Entry> knownShortfalls = {
    // Not the octave: the tracker never leaves it on these notes.
    { "breathy male /a/ 87 Hz", 48000.0, "TUNE", 88.1, 0.0, "the period jitter of a breathy 87 Hz voice" },
    // An octave up leaves the input's fundamental where the tracker's period and the voice's
    // differ by a few cents; above the breath it makes frames that come and go with such a
    // difference. From the sung pitch, these voices have their own share of such frames, and
    // the tracked voice falls 2.5 to 4.2 % above what the sung pitch 4 cents either side gives
    // (one or two frames beyond the 2 % allowed): over all breathy notes an octave up it has
    // 3.6 % of frames off against 3.5 %, more than 2 % worse than the sung pitch on 16 notes
    // and more than 2 % better on 17.
    { "breathy female /e/ 294 Hz", 48000.0, "PITCH +12", 67.2, 19.2, "16.7 % from the sung pitch or 4 cents either side" },
    { "breathy female /i/ 233 Hz", 48000.0, "PITCH +12", 65.4, 41.1, "30.1 % from the sung pitch or 4 cents either side" },
    // The same at the other rates, where the tracker is never off either.
    { "breathy female /u/ 311 Hz", 44100.0, "PITCH +12", 86.9, 26.8, "23.9 % from the sung pitch or 4 cents either side" },
    { "breathy male /o/ 392 Hz", 96000.0, "PITCH +12", 92.0, 2.5, "breath makes frames off (1.3 % from a tracker never wrong)" },
    { "breathy female /u/ 311 Hz", 96000.0, "PITCH +12", 86.9, 21.1, "11.3 % from the sung pitch or 4 cents either side" },
    // Where the grid now sits on the voice's cycles, the same octave up with the frames off
    // that it gives there (from the sung pitch the grid sits there too).
    { "breathy female /u/ 247 Hz", 48000.0, "PITCH +12", 80.1, 10.1, "5.1 % from the sung pitch or 4 cents either side" },
    { "breathy female /a/ line, fast octave leaps", 48000.0, "PITCH +12", 98.3, 4.2, "2.1 % from the sung pitch or 4 cents either side" },
    { "breathy female /a/ 880 Hz", 44100.0, "PITCH +12", 11.9, 75.0, "72.5 % from the sung pitch or 4 cents either side" },
    { "breathy female /o/ 330 Hz", 44100.0, "PITCH +12", 93.5, 6.6, "2.6 % from the sung pitch or 4 cents either side" },
    { "breathy female /u/ 277 Hz", 44100.0, "PITCH +12", 77.8, 37.3, "30.7 % from the sung pitch or 4 cents either side" },
    { "breathy female /u/ 277 Hz", 96000.0, "PITCH +12", 80.5, 26.7, "21.3 % from the sung pitch or 4 cents either side" },
    // Where the grid glides onto the voice's cycles once the stretch has sounded 40 ms, the same
    // octave up with the frames off that it gives there.
    { "breathy male /i/ 262 Hz", 44100.0, "PITCH +12", 69.9, 14.5, "11.6 % from the sung pitch or 4 cents either side" },
    { "breathy male /e/ 349 Hz", 96000.0, "PITCH +12", 72.0, 26.0, "20.8 % from the sung pitch or 4 cents either side" },
    { "breathy female /i/ 247 Hz", 48000.0, "PITCH +12", 69.8, 13.5, "10.8 % from the sung pitch or 4 cents either side" },
    { "breathy female /e/ 370 Hz", 96000.0, "PITCH +12", 71.7, 33.3, "28.0 % from the sung pitch or 4 cents either side" },
    { "breathy female /e/ 277 Hz", 48000.0, "PITCH +12", 73.5, 4.1, "1.4 % from the sung pitch or 4 cents either side" },
    { "breathy female /u/ 698 Hz", 48000.0, "PITCH +12", 5.3, 14.3, "11.7 % from the sung pitch or 4 cents either side" },
    { "breathy female /a/ 784 Hz", 44100.0, "PITCH +12", 55.4, 43.2, "38.3 % from the sung pitch or 4 cents either side" },
    { "breathy male /e/ 392 Hz", 96000.0, "PITCH +12", 87.8, 10.4, "6.5 % from the sung pitch or 4 cents either side" },
    { "breathy female /o/ 587 Hz", 96000.0, "PITCH +12", 19.6, 21.5, "17.7 % from the sung pitch or 4 cents either side" },
    // Where a voice's grid is put on its cycles from a fold of at most 128 places per period (and
    // at 96 kHz from every second sample's difference), the same octave up with the frames off
    // that it gives there.
    { "breathy male /o/ 311 Hz", 44100.0, "PITCH +12", 83.6, 11.3, "8.5 % from the sung pitch or 4 cents either side" },
    { "breathy female /o/ 523 Hz", 96000.0, "PITCH +12", 60.4, 28.6, "24.7 % from the sung pitch or 4 cents either side" },
};

// Goals that today's tracker and shifter miss and are being mended for. When a change meets one,
// this test says so: its entry then goes.
const std::vector<Entry> pendingFixes = {
    // 96 kHz (decimation by 6).
    { "breathy female /o/ 330 Hz", 96000.0, "PITCH +12", 83.5, 6.6, "the tracker off in 1.4 % of its analyses" },
    { "breathy male /a/ 82 Hz", 96000.0, "PITCH -12", 89.1, 0.0, "never off; 92.8 % from the sung pitch" },
    // A breathy 82-87 Hz /a/, whose share comes and goes with where the grid falls in its
    // cycles: from the marks started 0 to 120 samples later it ranges over several points.
    { "breathy male /a/ 82 Hz", 48000.0, "TUNE", 85.7, 0.0, "never off; hangs on where the grid falls in the cycle" },
    { "breathy male /a/ 82 Hz", 48000.0, "PITCH -5", 89.3, 0.0, "never off; hangs on where the grid falls in the cycle" },
    { "breathy male /a/ 87 Hz", 48000.0, "PITCH -5", 88.9, 0.0, "never off; hangs on where the grid falls in the cycle" },
    { "breathy male /a/ 82 Hz", 44100.0, "TUNE", 85.1, 0.0, "never off; hangs on where the grid falls in the cycle" },
    { "breathy male /a/ 82 Hz", 44100.0, "PITCH -5", 85.1, 0.0, "never off; hangs on where the grid falls in the cycle" },
    { "breathy male /a/ 82 Hz", 96000.0, "TUNE", 85.8, 0.0, "never off; hangs on where the grid falls in the cycle" },
    { "breathy male /a/ 82 Hz", 96000.0, "PITCH -5", 87.5, 0.0, "never off; hangs on where the grid falls in the cycle" },
    // A frame or two over the 2 % allowed, where the grid falls in these voices' cycles.
    { "breathy female /o/ 330 Hz", 96000.0, "PITCH +5", 96.5, 2.9, "2 of 70 frames off; hangs on where the grid falls in the cycle" },
    // An octave down, a breathy 104 Hz /a/ a tenth of a point under the goal.
    { "breathy male /a/ 104 Hz", 48000.0, "PITCH -12", 89.8, 0.0, "never off; hangs on where the grid falls in the cycle" },
    { "breathy male /a/ 104 Hz", 96000.0, "PITCH -12", 89.9, 0.0, "never off; hangs on where the grid falls in the cycle" },
};

// Notes off at their onset, by voice type, latency mode and rate, where that is over the goal.
struct OnsetEntry
{
    VoiceType type;
    bool lowLatency;
    double rate;
    int offAtOnset;
};

const std::vector<OnsetEntry> pendingOnsetFixes = {
    { VoiceType::weakOdd, false, 48000.0, 18 }, { VoiceType::weakOdd, true, 48000.0, 13 },
    { VoiceType::weakOdd, false, 44100.0, 15 }, { VoiceType::weakOdd, true, 44100.0, 12 },
    { VoiceType::weakOdd, false, 96000.0, 17 }, { VoiceType::weakOdd, true, 96000.0, 13 },
};

// How far an entry's figures may move before it has to be updated: a point of share, and 2 % of
// frames or one frame where that is more (a low note has few); one point of the tracker's
// analyses (a note has about 170); and 1 % of a row's notes, at least one, at onsets. Recorded
// figures are rounded to a tenth, hence the 0.05.
constexpr double shareMargin = 0.01 + 0.0005, offMargin = 0.02 + 0.0005, trackerMargin = 0.01 + 0.0005;

const Entry* findEntry (const std::vector<Entry>& table, const std::string& item, double rate, const char* mode)
{
    for (const auto& e : table)
        if (item == e.item && rate == e.rate && std::strcmp (mode, e.mode) == 0)
            return &e;
    return nullptr;
}

// An entry as it would read with these figures.
std::string entryText (const std::string& item, double rate, const char* mode, double share, double off)
{
    char s[200];
    std::snprintf (s, sizeof s, "{ \"%s\", %.0f.0, \"%s\", %.1f, %.1f, ... }", item.c_str(), rate, mode, 100.0 * share, 100.0 * off);
    return s;
}

// Holds figures against their entry (see the top of the file).
void checkAgainstEntry (const Entry& e, const char* table, const std::string& what, bool meetsGoal, double share, double off,
                        double offTolerance)
{
    const std::string now = entryText (e.item, e.rate, e.mode, share, off);
    if (meetsGoal)
    {
        ADD_FAILURE() << what << " meets its goal now: remove its entry from " << table << " (it measures " << now << ")";
        return;
    }
    const bool trackerEntry = std::strcmp (e.mode, trackerMode) == 0;
    const double shareNow = 100.0 * share, offNow = 100.0 * off;
    const double shareTolerance = 100.0 * shareMargin, offTol = 100.0 * offTolerance;
    char recorded[96];
    if (trackerEntry)
        std::snprintf (recorded, sizeof recorded, "%.1f %% of analyses off", e.off);
    else
        std::snprintf (recorded, sizeof recorded, "%.1f %% on the harmonics, %.1f %% of frames off", e.share, e.off);
    if ((! trackerEntry && shareNow < e.share - shareTolerance) || offNow > e.off + offTol)
        ADD_FAILURE() << what << " is worse than its entry in " << table << " (" << recorded << "): it measures " << now;
    else if ((! trackerEntry && shareNow > e.share + shareTolerance) || offNow < e.off - offTol)
        ADD_FAILURE() << what << " is better than its entry in " << table << " (" << recorded << "): update the entry to " << now;
}

struct SweepCase
{
    VoiceType type;
    Sex sex;
    double rate;
};

// 48000 -> "48k", 44100 -> "44k1".
std::string rateTag (double rate)
{
    const auto tenths = (int) std::lround (rate / 100.0);
    return std::to_string (tenths / 10) + "k" + (tenths % 10 != 0 ? std::to_string (tenths % 10) : "");
}

std::string caseName (const ::testing::TestParamInfo<SweepCase>& info)
{
    std::string name = std::string (nameOf (info.param.type)) + "_" + nameOf (info.param.sex) + "_" + rateTag (info.param.rate);
    for (auto& c : name)
        if (c == ' ')
            c = '_';
    return name;
}

} // namespace

//==============================================================================
// The yardstick first: a sung voice measured against its own pitch is on it; measured against a
// pitch it is a fifth, a fourth or an octave off, it is off in nearly every frame (a fourth up
// puts lines at the thirds between the intended harmonics, a fourth down at the halves and
// quarters). A voice whose odd harmonics are 9 dB down is, an octave down or a fifth up, much
// like itself an octave up: there those two are not asserted. A voice an octave, a twelfth or
// two octaves up leaves nothing between the intended harmonics to see; the tracker's check in
// the sweep counts those.
TEST (OctaveSweep, TheMeasureHoldsAVoiceToItsPitchAndSeesFifthsFourthsAndOctaves)
{
    SweepMeasurer measurer;
    constexpr double kRate = 48000.0;
    struct Off
    {
        const char* name;
        double intendedOverSung; // the intended pitch against the sung one
        bool weakOddToo;
    };
    const Off offs[] = { { "a fifth down", 1.5, true },     { "a fourth up", 0.75, true },   { "a fourth down", 4.0 / 3.0, true },
                         { "an octave down", 2.0, false }, { "a fifth up", 2.0 / 3.0, false } };

    struct Case
    {
        VoiceType type;
        Sex sex;
        Vowel vowel;
        int midiNote;
    };
    for (const auto c : { Case { VoiceType::modal, Sex::male, Vowel::a, 50 }, Case { VoiceType::modal, Sex::female, Vowel::i, 69 },
                          Case { VoiceType::breathy, Sex::male, Vowel::e, 45 }, Case { VoiceType::breathy, Sex::female, Vowel::o, 60 },
                          Case { VoiceType::weakOdd, Sex::male, Vowel::a, 45 }, Case { VoiceType::weakOdd, Sex::female, Vowel::o, 64 } })
    {
        const VoiceSpec voice { c.type, c.sex, c.vowel, itemSeed (c.type, c.sex, c.vowel, c.midiNote) };
        const auto sung = sungNote (voice, drawNote (c.midiNote, 3u), kRate);
        const std::string name = std::string (nameOf (c.type)) + " " + nameOf (c.sex) + " " + nameOf (c.vowel);

        const auto own = measurer.measure (sung.samples, sung.hz, sung.settled, kRate);
        EXPECT_GE (own.share, 0.94) << name;
        EXPECT_EQ (own.offFrames(), 0) << name;

        for (const auto& off : offs)
        {
            if (c.type == VoiceType::weakOdd && ! off.weakOddToo)
                continue;
            std::vector<double> hz (sung.hz);
            for (auto& f : hz)
                f *= off.intendedOverSung;
            const auto m = measurer.measure (sung.samples, hz, sung.settled, kRate);
            EXPECT_GE (m.offShare(), 0.9) << name << ", the voice " << off.name;
            EXPECT_LT (m.share, 0.9) << name << ", the voice " << off.name;
        }
    }
}

//==============================================================================
class OctaveSweepByVoice : public ::testing::TestWithParam<SweepCase> {};

TEST_P (OctaveSweepByVoice, KeepsItsOctaveInEveryMode)
{
    keepFreedMemory();
    const auto [type, sex, rate] = GetParam();
    const auto plan = planFor (rate);

    // Every item the tracker is held to, and whether its outputs are too.
    std::vector<SweepItem> items = sweepNotes (type, sex, plan.trackerStep);
    std::vector<std::string> withOutputs;
    for (const auto& it : sweepNotes (type, sex, plan.outputStep))
        withOutputs.push_back (it.name);
    if (plan.lines)
        for (const auto& line : sweepLines (type, sex))
        {
            items.push_back (line);
            withOutputs.push_back (line.name);
        }

    SweepMeasurer measurer;
    int failing[sweepModeCount] = {}, entries = 0, outputItems = 0;
    double worstOff[sweepModeCount] = {}, worstShare[sweepModeCount] = { 1.0, 1.0, 1.0, 1.0, 1.0 };
    double worstTracker = 0.0;
    std::vector<const Entry*> matched;
    for (const auto& item : items)
    {
        const bool outputs = std::find (withOutputs.begin(), withOutputs.end(), item.name) != withOutputs.end();
        const auto r = runItem (item, rate, measurer, outputs ? ItemScope::outputs : ItemScope::tracker);
        const std::string where = item.name + " at " + rateName (rate);

        worstTracker = std::max (worstTracker, r.trackerOff);
        if (const auto* e = findEntry (pendingFixes, item.name, rate, trackerMode))
        {
            checkAgainstEntry (*e, "pendingFixes", where + ", the tracker", r.trackerOff <= maxOffShare, 0.0, r.trackerOff, trackerMargin);
            matched.push_back (e);
            ++entries;
        }
        else
        {
            EXPECT_LE (r.trackerOff, maxOffShare) << where << ": analyses more than 3 semitones off (typically " << r.trackerInterval
                                                  << " semitones); to record it: "
                                                  << entryText (item.name, rate, trackerMode, 0.0, r.trackerOff);
        }
        if (! outputs)
            continue;
        ++outputItems;

        for (int m = 0; m < sweepModeCount; ++m)
        {
            const auto& out = r.modes[m];
            worstOff[m] = std::max (worstOff[m], out.offShare());
            worstShare[m] = std::min (worstShare[m], out.share);
            failing[m] += fails (out) ? 1 : 0;

            // Where the shifter cannot reach the goal from a tracker that is never wrong, no
            // worse than it does.
            const bool againstReference = fails (r.reference[m]);
            const bool meets = againstReference ? ! failsAgainstReference (r, m) : ! fails (out);
            const std::string whereMode = where + ", " + sweepModes[m].name;

            const Entry* e = findEntry (knownShortfalls, item.name, rate, sweepModes[m].name);
            const char* table = "knownShortfalls";
            if (e == nullptr)
            {
                e = findEntry (pendingFixes, item.name, rate, sweepModes[m].name);
                table = "pendingFixes";
            }
            if (e != nullptr)
            {
                checkAgainstEntry (*e, table, whereMode, meets, out.share, out.offShare(),
                                   std::max (offMargin, 1.0 / std::max (1, out.frames) + 0.0005));
                matched.push_back (e);
                ++entries;
                continue;
            }
            if (againstReference)
                EXPECT_TRUE (meets) << whereMode << ": " << 100.0 * out.share << " % on the harmonics, " << 100.0 * out.offShare()
                                    << " % of frames off; from the sung pitch or 4 cents either side at worst "
                                    << 100.0 * r.referenceShare[m] << " % and " << 100.0 * r.referenceOff[m]
                                    << " %; to record it: " << entryText (item.name, rate, sweepModes[m].name, out.share, out.offShare());
            else
                EXPECT_TRUE (meets) << whereMode << ": " << 100.0 * out.share << " % on the harmonics, " << 100.0 * out.offShare()
                                    << " % of frames off (" << out.off[1] << " with half-integer lines, " << out.off[2]
                                    << " with thirds, of " << out.frames
                                    << "); to record it: " << entryText (item.name, rate, sweepModes[m].name, out.share, out.offShare());
        }
    }

    // Every entry of this voice type, sex and rate must have met its item: one that does not
    // (a renamed item, or outputs no longer measured at that semitone) would hold nothing.
    if (kWholeSweep)
    {
        const std::string prefix = std::string (nameOf (type)) + " " + nameOf (sex) + " ";
        for (const auto* table : { &knownShortfalls, &pendingFixes })
            for (const auto& e : *table)
                if (e.rate == rate && std::string (e.item).rfind (prefix, 0) == 0
                    && std::find (matched.begin(), matched.end(), &e) == matched.end())
                    ADD_FAILURE() << "the entry for " << e.item << ", " << e.mode << " at " << rateName (rate)
                                  << " matches nothing the sweep measures: remove it";
    }

    std::printf ("[ measured ] %s %s at %s: %zu notes and lines, %d with their outputs, tracker at most %.1f %% of analyses off, "
                 "%d entries\n",
                 nameOf (type), nameOf (sex), rateName (rate).c_str(), items.size(), outputItems, 100.0 * worstTracker, entries);
    for (int m = 0; m < sweepModeCount; ++m)
        std::printf ("[ measured ]   %-9s %3d short of the goal (where the shifter can reach it or not), worst %.1f %% of "
                     "frames off, worst %.1f %% on the harmonics\n",
                     sweepModes[m].name, failing[m], 100.0 * worstOff[m], 100.0 * worstShare[m]);
}

std::vector<SweepCase> sweepCases()
{
    std::vector<SweepCase> cases;
    for (double rate : { 48000.0, 44100.0, 96000.0 })
        for (VoiceType t : allVoiceTypes)
            for (Sex s : { Sex::male, Sex::female })
                cases.push_back ({ t, s, rate });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Voices, OctaveSweepByVoice, ::testing::ValuesIn (sweepCases()), caseName);

//==============================================================================
// Onsets: each voice type's takes (OctaveSweepTools.h, onsetTakes) through the tracker in
// normal and in low latency. Release sings every take and holds each row to the onset goal;
// the sanitizer build sings one take per sex (/a/) on every sixth semitone, for memory errors
// only: its few notes say nothing of a share. The notes' sustained parts are printed, not held
// here: the sweep holds each note's to 2 % (pooled over a row, one note off in a third of its
// analyses would pass unseen).
struct OnsetCase
{
    VoiceType type;
    double rate;
};

class OctaveSweepOnsets : public ::testing::TestWithParam<OnsetCase> {};

const char* enumName (VoiceType t) { return t == VoiceType::modal ? "modal" : (t == VoiceType::breathy ? "breathy" : "weakOdd"); }

TEST_P (OctaveSweepOnsets, NotesStartOnTheirPitch)
{
    keepFreedMemory();
    const auto [type, rate] = GetParam();
    std::vector<OnsetTake> takes;
    for (const auto& take : onsetTakes (type, kWholeSweep ? 0 : 6))
        if (kWholeSweep || take.vowel == Vowel::a)
            takes.push_back (take);
    const auto rows = measureOnsets (takes, rate);

    for (int m = 0; m < 2; ++m)
    {
        const auto& row = rows[(size_t) m];
        const bool low = latencyModes[m].low;
        const std::string where = std::string (nameOf (type)) + " in " + latencyModes[m].name + " at " + rateName (rate);
        std::string offNotes;
        for (const auto& n : row.offNotes)
            offNotes += "\n  " + n.name + " (" + std::to_string (n.longestRun) + " in a row)";

        std::printf ("[ measured ] %s: %d of %d notes off at their onset, %.2f %% of sustained analyses off\n", where.c_str(),
                     row.offAtOnset, row.notes, 100.0 * row.sustainedShare());
        ASSERT_GT (row.notes, 0) << where;
        if (! kWholeSweep)
            continue;

        const int before = onsetsBefore (type, low, rate);
        const int goal = onsetGoal (row.notes, before);
        const OnsetEntry* entry = nullptr;
        for (const auto& e : pendingOnsetFixes)
            if (e.type == type && e.lowLatency == low && e.rate == rate)
                entry = &e;
        char now[96];
        std::snprintf (now, sizeof now, "{ VoiceType::%s, %s, %.0f.0, %d }", enumName (type), low ? "true" : "false", rate,
                       row.offAtOnset);
        if (entry == nullptr)
        {
            EXPECT_LE (row.offAtOnset, goal) << where << ": " << row.offAtOnset << " of " << row.notes << " notes off at their onset (goal "
                                             << goal << ", before the octave decision " << before << "); to record it: " << now
                                             << offNotes;
            continue;
        }
        const int margin = std::max (1, (int) std::ceil (0.01 * row.notes));
        if (row.offAtOnset <= goal)
            ADD_FAILURE() << where << " meets its goal now (" << row.offAtOnset << " notes off, goal " << goal
                          << "): remove its entry from pendingOnsetFixes";
        else if (row.offAtOnset > entry->offAtOnset + margin)
            ADD_FAILURE() << where << " is worse than its entry in pendingOnsetFixes (" << entry->offAtOnset << "): it measures " << now
                          << offNotes;
        else if (row.offAtOnset < entry->offAtOnset - margin)
            ADD_FAILURE() << where << " is better than its entry in pendingOnsetFixes (" << entry->offAtOnset
                          << "): update the entry to " << now;
    }
}

std::vector<OnsetCase> onsetCases()
{
    std::vector<OnsetCase> cases;
    for (double rate : { 48000.0, 44100.0, 96000.0 })
        for (VoiceType t : allVoiceTypes)
            cases.push_back ({ t, rate });
    return cases;
}

std::string onsetCaseName (const ::testing::TestParamInfo<OnsetCase>& info)
{
    std::string name = std::string (nameOf (info.param.type)) + "_" + rateTag (info.param.rate);
    for (auto& c : name)
        if (c == ' ')
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P (Voices, OctaveSweepOnsets, ::testing::ValuesIn (onsetCases()), onsetCaseName);

//==============================================================================
// A note sounds as it does alone, whatever was sung before it: takes of notes sung one after
// another (as at onsets) through the lead voice in every mode, each note against itself sung
// alone (OctaveSweepTools.h, takeAgainstAlone: alone on the same phase of the tracker's hop as in
// the take). No note may have frames heard an octave up in the take where alone it has none; a
// pair that stays is recorded in pendingTakeFixes with the frames it has in the take. Nor may a
// note's fundamental over its second harmonic, averaged over its frames, lie 0.1 dB or more from
// what it is alone: a sound after silence lays its grid from where it rose, so the note comes out
// as alone but for the rounding of positions a take's length on, and anything more is state
// carried across the gap (a grid put on another place in the voice's cycles than alone moved a
// note's balance by up to 12 dB, for the whole note, whether or not a frame crossed the line of
// an octave up). The shifter's marks and grain clocks are what could carry across the gaps, and
// they would do so alike at every vowel, so the takes are the /a/ of each sex (the vowel,
// whose first formant near the second harmonic makes the balance of the two touchy), at each
// voice type's own step at 48 kHz and every second of those at 44.1 and 96 kHz. The sanitizer
// build sings one take per voice type, for memory errors only.
struct TakeEntry
{
    const char* note;
    double rate;
    const char* mode;
    int inTake; // frames heard an octave up in the take
    const char* why;
};

// Notes that sound otherwise in the take than alone, and why: none now.
const std::vector<TakeEntry> pendingTakeFixes = {};

// How far a note's mean balance of fundamental and second harmonic in a take may lie from alone.
constexpr double maxBalanceApartDb = 0.1;

class OctaveSweepTakes : public ::testing::TestWithParam<OnsetCase> {};

TEST_P (OctaveSweepTakes, ANoteSoundsAsItDoesAlone)
{
    keepFreedMemory();
    const auto [type, rate] = GetParam();
    if (! kWholeSweep && rate != 48000.0)
        GTEST_SKIP() << "the sanitizer build sings the takes at 48 kHz only";
    const int step = onsetStepOf (type) * (kWholeSweep ? (rate == 48000.0 ? 1 : 2) : 6);
    int notes = 0, pairs = 0, entries = 0;
    double largestApart = 0.0;
    std::vector<const TakeEntry*> matched;
    for (const auto& take : onsetTakes (type, step))
    {
        if (take.vowel != Vowel::a || (! kWholeSweep && take.sex != Sex::male))
            continue;
        for (const auto& n : takeAgainstAlone (take, rate, true))
        {
            ++notes;
            for (int m = 0; m < sweepModeCount; ++m)
            {
                const auto& r = n.modes[m];
                const std::string where = n.name + " at " + rateName (rate) + ", " + sweepModes[m].name;
                if (r.alone >= 0)
                {
                    const double apart = std::abs (r.takeDb - r.aloneDb);
                    largestApart = std::max (largestApart, apart);
                    EXPECT_LT (apart, maxBalanceApartDb) << where << ": the fundamental over the second harmonic " << r.takeDb
                                                         << " dB on average in the take, " << r.aloneDb << " dB alone";
                }
                const TakeEntry* entry = nullptr;
                for (const auto& e : pendingTakeFixes)
                    if (n.name == e.note && rate == e.rate && std::strcmp (sweepModes[m].name, e.mode) == 0)
                        entry = &e;
                pairs += r.isPair() ? 1 : 0;
                if (entry == nullptr)
                {
                    EXPECT_FALSE (r.isPair()) << where << ": " << r.inTake << " of " << r.frames << " frames heard an octave up in the take "
                                              << "(the fundamental over the second harmonic " << r.takeDb << " dB on average), none alone ("
                                              << r.aloneDb << " dB); the tracker off in " << n.trackerOffInTake << " analyses in the take, "
                                              << n.trackerOffAlone << " alone";
                    continue;
                }
                ++entries;
                matched.push_back (entry);
                if (! r.isPair())
                    ADD_FAILURE() << where << " sounds as it does alone now: remove its entry from pendingTakeFixes";
                else if (std::abs (r.inTake - entry->inTake) > std::max (1, r.frames / 50))
                    ADD_FAILURE() << where << " has " << r.inTake << " frames heard an octave up in the take, its entry in "
                                  << "pendingTakeFixes " << entry->inTake << ": update it";
            }
        }
    }
    if (kWholeSweep)
        for (const auto& e : pendingTakeFixes)
            if (e.rate == rate && std::string (e.note).rfind (std::string (nameOf (type)) + " ", 0) == 0
                && std::find (matched.begin(), matched.end(), &e) == matched.end())
                ADD_FAILURE() << "the entry for " << e.note << ", " << e.mode << " at " << rateName (rate)
                              << " matches nothing the takes sing: remove it";
    std::printf ("[ measured ] %s at %s: %d notes in takes, %d sounding otherwise than alone, %d entries, mean balance at most "
                 "%.1f dB from alone\n",
                 nameOf (type), rateName (rate).c_str(), notes, pairs, entries, largestApart);
    ASSERT_GT (notes, 0);
}

INSTANTIATE_TEST_SUITE_P (Voices, OctaveSweepTakes, ::testing::ValuesIn (onsetCases()), onsetCaseName);
