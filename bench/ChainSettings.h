#pragma once

// The chain settings the engine benchmarks and the render check share: the plug-in's defaults,
// and every block on with the heaviest choices (32 vocoder bands, both octaves, two harmonies).

#include "dsp/ChainParams.h"
#include "processor/PluginProcessor.h"

namespace corvane::bench
{

inline ChainParams defaultChainParams()
{
    static const ChainParams p = []
    {
        juce::ScopedJuceInitialiser_GUI init;
        CorvaneProcessor processor;
        return ChainParams::fromTree (processor.parameters);
    }();
    return p;
}

inline ChainParams everythingOnParams()
{
    auto p = defaultChainParams();
    for (auto& on : p.blockOn)
        on = true;
    p.voxBands = 32;
    p.octDown = 0.5f;
    p.octUp = 0.5f;
    p.h1Interval = 6;
    p.h2Interval = 8;
    return p;
}

} // namespace corvane::bench
