// A shifted voice never falls silent while the singer sounds: no hole (HoleTools.h: 1 ms or more
// under -100 dBFS while the input one latency earlier sounds) in the lead voice at PITCH 0, +5,
// -5 and +12, a harmony voice 4 semitones up and the octave voice up, in normal and in low
// latency, at 44.1, 48 and 96 kHz, over the octave sweep's notes sung one after another and over
// low male notes after a rest with a leap of a fifth (where the grid is put on the voice's cycles
// anew at each onset and the tracker may first read a low note an octave or two high).
//
// An octave down (the lead at -12, and the octave voice down, which follows a lead at 0 and sings
// the same) is held to the holes it has today, in holesAnOctaveDown: its grains span twice their
// mark's period and lie two periods apart, so they only just touch, and a change of period from
// one grain to the next opens a gap the size of that change (a shorter mark next, under three
// semitones shorter, which the clock is not drawn in for; or a longer one under the clock, where
// the tracker leaves an octave-high reading of a low note). More holes there than recorded fail;
// fewer ask for the table to be brought down.

#include "HoleTools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace
{

enum class Material
{
    modalTakes,
    breathyTakes,
    weakOddTakes,
    leaps
};

const char* materialName (Material m)
{
    constexpr const char* names[] = { "modalTakes", "breathyTakes", "weakOddTakes", "leaps" };
    return names[(int) m];
}

// What a case sings. Release: every take at each voice type's own step at 48 kHz, every second of
// those at 44.1 and 96 kHz (the shifter's grains are the same at every rate; what a rate changes
// is the tracker's decimated lag table, narrow in its effect), and every leap at every rate. The
// sanitizer build, for memory errors in the same paths, sings at 48 kHz only: the male /u/ takes
// on every sixth semitone (low notes, the longest grains, the tracker's octave corrections) and
// the /u/ leaps from every third root.
std::vector<HoleTake> takesFor (Material m, double rate)
{
    if (m == Material::leaps)
    {
        std::vector<HoleTake> takes;
        for (const auto& t : leapTakes (kWholeSweep ? 1 : 3))
            if (kWholeSweep || t.take.vowel == Vowel::u)
                takes.push_back (t);
        return takes;
    }
    const VoiceType type = allVoiceTypes[(int) m];
    const int step = onsetStepOf (type) * (kWholeSweep ? (rate == 48000.0 ? 1 : 2) : 6);
    std::vector<HoleTake> takes;
    for (const auto& take : onsetTakes (type, step))
        if (kWholeSweep || (take.sex == Sex::male && take.vowel == Vowel::u))
            takes.push_back ({ take });
    return takes;
}

// Holes of 1 ms or more an octave down today, per rate, material and latency mode, over what
// Release sings (takesFor): the lead at -12 and the octave voice down have the same.
struct OctaveDownEntry
{
    double rate;
    Material material;
    bool lowLatency;
    int holes;
};

const std::vector<OctaveDownEntry> holesAnOctaveDown = {
    { 48000.0, Material::modalTakes, false, 0 },
    { 48000.0, Material::modalTakes, true, 8 },
    { 48000.0, Material::breathyTakes, false, 0 },
    { 48000.0, Material::breathyTakes, true, 0 },
    { 48000.0, Material::weakOddTakes, false, 1 },
    { 48000.0, Material::weakOddTakes, true, 0 },
    { 48000.0, Material::leaps, false, 0 },
    { 48000.0, Material::leaps, true, 1 },
    { 44100.0, Material::modalTakes, false, 0 },
    { 44100.0, Material::modalTakes, true, 0 },
    { 44100.0, Material::breathyTakes, false, 0 },
    { 44100.0, Material::breathyTakes, true, 2 },
    { 44100.0, Material::weakOddTakes, false, 0 },
    { 44100.0, Material::weakOddTakes, true, 0 },
    { 44100.0, Material::leaps, false, 1 },
    { 44100.0, Material::leaps, true, 3 },
    { 96000.0, Material::modalTakes, false, 0 },
    { 96000.0, Material::modalTakes, true, 1 },
    { 96000.0, Material::breathyTakes, false, 0 },
    { 96000.0, Material::breathyTakes, true, 4 },
    { 96000.0, Material::weakOddTakes, false, 0 },
    { 96000.0, Material::weakOddTakes, true, 0 },
    { 96000.0, Material::leaps, false, 0 },
    { 96000.0, Material::leaps, true, 4 },
};

struct HoleCase
{
    double rate;
    Material material;
    bool lowLatency;
};

class ShifterHoles : public ::testing::TestWithParam<HoleCase> {};

TEST_P (ShifterHoles, NoVoiceFallsSilentWhileTheSingerSounds)
{
    keepFreedMemory();
    const auto [rate, material, low] = GetParam();
    if (! kWholeSweep && rate != 48000.0)
        GTEST_SKIP() << "the sanitizer build sings at 48 kHz only";

    const auto voices = holeVoices();
    std::vector<HoleTally> tallies (voices.size());
    std::vector<std::string> listed (voices.size());
    const auto takes = takesFor (material, rate);
    ASSERT_FALSE (takes.empty());
    for (const auto& take : takes)
        for (const auto& h : takeHoles (take, rate, low, voices))
        {
            tallies[(size_t) h.voice].add (h.ms);
            char line[160];
            std::snprintf (line, sizeof line, "\n  %s, note %.0f Hz: %.1f ms into it, %.2f ms", take.name().c_str(),
                           midiToHz (take.take.midiNotes[(size_t) h.note]), h.msIntoNote, h.ms);
            listed[(size_t) h.voice] += line;
        }

    const std::string where = std::string (materialName (material)) + " in " + (low ? "low" : "normal") + " latency at "
                            + std::to_string ((int) rate) + " Hz";
    const OctaveDownEntry* entry = nullptr;
    for (const auto& e : holesAnOctaveDown)
        if (e.rate == rate && e.material == material && e.lowLatency == low)
            entry = &e;

    for (size_t v = 0; v < voices.size(); ++v)
    {
        const auto& t = tallies[v];
        const bool octaveDown = voices[v].kind == RigVoice::Kind::octaveDown
                             || (voices[v].kind == RigVoice::Kind::lead && voices[v].shift == -12.0f);
        std::printf ("[ measured ] %s, %s: %d holes (%d of 2 ms or more, %d of 5 ms or more), longest %.2f ms\n", where.c_str(),
                     voices[v].name().c_str(), t.holes, t.over2, t.over5, t.longestMs);
        if (! octaveDown)
        {
            EXPECT_EQ (t.holes, 0) << where << ", " << voices[v].name() << ": " << t.holes << " holes, longest " << t.longestMs << " ms"
                                   << listed[v];
            continue;
        }
        if (! kWholeSweep)
            continue; // the table counts the whole sweep
        char record[96];
        std::snprintf (record, sizeof record, "{ %.0f.0, Material::%s, %s, %d }", rate, materialName (material), low ? "true" : "false",
                       t.holes);
        const int recorded = entry != nullptr ? entry->holes : 0;
        EXPECT_LE (t.holes, recorded) << where << ", " << voices[v].name() << ": " << t.holes << " holes, " << recorded
                                      << " recorded in holesAnOctaveDown" << listed[v];
        if (t.holes < recorded)
            std::printf ("[ better   ] %s, %s: %d holes, %d recorded: bring holesAnOctaveDown down to %s\n", where.c_str(),
                         voices[v].name().c_str(), t.holes, recorded, record);
    }
}

std::vector<HoleCase> holeCases()
{
    std::vector<HoleCase> cases;
    for (double rate : { 48000.0, 44100.0, 96000.0 })
        for (Material m : { Material::modalTakes, Material::breathyTakes, Material::weakOddTakes, Material::leaps })
            for (bool low : { false, true })
                cases.push_back ({ rate, m, low });
    return cases;
}

std::string holeCaseName (const ::testing::TestParamInfo<HoleCase>& info)
{
    return std::string (materialName (info.param.material)) + "_" + (info.param.lowLatency ? "low" : "normal") + "_"
         + std::to_string ((int) info.param.rate);
}

INSTANTIATE_TEST_SUITE_P (Takes, ShifterHoles, ::testing::ValuesIn (holeCases()), holeCaseName);

} // namespace
