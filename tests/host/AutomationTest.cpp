// Automation as hosts write it: every parameter swept through its whole range while the voice
// plays, and a storm of random values on random parameters every 32 samples with every block on.

#include "RobustnessTools.h"

#include <cmath>

namespace corvane::test
{
namespace
{

constexpr int subBlock = 32;

// Plays the signal in 32-sample blocks, calling change (block index) before each; the output of
// every block must be clean. Returns the first failure, with the block where it happened.
template <typename Change>
::testing::AssertionResult playAutomated (TestHost& host, const juce::AudioBuffer<float>& voice,
                                          const juce::AudioBuffer<float>& sidechain, int numBlocks, Change&& change)
{
    const int numMain = host.getNumMainChannels();
    auto block = host.makeBlock (subBlock);
    const int length = voice.getNumSamples();

    for (int b = 0; b < numBlocks; ++b)
    {
        change (b);

        // The signal loops; the sidechain runs at another offset so the two never line up.
        const int start = (b * subBlock) % (length - subBlock);
        const int scStart = (b * subBlock * 7) % (length - subBlock);
        block.clear();

        for (int c = 0; c < numMain; ++c)
        {
            block.copyFrom (c, 0, voice, c, start, subBlock);
            block.copyFrom (numMain + c, 0, sidechain, c, scStart, subBlock);
        }

        host.processBlock (block);

        if (auto result = isCleanOutput (block, numMain); ! result)
            return result << " in block " << b;
    }

    return ::testing::AssertionSuccess();
}

class HostAutomation : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        switchEverythingOn (host);
    }

    void prepareWithSignals (double sampleRate)
    {
        host.prepare (sampleRate, subBlock);

        // Two seconds of voice, looped; half-scale noise on the sidechain for the talk box.
        const int length = (int) (2.0 * sampleRate);
        voice = makeSungLike (2, length, sampleRate, 0.8f);
        sidechain = makeNoise (2, length, 0.5f, 9);
    }

    juce::AudioBuffer<float> voice, sidechain;
};

TEST_F (HostAutomation, EveryParameterSweptThroughItsWholeRange)
{
    prepareWithSignals (48000.0);

    // Up from 0 to 1 and back in 48 steps each way, then back to where it was.
    constexpr int half = 48;

    for (auto* p : layoutParameters (host))
    {
        const float before = p->getValue();

        const auto result = playAutomated (host, voice, sidechain, 2 * half, [p] (int b)
        {
            const float position = b < half ? (float) b / (half - 1) : (float) (2 * half - 1 - b) / (half - 1);
            p->setValueNotifyingHost (position);
        });

        EXPECT_TRUE (result) << p->getName (100);
        p->setValueNotifyingHost (before);
    }
}

// Random values for random parameters at every sub-block, at every rate. The block switches and
// bypass stay on and off; everything else, latency mode and the listen switches included, moves.
class HostAutomationStorm : public HostAutomation, public ::testing::WithParamInterface<double>
{
};

TEST_P (HostAutomationStorm, RandomValuesEverySubBlockKeepTheOutputClean)
{
    const double sampleRate = GetParam();
    prepareWithSignals (sampleRate);

    std::vector<juce::HostedAudioProcessorParameter*> moving;
    for (auto* p : layoutParameters (host))
        if (! isHeldSwitch (*p))
            moving.push_back (p);

    ASSERT_FALSE (moving.empty());

    const double seconds = 60.0 * trialScale;
    const int numBlocks = (int) (seconds * sampleRate) / subBlock;
    juce::Random random (juce::roundToInt (sampleRate));

    const auto result = playAutomated (host, voice, sidechain, numBlocks, [&] (int)
    {
        for (int n = 1 + random.nextInt (3); --n >= 0;)
        {
            auto* p = moving[(size_t) random.nextInt ((int) moving.size())];

            // Ends of the range a quarter of the time: that is where automation likes to sit.
            const int pick = random.nextInt (8);
            p->setValueNotifyingHost (pick == 0 ? 0.0f : pick == 1 ? 1.0f : random.nextFloat());
        }
    });

    EXPECT_TRUE (result);

    // The plug-in takes up the storm's last latency mode on its own timer, so first wait until it
    // states the latency that mode gives (settling before then can pass on the old value), then
    // until the host has heard of it.
    const bool low = host.getParameter ("lowLatency").getValue() >= 0.5f;
    const int expected = (int) std::lround ((low ? 0.01 : 0.02) * sampleRate);
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (host.getPluginLatencySamples() != expected && juce::Time::getMillisecondCounter() < deadline)
        host.pumpMessages (5);
    EXPECT_EQ (host.getPluginLatencySamples(), expected);

    host.settle();
    EXPECT_EQ (host.getLatencySamples(), host.getPluginLatencySamples());
}

INSTANTIATE_TEST_SUITE_P (EveryRate, HostAutomationStorm,
                          ::testing::Values (22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0),
                          [] (const auto& testInfo) { return std::to_string ((int) testInfo.param) + "Hz"; });

} // namespace
} // namespace corvane::test
