// The host's bypass switch, toggled while playing and carried through a saved project, and the
// bus layouts a host may choose, including separate input and output buffers.

#include "RobustnessTools.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace corvane::test
{
namespace
{

// Largest difference between the output and the input delayed by the latency, over [from, to).
float worstDelayedDifference (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                              int latency, int from, int to)
{
    float worst = 0.0f;

    for (int c = 0; c < output.getNumChannels(); ++c)
        for (int k = juce::jmax (from, latency); k < to; ++k)
            worst = juce::jmax (worst, std::abs (output.getSample (c, k) - input.getSample (c, k - latency)));

    return worst;
}

struct BypassCase
{
    double sampleRate;
    bool lowLatency;
    int blockSize;
};

class HostBypass : public HostTest, public ::testing::WithParamInterface<BypassCase>
{
};

// The host switches bypass through the parameter it was told is the bypass; once the 15 ms fade
// is over the output nulls against the input delayed by the reported latency, and the chain
// comes back when bypass is released.
TEST_P (HostBypass, ToggledWhilePlayingNullsAgainstTheDelayedInput)
{
    const auto& c = GetParam();

    auto* bypass = host.plugin().getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    ASSERT_EQ (dynamic_cast<juce::HostedAudioProcessorParameter*> (bypass)->getParameterID(),
               TestHost::hostParameterID ("bypass"));

    switchEverythingOn (host);
    host.setBool ("lowLatency", c.lowLatency);
    host.prepare (c.sampleRate, c.blockSize);
    const int latency = host.getLatencySamples();
    ASSERT_EQ (latency, (int) std::lround ((c.lowLatency ? 0.01 : 0.02) * c.sampleRate));

    const int fade = (int) std::ceil (0.015 * c.sampleRate) + 1;
    const int numBlocks = (int) std::ceil (0.6 * c.sampleRate / c.blockSize);
    const int length = numBlocks * c.blockSize;
    const auto input = makeSungLike (2, length, c.sampleRate);
    juce::AudioBuffer<float> output (2, length);

    // On a third of the way in, off at half way, on again at two thirds, each on a block edge.
    const int onAt = (numBlocks / 3) * c.blockSize;
    const int offAt = (numBlocks / 2) * c.blockSize;
    const int againAt = (2 * numBlocks / 3) * c.blockSize;
    ASSERT_GT (offAt - onAt, fade + latency);

    for (int start = 0; start < length; start += c.blockSize)
    {
        if (start == onAt || start == againAt)
            bypass->setValueNotifyingHost (1.0f);
        else if (start == offAt)
            bypass->setValueNotifyingHost (0.0f);

        auto block = host.makeBlock (c.blockSize);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, start, c.blockSize);

        host.processBlock (block);

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, block, ch, 0, c.blockSize);
    }

    EXPECT_TRUE (isCleanOutput (output));
    EXPECT_LT (worstDelayedDifference (input, output, latency, onAt + fade, offAt), 1.0e-6f);
    EXPECT_LT (worstDelayedDifference (input, output, latency, againAt + fade, length), 1.0e-6f);

    // Between the two, once the fade out is over, the chain is audible again.
    EXPECT_GT (worstDelayedDifference (input, output, latency, offAt + fade, againAt), 0.01f);
}

const BypassCase bypassCases[] = {
    { 44100.0, false, 512 },
    { 48000.0, true,  64 },
    { 96000.0, false, 1024 },
    { 192000.0, true, 4096 },
};

INSTANTIATE_TEST_SUITE_P (RatesAndLatencyModes, HostBypass, ::testing::ValuesIn (bypassCases),
                          [] (const auto& testInfo)
                          {
                              return std::to_string ((int) testInfo.param.sampleRate) + "Hz"
                                     + (testInfo.param.lowLatency ? "Low" : "Normal")
                                     + std::to_string (testInfo.param.blockSize);
                          });

