// TALK through the whole engine: every carrier in both modes, with a sung voice, a held MIDI
// note and a sidechain tone all present, so each case must pick its own carrier out of the three.

#include "dsp/engine/VocalChain.h"
#include "tests/dsp/SignalTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace corvane
{
namespace
{
    using namespace corvane::test;

    constexpr double rate = 48000.0;
    constexpr int length = (int) (0.8 * rate);
    constexpr int settledFrom = (int) (0.4 * rate); // after the leveller's and envelopes' settling

    constexpr double sungNote = 55.3; // G3, 30 cents sharp
    constexpr int heldNote = 57;      // A3, 220 Hz
    constexpr double sidechainHz = 330.0;

    // None of the three pitches is a harmonic of another, so a fundamental found at one of
    // them can only have come from that carrier.
    const double candidateHz[] = { noteToHz (sungNote), noteToHz (heldNote), sidechainHz };

    struct TalkRun
    {
        std::vector<float> voice, left, right;
        std::unique_ptr<VocalChain> engine = std::make_unique<VocalChain>();
    };

    TalkRun runTalk (int carrier, int mode, bool tuneOn, bool voiceSounds, bool noteHeld, bool withSidechain)
    {
        TalkRun run;
        run.voice = harmonicTone (noteToHz (sungNote), rate, length, voiceSounds ? 0.3f : 0.0f);
        run.left = run.voice;
        run.right = run.voice;
        auto side = harmonicTone (sidechainHz, rate, length, 0.3f);

        ChainParams p; // every block off
        p.blockOn[blockTalk] = true;
        p.blockOn[blockTune] = tuneOn; // C major, instant retune
        p.speed = 0.0f;
        p.voxCarrier = carrier;
        p.voxMode = mode;
        p.voxSibilance = 0.0f; // no noise and no voice highs: the output is the carrier alone

        juce::MidiBuffer firstBlock;
        if (noteHeld)
            firstBlock.addEvent (juce::MidiMessage::noteOn (1, heldNote, (juce::uint8) 100), 0);

        const juce::MidiBuffer none;
        run.engine->prepare (rate, 512);

        for (int start = 0; start < length; start += 512)
        {
            const int n = std::min (512, length - start);
            float* channels[2] = { run.left.data() + start, run.right.data() + start };
            const float* sidechain[1] = { side.data() + start };
            run.engine->process (p, channels, 2, withSidechain ? sidechain : nullptr, withSidechain ? 1 : 0, n,
                                 start == 0 ? firstBlock : none, 120.0);
        }

        return run;
    }

    struct TalkCase
    {
        const char* name;
        int carrier;
        int mode;
        bool tuneOn;
        bool voiceSounds;
        bool noteHeld;
        bool withSidechain;
        double expectedHz;  // 0: the carrier is silence
        int talkStatus;
        int carrierNote;    // status cell 4; cells 5..7 stay -1 with one note
    };

    // The synth that follows the voice takes its output note: the sung pitch with TUNE off,
    // the scale note with it on.
    const TalkCase talkCases[] = {
        // name                     carrier  mode  tune   voice  note   sidechain  expected Hz          talk  carrier note
        { "FollowVoiceVocoder",     0,       0,    false, true,  true,  true,      noteToHz (sungNote), 2,    55 },
        { "FollowVoiceTalkBox",     0,       1,    false, true,  true,  true,      noteToHz (sungNote), 2,    55 },
        { "FollowVoiceTuned",       0,       0,    true,  true,  true,  true,      noteToHz (55.0),     2,    55 },
        { "FollowVoiceSilentVoice", 0,       0,    false, false, true,  true,      0.0,                 4,    -1 },
        { "MidiSynthVocoder",       1,       0,    false, true,  true,  true,      noteToHz (heldNote), 2,    heldNote },
        { "MidiSynthTalkBox",       1,       1,    false, true,  true,  true,      noteToHz (heldNote), 2,    heldNote },
        { "MidiSynthWithoutANote",  1,       0,    false, true,  false, true,      0.0,                 1,    -1 },
        { "SidechainVocoder",       2,       0,    false, true,  true,  true,      sidechainHz,         3,    -1 },
        { "SidechainTalkBox",       2,       1,    false, true,  true,  true,      sidechainHz,         3,    -1 },
        { "NoSidechainVocoder",     2,       0,    false, true,  true,  false,     0.0,                 3,    -1 },
        { "NoSidechainTalkBox",     2,       1,    false, true,  true,  false,     0.0,                 3,    -1 },
    };

    class TalkCarriers : public ::testing::TestWithParam<TalkCase> {};

    TEST_P (TalkCarriers, OutputSoundsAtTheCarriersPitchAndTheStatusNamesIt)
    {
        const auto c = GetParam();
        const auto run = runTalk (c.carrier, c.mode, c.tuneOn, c.voiceSounds, c.noteHeld, c.withSidechain);

        for (size_t i = 0; i < run.left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (run.left[i]) && std::isfinite (run.right[i])) << "sample " << i;
            ASSERT_EQ (run.left[i], run.right[i]) << "sample " << i;
        }

        const int count = length - settledFrom;
        const double voiceDb = toDb (rms (run.voice, settledFrom, count));
        const double outDb = toDb (rms (run.left, settledFrom, count));

        if (c.expectedHz <= 0.0)
        {
            // Silence, but for the trace of the voice that a settled block fade still lets by.
            EXPECT_LT (outDb, -100.0);
        }
        else
        {
            // Level-matched to the voice, and never far above its peak.
            EXPECT_NEAR (outDb, voiceDb, 6.0);
            EXPECT_LT (peakAbs (run.left), 1.6 * peakAbs (run.voice));

            const double hz = peakFrequency (run.left, rate, c.expectedHz * 0.92, c.expectedHz * 1.08, settledFrom, count);
            EXPECT_NEAR (centsBetween (hz, c.expectedHz), 0.0, 5.0);

            const double fundamentalDb = toDb (toneAmplitude (run.left, hz, rate, settledFrom, count));
            EXPECT_GT (fundamentalDb, outDb - 10.0);

            for (double other : candidateHz)
            {
                if (std::abs (centsBetween (other, c.expectedHz)) > 100.0)
                {
                    EXPECT_LT (toDb (toneAmplitude (run.left, other, rate, settledFrom, count)), fundamentalDb - 40.0)
                        << "at " << other << " Hz";
                }
            }
        }

        const auto& status = run.engine->status;
        EXPECT_EQ (status.getInt (ChainStatus::talkStatus), c.talkStatus);
        EXPECT_EQ (status.getInt (ChainStatus::carrierNote0), c.carrierNote);
        for (int k = 1; k < 4; ++k)
            EXPECT_EQ (status.getInt (ChainStatus::carrierNote0 + k), -1) << "cell " << ChainStatus::carrierNote0 + k;
    }

    INSTANTIATE_TEST_SUITE_P (CarriersAndModes, TalkCarriers, ::testing::ValuesIn (talkCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });
}
} // namespace corvane
