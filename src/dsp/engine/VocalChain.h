#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "ChainParams.h"
#include "ChainStatus.h"
#include "DelayLine.h"

#include <array>
#include <atomic>

namespace corvane
{

// The DSP engine: one per plug-in instance, driven by the processor on the audio thread.
class VocalChain
{
public:
    VocalChain();

    void prepare (double newSampleRate, int maximumBlockSize);
    void setLowLatency (bool on) noexcept;
    void reset() noexcept;

    void process (const ChainParams& snapshot,
                  float* const* mainChannels, int numMainChannels,
                  const float* const* sidechainChannels, int numSidechainChannels,
                  int numSamples, const juce::MidiBuffer& midi, double hostBpm) noexcept;

    void startListening() noexcept;
    void stopListening() noexcept;

    void pushPitchFrame (const PitchFrame& frame) noexcept;

    //==============================================================================
    // Published to the processor and the editor.
    static constexpr int pitchFifoSize = 4096;
    juce::AbstractFifo pitchFifo { pitchFifoSize };
    std::array<PitchFrame, pitchFifoSize> pitchFrames {};

    std::atomic<int32_t> heldNoteMask { 0 };
    std::atomic<int32_t> allowedNoteMask { 0 };
    ChainStatus status;

    double sampleRate = 48000.0;
    int32_t latencySamples = 960;
    bool lowLatencyActive = false;

    std::atomic<bool> listening { false };
    std::atomic<double> secondsHeard { 0.0 };

private:
    ChainParams params;
    DelayLine dryDelays[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VocalChain)
};

} // namespace corvane
