/*
 * Paints a caption strip and gives the remaining height to a child it shows but does not own.
 */
#include "Captioned.h"

#include "editor/Palette.h"

namespace corvane
{

Captioned::Captioned (const juce::String& captionText, juce::Component* childComponent)
    : caption (captionText), child (childComponent)
{
    if (child != nullptr)
        addAndMakeVisible (child);
}

void Captioned::resized()
{
    // A null child leaves just the caption. The child starts at 16 while the text takes at most
    // 14, leaving a small gap.
    if (child != nullptr)
        child->setBounds (0, 16, getWidth(), juce::jmax (getHeight() - 16, 0));
}

void Captioned::paint (juce::Graphics& g)
{
    g.setColour (Palette::caption.withMultipliedAlpha (isEnabled() ? 1.0f : 0.4f));
    g.setFont (editorFont (10.5f));
    g.drawText (caption, 0, 0, getWidth(), juce::jmin (getHeight(), 14), juce::Justification::centredLeft, true);
}

void Captioned::enablementChanged()
{
    // Disabled, it draws dimmed, and setEnabled alone repaints nothing.
    repaint();
}

} // namespace corvane
