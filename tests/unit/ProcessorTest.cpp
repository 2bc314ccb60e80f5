/*
 * Runs the whole processor offline and compares its output, sample by sample where possible, with
 * what the latency, bypass fade, gain and clamp should give. Tests that need an exact signal path
 * first turn the effect blocks off, then set other parameters, prepare, and feed audio through the
 * harness. With the blocks off the wet path is a mono average of left and right and the dry path
 * keeps each channel, so expected values can be worked out by hand. The bus layout test needs no
 * audio.
 */
#include "ProcessorFixture.h"
#include "tests/dsp/SignalTools.h"

using corvane::test::ProcessorHarness;

namespace
{
    struct RateCase
    {
        double rate;
        bool lowLatency;
        // In samples. The cases below amount to 20 ms normally and 10 ms in low latency mode: 960
        // / 48000 = 0.02 and 441 / 44100 = 0.01.
        int latency;
    };
}

class ProcessorLatency : public ::testing::TestWithParam<RateCase> {};

TEST_P (ProcessorLatency, FullyDryOutputIsTheInputDelayedByTheReportedLatency)
{
    const auto c = GetParam();
    ProcessorHarness h;
    h.allBlocksOff();
    h.set ("mix", 0.0f);
    h.set ("lowLatency", c.lowLatency ? 1.0f : 0.0f);
    h.prepare (c.rate, 512);
    EXPECT_EQ (h.processor->getLatencySamples(), c.latency);

    const int n = (int) c.rate;
    // Different seeds for the two channels make a swap or a mono sum show up in the comparison.
    const auto left = corvane::test::whiteNoise (n, 0.5f, 1);
    const auto right = corvane::test::whiteNoise (n, 0.5f, 2);
    const auto out = h.run (left, right, 512);

    // After the output gain's first ramp the dry path is sample-exact.
    const int settled = (int) (0.05 * c.rate);
    // The 50 ms start is also longer than the latency, so i - latency stays inside the input: at
    // 48 kHz the loop begins at 2400 and reads from 1440.
    for (int i = settled; i < n; ++i)
    {
        ASSERT_EQ (out[0][(size_t) i], left[(size_t) (i - c.latency)]) << i;
        ASSERT_EQ (out[1][(size_t) i], right[(size_t) (i - c.latency)]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ProcessorLatency,
                          ::testing::Values (RateCase { 48000.0, false, 960 }, RateCase { 48000.0, true, 480 },
                                             RateCase { 44100.0, false, 882 }, RateCase { 44100.0, true, 441 },
                                             RateCase { 96000.0, false, 1920 }));

TEST (Processor, BypassCrossfadesOverFifteenMillisecondsAndReversesFromWhereItStands)
{
    ProcessorHarness h;
    h.allBlocksOff();
    h.prepare (48000.0, 480);

    // Left 1, right 0: the wet path is their mono average (0.5), the dry path keeps the channels,
    // so the left output reads the bypass mix directly: out = 0.5 + 0.5 x mix.
    const int settle = 48000;
    // A constant input hides the latency, and one second of it lets the delays fill before the
    // fade is measured.
    std::vector<float> ones ((size_t) settle, 1.0f), zeros ((size_t) settle, 0.0f);
    h.run (ones, zeros, 480);

    h.set ("bypass", 1.0f);
    std::vector<float> ramp ((size_t) 360, 1.0f), rampR ((size_t) 360, 0.0f);
    auto up = h.run (ramp, rampR, 360);
    // 15 ms at 48 kHz is 720 samples, and the first one already moves: k = 0 gives a mix of 1/720.
    // At k = 359 the mix is 0.5 and the left output 0.75.
    for (int k = 0; k < 360; ++k)
        ASSERT_NEAR ((up[0][(size_t) k] - 0.5f) * 2.0f, (float) (k + 1) / 720.0f, 1e-4f) << k;

    // Switched back halfway: the mix falls from 0.5 at the same rate.
    h.set ("bypass", 0.0f);
    std::vector<float> down1 ((size_t) 720, 1.0f), down1R ((size_t) 720, 0.0f);
    auto down = h.run (down1, down1R, 720);
    // From 0.5 the way back takes only 360 samples, so the mix reaches 0 at k = 359. A fade
    // restarted from the full value would jump here.
    for (int k = 0; k < 360; ++k)
        ASSERT_NEAR ((down[0][(size_t) k] - 0.5f) * 2.0f, 0.5f - (float) (k + 1) / 720.0f, 1e-4f) << k;
    EXPECT_NEAR (down[0][700], 0.5f, 1e-6f);

    // All the way on: after 720 samples the output is the dry input.
    h.set ("bypass", 1.0f);
    auto full = h.run (down1, down1R, 720);
    EXPECT_NEAR (full[0][719], 1.0f, 1e-6f);
    EXPECT_NEAR (full[1][719], 0.0f, 1e-6f);
    // At index 700 the mix is 701/720, which puts the output near 0.987. This shows that the fade
    // takes its full length and does not arrive early.
    EXPECT_LT (full[0][700], 1.0f);
}

TEST (Processor, PreparedWhileBypassedStartsFullyDry)
{
    ProcessorHarness h;
    h.allBlocksOff();
    // Bypass is set before prepare, so the processor has to pick it up while being prepared.
    h.set ("bypass", 1.0f);
    h.prepare (48000.0, 512);

    const auto left = corvane::test::whiteNoise (4096, 0.5f, 3);
    const auto right = corvane::test::whiteNoise (4096, 0.5f, 4);
    const auto out = h.run (left, right, 512);
    // 960 is the latency at 48 kHz, hence the first index at which input can appear.
    for (int i = 960; i < 4096; ++i)
        ASSERT_FLOAT_EQ (out[0][(size_t) i], left[(size_t) (i - 960)]) << i;
}

TEST (Processor, NonFiniteBlockComesOutSilentAndTheNextBlockIsNormal)
{
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        ProcessorHarness h;
        h.allBlocksOff();
        // The block size matches the chunks below, so the bad sample falls in a single
        // processBlock call.
        h.prepare (48000.0, 2048);
        const auto tone = corvane::test::sine (220.0, 48000.0, 2048 * 4, 0.5f);
        // The tone fills the engine first, so silence afterwards comes from the bad block and not
        // from delays that are still empty.
        h.run (tone, tone, 2048);

        auto poisoned = tone;
        poisoned[100] = bad;
        std::vector<float> block (poisoned.begin(), poisoned.begin() + 2048);
        const auto silent = h.run (block, block, 2048);
        // One bad sample at index 100 mutes the whole block on both channels, including the 100
        // samples before it.
        for (int c = 0; c < 2; ++c)
            for (float v : silent[(size_t) c])
                ASSERT_EQ (v, 0.0f);

        // The engine was reset: after one latency of silence the tone is back, finite.
        std::vector<float> next (tone.begin(), tone.begin() + 2048 * 2);
        const auto out = h.run (next, next, 2048);
        for (float v : out[0])
            ASSERT_TRUE (std::isfinite (v));
        // A sine of amplitude 0.5 has an RMS of about 0.354, so 0.3 asks for nearly the full
        // level.
        EXPECT_GT (corvane::test::rms (out[0], 2048, 2048), 0.3);
    }
}

TEST (Processor, OutputIsClampedToFour)
{
    ProcessorHarness h;
    h.allBlocksOff();
    h.set ("outGain", 18.0f);
    h.prepare (48000.0, 512);
    std::vector<float> loud ((size_t) 9600, 0.6f), neg ((size_t) 9600, -0.9f);
    const auto out = h.run (loud, neg, 512);
    // 18 dB on the mono average 0.6 - 0.9 = -0.15 stays inside; the channels' own levels do not matter.
    EXPECT_NEAR (out[0][9000], -0.15f * std::pow (10.0f, 18.0f / 20.0f), 1e-3f);

    ProcessorHarness hot;
    hot.allBlocksOff();
    hot.set ("outGain", 18.0f);
    hot.prepare (48000.0, 512);
    // 18 dB is a factor of about 7.94, so 1.5 would come out near 11.9 without the clamp.
    std::vector<float> big ((size_t) 9600, 1.5f);
    const auto clamped = hot.run (big, big, 512);
    EXPECT_EQ (clamped[0][9000], 4.0f);
    std::vector<float> bigNeg ((size_t) 9600, -1.5f);
    // The same instance still holds delayed positive input at first, but index 9000 lies far
    // beyond the latency.
    EXPECT_EQ (hot.run (bigNeg, bigNeg, 512)[1][9000], -4.0f);
}

TEST (Processor, EmptyBlockChangesNothing)
{
    ProcessorHarness h;
    h.prepare (48000.0, 512);

    juce::AudioBuffer<float> empty (4, 0);
    juce::MidiBuffer midi;
    // The note sits in a block without samples, so midiReceived staying false shows that MIDI in
    // such a block is not counted.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    h.processor->processBlock (empty, midi);

    EXPECT_EQ (h.processor->inputPeak.load(), 0.0f);
    EXPECT_EQ (h.processor->outputPeak.load(), 0.0f);
    EXPECT_FALSE (h.processor->midiReceived.load());
    EXPECT_FALSE (h.processor->sidechainActive.load());
}

TEST (Processor, FlagsAndPeaks)
{
    ProcessorHarness h;
    h.allBlocksOff();
    h.prepare (48000.0, 256);

    juce::AudioBuffer<float> buffer (4, 256);
    buffer.clear();
    buffer.setSample (0, 10, 0.7f);
    buffer.setSample (2, 5, 0.0001f); // sidechain exactly at the threshold does not count
    juce::MidiBuffer midi;
    h.processor->processBlock (buffer, midi);
    EXPECT_FALSE (h.processor->sidechainActive.load());
    EXPECT_FALSE (h.processor->midiReceived.load());
    // The peak is taken from the channels themselves: a mono average of 0.7 and silence would read
    // 0.35. The exchange also sets the meter back to zero.
    EXPECT_FLOAT_EQ (h.processor->inputPeak.exchange (0.0f), 0.7f);

    buffer.clear();
    // Just above the threshold and on the second sidechain channel only, so one channel is enough
    // to set the flag.
    buffer.setSample (3, 5, 0.00011f);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 3);
    h.processor->processBlock (buffer, midi);
    EXPECT_TRUE (h.processor->sidechainActive.load());
    EXPECT_TRUE (h.processor->midiReceived.load());

    // The flags stay set for the life of the instance.
    buffer.clear();
    midi.clear();
    h.processor->processBlock (buffer, midi);
    EXPECT_TRUE (h.processor->sidechainActive.load());
    EXPECT_TRUE (h.processor->midiReceived.load());
}

