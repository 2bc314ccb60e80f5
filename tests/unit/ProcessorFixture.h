/*
 * Wraps one processor instance so that a test can set parameters in plain units, prepare for a
 * rate and block size, and push whole signals through in blocks. Call prepare before run. The
 * instance lives across run calls, so delayed audio and running fades carry over from one call to
 * the next.
 */
#pragma once

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace corvane::test
{

// A processor driven the way a host drives it: parameters set through the host-facing
// interface, audio in blocks with main and sidechain channels in one buffer.
struct ProcessorHarness
{
    ProcessorHarness() : processor (std::make_unique<CorvaneProcessor>()) {}

    void set (const juce::String& id, float plainValue) { setPlain (*processor, id, plainValue); }

    float get (const juce::String& id) const
    {
        return processor->parameters.getRawParameterValue (id)->load();
    }

    void allBlocksOff()
    {
        for (const auto* id : { "gateOn", "stripOn", "tuneOn", "pitchOn", "harmOn", "charOn", "voxOn", "dblOn", "dlyOn", "revOn" })
            set (id, 0.0f);
    }

    void prepare (double sampleRate, int blockSize)
    {
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    // Processes a stereo signal in blocks; returns the stereo output.
    std::vector<std::vector<float>> run (const std::vector<float>& left, const std::vector<float>& right, int blockSize,
                                         juce::MidiBuffer* midi = nullptr)
    {
        // The left signal alone sets the length, so right must hold at least as many samples.
        const int total = (int) left.size();
        std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) total));
        juce::AudioBuffer<float> buffer (4, blockSize);
        juce::MidiBuffer none;

        for (int start = 0; start < total; start += blockSize)
        {
            const int n = std::min (blockSize, total - start);
            // The last block may be short: 1000 samples in blocks of 512 give 512 and then 488.
            // The final argument keeps the allocation when the size shrinks.
            buffer.setSize (4, n, false, false, true);
            // Channels 2 and 3 are the sidechain and get no input here, so they must be silenced
            // for each block.
            buffer.clear();
            buffer.copyFrom (0, 0, left.data() + start, n);
            buffer.copyFrom (1, 0, right.data() + start, n);
            processor->processBlock (buffer, midi != nullptr ? *midi : none);
            for (int c = 0; c < 2; ++c)
                std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + n, out[(size_t) c].begin() + start);
        }

        return out;
    }

    std::unique_ptr<CorvaneProcessor> processor;
};

} // namespace corvane::test