TEST_F (HostTest, BypassSurvivesSaveAndRestoreAndStartsFullyDry)
{
    switchEverythingOn (host);
    host.plugin().getBypassParameter()->setValueNotifyingHost (1.0f);
    host.prepare (48000.0, 512);
    host.processSignal (makeSungLike (2, 2048, 48000.0));
    const auto state = host.saveState();

    TestHost restored;
    ASSERT_TRUE (restored.isLoaded()) << restored.getError();
    restored.restoreState (state);
    EXPECT_EQ (restored.plugin().getBypassParameter()->getValue(), 1.0f);
    EXPECT_EQ (restored.getNormalised ("revOn"), 1.0f);

    // Prepared while bypassed, it is dry from the very first sample.
    restored.prepare (48000.0, 512);
    const int latency = restored.getLatencySamples();
    const auto input = makeSungLike (2, 24000, 48000.0);
    const auto output = restored.processSignal (input);

    EXPECT_LT (output.getMagnitude (0, latency), 1.0e-6f);
    EXPECT_LT (worstDelayedDifference (input, output, latency, 0, output.getNumSamples()), 1.0e-6f);
}

//==============================================================================
struct LayoutCase
{
    int mainChannels;
    int sidechainChannels;   // 0: disabled
};

juce::AudioChannelSet channelSet (int numChannels)
{
    return numChannels == 0 ? juce::AudioChannelSet()
                            : numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

class HostLayout : public HostTest, public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P (HostLayout, DryPathIsAlignedAndTheFullChainIsClean)
{
    const auto& c = GetParam();
    ASSERT_TRUE (host.isLayoutSupported (channelSet (c.mainChannels), channelSet (c.mainChannels), channelSet (c.sidechainChannels)));
    ASSERT_TRUE (host.setLayout (channelSet (c.mainChannels), channelSet (c.sidechainChannels)));
    ASSERT_EQ (host.getNumMainChannels(), c.mainChannels);
    ASSERT_EQ (host.getNumSidechainChannels(), c.sidechainChannels);

    switchAllBlocksOff();
    host.prepare (48000.0, 256);
    const int latency = host.getLatencySamples();

    constexpr int at = 1700;
    const int length = at + latency + 800;
    const auto sidechain = makeNoise (2, length, 0.9f, 4);
    const auto aligned = host.processSignal (makeImpulse (c.mainChannels, length, at), &sidechain);

    for (int ch = 0; ch < c.mainChannels; ++ch)
    {
        EXPECT_EQ (peakIndex (aligned, ch), at + latency) << "channel " << ch;
        EXPECT_NEAR (aligned.getSample (ch, at + latency), 1.0f, 1.0e-5f);
    }

    switchEverythingOn (host);
    const auto voice = makeSungLike (c.mainChannels, 48000, 48000.0);
    const auto talker = makeNoise (2, 48000, 0.5f, 5);
    const auto full = host.processSignal (voice, &talker);
    EXPECT_TRUE (isCleanOutput (full));
    EXPECT_GT (full.getMagnitude (0, 24000, 24000), 0.001f);
}

const LayoutCase layoutCases[] = { { 1, 0 }, { 1, 1 }, { 1, 2 }, { 2, 0 }, { 2, 1 }, { 2, 2 } };

std::string layoutCaseName (const ::testing::TestParamInfo<LayoutCase>& info)
{
    const char* names[] = { "Off", "Mono", "Stereo" };
    return std::string (names[info.param.mainChannels]) + "MainSidechain" + names[info.param.sidechainChannels];
}

INSTANTIATE_TEST_SUITE_P (MainAndSidechain, HostLayout, ::testing::ValuesIn (layoutCases), layoutCaseName);

//==============================================================================
// JUCE's processBlock works in place, and JUCE's hosting hands the plug-in one set of buffers.
// A VST3 host may instead pass separate input and output buffers: the component is then driven
// directly here, and JUCE's client copies the input into its own buffer before processing, so
// the host's input must come back untouched.
class DirectProcess
{
public:
    explicit DirectProcess (TestHost& host)
    {
        if (auto* component = host.getComponent())
            component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));
    }

    ~DirectProcess()
    {
        if (processor != nullptr)
            processor->release();
    }

    bool isValid() const noexcept { return processor != nullptr; }

    // Processes one block; output channels may alias the input's for an in-place call.
    Steinberg::tresult process (juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& sidechain,
                                juce::AudioBuffer<float>& output)
    {
        Steinberg::Vst::AudioBusBuffers inputs[2] {}, outputs[1] {};
        inputs[0].numChannels = input.getNumChannels();
        inputs[0].channelBuffers32 = const_cast<float**> (input.getArrayOfWritePointers());
        inputs[1].numChannels = sidechain.getNumChannels();
        inputs[1].channelBuffers32 = const_cast<float**> (sidechain.getArrayOfWritePointers());
        outputs[0].numChannels = output.getNumChannels();
        outputs[0].channelBuffers32 = const_cast<float**> (output.getArrayOfWritePointers());

        Steinberg::Vst::ProcessData data;
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = input.getNumSamples();
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = inputs;
        data.outputs = outputs;
        return processor->process (data);
    }

