// How the tuned lead starts a note sung after a rest through the whole engine, at formants other
// than 0: TUNE (Chromatic, Retune Speed 0) at -12, -6, +6 and +12 semitones, male and female /a/
// and /o/ notes after rests of 40-500 ms (tests/unit/NoteStartTools.h), at 44.1, 48 and 96 kHz in
// both latency modes. A raised formant shortens the grains, so the clock leaves the mark that
// bridges the quiet before a note more slowly than the walk reaches the note's own marks; the
// voice must still start with the singer, not a millisecond or two later.

#include "tests/unit/NoteStartTools.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvane;
using namespace corvane::test;

namespace
{

struct Setting
{
    double rate;
    bool lowLatency;
};

class EngineNoteStarts : public ::testing::TestWithParam<Setting> {};

TEST_P (EngineNoteStarts, TheTunedLeadStartsWithTheSingerAtEveryFormant)
{
    keepFreedMemory();
    const auto [rate, low] = GetParam();
    if (! kWholeSweep && rate != 48000.0)
        GTEST_SKIP() << "the sanitizer build sings at 48 kHz only";

    const auto notes = startNotes (kWholeSweep ? 1 : 3);
    const auto take = renderStartTake (notes, rate);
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

INSTANTIATE_TEST_SUITE_P (Rates, EngineNoteStarts,
                          ::testing::Values (Setting { 48000.0, false }, Setting { 48000.0, true }, Setting { 44100.0, false },
                                             Setting { 44100.0, true }, Setting { 96000.0, false }, Setting { 96000.0, true }),
                          [] (const ::testing::TestParamInfo<Setting>& param)
                          {
                              return std::to_string ((int) param.param.rate) + (param.param.lowLatency ? "_low" : "_normal");
                          });

} // namespace
