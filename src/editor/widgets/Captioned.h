#pragma once

// A small caption row above one child that belongs to someone else.

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{

class Captioned : public juce::Component
{
public:
    Captioned (const juce::String& caption, juce::Component* child);

    void paint (juce::Graphics&) override;
    void enablementChanged() override;
    void resized() override;

private:
    juce::String caption;
    juce::Component* child = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Captioned)
};

} // namespace corvane
