/*
 * Polls a reduction value on each tick, smooths its fall and draws it as label, bar and number.
 * The bar and the number both show the smoothed value, not the raw one.
 */
#include "MeterStrip.h"

#include "editor/Palette.h"

#include <cmath>

namespace corvane
{

MeterStrip::MeterStrip (juce::String text, juce::Colour barColour, float fullRange, std::function<float()> read)
    : label (std::move (text)), colour (barColour), range (fullRange), source (std::move (read))
{
}

void MeterStrip::tick()
{
    const float v = source();
    // If the source drops from 8 dB to 0, successive ticks show 6, 4.5 and 3.375.
    const float next = v > value ? v : value + (v - value) * 0.25f;
    const bool changed = std::abs (next - value) > 0.01f;
    // Stored even when the step is too small to repaint, so the fall carries on from the latest
    // value.
    value = next;
    if (changed)
        repaint();
}

juce::String MeterStrip::readout (float reductionDb)
{
    // Without this cut-off, a tiny reduction would round to "-0.0 dB".
    if (reductionDb < 0.05f)
        return "0.0 dB";
    return "-" + juce::String (reductionDb, 1) + " dB";
}

void MeterStrip::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    // 1. Well.
    g.setColour (Palette::well);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    // 2. Label.
    const float inner = juce::jmax (W - 20.0f, 0.0f);
    const float lw = juce::jmin (inner, measureText (label, 9.5f, juce::Font::bold, 0.06f) + 10.0f);
    drawTextIn (g, label, { 10.0f, 0.0f, lw, H }, Palette::caption, 9.5f, juce::Font::bold,
                juce::Justification::centredLeft, 0.06f);

    // 3. Readout at the right end.
    const float rest = inner - lw;
    const float tw = juce::jmin (rest, 50.0f);
    drawTextIn (g, readout (value), { 10.0f + lw + rest - tw, 0.0f, tw, H }, Palette::text, 11.0f, juce::Font::plain,
                juce::Justification::centredRight, 0.0f);

    // 4. The bar between them, 8 px clear of the readout.
    const float barWidth = (rest - tw) - juce::jmin (rest - tw, 8.0f);
    // Halving as an integer puts the bar's top on a whole pixel. drawBarMeter() limits the
    // fraction, so a value above the range just fills the bar.
    drawBarMeter (g, { 10.0f + lw, (float) ((getHeight() - 10) / 2), barWidth, 10.0f }, value / range, colour, true);
}

} // namespace corvane
