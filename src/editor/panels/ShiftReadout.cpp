/*
 * Draws one line that sets the note detected in the voice against the note that comes out, with
 * the shift setting at the right. read() gathers the three texts from the engine's status and the
 * parameters, and paint() calls it afresh each time, so no text is kept between frames. The
 * inherited tick() repaints the whole view. The layout cuts pieces off one rectangle, so the order
 * of the calls decides what keeps its room in a narrow view.
 */
#include "ShiftReadout.h"

#include "LiveNotes.h"
#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

ShiftReadout::ShiftReadout (CorvaneProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
}

ShiftReadout::Texts ShiftReadout::read (CorvaneProcessor& processor)
{
    const auto& status = processor.chain.status;
    auto name = [&] (float pitch)
    {
        const auto n = voicedNote (pitch);
        return n ? noteNameForKey (processor, *n) : juce::String ("-");
    };

    const float shift = paramValue (processor, ParamIDs::shift);
    Texts t;
    t.sung = name (status.getFloat (ChainStatus::detectedNote));
    t.heard = name (status.getFloat (ChainStatus::outputNote));
    // Only the semitones get a plus sign; a minus comes with the number. A shift of 3 with a fine
    // of -12 reads "+3 st", the separator, then "-12 cents".
    t.summary = juce::String (shift > 0.0f ? "+" : "") + juce::String (juce::roundToInt (shift)) + " st" + dotSeparator
              + juce::String (juce::roundToInt (paramValue (processor, ParamIDs::shiftFine))) + " cents";
    return t;
}

void ShiftReadout::paint (juce::Graphics& g)
{
    const auto texts = read (processor);
    const auto accent = blockAccentColour (3);
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    // 1. The well.
    g.setColour (Palette::well);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    juce::Rectangle<float> r (12.0f, 0.0f, juce::jmax (W - 24.0f, 0.0f), H);

    // 2. The setting, at the right end.
    const float summaryW = juce::jmin (r.getWidth(), measureText (texts.summary, 11.0f, juce::Font::plain, 0.0f) + 4.0f);
    // Cut off before the other pieces, so when space is short they give way and the setting stays.
    drawTextIn (g, texts.summary, r.removeFromRight (summaryW), Palette::textSoft, 11.0f, juce::Font::plain,
                juce::Justification::centredRight, 0.0f);

    // 3-5. Pieces from the left, each taking its width from what is left.
    auto piece = [&] (const juce::String& text, float height, int style, juce::Colour colour)
    {
        // r shrinks with each piece: with 30 px left, a text that needs 40 is clipped to 30 and
        // the next piece gets no width.
        const float w = juce::jmin (r.getWidth(), measureText (text, height, style, 0.0f) + 8.0f);
        drawTextIn (g, text, r.removeFromLeft (w), colour, height, style, juce::Justification::centredLeft, 0.0f);
    };

    piece ("You sing", 10.5f, juce::Font::plain, Palette::textSoft);
    piece (texts.sung, 15.0f, juce::Font::bold, Palette::text);

    const auto arrowBox = r.removeFromLeft (juce::jmin (r.getWidth(), 30.0f));
    const float x0 = arrowBox.getX() + (arrowBox.getWidth() - 20.0f) / 2.0f;
    const float cy = r.getCentreY();
    juce::Path arrow;
    arrow.startNewSubPath (x0, cy);
    arrow.lineTo (x0 + 19.0f, cy);
    // The head is a stroke of its own through the tip; the shaft ends 1 px short of it.
    arrow.startNewSubPath (x0 + 15.0f, cy - 5.0f);
    arrow.lineTo (x0 + 20.0f, cy);
    arrow.lineTo (x0 + 15.0f, cy + 5.0f);
    g.setColour (accent);
    g.strokePath (arrow, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    piece ("you hear", 10.5f, juce::Font::plain, Palette::textSoft);
    piece (texts.heard, 15.0f, juce::Font::bold, accent);
}

} // namespace corvane
