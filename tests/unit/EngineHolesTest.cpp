// The shifted lead voice through the whole engine, as a user meets it: PITCH alone (TUNE off) at
// 0, +5, -5 and +12, low male notes each sung after a rest and followed, after another, by the
// note a fifth up, at 44.1, 48 and 96 kHz in normal and in low latency. The voice never falls
// silent (1 ms or more under -100 dBFS, tests/dsp/HoleTools.h) while the singer sounds. The
// DSP tests count the same on the rig that stands for the engine (tests/dsp/ShifterHolesTest.cpp);
// here the engine's own latency switch, block set-up and targets are in the path.

#include "dsp/engine/VocalChain.h"
#include "tests/dsp/HoleTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace
{

constexpr int blockSize = 512;

// The leaps (HoleTools.h) from E2 to C#3 on /a/, /o/ and /u/, one take after another, after half a
// second of silence in which the engine's fades and shift glide settle. The sanitizer build sings
// /u/ from every third root.
struct Sung
{
    std::vector<float> samples;
    std::vector<std::string> names; // per take
    std::vector<int> starts;        // where each take begins
};

Sung lowLeaps (double rate)
{
    Sung s;
    s.samples.assign ((size_t) (0.5 * rate), 0.0f);
    for (const auto& leap : leapTakes (kWholeSweep ? 1 : 3))
    {
        const int root = leap.take.midiNotes[0];
        if (root > 49 || (! kWholeSweep && leap.take.vowel != Vowel::u))
            continue;
        const auto r = renderTake (leap.take, rate, leap.gapSeconds);
        s.names.push_back (takeNoteName (leap.take, root) + " and a fifth up");
        s.starts.push_back ((int) s.samples.size());
        s.samples.insert (s.samples.end(), r.samples.begin(), r.samples.end());
    }
    return s;
}

struct Setting
{
    double rate;
    bool lowLatency;
};

class EngineHoles : public ::testing::TestWithParam<Setting> {};

TEST_P (EngineHoles, PitchNeverFallsSilentWhileTheSingerSounds)
{
    keepFreedMemory();
    const auto [rate, low] = GetParam();
    if (! kWholeSweep && rate != 48000.0)
        GTEST_SKIP() << "the sanitizer build sings at 48 kHz only";

    const auto sung = lowLeaps (rate);
    for (float shift : { 0.0f, 5.0f, -5.0f, 12.0f })
    {
        ChainParams p;
        for (auto& on : p.blockOn)
            on = false;
        p.blockOn[blockPitch] = true;
        p.shift = shift;

        auto engine = std::make_unique<VocalChain>();
        engine->prepare (rate, blockSize);
        engine->setLowLatency (low);
        std::vector<float> left (sung.samples), right (sung.samples);
        for (int start = 0; start < (int) left.size(); start += blockSize)
        {
            float* channels[2] = { left.data() + start, right.data() + start };
            engine->process (p, channels, 2, nullptr, 0, std::min (blockSize, (int) left.size() - start), {}, 120.0);
        }

        const auto holes = findHoles (left, sung.samples, engine->latencySamples, rate);
        std::string listed;
        for (const auto& h : holes)
        {
            const int at = h.start - engine->latencySamples;
            const auto take = (size_t) (std::upper_bound (sung.starts.begin(), sung.starts.end(), at) - sung.starts.begin()) - 1;
            listed += "\n  " + sung.names[std::min (take, sung.names.size() - 1)] + ": "
                    + std::to_string (1000.0 * (at - sung.starts[std::min (take, sung.starts.size() - 1)]) / rate) + " ms into the take, "
                    + std::to_string (1000.0 * h.length / rate) + " ms";
        }
        EXPECT_TRUE (holes.empty()) << "PITCH " << shift << " at " << rate << " Hz in " << (low ? "low" : "normal") << " latency: "
                                    << holes.size() << " holes" << listed;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, EngineHoles,
                          ::testing::Values (Setting { 48000.0, false }, Setting { 48000.0, true }, Setting { 44100.0, false },
                                             Setting { 44100.0, true }, Setting { 96000.0, false }, Setting { 96000.0, true }),
                          [] (const ::testing::TestParamInfo<Setting>& param)
                          {
                              return std::to_string ((int) param.param.rate) + (param.param.lowLatency ? "_low" : "_normal");
                          });

} // namespace
