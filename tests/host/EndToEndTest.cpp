// Tuning and TALK as a host drives them: parameters set by ID, MIDI and the sidechain delivered
// through the host's buses, and the result measured on the plug-in's output.

#include "HostFixture.h"

#include "tests/dsp/SignalTools.h"

#include <vector>

namespace corvane::test
{
namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> toBuffer (const std::vector<float>& signal, int numChannels)
{
    juce::AudioBuffer<float> buffer (numChannels, (int) signal.size());

    for (int c = 0; c < numChannels; ++c)
        buffer.copyFrom (c, 0, signal.data(), (int) signal.size());

    return buffer;
}

std::vector<float> channel (const juce::AudioBuffer<float>& buffer, int c)
{
    const auto* data = buffer.getReadPointer (c);
    return std::vector<float> (data, data + buffer.getNumSamples());
}

class HostEndToEnd : public HostTest
{
protected:
    // Every block off but the one under test, the plug-in fully wet.
    void onlyBlock (const char* blockOnID)
    {
        switchAllBlocksOff();
        host.setBool (blockOnID, true);
        host.setNormalised ("mix", 1.0f);
    }

    // The voice (and sidechain) through the plug-in in host-sized blocks, with the MIDI of
    // the first block delivered alongside it.
    juce::AudioBuffer<float> play (const std::vector<float>& voice, const std::vector<float>* sidechain,
                                   const juce::MidiBuffer& firstBlockMidi)
    {
        const int length = (int) voice.size();
        const int numMain = host.getNumMainChannels();
        const int numSidechain = host.getNumSidechainChannels();
        juce::AudioBuffer<float> output (numMain, length);

        for (int start = 0; start < length; start += blockSize)
        {
            const int n = juce::jmin (blockSize, length - start);
            auto block = host.makeBlock (n);

            for (int c = 0; c < numMain; ++c)
                block.copyFrom (c, 0, voice.data() + start, n);

            if (sidechain != nullptr)
                for (int c = 0; c < numSidechain; ++c)
                    block.copyFrom (numMain + c, 0, sidechain->data() + start, n);

            juce::MidiBuffer midi;
            if (start == 0)
                midi = firstBlockMidi;

            host.processBlock (block, midi);

            for (int c = 0; c < numMain; ++c)
                output.copyFrom (c, start, block, c, 0, n);
        }

        return output;
    }
};

//==============================================================================
TEST_F (HostEndToEnd, SharpVoiceComesOutOnTheScaleNote)
{
    // TUNE alone: STRIP is switched off with the rest, so nothing else touches the voice.
    onlyBlock ("tuneOn");
    host.setChoice ("key", 0);
    host.setChoice ("scale", 1);
    host.setNormalised ("speed", 0.0f);
    ASSERT_EQ (host.getText ("key"), "C");
    ASSERT_EQ (host.getText ("scale"), "Major");
    host.prepare (rate, blockSize);

    const int length = (int) (1.5 * rate);
    const int start = (int) (1.0 * rate), count = (int) (0.5 * rate);
    const double sungHz = 440.0 * std::pow (2.0, 35.0 / 1200.0);
    const auto sung = harmonicTone (sungHz, rate, length, 0.3f);
    ASSERT_NEAR (centsBetween (peakFrequency (sung, rate, 420.0, 465.0, start, count), 440.0), 35.0, 0.5);
    const double sungLevel = toneAmplitude (sung, sungHz, rate, start, count);

    const auto output = host.processSignal (toBuffer (sung, 2));

    // One tuned voice in both channels.
    for (int i = 0; i < length; ++i)
        ASSERT_EQ (output.getSample (0, i), output.getSample (1, i)) << "sample " << i;

    const auto out = channel (output, 0);
    const double hz = peakFrequency (out, rate, 420.0, 465.0, start, count);
    EXPECT_NEAR (centsBetween (hz, 440.0), 0.0, 3.0);

    // The whole voice is moved, not a faint copy of it.
    EXPECT_NEAR (toDb (toneAmplitude (out, hz, rate, start, count)), toDb (sungLevel), 3.0);
}

//==============================================================================
// TALK's carriers from the host's side. The voice sings C4, away from every carrier pitch,
// so a fundamental at the carrier's pitch can only come from the carrier.
class HostTalk : public HostEndToEnd
{
protected:
    void SetUp() override
    {
        HostEndToEnd::SetUp();
        if (HasFatalFailure())
            return;

        ASSERT_TRUE (host.setLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()));
        onlyBlock ("voxOn");
        host.setChoice ("voxMode", 0);
    }

