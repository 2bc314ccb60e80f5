// What every host does to a plug-in sooner or later: every common sample rate, block sizes from
// one sample to several thousand, empty and oversized blocks, rate changes with and without a
// release in between, on silence, DC, full-scale noise and a voice.

#include "RobustnessTools.h"

#include <sstream>

namespace corvane::test
{
namespace
{

// Sizes drawn from 0 .. the prepared size, zeros included. (A block longer than the prepared
// size breaks the VST3 contract, and JUCE's VST3 client copies it into a buffer of the prepared
// size; the processor's own handling of one is tested in tests/unit.)
constexpr int randomBlocks = -1;

int expectedLatency (double sampleRate, bool lowLatency)
{
    return (int) std::lround ((lowLatency ? 0.01 : 0.02) * sampleRate);
}

// Feeds a signal through in blocks of the pattern; the sidechain, when given, rides along.
juce::AudioBuffer<float> runBlocks (TestHost& host, const juce::AudioBuffer<float>& input,
                                    const juce::AudioBuffer<float>* sidechain, int pattern, int preparedSize,
                                    juce::Random& random)
{
    const int numMain = host.getNumMainChannels();
    const int numSidechain = host.getNumSidechainChannels();
    juce::AudioBuffer<float> output (numMain, input.getNumSamples());
    output.clear();

    for (int start = 0; start < input.getNumSamples();)
    {
        int size = pattern;

        if (pattern == randomBlocks)
            size = random.nextInt (8) == 0 ? 0 : random.nextInt (preparedSize + 1);

        size = juce::jmin (size, input.getNumSamples() - start);
        auto block = host.makeBlock (size);

        for (int c = 0; c < juce::jmin (numMain, input.getNumChannels()); ++c)
            block.copyFrom (c, 0, input, c, start, size);

        if (sidechain != nullptr)
            for (int c = 0; c < juce::jmin (numSidechain, sidechain->getNumChannels()); ++c)
                block.copyFrom (numMain + c, 0, *sidechain, c, start, size);

        host.processBlock (block);

        for (int c = 0; c < numMain; ++c)
            output.copyFrom (c, start, block, c, 0, size);

        start += size;
    }

    return output;
}

//==============================================================================
struct FrameCase
{
    double sampleRate;
    int preparedSize;
    int pattern;
    Signal signal;
    bool everythingOn;
    bool lowLatency;
};

std::string frameCaseName (const ::testing::TestParamInfo<FrameCase>& info)
{
    const auto& c = info.param;
    std::ostringstream name;
    name << (int) c.sampleRate << "Hz_";

    if (c.pattern == randomBlocks)
        name << "Random" << c.preparedSize;
    else
        name << "Block" << c.pattern;

    name << "_" << signalName (c.signal) << (c.everythingOn ? "_AllOn" : "_Default")
         << (c.lowLatency ? "_Low" : "");
    return name.str();
}

// Every rate, every block size and every signal appear; each row pairs them differently and
// alternates the default chain with every block on, and the two latency modes.
const FrameCase frameCases[] = {
    { 22050.0,     1,    1,            Signal::sung,           true,  false },
    { 22050.0,  4096, randomBlocks,    Signal::fullScaleNoise, false, true  },
    { 22050.0,   512,  511,            Signal::dc,             true,  true  },
    { 22050.0,  1024, 1024,            Signal::silence,        true,  false },
    { 44100.0,    16,   16,            Signal::fullScaleNoise, true,  true  },
    { 44100.0,   512,  511,            Signal::sung,           true,  false },
    { 44100.0,  4096, 4096,            Signal::dc,             false, false },
    { 44100.0,  1024, randomBlocks,    Signal::sung,           true,  true  },
    { 48000.0,    64,   64,            Signal::dc,             true,  false },
    { 48000.0,   512,  512,            Signal::fullScaleNoise, true,  false },
    { 48000.0,  4096, randomBlocks,    Signal::sung,           true,  false },
    { 48000.0,     1,    1,            Signal::silence,        false, true  },
    { 88200.0,  1024, 1024,            Signal::sung,           false, false },
    { 88200.0,   511,  511,            Signal::fullScaleNoise, true,  true  },
    { 88200.0,  4096, 4096,            Signal::silence,        true,  true  },
    { 88200.0,    64, randomBlocks,    Signal::dc,             true,  false },
    { 96000.0,    16,   16,            Signal::sung,           true,  true  },
    { 96000.0,  4096, 4096,            Signal::fullScaleNoise, true,  false },
    { 96000.0,  1024,   16,            Signal::silence,        true,  false },
    { 96000.0,   512,  512,            Signal::dc,             false, true  },
    { 192000.0,   64,   64,            Signal::silence,        true,  false },
    { 192000.0,  512, randomBlocks,    Signal::fullScaleNoise, true,  true  },
    { 192000.0, 4096, 4096,            Signal::sung,           true,  true  },
    { 192000.0, 1024,    1,            Signal::dc,             true,  false },
};

class HostFrame : public HostTest, public ::testing::WithParamInterface<FrameCase>
{
};

TEST_P (HostFrame, OutputIsCleanAndTheLatencyIsReportedOnPrepare)
{
    const auto& c = GetParam();

    if (c.everythingOn)
        switchEverythingOn (host);

    host.setBool ("lowLatency", c.lowLatency);
    host.prepare (c.sampleRate, c.preparedSize);

    const int latency = expectedLatency (c.sampleRate, c.lowLatency);
    EXPECT_EQ (host.getPluginLatencySamples(), latency);
    EXPECT_EQ (host.getLatencySamples(), latency);

    // A quarter of a second, and at least a few of the largest blocks.
    const int length = juce::jmax ((int) (0.25 * c.sampleRate), 6 * juce::jmax (c.pattern, c.preparedSize));
    const auto input = makeSignal (c.signal, 2, length, c.sampleRate);
    const auto sidechain = makeSignal (c.signal, 2, length, c.sampleRate, 11);

    juce::Random random (17);
    const auto output = runBlocks (host, input, &sidechain, c.pattern, c.preparedSize, random);
    EXPECT_TRUE (isCleanOutput (output));

    // Something comes through when something goes in.
    if (c.signal == Signal::sung || c.signal == Signal::fullScaleNoise)
    {
        EXPECT_GT (output.getMagnitude (0, length / 2, length / 2), 0.001f);
    }
}

INSTANTIATE_TEST_SUITE_P (RatesBlocksAndSignals, HostFrame, ::testing::ValuesIn (frameCases), frameCaseName);

//==============================================================================
// One instance walks every rate up and down, in both latency modes. A host that re-prepares
// without a release in between gets the same result: JUCE's hosting deactivates the component
// itself, and the plug-in sees a fresh prepare either way.
class HostRateChanges : public HostTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P (HostRateChanges, EachRateReportsItsLatencyAndTheDryPathMatchesIt)
{
    const bool releaseBetween = GetParam();
    switchAllBlocksOff();

