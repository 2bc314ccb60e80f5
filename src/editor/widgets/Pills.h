#pragma once

// A row of pill buttons bound to one parameter: one pill per choice of a choice parameter, or a
// single pill for a bool. A pill never toggles itself: a click sets the parameter as one host
// gesture (no undo step), and the pills light up when the new value comes back.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace corvane
{

class Pills : public juce::Component
{
public:
    // The parameter must exist; with an unknown ID the widget stays empty.
    Pills (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID,
           juce::Colour accent, const juce::String& title);

    void setTooltip (const juce::String& text);

    void paint (juce::Graphics&) override;
    void resized() override;

    const juce::String& getTitle() const noexcept { return title; }
    const juce::StringArray& getLabels() const noexcept { return labels; }
    int getNumPills() const noexcept { return buttons.size(); }
    juce::TextButton& getPill (int index) const { return *buttons.getUnchecked (index); }

private:
    void parameterChanged (float plainValue);
    void pillClicked (int index);

    juce::Colour accent;
    juce::String title;
    juce::StringArray labels;
    bool isBool = false;
    juce::OwnedArray<juce::TextButton> buttons;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pills)
};

} // namespace corvane
