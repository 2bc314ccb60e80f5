// The audio frame seen from the host: bypass, empty blocks, MIDI and transport, non-finite input.

#include "HostFixture.h"

namespace corvane::test
{
namespace
{

// Input delayed by the latency, with the head of the output expected silent.
void expectDelayedCopy (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                        int latency, int from, float tolerance)
{
    for (int c = 0; c < output.getNumChannels(); ++c)
    {
        float worst = 0.0f;
        int worstAt = -1;

        for (int k = juce::jmax (from, latency); k < output.getNumSamples(); ++k)
        {
            const float error = std::abs (output.getSample (c, k) - input.getSample (c, k - latency));
            if (error > worst)
            {
                worst = error;
                worstAt = k;
            }
        }

        EXPECT_LE (worst, tolerance) << "channel " << c << " at sample " << worstAt;
    }
}

using HostAudioFrame = HostTest;

TEST_F (HostAudioFrame, BypassedFromTheStartPassesTheInputDelayedByTheLatency)
{
    // The fresh instance's STRIP and TUNE stay on: bypass must hide them completely.
    host.setBool ("bypass", true);
    host.prepare (48000.0, 512);

    const int latency = host.getLatencySamples();
    ASSERT_EQ (latency, 960);

    const auto input = makeNoise (2, 48000 / 2, 0.5f);
    const auto output = host.processSignal (input);

    EXPECT_LT (output.getMagnitude (0, latency), 1.0e-6f);
    expectDelayedCopy (input, output, latency, 0, 1.0e-6f);
}

TEST_F (HostAudioFrame, BypassSwitchedOnWhilePlayingIsFullyDryAfterItsFade)
{
    host.prepare (48000.0, 512);
    const int latency = host.getLatencySamples();

    const auto input = makeNoise (2, 48 * 512, 0.5f);
    juce::AudioBuffer<float> output (2, input.getNumSamples());

    // Switched at a block boundary; the fade lasts 15 ms (720 samples at 48 kHz).
    constexpr int switchAt = 8 * 512;

    for (int start = 0; start < input.getNumSamples(); start += 512)
    {
        if (start == switchAt)
            host.setBool ("bypass", true);

        auto block = host.makeBlock (512);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, start, 512);

        host.processBlock (block);

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, start, block, c, 0, 512);
    }

    expectDelayedCopy (input, output, latency, switchAt + 720, 1.0e-4f);
}

TEST_F (HostAudioFrame, EmptyBlockChangesNothing)
{
    switchAllBlocksOff();
    host.prepare (48000.0, 512);
    const int latency = host.getLatencySamples();

    const auto input = makeImpulse (2, 4096, 600);
    juce::AudioBuffer<float> output (2, input.getNumSamples());

    for (int start = 0; start < input.getNumSamples(); start += 512)
    {
        // Hosts send empty blocks, e.g. to flush parameter changes; one before every block.
        auto empty = host.makeBlock (0);
        host.processBlock (empty);

        auto block = host.makeBlock (512);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, start, 512);

        host.processBlock (block);

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, start, block, c, 0, 512);
    }

    expectDelayedCopy (input, output, latency, 0, 1.0e-5f);
}

TEST_F (HostAudioFrame, MidiAndAPlayingTransportLeaveTheDryPathAlone)
{
    switchAllBlocksOff();
    host.prepare (48000.0, 512);
    const int latency = host.getLatencySamples();

    ManualPlayHead playHead;
    playHead.setTempo (93.0);
    playHead.setPlaying (true);
    host.setPlayHead (&playHead);

    const auto input = makeImpulse (2, 8 * 512, 1000);
    juce::AudioBuffer<float> output (2, input.getNumSamples());

    for (int start = 0; start < input.getNumSamples(); start += 512)
    {
        auto block = host.makeBlock (512);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, start, 512);

        // Notes on several channels, one held across blocks, then all notes off.
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
        midi.addEvent (juce::MidiMessage::noteOn (5, 67, (juce::uint8) 90), 200);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 400);
        if (start == 6 * 512)
            midi.addEvent (juce::MidiMessage::allNotesOff (5), 0);

        host.processBlock (block, midi);
        playHead.advance (512, 48000.0);

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, start, block, c, 0, 512);
    }

    host.setPlayHead (nullptr);
    expectDelayedCopy (input, output, latency, 0, 1.0e-5f);
}

// A block of NaN must never reach the host: the plug-in goes silent and then recovers.
TEST_F (HostAudioFrame, NanInputIsSilencedAndTheNextSignalPassesNormally)
{
    switchAllBlocksOff();
    host.prepare (48000.0, 512);
    const int latency = host.getLatencySamples();

    constexpr int nanStart = 2 * 512;
    constexpr int impulseAt = 8 * 512 + 100;

    auto input = makeNoise (2, 12 * 512, 0.25f);
    for (int c = 0; c < 2; ++c)
    {
        for (int k = nanStart; k < nanStart + 512; ++k)
            input.setSample (c, k, std::numeric_limits<float>::quiet_NaN());

        input.clear (c, nanStart + 512, input.getNumSamples() - nanStart - 512);
        input.setSample (c, impulseAt, 1.0f);
    }

    const auto output = host.processSignal (input);

    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (c);

        for (int k = 0; k < output.getNumSamples(); ++k)
            ASSERT_TRUE (std::isfinite (output.getSample (c, k))) << "sample " << k;

        // Where the NaN would come out, and after it until the impulse: silence.
        EXPECT_EQ (output.getMagnitude (c, nanStart + latency, impulseAt - nanStart), 0.0f);

        // The signal after the reset is processed normally.
        EXPECT_EQ (peakIndex (output, c), impulseAt + latency);
        EXPECT_NEAR (output.getSample (c, impulseAt + latency), 1.0f, 1.0e-5f);
    }
}

TEST_F (HostAudioFrame, NanInputInTheDefaultChainRecoversToTheFullSignal)
{
    host.prepare (48000.0, 512);
    const int latency = host.getLatencySamples();

    // A sung A3 at -12 dBFS: in the default key, above the default low cut.
    auto input = makeSine (2, 48000, 220.0, 48000.0, 0.25f);
    for (int c = 0; c < 2; ++c)
        for (int k = 4 * 512; k < 5 * 512; ++k)
            input.setSample (c, k, std::numeric_limits<float>::quiet_NaN());

    const auto output = host.processSignal (input);
    const int tail = 12000;
    const int tailStart = output.getNumSamples() - tail;
    ASSERT_GT (tailStart, 5 * 512 + latency);

    for (int c = 0; c < 2; ++c)
    {
        SCOPED_TRACE (c);

        for (int k = 0; k < output.getNumSamples(); ++k)
            ASSERT_TRUE (std::isfinite (output.getSample (c, k))) << "sample " << k;

        EXPECT_NEAR (rmsDb (output, c, tailStart, tail), rmsDb (input, c, tailStart - latency, tail), 3.0);
    }
}

} // namespace
} // namespace corvane::test
