/*
 * Shows the lower and upper octave voices as two boxes, each with a label, a note name and a level
 * bar. paint() calls read() for each box, so the values are fetched afresh at drawing time and
 * nothing is cached between paints. read() decides what a box says, and fillWidth() how far its
 * bar is filled.
 */
#include "OctReadout.h"

#include "LiveNotes.h"
#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

OctReadout::OctReadout (CorvaneProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
}

OctReadout::Box OctReadout::read (CorvaneProcessor& processor, bool up)
{
    Box b;
    // The parameter is in percent, so 100 becomes 1.0.
    b.level = paramValue (processor, up ? ParamIDs::octUp : ParamIDs::octDown) * 0.01f;
    b.active = paramValue (processor, ParamIDs::pitchOn) > 0.5f && b.level > 0.0f;
    if (! b.active)
    {
        // The level stays in the result, but paint() draws no fill for an inactive box.
        b.note = "off";
        return b;
    }
    const auto n = voicedNote (processor.chain.status.getFloat (ChainStatus::outputNote));
    // The shift can leave the MIDI range, and liveNoteName() then gives "-": 60 becomes 72 for the
    // upper voice, but 120 would become 132 and has no name.
    b.note = n ? liveNoteName (processor, *n + (up ? 12 : -12)) : juce::String ("-");
    return b;
}

float OctReadout::fillWidth (float barWidth, float level) noexcept
{
    // On an 80 px bar a level of 0.5 fills 20 px and 1.0 fills 40; levels above 2.0 stay at 80.
    return barWidth * juce::jlimit (0.0f, 1.0f, level * 0.5f);
}

void OctReadout::paint (juce::Graphics& g)
{
    const auto accent = blockAccentColour (3);
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    // Two equal boxes with 8 px between them: W = 208 gives 100 px each, the second starting at
    // 108.
    const float m = juce::jmin (W, (W - 8.0f) / 2.0f);

    auto drawBox = [&] (float x, float w, bool up)
    {
        const auto box = read (processor, up);

        // 1. The well.
        g.setColour (Palette::well);
        g.fillRoundedRectangle (x, 0.0f, w, H, 6.0f);

        // 2. Label.
        const float inner = juce::jmax (w - 20.0f, 0.0f);
        const float labelW = juce::jmin (inner, up ? 26.0f : 42.0f);
        drawTextIn (g, up ? "UP" : "DOWN", { x + 10.0f, 0.0f, labelW, H }, Palette::caption, 9.5f, juce::Font::bold,
                    juce::Justification::centredLeft, 0.06f);
        // What is left after the label; the note takes up to 36 px of it and the bar the
        // remainder, so in a narrow box the bar disappears first.
        const float c = inner - labelW;

        // 4. The note, or "off".
        const float noteW = juce::jmin (c, 36.0f);
        drawTextIn (g, box.note, { x + 10.0f + labelW, 0.0f, noteW, H },
                    box.active ? accent : juce::Colour (0xff6f7b88), 13.0f, juce::Font::bold,
                    juce::Justification::centredLeft, 0.0f);

        // 5. The level bar.
        const float bx = x + 10.0f + labelW + noteW;
        const float b = c - noteW;
        const float by = (H - 8.0f) / 2.0f;
        g.setColour (juce::Colour (0xff1d242d));
        g.fillRoundedRectangle (bx, by, b, 8.0f, 3.0f);
        if (box.active)
        {
            const float f = fillWidth (b, box.level);
            // A fill narrower than half a pixel is left out.
            if (f >= 0.5f)
            {
                g.setColour (accent);
                g.fillRoundedRectangle (bx, by, f, 8.0f, 3.0f);
            }
        }

        // 6. The 100 % mark.
        g.setColour (Palette::text.withAlpha ((juce::uint8) 128));
        // Drawn last so that it stays visible over the fill, and 2 px longer than the bar at both
        // ends.
        g.fillRect (bx + b / 2.0f - 0.5f, by - 2.0f, 1.0f, 12.0f);
    };

    drawBox (0.0f, m, false);
    drawBox (m + 8.0f, juce::jmax (W - m - 8.0f, 0.0f), true);
}

} // namespace corvane
