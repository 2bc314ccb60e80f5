/*
 * Draws three rows, one each for the octave up, the lead and the octave down. rows() turns the
 * parameters into label, pan, level and note offset, and noteText() adds the engine's current
 * output note. paint() calls both afresh each time and keeps no state, so a row's fading, text and
 * dot all follow from the same Row.
 */
#include "VoicesView.h"

#include "LiveNotes.h"
#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

VoicesView::VoicesView (CorvaneProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
}

std::array<VoicesView::Row, 3> VoicesView::rows (CorvaneProcessor& processor)
{
    // With the block off, the octave rows stay in the list at level 0. That makes active() false,
    // which gives them the "off" text and the faded look. The lead is fixed at level 1 and centre
    // pan, so it is active in either case.
    const bool on = paramValue (processor, ParamIDs::pitchOn) > 0.5f;
    const float shift = paramValue (processor, ParamIDs::shift);
    // Pan and level are stored in percent, hence the factor 0.01. The shift shows up just in the
    // lead's label; its offset stays 0, so its row names the output note as it is.
    return { {
        { "UP +12", paramValue (processor, ParamIDs::octUpPan) * 0.01f,
          on ? paramValue (processor, ParamIDs::octUp) * 0.01f : 0.0f, 12 },
        { "LEAD " + juce::String (shift > 0.0f ? "+" : "") + juce::String (juce::roundToInt (shift)), 0.0f, 1.0f, 0 },
        { "DOWN -12", paramValue (processor, ParamIDs::octDownPan) * 0.01f,
          on ? paramValue (processor, ParamIDs::octDown) * 0.01f : 0.0f, -12 },
    } };
}

juce::String VoicesView::noteText (CorvaneProcessor& processor, const Row& row)
{
    // Tested before the note, so an inactive row says "off" whether or not anyone is singing.
    if (! row.active())
        return "off";
    const auto n = voicedNote (processor.chain.status.getFloat (ChainStatus::outputNote));
    // With output note 60, the rows name notes 72, 60 and 48.
    return n ? liveNoteName (processor, *n + row.offset) : juce::String ("-");
}

float VoicesView::dotDiameter (float level) noexcept
{
    // Level 0.5 gives 13 px, 1 gives 18, and 1.5 or more gives 23.
    return juce::jmin (level, 1.5f) * 10.0f + 8.0f;
}

void VoicesView::paint (juce::Graphics& g)
{
    const auto accent = blockAccentColour (3);
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    // 2. Row heights.
    const float rh = (H - 12.0f) / 3.0f;

    // 3. Columns: label, pan line, note.
    const float gw = juce::jmax (W - 20.0f, 0.0f);
    const float lw = juce::jmin (gw, 70.0f);
    const float nw = juce::jmin (gw - lw, 32.0f);
    const float nx = 10.0f + lw + (gw - lw) - nw;
    const float lineX = lw + 10.0f;
    const float t = (gw - lw - nw) - juce::jmin (gw - lw - nw, 8.0f);

    float y = 0.0f;
    float remaining = H;
    for (const auto& row : rows (processor))
    {
        const float h = juce::jmax (juce::jmin (remaining, rh), 0.0f);
        const bool active = row.active();

        juce::Graphics::ScopedSaveState state (g);
        // Graphics::setOpacity is lost at the next setColour, so an off row is faded as a layer.
        if (! active)
            g.beginTransparencyLayer (0.6f);

        // 4.1 The well.
        g.setColour (Palette::well);
        g.fillRoundedRectangle (0.0f, y, W, h, 6.0f);

        // 4.2 Label.
        drawTextIn (g, row.label, { 10.0f, y, lw, h }, Palette::caption, 9.5f, juce::Font::bold,
                    juce::Justification::centredLeft, 0.06f);

        // 4.3 Note.
        drawTextIn (g, noteText (processor, row), { nx, y, nw, h }, active ? Palette::text : juce::Colour (0xff6f7b88),
                    12.0f, juce::Font::bold, juce::Justification::centredRight, 0.0f);

        // 4.4 Pan line with its centre mark.
        const float cy = y + h / 2.0f;
        g.setColour (Palette::frame);
        g.fillRect (lineX, cy - 1.0f, t, 2.0f);
        g.setColour (juce::Colour (0xff3a4552));
        g.fillRect (lineX + t / 2.0f, cy - 6.0f, 1.0f, 12.0f);

        // 4.5 The dot, kept inside the line at full pan.
        const float dx = lineX + t / 2.0f + t * row.pan * 0.46f;
        if (active)
        {
            const float d = dotDiameter (row.level);
            // The halo is a translucent disc 8 px wider than the dot. It is drawn first so that
            // the solid dot covers its middle.
            g.setColour (accent.withAlpha ((juce::uint8) 76));
            g.fillEllipse (dx - (d + 8.0f) / 2.0f, cy - (d + 8.0f) / 2.0f, d + 8.0f, d + 8.0f);
            g.setColour (accent);
            g.fillEllipse (dx - d / 2.0f, cy - d / 2.0f, d, d);
        }
        else
        {
            g.setColour (juce::Colour (0xff2a333e));
            g.fillEllipse (dx - 5.0f, cy - 5.0f, 10.0f, 10.0f);
        }

        // Must match the begin call above, on the same condition and before the saved state is
        // restored; a layer left open would take in the rows that follow.
        if (! active)
            g.endTransparencyLayer();

        y += h;
        remaining -= h;
        const float gap = juce::jmin (remaining, 6.0f);
        y += gap;
        remaining -= gap;
    }
}

} // namespace corvane
