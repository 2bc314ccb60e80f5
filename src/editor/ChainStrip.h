#pragma once

// The signal-chain strip under the TUNE card: one tile per block, the selected one showing its
// panel below. The main view owns it, repaints it every third tick and hands its selection on
// to the block panels through onSelect.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class CorvaneProcessor;

namespace corvane
{

class ChainStrip : public juce::Component
{
public:
    explicit ChainStrip (CorvaneProcessor& processor);

    int selected = 2;   // TUNE
    int hovered = -1;
    std::function<void (int)> onSelect;

private:
    CorvaneProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainStrip)
};

} // namespace corvane
