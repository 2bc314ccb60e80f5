#include "ChainStrip.h"

#include "processor/PluginProcessor.h"

namespace corvane
{

ChainStrip::ChainStrip (CorvaneProcessor& p)
    : processor (p)
{
    juce::ignoreUnused (processor);
}

} // namespace corvane