TEST (Processor, LowLatencySwitchMovesTheDryDelayWithoutClearingIt)
{
    ProcessorHarness h;
    h.allBlocksOff();
    h.set ("mix", 0.0f);
    h.prepare (48000.0, 480);

    const auto noise = corvane::test::whiteNoise (48000, 0.5f, 9);
    std::vector<float> first (noise.begin(), noise.begin() + 24000);
    h.run (first, first, 480);

    h.set ("lowLatency", 1.0f);
    std::vector<float> second (noise.begin() + 24000, noise.end());
    // The switch is made without a new prepare. Output index 0 must equal noise[23520], a sample
    // fed in during the first run.
    const auto out = h.run (second, second, 480);
    // From the switch on, the output is the input 480 samples back, reaching into the audio
    // that went in before the switch.
    for (int i = 0; i < 24000; ++i)
        ASSERT_EQ (out[0][(size_t) i], noise[(size_t) (24000 + i - 480)]) << i;
}

TEST (Processor, BusLayouts)
{
    CorvaneProcessor p;
    using Set = juce::AudioChannelSet;

    auto layout = [] (Set in, Set out, Set sidechain)
    {
        juce::AudioProcessor::BusesLayout l;
        // The order of adding fixes the bus index: the main input has to be bus 0 and the
        // sidechain bus 1.
        l.inputBuses.add (in);
        l.inputBuses.add (sidechain);
        l.outputBuses.add (out);
        return l;
    };

    // Main input and output must match and be mono or stereo. The sidechain is judged separately
    // and may be disabled, but 5.1 is refused there too.
    EXPECT_TRUE (p.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo(), Set::stereo())));
    EXPECT_TRUE (p.isBusesLayoutSupported (layout (Set::mono(), Set::mono(), Set::mono())));
    EXPECT_TRUE (p.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo(), Set::disabled())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (Set::mono(), Set::stereo(), Set::stereo())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1(), Set::stereo())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo(), Set::create5point1())));
}
