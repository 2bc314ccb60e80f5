#include "VocalChain.h"

namespace corvane
{

VocalChain::VocalChain() = default;

void VocalChain::prepare (double newSampleRate, int /*maximumBlockSize*/)
{
    sampleRate = newSampleRate;
    latencySamples = (int32_t) std::lround (0.02 * sampleRate);

    for (auto& d : dryDelays)
    {
        d.prepareForLatency (latencySamples);
        d.setDelayClamped ((float) latencySamples);
    }

    const bool wasLow = lowLatencyActive;
    lowLatencyActive = ! wasLow;
    setLowLatency (wasLow);
    reset();
}

void VocalChain::setLowLatency (bool on) noexcept
{
    if (on == lowLatencyActive)
        return;

    lowLatencyActive = on;
    latencySamples = (int32_t) std::lround ((on ? 0.01 : 0.02) * sampleRate);

    for (auto& d : dryDelays)
        d.setDelayClamped ((float) latencySamples);
}

void VocalChain::reset() noexcept
{
    for (auto& d : dryDelays)
        d.clear();
}

void VocalChain::process (const ChainParams& snapshot,
                          float* const* mainChannels, int numMainChannels,
                          const float* const* /*sidechainChannels*/, int /*numSidechainChannels*/,
                          int numSamples, const juce::MidiBuffer& /*midi*/, double /*hostBpm*/) noexcept
{
    params = snapshot;

    for (int c = 0; c < juce::jmin (numMainChannels, 2); ++c)
        for (int i = 0; i < numSamples; ++i)
            mainChannels[c][i] = dryDelays[c].process (mainChannels[c][i]);
}

void VocalChain::startListening() noexcept
{
    secondsHeard.store (0.0);
    listening.store (true);
}

void VocalChain::stopListening() noexcept
{
    listening.store (false);
}

void VocalChain::pushPitchFrame (const PitchFrame& frame) noexcept
{
    int start1, size1, start2, size2;
    pitchFifo.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 > 0)
        pitchFrames[(size_t) start1] = frame;
    else if (size2 > 0)
        pitchFrames[(size_t) start2] = frame;

    pitchFifo.finishedWrite (size1 + size2);
}

} // namespace corvane
