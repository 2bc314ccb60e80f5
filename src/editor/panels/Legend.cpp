/*
 * Draws two right-aligned texts in a row, measuring the right one and leaving the remainder to the
 * left one.
 */
#include "Legend.h"

#include "Panel.h"
#include "editor/Palette.h"

namespace corvane
{

namespace
{
    constexpr float fontHeight = 10.0f;
    constexpr float spacing = 10.0f; // between the end of the left text and the right text
}

Legend::Legend (const juce::String& l, const juce::String& r, juce::Colour c) : left (l), right (r), colour (c)
{
    setInterceptsMouseClicks (false, false);
}

juce::Rectangle<float> Legend::rightArea() const
{
    const float W = (float) getWidth();
    // The 2 px are slack round the measured text; the width never exceeds the component's own.
    const float rw = juce::jmin (W, measureText (right, fontHeight, juce::Font::plain, 0.0f) + 2.0f);
    return { W - rw, 0.0f, rw, (float) getHeight() };
}

juce::Rectangle<float> Legend::leftArea() const
{
    const float rest = (float) getWidth() - rightArea().getWidth();
    // The spacing shrinks with the space that is left. With W = 200 and a right area of 62, 138 px
    // remain and the left text gets 128; if only 8 px remain, it gets 0, not a negative width.
    return { 0.0f, 0.0f, rest - juce::jmin (rest, spacing), (float) getHeight() };
}

void Legend::paint (juce::Graphics& g)
{
    drawTextIn (g, right, rightArea(), colour, fontHeight, juce::Font::plain, juce::Justification::centredRight, 0.0f);
    drawTextIn (g, left, leftArea(), Palette::caption, fontHeight, juce::Font::plain, juce::Justification::centredRight, 0.0f);
}

} // namespace corvane
