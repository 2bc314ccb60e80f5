#pragma once

// A passive text: wraps to at most five lines and is never squeezed. Clicks pass through it.

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{

class Note : public juce::Component
{
public:
    Note (const juce::String& text, float fontHeight, juce::Justification justification);

    // Repaints only when the text changes, so panels may call it on every tick.
    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics&) override;
    void enablementChanged() override;

private:
    juce::String text;
    float fontHeight;
    juce::Justification justification;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Note)
};

} // namespace corvane