    static constexpr int length = (int) (0.8 * rate);
    static constexpr int settledFrom = (int) (0.4 * rate);
    static constexpr int settledCount = length - settledFrom;

    const double voiceHz = noteToHz (60.0);
    const std::vector<float> voice = harmonicTone (voiceHz, rate, length, 0.3f);
    const double voiceDb = toDb (rms (voice, settledFrom, settledCount));

    static double levelDbAt (const std::vector<float>& x, double hz)
    {
        return toDb (toneAmplitude (x, hz, rate, settledFrom, settledCount));
    }
};

TEST_F (HostTalk, MidiSynthSoundsTheHeldNoteAndIsQuietWithoutOne)
{
    host.setChoice ("voxCarrier", 1);
    ASSERT_EQ (host.getText ("voxCarrier"), "MIDI Synth");

    // Sibilance adds noise to the carrier in proportion to the voice's highs, and the bands
    // normalise whatever carrier they get: with it on, a voice without a note still comes out
    // as a full-level whisper. Off, the output is the synth's alone.
    host.setNormalised ("voxSibilance", 0.0f);
    host.prepare (rate, blockSize);

    juce::MidiBuffer noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
    const auto played = channel (play (voice, nullptr, noteOn), 0);

    host.prepare (rate, blockSize); // a fresh start, no note held
    const auto silent = channel (play (voice, nullptr, {}), 0);

    // A3's harmonic series, each partial well above what is left without the note.
    const double a3 = noteToHz (57.0);
    const double hz = peakFrequency (played, rate, a3 * 0.92, a3 * 1.08, settledFrom, settledCount);
    EXPECT_NEAR (centsBetween (hz, a3), 0.0, 5.0);
    EXPECT_GT (levelDbAt (played, hz), voiceDb - 20.0);
    EXPECT_LT (levelDbAt (played, voiceHz), levelDbAt (played, hz) - 40.0);

    for (int k = 1; k <= 4; ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_GT (levelDbAt (played, k * a3), levelDbAt (silent, k * a3) + 40.0);
    }

    EXPECT_NEAR (toDb (rms (played, settledFrom, settledCount)), voiceDb, 6.0);
    EXPECT_LT (toDb (rms (silent, settledFrom, settledCount)), voiceDb - 60.0);
}

TEST_F (HostTalk, SidechainToneSpeaksWhileTheVoiceSoundsAndNotWithoutIt)
{
    host.setChoice ("voxCarrier", 2);
    ASSERT_EQ (host.getText ("voxCarrier"), "Sidechain");
    host.prepare (rate, blockSize);
    ASSERT_EQ (host.getNumSidechainChannels(), 2);

    constexpr double sidechainHz = 330.0;
    const auto sidechain = harmonicTone (sidechainHz, rate, length, 0.3f);
    const auto speaking = channel (play (voice, &sidechain, {}), 0);

    host.prepare (rate, blockSize);
    const std::vector<float> noVoice ((size_t) length, 0.0f);
    const auto quiet = channel (play (noVoice, &sidechain, {}), 0);

    const double hz = peakFrequency (speaking, rate, sidechainHz * 0.92, sidechainHz * 1.08, settledFrom, settledCount);
    EXPECT_NEAR (centsBetween (hz, sidechainHz), 0.0, 5.0);
    EXPECT_LT (levelDbAt (speaking, voiceHz), levelDbAt (speaking, hz) - 40.0);

    for (int k = 1; k <= 4; ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_GT (levelDbAt (speaking, k * sidechainHz), voiceDb - 40.0);
    }

    EXPECT_NEAR (toDb (rms (speaking, settledFrom, settledCount)), voiceDb, 6.0);
    EXPECT_LT (toDb (rms (quiet, settledFrom, settledCount)), voiceDb - 60.0);
}

} // namespace
} // namespace corvane::test
