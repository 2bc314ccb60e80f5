/*
 * Paints a rounded box with a centred chevron, both computed from the current size on each
 * repaint, in a direction fixed at construction.
 */
#include "ArrowButton.h"

#include "editor/Palette.h"

namespace corvane
{

ArrowButton::ArrowButton (bool pointsRight)
    : juce::Button (pointsRight ? "Next" : "Previous"), next (pointsRight)
{
}

void ArrowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // 1. Box.
    auto box = Palette::surface;
    if (highlighted || down)
        box = box.brighter (0.12f);
    g.setColour (box);
    // The half-pixel inset keeps the box within the bounds, and the clamps stop a zero-sized
    // button from producing a negative width or height.
    g.fillRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 5.0f);

    // 2. Chevron, bright only under the mouse.
    const auto cx = juce::jmax (w - 1.0f, 0.0f) / 2.0f + 0.5f;
    const auto cy = juce::jmax (h - 1.0f, 0.0f) / 2.0f + 0.5f;
    // The sign of d mirrors the chevron: +2 puts the tip right of centre, -2 left.
    const auto d = next ? 2.0f : -2.0f;

    juce::Path chevron;
    chevron.startNewSubPath (cx - d, cy - 5.0f);
    chevron.lineTo (cx + d, cy);
    chevron.lineTo (cx - d, cy + 5.0f);

    g.setColour (highlighted ? Palette::text : Palette::textDim);
    g.strokePath (chevron, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace corvane
