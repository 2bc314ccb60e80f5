#pragma once

// A captioned combo box bound to a choice parameter through the tree's attachment (with its
// undo manager): item i + 1 is choice i, and each selection is one host gesture.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace corvane
{

class Choice : public juce::Component
{
public:
    Choice (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID, const juce::String& caption);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::ComboBox box;

private:
    juce::String caption;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Choice)
};

} // namespace corvane
