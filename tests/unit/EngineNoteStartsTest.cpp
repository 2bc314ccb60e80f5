// How the voices start a note sung after a rest through the whole engine: male and female /a/ and
// /o/ notes after rests of 40-500 ms (tests/unit/NoteStartTools.h), at 44.1, 48 and 96 kHz in both
// latency modes.
// - The tuned lead at formants other than 0: TUNE (Chromatic, Retune Speed 0) at -12, -6, +6 and
//   +12 semitones. A raised formant shortens the grains, so the clock leaves the mark that bridges
//   the quiet before a note more slowly than the walk reaches the note's own marks; the voice must
//   still start with the singer, not a millisecond or two later.
// - Both harmony voices in Scale, Fixed and MIDI Chord mode: they enter with the note, not once
//   the lead has sung a mark of it, and hold it.

#include "tests/unit/NoteStartTools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace
{

struct Setting
{
    double rate;
    bool lowLatency;
};

// The takes of the setting's rate: every semitone in Release, every third in the sanitizer
// build, which sings at 48 kHz only.
class EngineNoteStarts : public ::testing::TestWithParam<Setting>
{
protected:
    void SetUp() override
    {
        keepFreedMemory();
        if (! kWholeSweep && rate != 48000.0)
            GTEST_SKIP() << "the sanitizer build sings at 48 kHz only";
        notes = startNotes (kWholeSweep ? 1 : 3);
        take = renderStartTake (notes, rate);
    }

    const double rate = GetParam().rate;
    const bool low = GetParam().lowLatency;
    std::vector<StartNote> notes;
    StartTake take;
};

TEST_P (EngineNoteStarts, TheTunedLeadStartsWithTheSingerAtEveryFormant)
{
    for (float formant : { -12.0f, -6.0f, 6.0f, 12.0f })
    {
        const auto starts = leadStarts (take, rate, low, formant);
        std::string late;
        for (size_t k = 0; k < notes.size(); ++k)
            if (! starts[k].sounded || starts[k].entryMs >= 1.0)
                late += "\n  MIDI " + std::to_string (notes[k].midiNote) + " after " + std::to_string ((int) (1000 * notes[k].restSeconds))
                      + " ms: " + (starts[k].sounded ? std::to_string (starts[k].entryMs) + " ms late" : std::string ("never sounds"));
        EXPECT_TRUE (late.empty()) << "formant " << formant << " at " << rate << " Hz in " << (low ? "low" : "normal") << " latency:" << late;
    }
}

TEST_P (EngineNoteStarts, EveryHarmonyVoiceEntersWithTheNoteAndHoldsIt)
{
    // A harmony voice knows its note from the lead-in marks onto it, laid once the tracker hears
    // the voice; in normal latency that is before the output reaches the note, in low latency a
    // few milliseconds into it, later where the tracker takes longer over a low note.
    static const char* modes[] = { "Scale", "Fixed", "MIDI Chord" };
    for (int mode = 0; mode < 3; ++mode)
    {
        const auto both = bothHarmonyStarts (take, rate, low, mode);
        for (int v = 0; v < 2; ++v)
        {
            const auto& starts = both.voice[v];
            const auto s = summarise (starts);
            const std::string where = std::string (modes[mode]) + ", voice " + std::to_string (v + 1) + " at " + std::to_string ((int) rate)
                                    + " Hz in " + (low ? "low" : "normal") + " latency";
            std::printf ("[ measured ] %s: entry median %.1f, p90 %.1f, latest %.1f ms; %d holes\n", where.c_str(), s.medianMs, s.p90Ms,
                         s.maxMs, s.holes);

            EXPECT_EQ (s.silent, 0) << where;
            EXPECT_LE (s.medianMs, low ? 4.4 : 1.0) << where;
            EXPECT_LE (s.maxMs, low ? 20.0 : 7.5) << where;

            // Mid-note (from 15 ms in to 15 ms before its end) the voice never drops out. What
            // holes there are lie in a note's first milliseconds, where the tracker's first
            // reading can be one it takes back, or in its last, where a voice below the lead
            // reads ahead of the dry voice into the note's end.
            for (size_t k = 0; k < starts.size(); ++k)
                for (size_t h = 0; h < starts[k].holesMs.size(); ++h)
                {
                    const double at = starts[k].holesAtMs[h];
                    EXPECT_FALSE (at >= 15.0 && at < 1000.0 * startNoteSeconds - 15.0)
                        << where << ": MIDI " << notes[k].midiNote << ", a hole of " << starts[k].holesMs[h] << " ms at " << at << " ms";
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, EngineNoteStarts,
                          ::testing::Values (Setting { 48000.0, false }, Setting { 48000.0, true }, Setting { 44100.0, false },
                                             Setting { 44100.0, true }, Setting { 96000.0, false }, Setting { 96000.0, true }),
                          [] (const ::testing::TestParamInfo<Setting>& param)
                          {
                              return std::to_string ((int) param.param.rate) + (param.param.lowLatency ? "_low" : "_normal");
                          });

} // namespace
