// Latency and tail as the host is told them, and the audio path that the latency describes.

#include "HostFixture.h"

namespace corvane::test
{
namespace
{

using HostLatency = HostTest;

TEST_F (HostLatency, ReportsTwentyOrTenMillisecondsAtEachRate)
{
    struct Case { double sampleRate; bool lowLatency; int samples; };

    for (const auto& c : { Case { 48000.0, false, 960 }, Case { 48000.0, true, 480 },
                           Case { 44100.0, false, 882 }, Case { 44100.0, true, 441 },
                           Case { 96000.0, false, 1920 } })
    {
        host.setBool ("lowLatency", c.lowLatency);
        host.prepare (c.sampleRate, 512);
        EXPECT_EQ (host.getLatencySamples(), c.samples) << c.sampleRate << (c.lowLatency ? " low" : "");
    }
}

TEST_F (HostLatency, TailIsEightSeconds)
{
    EXPECT_DOUBLE_EQ (host.plugin().getTailLengthSeconds(), 8.0);
}

// With every block off and "mix" at 0 the output is the input, delayed by exactly what the
// host was told; anything else would put the track out of time with the rest of the mix.
class ImpulseAlignment : public HostTest,
                         public ::testing::WithParamInterface<std::tuple<bool, bool>>
{
};

TEST_P (ImpulseAlignment, ImpulseComesOutAfterExactlyTheReportedLatency)
{
    const auto [mono, lowLatency] = GetParam();
    const auto set = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();

    ASSERT_TRUE (host.setLayout (set, set));
    switchAllBlocksOff();
    host.setBool ("lowLatency", lowLatency);
    host.prepare (48000.0, 512);

    const int latency = host.getLatencySamples();
    ASSERT_EQ (latency, lowLatency ? 480 : 960);

    // A loud sidechain rides along: with TALK off none of it may reach the output.
    ASSERT_EQ (host.getNumSidechainChannels(), set.size());
    constexpr int at = 2000; // after the output gain's first 30 ms ramp
    const int length = at + latency + 1500;
    const auto sidechain = makeNoise (set.size(), length, 0.9f, 7);
    auto output = host.processSignal (makeImpulse (set.size(), length, at), &sidechain);

    for (int c = 0; c < output.getNumChannels(); ++c)
    {
        SCOPED_TRACE (c);
        EXPECT_EQ (peakIndex (output, c), at + latency);
        EXPECT_NEAR (output.getSample (c, at + latency), 1.0f, 1.0e-5f);

        // Nothing but the impulse: no pre-echo, no smear.
        output.setSample (c, at + latency, 0.0f);
        EXPECT_LT (output.getMagnitude (c, 0, output.getNumSamples()), 1.0e-5f);
    }
}

INSTANTIATE_TEST_SUITE_P (LayoutsAndLatencyModes, ImpulseAlignment,
                          ::testing::Combine (::testing::Bool(), ::testing::Bool()),
                          [] (const auto& testInfo)
                          {
                              return std::string (std::get<0> (testInfo.param) ? "Mono" : "Stereo")
                                     + (std::get<1> (testInfo.param) ? "LowLatency" : "Normal");
                          });

TEST_F (HostLatency, SwitchingLowLatencyWhilePlayingReachesTheHostAndTheAudio)
{
    switchAllBlocksOff();
    host.prepare (48000.0, 512);
    ASSERT_EQ (host.getLatencySamples(), 960);

    host.processSignal (makeNoise (2, 4096, 0.25f));
    host.setBool ("lowLatency", true);
    host.processSignal (makeNoise (2, 2048, 0.25f));

    // The new latency travels to the host from the plug-in's timer on the message thread.
    for (int i = 0; i < 20 && host.getLatencySamples() != 480; ++i)
        host.pumpMessages (50);

    ASSERT_EQ (host.getLatencySamples(), 480);

    // Flush what the longer delay still held, then check the new alignment.
    host.processSignal (makeSilence (2, 2048));
    const auto output = host.processSignal (makeImpulse (2, 2048, 300));

    EXPECT_EQ (peakIndex (output, 0), 300 + 480);
    EXPECT_NEAR (output.getSample (1, 300 + 480), 1.0f, 1.0e-5f);
}

} // namespace
} // namespace corvane::test
