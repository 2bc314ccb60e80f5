/*
 * Maps tile positions to parameter values through the order list, and draws and hit-tests the grid
 * with the same tile geometry. A click only sends a value to the parameter; the highlight moves
 * when the attachment's callback stores the new value and repaints. Host automation takes that
 * same path, so the highlight follows the parameter whoever changes it.
 */
#include "ModeTiles.h"

#include "editor/Palette.h"

namespace corvane
{

namespace
{
    constexpr float tileGap = 6.0f;
    constexpr float maxTileHeight = 46.0f;
    constexpr float thumbnailWidth = 46.0f;
    constexpr int thumbnailSteps = 46;
    const juce::Colour idleCurve { 0xff6f7b88 };
}

ModeTiles::ModeTiles (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID, juce::Colour accentColour,
                      int columnCount, std::vector<int> tileOrder, std::function<float (int, float)> shapeFunction)
    : accent (accentColour), columns (juce::jmax (1, columnCount)), order (std::move (tileOrder)), shape (std::move (shapeFunction))
{
    jassert (shape != nullptr);

    auto* parameter = tree.getParameter (parameterID);
    jassert (parameter != nullptr); // every caller passes a fixed parameter ID

    if (parameter == nullptr)
    {
        // No tiles rather than tiles that select nothing.
        order.clear();
        return;
    }

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        labels = choice->choices;

    // The caller's order wins; the identity order is built only when none was given, and needs the
    // labels read above.
    if (order.empty())
        for (int i = 0; i < labels.size(); ++i)
            order.push_back (i);

    attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float v)
    {
        const auto index = juce::roundToInt (v);
        if (index != selected)
        {
            selected = index;
            repaint();
        }
    });
    // Runs the callback once with the current value, so the right tile is lit before the first
    // paint.
    attachment->sendInitialUpdate();
}

// Tiles fill row by row. At 318 x 98 with 3 columns and 6 tiles, each is 102 x 46, and tile 4
// (column 1, row 1) sits at 108, 52.
juce::Rectangle<float> ModeTiles::tileBounds (int i) const
{
    const auto n = (int) order.size();
    // Rounds up, so 7 tiles in 3 columns make 3 rows.
    const auto rows = (n + columns - 1) / columns;
    const auto tw = ((float) getWidth() - (float) (columns - 1) * tileGap) / (float) columns;
    const auto th = juce::jmin (((float) getHeight() - (float) (rows - 1) * tileGap) / (float) juce::jmax (rows, 1), maxTileHeight);
    return { (float) (i % columns) * (tw + tileGap), (float) (i / columns) * (th + tileGap), tw, th };
}

void ModeTiles::mouseDown (const juce::MouseEvent& e)
{
    // A greyed-out grid must not change the mode under the user's hand.
    if (! isEnabled() || attachment == nullptr)
        return;

    for (int i = 0; i < (int) order.size(); ++i)
    {
        if (tileBounds (i).contains (e.position))
        {
            // Sends the value shown at this position, not the position itself; a click in a gap
            // between tiles matches nothing.
            attachment->setValueAsCompleteGesture ((float) order[(size_t) i]);
            return;
        }
    }
}

void ModeTiles::paint (juce::Graphics& g)
{
    const auto nameFont = editorFont (11.0f, true);

    for (int i = 0; i < (int) order.size(); ++i)
    {
        const auto m = order[(size_t) i];
        const auto sel = m == selected;
        const auto tile = tileBounds (i);
        const auto x = tile.getX(), y = tile.getY(), tw = tile.getWidth(), th = tile.getHeight();

        // 1. Fill, tinted towards the accent when selected.
        g.setColour (sel ? Palette::well.interpolatedWith (accent, 0.14f) : Palette::well);
        g.fillRoundedRectangle (tile, 7.0f);

        // 2. Outline.
        const auto e = sel ? 0.75f : 0.5f;
        g.setColour (sel ? accent : Palette::frame);
        // Insetting by e, half the stroke width, keeps the whole outline inside the tile.
        g.drawRoundedRectangle (x + e, y + e, juce::jmax (tw - 2.0f * e, 0.0f), juce::jmax (th - 2.0f * e, 0.0f), 7.0f, 2.0f * e);

        // 3. Thumbnail.
        const auto ch = juce::jmin (34.0f, th);
        // A 46 high tile gives a 34 high block: 14 for the curve, a gap of 4 and 16 for the name.
        // In a very low tile the curve takes the height first and the name shrinks to nothing.
        const auto hh = juce::jmin (ch, 14.0f);
        const auto ct = y + (th - ch) / 2.0f;
        const auto tx = x + (tw - thumbnailWidth) / 2.0f;
        const auto my = ct + (hh - 14.0f) / 2.0f + 7.0f;

        if (shape)
        {
            juce::Path curve;
            for (int j = 0; j <= thumbnailSteps; ++j)
            {
                const auto phase = (float) j / (float) thumbnailSteps;
                // The shape is clamped, so the curve stays within 6 px of its middle line.
                const juce::Point<float> p (tx + thumbnailWidth * phase, my - 6.0f * juce::jlimit (-1.0f, 1.0f, shape (m, phase)));
                if (j == 0)
                    curve.startNewSubPath (p);
                else
                    curve.lineTo (p);
            }
            g.setColour (sel ? accent : idleCurve);
            g.strokePath (curve, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }

        // 4. Name.
        const auto gap = juce::jmin (ch - hh, 4.0f);
        g.setColour (sel ? accent : Palette::textSoft);
        g.setFont (nameFont);
        g.drawText (juce::isPositiveAndBelow (m, labels.size()) ? labels[m] : juce::String(),
                    juce::Rectangle<float> (x, ct + hh + gap, tw, ch - hh - gap), juce::Justification::centred, false);
    }
}

} // namespace corvane
