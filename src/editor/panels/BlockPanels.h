#pragma once

// The area under the chain strip that shows the panel of the selected block. The main view
// ticks only the panel that shows.

#include <juce_gui_basics/juce_gui_basics.h>

class CorvaneProcessor;

namespace corvane
{

class BlockPanels : public juce::Component
{
public:
    explicit BlockPanels (CorvaneProcessor& processor);

    static constexpr int numPanels = 10;

    void showPanel (int index);
    void tickCurrent();

    int current = 2;   // TUNE

private:
    CorvaneProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlockPanels)
};

} // namespace corvane
