// The host's threads: audio runs on its own thread while another thread automates parameters,
// and while the message thread restores whole states.

#include "RobustnessTools.h"

#include <atomic>
#include <thread>

namespace corvane::test
{
namespace
{

// Plays a looping voice on its own thread until told to stop; remembers whether any block
// left the plug-in unclean.
class AudioThread
{
public:
    AudioThread (TestHost& h, int blockSize)
        : host (h), voice (makeSungLike (2, 48000, 48000.0)), talker (makeNoise (2, 48000, 0.5f, 6)),
          thread ([this, blockSize] { run (blockSize); })
    {
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        keepGoing = false;
        if (thread.joinable())
            thread.join();
    }

    int blocksPlayed() const       { return blocks.load(); }
    const juce::String& problem() const { return firstProblem; }

    void waitForBlocks (int count)
    {
        for (const int target = blocks.load() + count; blocks.load() < target && keepGoing.load();)
            host.pumpMessages (2);
    }

private:
    void run (int blockSize)
    {
        auto block = host.makeBlock (blockSize);

        for (int b = 0; keepGoing.load(); ++b)
        {
            block.clear();
            const int start = (b * blockSize) % (48000 - blockSize);

            for (int ch = 0; ch < 2; ++ch)
            {
                block.copyFrom (ch, 0, voice, ch, start, blockSize);
                block.copyFrom (2 + ch, 0, talker, ch, start, blockSize);
            }

            host.processBlock (block);

            if (const auto result = isCleanOutput (block, 2); ! result && firstProblem.isEmpty())
                firstProblem = result.message();

            ++blocks;
        }
    }

    TestHost& host;
    const juce::AudioBuffer<float> voice, talker;
    std::atomic<bool> keepGoing { true };
    std::atomic<int> blocks { 0 };
    juce::String firstProblem;
    std::thread thread;
};

using HostThreads = HostTest;

TEST_F (HostThreads, ParametersSetOnAnotherThreadWhileAudioRuns)
{
    switchEverythingOn (host);
    host.setBool ("lowLatency", false);
    host.prepare (48000.0, 128);

    std::vector<juce::HostedAudioProcessorParameter*> moving;
    for (auto* p : layoutParameters (host))
        if (! isHeldSwitch (*p) && p->getParameterID() != TestHost::hostParameterID ("lowLatency"))
            moving.push_back (p);

    auto& lowLatency = host.getParameter ("lowLatency");
    auto& mix = host.getParameter ("mix");

    AudioThread audio (host, 128);
    std::atomic<bool> done { false };
    const int numChanges = (int) (40000 * trialScale) + 2000;

    std::thread automation ([&]
    {
        juce::Random random (12);

        for (int i = 0; i < numChanges; ++i)
        {
            moving[(size_t) random.nextInt ((int) moving.size())]->setValueNotifyingHost (random.nextFloat());

            if (i % 64 == 0)
                std::this_thread::yield();
        }

        // Two last changes whose effect can be seen from outside.
        mix.setValueNotifyingHost (0.25f);
        lowLatency.setValueNotifyingHost (1.0f);
        done = true;
    });

    while (! done.load())
        host.pumpMessages (2);

    automation.join();

    // The latency switch travels to the audio side with the next blocks, and from there to the
    // host through the message thread.
    audio.waitForBlocks (20);
    for (int i = 0; i < 100 && host.getLatencySamples() != 480; ++i)
        host.pumpMessages (10);

    audio.stop();

    EXPECT_GT (audio.blocksPlayed(), 20);
    EXPECT_TRUE (audio.problem().isEmpty()) << audio.problem();
    EXPECT_EQ (host.getPluginLatencySamples(), 480);
    EXPECT_EQ (host.getLatencySamples(), 480);
    EXPECT_EQ (mix.getValue(), 0.25f);
    EXPECT_EQ (host.getText ("mix"), host.getTextFor ("mix", 0.25f));
}

TEST_F (HostThreads, StatesRestoredWhileAudioRuns)
{
    host.prepare (48000.0, 256);
    juce::Random random (31);

    // Two full states: every block on with random settings, and the fresh default.
    const auto fresh = host.saveState();
    switchEverythingOn (host);
    for (auto* p : layoutParameters (host))
        if (! isHeldSwitch (*p))
            p->setValueNotifyingHost (random.nextFloat());
    host.processSignal (makeSilence (2, 256));
    const auto busy = host.saveState();

    host.restoreState (busy);
    juce::StringArray expected;
    for (auto* p : layoutParameters (host))
        expected.add (p->getCurrentValueAsText());

    AudioThread audio (host, 256);
    const int rounds = (int) (200 * trialScale) + 20;

    for (int i = 0; i < rounds; ++i)
    {
        host.restoreState (i % 2 == 0 ? fresh : busy);
        audio.waitForBlocks (2);
    }

    audio.stop();

    EXPECT_TRUE (audio.problem().isEmpty()) << audio.problem();

    // The last restore was the busy state: it is what the instance holds.
    juce::StringArray now;
    for (auto* p : layoutParameters (host))
        now.add (p->getCurrentValueAsText());

    EXPECT_EQ (now, expected);
}

} // namespace
} // namespace corvane::test
