#pragma once

// A small rounded button with a chevron: previous (left) or next (right) preset. The owner gives
// it its tooltip and click action.

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{

class ArrowButton : public juce::Button
{
public:
    explicit ArrowButton (bool pointsRight);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    const bool next;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrowButton)
};

} // namespace corvane
