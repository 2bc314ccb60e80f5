#pragma once

// A segmented bar that selects one value of a choice parameter (segment i is the plain value i),
// with an optional caption at its left and optional drawn icons beside the segment texts.
// It mirrors the parameter through a plain attachment: a click is one host gesture, no undo step.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace corvane
{

class Segmented : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    // Empty labels take the choice parameter's own names.
    Segmented (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID,
               juce::Colour accent, juce::StringArray labels);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void enablementChanged() override;

    // Where the bar starts and where each segment lies, for the current size.
    float barStart() const;
    std::vector<juce::Rectangle<float>> segmentBounds() const;

    int getSelected() const noexcept { return selected; }
    const juce::StringArray& getLabels() const noexcept { return labels; }

    juce::Colour accent;
    juce::StringArray labels;
    // Set by the owning panel right after construction.
    juce::String caption;
    std::function<void (juce::Graphics&, juce::Rectangle<float>, juce::Colour, int)> drawIcon;
    float iconWidth = 0.0f;

private:
    float captionWidth() const;
    juce::Rectangle<float> barBounds() const;

    int selected = 0;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Segmented)
};

} // namespace corvane
