/*
 * Shows whether the gate is open as a pill with a light, and names the history's colours beside
 * it. tick reduces the engine's published ratio to one flag and repaints only when that flips, and
 * paint draws from the flag alone. The layout runs from the right edge leftwards, each item taking
 * its place from what the one before it left over.
 */
#include "GateBadge.h"

#include "editor/Palette.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

GateBadge::GateBadge (CorvaneProcessor& p) : processor (p) {}

void GateBadge::tick()
{
    const bool nowOpen = processor.chain.status.getFloat (ChainStatus::gateOpenRatio) > 0.5f;
    if (nowOpen == open)
        return;
    open = nowOpen;
    repaint();
}

void GateBadge::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const auto accent = blockAccentColour (0);

    // 1. The pill, right-aligned.
    const int b = juce::jmin (W, 82);
    // At W = 300 the pill starts at 218 and ends at the right edge. Below 82 px it keeps its size
    // and is centred instead: W = 60 gives x0 = -11, cutting 11 px off each side.
    const float x0 = (float) (W - b + (b - 82) / 2);
    const float y0 = (float) ((H - 22) / 2);
    g.setColour (Palette::well);
    g.fillRoundedRectangle (x0, y0, 82.0f, 22.0f, 11.0f);
    g.setColour (Palette::frame);
    g.drawRoundedRectangle (x0 + 0.5f, y0 + 0.5f, 81.0f, 21.0f, 11.0f, 1.0f);

    // 2. The light, with a halo when open.
    if (open)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 76));
        g.fillEllipse (x0 + 7.0f, y0 + 4.5f, 13.0f, 13.0f);
        g.setColour (accent);
    }
    else
    {
        g.setColour (juce::Colour (0xff3a4552));
    }
    g.fillEllipse (x0 + 10.0f, y0 + 7.5f, 7.0f, 7.0f);

    // 3. State text.
    drawTextIn (g, open ? "OPEN" : "CLOSED", { x0 + 23.0f, y0, 59.0f, 22.0f }, Palette::text, 10.5f,
                juce::Font::bold, juce::Justification::centredLeft, 0.06f);

    // 4. Legend of the history's colours, right to left before the pill.
    const juce::String after ("Blue: after the gate");
    // The gap before the pill is 10 px, or whatever is left if less, so f cannot go negative: W =
    // 300 gives 208, W = 85 gives 0.
    const float f = (float) (W - b - juce::jmin (W - b, 10));
    const float w = juce::jmin (f, measureText (after, 10.0f, juce::Font::plain, 0.0f) + 4.0f);
    drawTextIn (g, after, { f - w, 0.0f, w, (float) H }, accent, 10.0f, juce::Font::plain,
                juce::Justification::centredRight, 0.0f);
    const float f2 = (f - w) - juce::jmin (f - w, 10.0f);
    drawTextIn (g, "Grey: mic", { 0.0f, 0.0f, f2, (float) H }, Palette::caption, 10.0f, juce::Font::plain,
                juce::Justification::centredRight, 0.0f);
}

} // namespace corvane
