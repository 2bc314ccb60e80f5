#pragma once

#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::test
{

// Every test gets a freshly loaded instance, as a host creates one for a new track.
class HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (host.isLoaded()) << host.getError();
    }

    // The fresh instance has STRIP and TUNE on; with every block off and "mix" at 0 the
    // plug-in is a pure latency-aligned dry path.
    void switchAllBlocksOff()
    {
        for (const auto* id : { "gateOn", "stripOn", "tuneOn", "pitchOn", "harmOn",
                                "charOn", "voxOn", "dblOn", "dlyOn", "revOn" })
            host.setBool (id, false);

        host.setNormalised ("mix", 0.0f);
    }

    TestHost host;
};

inline juce::AudioBuffer<float> makeSilence (int numChannels, int length)
{
    juce::AudioBuffer<float> buffer (numChannels, length);
    buffer.clear();
    return buffer;
}

inline juce::AudioBuffer<float> makeImpulse (int numChannels, int length, int position, float amplitude = 1.0f)
{
    juce::AudioBuffer<float> buffer (numChannels, length);
    buffer.clear();

    for (int c = 0; c < numChannels; ++c)
        buffer.setSample (c, position, amplitude);

    return buffer;
}

inline juce::AudioBuffer<float> makeNoise (int numChannels, int length, float amplitude, juce::int64 seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, length);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

inline juce::AudioBuffer<float> makeSine (int numChannels, int length, double frequency, double sampleRate, float amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, length);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

    return buffer;
}

inline double rmsDb (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    return juce::Decibels::gainToDecibels ((double) buffer.getRMSLevel (channel, start, length), -200.0);
}

// Index of the largest magnitude in a channel.
inline int peakIndex (const juce::AudioBuffer<float>& buffer, int channel)
{
    int best = 0;

    for (int i = 1; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, best)))
            best = i;

    return best;
}

} // namespace corvane::test
