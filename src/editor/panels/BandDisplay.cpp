#include "BandDisplay.h"

#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace corvane
{

namespace
{
    constexpr float floorDb = -70.0f;
    constexpr float rangeDb = 60.0f;
    constexpr float fall = 0.85f; // per 22 ms tick
}

BandDisplay::BandDisplay (CorvaneProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
}

void BandDisplay::tick()
{
    const auto& status = processor.chain.status;
    const int n = status.getInt (ChainStatus::vocoderBandCount);
    for (int i = 0; i < maxBands; ++i)
    {
        const float e = i < n ? status.getFloat (ChainStatus::vocoderBand0 + i) : 0.0f;
        const float db = e > 0.0f ? juce::jmax (floorDb, 20.0f * std::log10 (e)) : floorDb; // NaN fails e > 0
        const float v = juce::jlimit (0.0f, 1.0f, (db - floorDb) / rangeDb);
        auto& level = levels[(size_t) i];
        // A band stands at its envelope and falls by the tick's factor only once the envelope
        // drops below it, so a steady band draws a steady bar.
        level = juce::jmax (v, level * fall);
    }

    if (shown.changed (bars()))
        repaint();
}

BandDisplay::Bars BandDisplay::bars() const
{
    Bars b;
    b.talkBox = paramValue (processor, ParamIDs::voxMode) >= 0.5f;
    if (b.talkBox)
        return b;

    const float areaH = juce::jmax (0.0f, (float) getHeight() - 10.0f);
    b.count = juce::jlimit (0, maxBands, (int) processor.chain.status.getInt (ChainStatus::vocoderBandCount));

    for (int i = 0; i < b.count; ++i)
    {
        const float level = levels[(size_t) i];
        const float a = level * 0.65f + 0.35f;
        b.heights[(size_t) i] = juce::jmax (1.5f, areaH * level);
        b.alphas[(size_t) i] = (juce::uint8) (a <= 0.0f ? 0 : a >= 1.0f ? 255 : juce::roundToInt (a * 255.0f));
    }

    return b;
}

void BandDisplay::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const float areaW = juce::jmax (0.0f, W - 12.0f);
    const float areaH = juce::jmax (0.0f, H - 10.0f);

    const auto shownBars = bars();
    shown.drawn (shownBars);

    // 1. The well.
    g.setColour (Palette::well);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    // 2. The talk box has no bands.
    if (shownBars.talkBox)
    {
        drawTextIn (g, "Talk box: your mouth shapes the carrier", { 6.0f, 5.0f, areaW, areaH }, Palette::caption, 11.0f,
                    juce::Font::plain, juce::Justification::centred, 0.0f);
        return;
    }

    // 3. One bar per band the engine runs, standing on the bottom of the well.
    const int n = shownBars.count;
    if (n <= 0)
        return;
    const float slot = areaW / (float) n;
    const float barWidth = juce::jmax (1.0f, slot - 2.0f);
    const auto accent = blockAccentColour (6);
    for (int i = 0; i < n; ++i)
    {
        const float height = shownBars.heights[(size_t) i];
        g.setColour (accent.withAlpha (shownBars.alphas[(size_t) i]));
        g.fillRoundedRectangle (7.0f + (float) i * slot, areaH + 5.0f - height, barWidth, height, 1.5f);
    }
}

} // namespace corvane