    const double rates[] = { 44100.0, 192000.0, 22050.0, 96000.0, 48000.0, 88200.0, 44100.0 };
    bool lowLatency = false;

    // The engine's gains ramp up from silence over 30 ms after its first prepare only; later
    // prepares keep them, so from here on every sample must come through at full level.
    host.prepare (32000.0, 512);
    host.processSignal (makeSilence (2, 1600), nullptr, 512);

    for (const double rate : rates)
    {
        for (int mode = 0; mode < 2; ++mode)
        {
            lowLatency = ! lowLatency;
            SCOPED_TRACE (juce::String (rate) + (lowLatency ? " low latency" : " normal"));

            host.setBool ("lowLatency", lowLatency);

            // JUCE's hosting skips a prepare that changes neither rate nor block size.
            const int blockSize = mode == 0 ? 512 : 1024;

            if (releaseBetween)
            {
                host.prepare (rate, blockSize);
            }
            else
            {
                host.plugin().prepareToPlay (rate, blockSize);
                host.settle();
            }

            const int latency = expectedLatency (rate, lowLatency);
            ASSERT_EQ (host.getPluginLatencySamples(), latency);
            ASSERT_EQ (host.getLatencySamples(), latency);

            // Whatever the previous rate left in the delay lines is gone, and the impulse comes
            // out exactly where the host was told.
            constexpr int at = 300;
            const auto output = host.processSignal (makeImpulse (2, at + latency + 700, at), nullptr, 512);

            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_EQ (peakIndex (output, ch), at + latency) << "channel " << ch;
                EXPECT_NEAR (output.getSample (ch, at + latency), 1.0f, 1.0e-5f);
                EXPECT_NEAR (output.getMagnitude (ch, 0, at + latency), 0.0f, 1.0e-5f);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (ReleaseBetweenRates, HostRateChanges, ::testing::Bool(),
                          [] (const auto& testInfo) { return std::string (testInfo.param ? "WithRelease" : "WithoutRelease"); });

// Subnormal input must not turn into subnormal output, whether it passes dry or through the chain.
TEST_F (HostTest, SubnormalInputLeavesNoSubnormalOutput)
{
    switchEverythingOn (host);
    host.prepare (48000.0, 512);

    auto input = makeNoise (2, 24000, 1.0f, 5);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::multiply (input.getWritePointer (c), 1.0e-39f, input.getNumSamples());

    EXPECT_TRUE (isCleanOutput (host.processSignal (input, &input)));

    host.setBool ("bypass", true);
    EXPECT_TRUE (isCleanOutput (host.processSignal (input, &input)));
}

} // namespace
} // namespace corvane::test
