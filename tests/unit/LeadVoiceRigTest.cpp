// The octave sweep (tests/dsp/OctaveSweepTest.cpp, tools/octavesweep) measures the lead voice
// on a rig of the tracker, the shifter input and one lead voice per mode, without the engine, so
// that one pass of the tracker serves all five modes. That is only worth measuring if the rig
// is the engine: here the engine, with only TUNE (chromatic, Retune Speed 0) or only PITCH on,
// and the rig sing the same sung notes sample for sample.

#include "dsp/engine/VocalChain.h"
#include "tests/dsp/OctaveSweepTools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace corvane;
using namespace corvane::test;

TEST (LeadVoiceRig, SingsWhatTheEngineSingsInEveryMode)
{
    constexpr double rate = 48000.0;
    // Half a second of silence first: the engine's input gain, fades and shift glide settle
    // there, where the tracker hears nothing, so both start the note from the same state.
    const int preRoll = (int) (0.5 * rate);

    struct Case
    {
        VoiceType type;
        Sex sex;
        Vowel vowel;
        int midiNote;
    };
    for (const auto c : { Case { VoiceType::breathy, Sex::female, Vowel::u, 78 }, Case { VoiceType::weakOdd, Sex::male, Vowel::a, 64 },
                          Case { VoiceType::modal, Sex::male, Vowel::e, 45 } })
    {
        const VoiceSpec voice { c.type, c.sex, c.vowel, itemSeed (c.type, c.sex, c.vowel, c.midiNote) };
        const auto sung = sungNote (voice, drawNote (c.midiNote, 7u), rate, 0.6);
        std::vector<float> x ((size_t) preRoll, 0.0f);
        x.insert (x.end(), sung.samples.begin(), sung.samples.end());

        SweepRig rig (rate);
        std::vector<float> rigOut[sweepModeCount];
        rig.run (x, rigOut);

        for (int m = 0; m < sweepModeCount; ++m)
        {
            ChainParams p;
            for (auto& on : p.blockOn)
                on = false;
            p.voice = 1;
            if (sweepModes[m].tune)
            {
                p.blockOn[blockTune] = true;
                p.scale = 0;
                p.speed = 0.0f;
            }
            else
            {
                p.blockOn[blockPitch] = true;
                p.shift = sweepModes[m].shift;
            }

            auto engine = std::make_unique<VocalChain>();
            engine->prepare (rate, 512);
            std::vector<float> left (x), right (x);
            for (int start = 0; start < (int) x.size(); start += 512)
            {
                float* channels[2] = { left.data() + start, right.data() + start };
                engine->process (p, channels, 2, nullptr, 0, std::min (512, (int) x.size() - start), {}, 120.0);
            }

            // TUNE's correction reaches the engine's target through the block's fade, a float one
            // step short of 1, so its periods may differ in their last bit and the grains drift
            // apart by a few thousandths of a sample over the note: -60 dB of the peak at most.
            double worst = 0.0, peak = 0.0;
            for (size_t i = (size_t) preRoll; i < x.size(); ++i)
            {
                worst = std::max (worst, (double) std::abs (left[i] - rigOut[m][i]));
                peak = std::max (peak, (double) std::abs (left[i]));
            }
            EXPECT_GT (peak, 0.05) << sweepModes[m].name;
            EXPECT_LT (worst, 1.0e-3 * peak) << nameOf (c.type) << " " << c.midiNote << ", " << sweepModes[m].name;
            std::printf ("[ measured ] %s %d, %s: rig and engine within %.1f dB of the peak\n", nameOf (c.type), c.midiNote,
                         sweepModes[m].name, 20.0 * std::log10 (std::max (worst, 1e-12) / peak));
        }
    }
}
