// The processor's audio path allocates nothing once it is prepared: in its default state, with
// every block on, and in every factory preset. The counter (tests/common) replaces the global
// operator new and malloc for this executable and counts only while a test asks it to.

#include "ProcessorFixture.h"
#include "ProcessorTestSupport.h"
#include "processor/FactoryPresets.h"
#include "tests/common/AllocationCounter.h"

namespace corvane::test
{
namespace
{

// A voice-like tone on the main input, noise on the sidechain and a note every few blocks,
// so the synth, talk box and MIDI-driven tuning all have work.
class Player
{
public:
    Player (CorvaneProcessor& p, int blockSize) : processor (p), buffer (4, blockSize)
    {
        midi.ensureSize (256);
    }

    // Plays numBlocks blocks of the given size (at most the buffer's); returns the allocations
    // counted inside processBlock, and whether every output sample was finite and guarded.
    AllocationCounts play (int numBlocks, int size, bool count)
    {
        AllocationCounts total;
        buffer.setSize (4, size, false, false, true);

        for (int b = 0; b < numBlocks; ++b, ++blockIndex)
        {
            for (int k = 0; k < size; ++k, ++sampleIndex)
            {
                const float t = (float) sampleIndex / 48000.0f;
                const float voice = 0.4f * std::sin (2.0f * juce::MathConstants<float>::pi * 196.0f * t)
                                    + 0.15f * std::sin (2.0f * juce::MathConstants<float>::pi * 588.0f * t);
                const float noise = 0.3f * (2.0f * random.nextFloat() - 1.0f);
                buffer.setSample (0, k, voice);
                buffer.setSample (1, k, voice);
                buffer.setSample (2, k, noise);
                buffer.setSample (3, k, noise);
            }

            midi.clear();
            if (blockIndex % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 55 + blockIndex % 12, (juce::uint8) 100), 0);
            if (blockIndex % 8 == 5)
                midi.addEvent (juce::MidiMessage::noteOff (1, 55 + (blockIndex - 5) % 12), 0);

            if (count)
                startCountingAllocations();

            processor.processBlock (buffer, midi);

            if (count)
            {
                const auto counts = stopCountingAllocations();
                total.news += counts.news;
                total.mallocs += counts.mallocs;
            }

            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < size; ++k)
                    clean = clean && std::isfinite (buffer.getSample (c, k)) && std::abs (buffer.getSample (c, k)) <= 4.0f;
        }

        return total;
    }

    bool clean = true;

private:
    CorvaneProcessor& processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::Random random { 5 };
    int blockIndex = 0;
    juce::int64 sampleIndex = 0;
};

TEST (AudioThreadAllocation, TheCounterSeesAllocations)
{
    // Preparing sizes the engine's buffers: a counter that saw nothing here would prove nothing below.
    CorvaneProcessor processor;
    startCountingAllocations();
    processor.prepareToPlay (96000.0, 512);
    const auto counts = stopCountingAllocations();

    EXPECT_GT (counts.news, 0);
    if (countsMalloc())
    {
        // The dry buffer is a JUCE AudioBuffer, whose storage comes from malloc.
        EXPECT_GT (counts.mallocs, 0);
    }
}

TEST (AudioThreadAllocation, NothingAllocatesInTheDefaultStateWithEveryBlockOnOrInAnyFactoryPreset)
{
    const int numPresets = (int) factoryPresets().size();
    ASSERT_GT (numPresets, 0);

    // -2: the fresh default state; -1: every block on; then every factory preset.
    for (int config = -2; config < numPresets; ++config)
    {
        SCOPED_TRACE (config == -2 ? juce::String ("default") : config == -1 ? juce::String ("every block on")
                                                                            : "preset " + factoryPresets()[(size_t) config].name);
        CorvaneProcessor processor;

        if (config == -1)
        {
            for (const auto& id : blockOnParamIDs)
                setPlain (processor, id, 1.0f);
            setPlain (processor, "octDown", 60.0f);
            setPlain (processor, "octUp", 60.0f);
            setPlain (processor, "shift", 3.0f);
        }
        else if (config >= 0)
        {
            processor.applyFactoryPreset (config);
        }

        processor.setRateAndBufferSizeDetails (48000.0, 256);
        processor.prepareToPlay (48000.0, 256);

        Player player (processor, 256);
        player.play (8, 256, false);
        const auto counts = player.play (48, 256, true);

        EXPECT_EQ (counts.news, 0);
        EXPECT_EQ (counts.mallocs, 0);
        EXPECT_TRUE (player.clean);
    }
}

// A block longer than the prepared maximum (which a VST3 host may not send, but another
// wrapper could) grows the dry buffer once; the same size again allocates nothing, smaller
// blocks after it neither, and the dry path stays aligned throughout.
TEST (AudioThreadAllocation, ALongerBlockThanPreparedGrowsTheDryBufferOnceAndStaysAligned)
{
    CorvaneProcessor processor;
    for (const auto& id : blockOnParamIDs)
        setPlain (processor, id, 0.0f);
    setPlain (processor, "mix", 0.0f);
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    const int latency = processor.getLatencySamples();
    ASSERT_EQ (latency, 960);

    // Past the engine's fade-in after its first prepare.
    {
        juce::AudioBuffer<float> warm (4, 256);
        juce::MidiBuffer none;
        for (int b = 0; b < 8; ++b)
        {
            warm.clear();
            processor.processBlock (warm, none);
        }
    }

    const int sizes[] = { 512, 100, 512, 256, 512, 37, 512, 512 };
    int total = 0;
    for (const int n : sizes)
        total += n;

    juce::Random random (8);
    std::vector<float> input ((size_t) total), output ((size_t) total);
    for (auto& v : input)
        v = random.nextFloat() - 0.5f;

    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer none;
    int start = 0;
    long laterAllocations = 0;

    for (size_t i = 0; i < std::size (sizes); ++i)
    {
        const int n = sizes[i];
        buffer.setSize (4, n, false, false, true);
        buffer.clear();
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input.data() + start, n);

        startCountingAllocations();
        processor.processBlock (buffer, none);
        const auto counts = stopCountingAllocations();

        if (i > 0)
            laterAllocations += counts.total();

        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, output.begin() + start);
        start += n;
    }

    EXPECT_EQ (laterAllocations, 0);

    float worst = 0.0f;
    for (int k = latency; k < total; ++k)
        worst = std::max (worst, std::abs (output[(size_t) k] - input[(size_t) (k - latency)]));

    EXPECT_LT (worst, 1.0e-5f);
}

} // namespace
} // namespace corvane::test
