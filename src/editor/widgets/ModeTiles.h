#pragma once

// A grid of tiles that selects one value of a choice parameter; each tile shows a small drawn
// waveform of its mode above the mode's name. Tiles may show the values in any order. A click
// is one host gesture through a plain attachment (no undo step).

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace corvane
{

class ModeTiles : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    // shape (value, phase 0..1) gives the thumbnail's curve in -1..1; it must be set.
    // An empty order shows every choice in the parameter's own order.
    ModeTiles (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID, juce::Colour accent,
               int columns, std::vector<int> order, std::function<float (int, float)> shape);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    juce::Rectangle<float> tileBounds (int tileIndex) const;

    int getSelected() const noexcept { return selected; }
    int getNumTiles() const noexcept { return (int) order.size(); }

    juce::Colour accent;

private:
    int columns = 1;
    std::vector<int> order;
    std::function<float (int, float)> shape;
    juce::StringArray labels;
    int selected = 0;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeTiles)
};

} // namespace corvane
