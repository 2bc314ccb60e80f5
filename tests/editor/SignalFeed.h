#pragma once

// Runs a voice-like signal through the processor on the calling thread, standing in for the
// host's audio thread, so live views have engine status to show. Phrases of a buzzy 220 Hz tone
// ending in a burst of noise (sibilance) alternate with long pauses of faint room noise, so the
// gate opens and closes, its meter falls far, and the de-esser and compressor have work.

#include "processor/PluginProcessor.h"

#include <cmath>

namespace corvane::test
{

class SignalFeed
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 1056; // 22 ms: one block per editor tick

    explicit SignalFeed (CorvaneProcessor& p) : processor (p)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        buffer.setSize (processor.getTotalNumInputChannels(), blockSize);
    }

    ~SignalFeed() { processor.releaseResources(); }

    static constexpr double period = 1.2;     // a phrase and the pause after it
    static constexpr double phraseLength = 0.5;
    static constexpr double sibilanceStart = 0.35;

    // Where the next block starts within the phrase-and-pause period, in seconds.
    double position() const { return std::fmod ((double) sample / sampleRate, period); }

    // Runs blocks until the next one starts at `from` .. `from` + one block into the period.
    template <typename EachBlock>
    void runUntil (double from, EachBlock&& eachBlock)
    {
        const double blockSeconds = blockSize / sampleRate;
        while (! (position() >= from && position() < from + blockSeconds))
        {
            runBlock();
            eachBlock();
        }
    }

    // One block of the phrase-and-pause signal.
    void runBlock()
    {
        buffer.clear();
        auto* left = buffer.getWritePointer (0);
        for (int i = 0; i < blockSize; ++i, ++sample)
        {
            const double t = (double) sample / sampleRate;
            const double phrase = std::fmod (t, period);
            float v = 0.0f;
            if (phrase < phraseLength)
            {
                const double phase = 2.0 * juce::MathConstants<double>::pi * 220.0 * t;
                v = (float) (0.5 * std::sin (phase) + 0.25 * std::sin (2.0 * phase) + 0.12 * std::sin (3.0 * phase));
                if (phrase > sibilanceStart)
                    v += 0.4f * noise(); // an "s" at the end of the phrase
            }
            else
            {
                v = 0.0003f * noise();
            }
            left[i] = v;
        }
        if (buffer.getNumChannels() > 1)
            buffer.copyFrom (1, 0, buffer, 0, 0, blockSize);
        processor.processBlock (buffer, midi);
    }

    void runSeconds (double seconds)
    {
        for (int n = (int) std::ceil (seconds * sampleRate / blockSize); n > 0; --n)
            runBlock();
    }

private:
    float noise()
    {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return (float) (seed >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }

    CorvaneProcessor& processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::int64 sample = 0;
    uint32_t seed = 0x12345u;
};

} // namespace corvane::test
