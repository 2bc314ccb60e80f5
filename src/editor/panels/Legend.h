#pragma once

// A two-colour caption for a section's title row: a grey text, then a text in the colour it
// explains ("Grey: a test tone", "Red: what this setting does to it"). The coloured text keeps
// its full width; the grey one gets what is left and gives way first.

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{

class Legend : public juce::Component
{
public:
    Legend (const juce::String& left, const juce::String& right, juce::Colour colour);

    void paint (juce::Graphics&) override;

    /** Where the two texts go in the legend's own pixels. */
    juce::Rectangle<float> leftArea() const;
    juce::Rectangle<float> rightArea() const;

private:
    juce::String left;
    juce::String right;
    juce::Colour colour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Legend)
};

} // namespace corvane
