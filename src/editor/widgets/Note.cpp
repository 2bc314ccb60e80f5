/*
 * Paints one string across its whole area; nothing here measures the text, so whoever sizes the
 * component decides how much fits.
 */
#include "Note.h"

#include "editor/Palette.h"

namespace corvane
{

Note::Note (const juce::String& noteText, float height, juce::Justification justificationType)
    : text (noteText), fontHeight (height), justification (justificationType)
{
    setInterceptsMouseClicks (false, false);
}

void Note::setText (const juce::String& newText)
{
    if (newText != text)
    {
        text = newText;
        repaint();
    }
}

void Note::paint (juce::Graphics& g)
{
    g.setColour (Palette::textSoft.withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    g.setFont (editorFont (fontHeight));
    // A minimum scale of 1.0 rules out narrowing the glyphs, so text too long for five lines is
    // cut short.
    g.drawFittedText (text, getLocalBounds(), justification, 5, 1.0f);
}

void Note::enablementChanged()
{
    // Disabled, it draws dimmed, and setEnabled alone repaints nothing.
    repaint();
}

} // namespace corvane
