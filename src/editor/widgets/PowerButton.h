#pragma once

// The round bypass button with a power symbol. Its toggle state on means bypassed: then the
// disc is lighter and the symbol grey; while the effect runs, a teal symbol and a faint teal ring.
// The owner names it, makes it toggle on click and binds it to the bypass parameter.

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{

class PowerButton : public juce::Button
{
public:
    explicit PowerButton (const juce::String& name) : juce::Button (name) {}

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PowerButton)
};

} // namespace corvane