private:
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
};

TEST_F (HostTest, SeparateInputBuffersAreLeftUntouched)
{
    switchAllBlocksOff();
    host.prepare (48000.0, 512);
    const int latency = host.getLatencySamples();

    // Past the engine's fade-in after its first prepare.
    host.processSignal (makeSilence (2, 4800));

    DirectProcess direct (host);
    ASSERT_TRUE (direct.isValid());

    const int numBlocks = 8;
    const auto signal = makeNoise (2, numBlocks * 512, 0.5f, 21);
    const auto sidechainSignal = makeNoise (2, numBlocks * 512, 0.5f, 22);
    juce::AudioBuffer<float> output (2, numBlocks * 512);

    for (int everythingOn = 0; everythingOn < 2; ++everythingOn)
    {
        SCOPED_TRACE (everythingOn ? "every block on" : "dry path");

        if (everythingOn)
            switchEverythingOn (host);

        for (int b = 0; b < numBlocks; ++b)
        {
            juce::AudioBuffer<float> in (2, 512), sc (2, 512), out (2, 512);
            for (int ch = 0; ch < 2; ++ch)
            {
                in.copyFrom (ch, 0, signal, ch, b * 512, 512);
                sc.copyFrom (ch, 0, sidechainSignal, ch, b * 512, 512);
            }
            out.clear();

            ASSERT_EQ (direct.process (in, sc, out), Steinberg::kResultTrue);

            for (int ch = 0; ch < 2; ++ch)
            {
                EXPECT_EQ (std::memcmp (in.getReadPointer (ch), signal.getReadPointer (ch, b * 512), 512 * sizeof (float)), 0)
                    << "main input channel " << ch << " changed in block " << b;
                EXPECT_EQ (std::memcmp (sc.getReadPointer (ch), sidechainSignal.getReadPointer (ch, b * 512), 512 * sizeof (float)), 0)
                    << "sidechain channel " << ch << " changed in block " << b;
                output.copyFrom (ch, b * 512, out, ch, 0, 512);
            }
        }

        EXPECT_TRUE (isCleanOutput (output));

        if (! everythingOn)
        {
            EXPECT_LT (worstDelayedDifference (signal, output, latency, 0, output.getNumSamples()), 1.0e-5f);
        }
    }

    // In place, through the same entry point, the output is the delayed input as well.
    switchAllBlocksOff();
    host.prepare (44100.0, 512);

    juce::AudioBuffer<float> inPlace (2, 512);
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            inPlace.copyFrom (ch, 0, signal, ch, b * 512, 512);

        juce::AudioBuffer<float> sc (2, 512);
        sc.clear();
        ASSERT_EQ (direct.process (inPlace, sc, inPlace), Steinberg::kResultTrue);

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, b * 512, inPlace, ch, 0, 512);
    }

    EXPECT_LT (worstDelayedDifference (signal, output, host.getLatencySamples(), 0, output.getNumSamples()), 1.0e-5f);
}

} // namespace
} // namespace corvane::test
