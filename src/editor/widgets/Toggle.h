#pragma once

// A labelled switch with a light, bound to a bool parameter through a plain attachment: a click
// flips the parameter as one host gesture (no undo step); the light follows the parameter.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace corvane
{

class Toggle : public juce::Component,
               public juce::SettableTooltipClient
{
public:
    Toggle (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID,
            juce::Colour accent, const juce::String& label);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void enablementChanged() override;

    bool isOn() const noexcept { return on; }
    const juce::String& getLabel() const noexcept { return label; }

    // Where the light sits for the current size.
    juce::Rectangle<float> lightBounds() const;

    juce::Colour accent;

private:
    juce::String label;
    bool on = false;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Toggle)
};

} // namespace corvane
