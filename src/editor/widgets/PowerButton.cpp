#include "PowerButton.h"

#include "editor/Palette.h"

namespace corvane
{

void PowerButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // 1.
    const auto bypassed = getToggleState();
    const auto w = (float) juce::jmax (getWidth() - 2, 0);
    const auto h = (float) juce::jmax (getHeight() - 2, 0);
    const auto cx = w / 2.0f + 1.0f;
    const auto cy = h / 2.0f + 1.0f;

    // 2. Disc.
    auto disc = bypassed ? Palette::surface : Palette::border;
    if (highlighted || down)
        disc = disc.brighter (0.12f);
    g.setColour (disc);
    g.fillEllipse (1.0f, 1.0f, w, h);

    // 3. The ring says the effect is running.
    if (! bypassed)
    {
        g.setColour (Palette::teal.withAlpha (0.25f));
        g.drawEllipse (2.0f, 2.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 2.0f);
    }

    // 4. Power symbol: an open arc with its gap at the top, and a stroke through the gap.
    const auto r = 0.24f * w;
    juce::Path arc;
    arc.addCentredArc (cx, cy + 1.0f, r, r, 0.0f, 0.75f, juce::MathConstants<float>::twoPi - 0.75f, true);

    g.setColour (bypassed ? Palette::textDim : Palette::teal);
    g.strokePath (arc, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.drawLine (cx, cy - r - 2.0f, cx, cy - 1.0f, 2.0f);
}

} // namespace corvane
