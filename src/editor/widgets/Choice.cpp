/*
 * Fills a combo box from a choice parameter, then lets the attachment keep the two in step; layout
 * and painting both depend on whether a caption was given.
 */
#include "Choice.h"

#include "editor/Palette.h"

namespace corvane
{

Choice::Choice (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID, const juce::String& captionText)
    : caption (captionText)
{
    // Items before the attachment, so it can show the current choice at once.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (parameterID)))
        box.addItemList (choice->choices, 1);

    // Without its parameter the box stays empty.
    if (tree.getParameter (parameterID) != nullptr)
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (tree, parameterID, box);

    box.setColour (juce::ComboBox::backgroundColourId, Palette::well);
    addAndMakeVisible (box);
}

void Choice::resized()
{
    // The box is centred in what the caption leaves. With a caption and height 60, top is 16, rest
    // is 44 and the box is 28 high, so it lands at y = 24. Without a caption it gets the full
    // height to centre in.
    const auto top = caption.isNotEmpty() ? juce::jmin (getHeight(), 16) : 0;
    const auto rest = getHeight() - top;
    const auto boxHeight = juce::jmin (rest, 28);
    box.setBounds (0, top + (rest - boxHeight) / 2, getWidth(), boxHeight);
}

void Choice::paint (juce::Graphics& g)
{
    if (caption.isEmpty())
        return;

    g.setColour (Palette::textDim);
    g.setFont (editorFont (10.5f, true));
    g.drawText (caption.toUpperCase(), 0, 0, getWidth(), juce::jmin (getHeight(), 14), juce::Justification::centredLeft, true);
}

} // namespace corvane
