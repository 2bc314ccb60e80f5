#include "BlockPanels.h"

#include "processor/PluginProcessor.h"

namespace corvane
{

BlockPanels::BlockPanels (CorvaneProcessor& p)
    : processor (p)
{
    juce::ignoreUnused (processor);
}

void BlockPanels::showPanel (int index)
{
    current = juce::jlimit (0, numPanels - 1, index);
}

void BlockPanels::tickCurrent()
{
}

} // namespace corvane
