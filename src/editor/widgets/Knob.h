#pragma once

// A labelled rotary knob bound to one float parameter: the name above the dial, a value box
// below it that shows and parses the parameter's own texts, and optional captions under the
// two ends of the arc. The parameter is the only truth; the slider follows it through the
// tree's attachment (with its undo manager), and every drag reaches the host as one gesture.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace corvane
{

class Knob : public juce::Component
{
public:
    Knob (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID,
          const juce::String& labelText, juce::Colour accent);

    // End captions under the arc's ends, e.g. "Robot" / "Natural"; stored upper-cased.
    void setCaptions (const juce::String& left, const juce::String& right);

    void paintOverChildren (juce::Graphics&) override;
    void enablementChanged() override;
    void resized() override;

    const juce::Label& getLabel() const noexcept { return label; }
    const juce::String& getLeftCaption() const noexcept { return leftCaption; }
    const juce::String& getRightCaption() const noexcept { return rightCaption; }

    juce::Slider slider;

private:
    juce::String leftCaption, rightCaption;
    juce::Label label;
    // Last member: released first, before the slider it drives.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

} // namespace corvane
