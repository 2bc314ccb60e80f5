// Nothing on the audio thread may allocate: a real-time host would stall on the heap's lock.
// The counter (tests/common) sees the plug-in's allocations too, which the first test proves.

#include "RobustnessTools.h"

#include "tests/common/AllocationCounter.h"

namespace corvane::test
{
namespace
{

using HostAllocation = HostTest;

TEST_F (HostAllocation, TheCounterSeesThePluginsOwnAllocations)
{
    // Preparing builds the plug-in's delay lines and pitch buffers for the new rate.
    startCountingAllocations();
    host.prepare (96000.0, 512);
    const auto counts = stopCountingAllocations();

    EXPECT_GT (counts.news, 0);
    if (countsMalloc())
    {
        EXPECT_GT (counts.mallocs, 0);
    }

    EXPECT_TRUE (lastCountSawAllocationsFrom ("Corvane.so"));
}

struct AllocationCase
{
    const char* name;
    bool everythingOn;
    bool automate;
};

class HostAudioThreadAllocation : public HostTest, public ::testing::WithParamInterface<AllocationCase>
{
};

TEST_P (HostAudioThreadAllocation, ProcessingAllocatesNothingAfterTheFirstBlocks)
{
    const auto& c = GetParam();

    if (c.everythingOn)
        switchEverythingOn (host);

    host.prepare (48000.0, 256);

    auto moving = layoutParameters (host);
    moving.erase (std::remove_if (moving.begin(), moving.end(), [] (auto* p) { return isHeldSwitch (*p); }), moving.end());

    const auto voice = makeSungLike (2, 48000, 48000.0);
    const auto talker = makeNoise (2, 48000, 0.5f, 8);
    auto block = host.makeBlock (256);
    juce::MidiBuffer midi;
    juce::Random random (3);

    auto play = [&] (int firstBlock, int numBlocks, bool count)
    {
        AllocationCounts total;

        for (int b = firstBlock; b < firstBlock + numBlocks; ++b)
        {
            block.clear();
            for (int ch = 0; ch < 2; ++ch)
            {
                block.copyFrom (ch, 0, voice, ch, (b * 256) % 47000, 256);
                block.copyFrom (2 + ch, 0, talker, ch, (b * 256) % 47000, 256);
            }

            midi.clear();
            if (b % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 55 + b % 12, (juce::uint8) 100), 17);
            if (b % 8 == 4)
                midi.addEvent (juce::MidiMessage::noteOff (1, 55 + (b - 4) % 12), 3);

            // Automation arrives from the host's side before the block, as it would.
            if (c.automate)
                moving[(size_t) random.nextInt ((int) moving.size())]->setValueNotifyingHost (random.nextFloat());

            if (count)
                startCountingAllocations();

            host.processBlock (block, midi);

            if (count)
            {
                const auto counts = stopCountingAllocations();
                total.news += counts.news;
                total.mallocs += counts.mallocs;
            }
        }

        return total;
    };

    // The first blocks may settle whatever a host and plug-in settle lazily.
    play (0, 16, false);
    constexpr int numCounted = 160;
    const auto counts = play (16, numCounted, true);

    // JUCE 7.0.5's VST3 client copies each input bus's channel mapping, a small std::vector, by
    // value in every process call: one allocation per input bus and block that no plug-in code
    // can avoid. Anything beyond exactly that is ours. A JUCE that no longer copies gives zero.
    const long clientCopies = (long) numCounted * host.plugin().getBusCount (true);
    EXPECT_TRUE (counts.news == 0 || counts.news == clientCopies) << counts.news << " operator new calls";

    // The client's copies reach malloc through operator new; our code must add no malloc of its own.
    EXPECT_EQ (counts.mallocs, countsMalloc() ? counts.news : 0);
}

const AllocationCase allocationCases[] = {
    { "Default",          false, false },
    { "EverythingOn",     true,  false },
    { "EverythingOnAutomated", true, true },
};

INSTANTIATE_TEST_SUITE_P (ChainStates, HostAudioThreadAllocation, ::testing::ValuesIn (allocationCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace
} // namespace corvane::test
