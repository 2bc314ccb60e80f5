#include "EchoView.h"

#include "Delay.h"
#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace corvane
{

namespace
{
    constexpr float inset = 12.0f;      // the dry hit's left edge; the time line starts here
    constexpr float barWidth = 5.0f;
    constexpr float minSpanMs = 2000.0f;
    constexpr float spanPerEcho = 6.5f; // the line shows this many echo times once they outgrow the minimum span
    constexpr float floorLevel = 0.02f; // echoes fainter than this are not drawn
    constexpr float minFall = 0.05f;    // a feedback below 5 % still lets one faint echo show

    // Smallest view that holds the dry hit, one echo and the bars' minimum half-height about the
    // centre line; below it only the well and the line are drawn.
    constexpr float minWidth = 2.0f * inset + barWidth;
    constexpr float minHeight = 14.0f;
}

EchoView::EchoView (CorvaneProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
}

double EchoView::echoTimeMs (CorvaneProcessor& processor)
{
    // The published tempo is already clamped by the engine; clamping it again with the same
    // function costs nothing and keeps a never-written or damaged cell from reaching a division.
    const float tempo = delayTempo ((double) processor.chain.status.getFloat (ChainStatus::tempoBpm));
    return (double) delayTimeMs (paramValue (processor, ParamIDs::dlySync) > 0.5f,
                                 (int) paramValue (processor, ParamIDs::dlyDiv),
                                 paramValue (processor, ParamIDs::dlyTime), tempo);
}

std::vector<EchoView::Echo> EchoView::layout (float W, float H, double timeMs, float feedback, bool ping)
{
    std::vector<Echo> echoes;
    if (! (W >= minWidth && H >= minHeight && timeMs > 0.0 && std::isfinite (timeMs)))
        return echoes;

    const float mid = H / 2.0f;
    const double span = std::max ((double) minSpanMs, spanPerEcho * timeMs);
    auto x = [&] (double t) { return (float) (inset + t * (double) (W - 2.0f * inset) / span); };
    const float fall = std::isfinite (feedback) ? juce::jmax (feedback, minFall) : minFall;

    float level = 1.0f;
    for (int i = 1; i <= maxEchoes && x (i * timeMs) < W - 8.0f && level > floorLevel; ++i)
    {
        const float half = juce::jmax (3.0f, (mid - 4.0f) * level);
        const float a = 0.65f * level + 0.35f;
        const auto alpha = (juce::uint8) (a <= 0.0f ? 0 : a >= 1.0f ? 255 : juce::roundToInt (255.0f * a));
        const float ex = x (i * timeMs);
        juce::Rectangle<float> bar;
        if (! ping)
            bar = { ex, mid - half, barWidth, 2.0f * half };
        else if (i % 2 == 1)
            bar = { ex, mid - half, barWidth, half };  // left: above the line
        else
            bar = { ex, mid, barWidth, half };         // right: below it
        echoes.push_back ({ bar, alpha });

        if (! (feedback > 0.0f))
            break;
        level *= fall;
    }
    return echoes;
}

void EchoView::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const float mid = H / 2.0f;

    // 1. The well.
    g.setColour (Palette::well);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    // 2. Centre line.
    g.setColour (Palette::frame);
    g.fillRect (0.0f, mid, W, 1.0f);

    if (W < minWidth || H < minHeight)
        return;

    // 3-4. What the engine plays now.
    const auto echoes = layout (W, H, echoTimeMs (processor), paramValue (processor, ParamIDs::dlyFeedback) * 0.01f,
                                paramValue (processor, ParamIDs::dlyPing) > 0.5f);

    // 5. The dry hit.
    g.setColour (juce::Colour (0xffeef2f6));
    g.fillRoundedRectangle (inset, 3.0f, barWidth, H - 6.0f, 1.5f);

    // 6. The echoes.
    const auto accent = blockAccentColour (8);
    for (const auto& e : echoes)
    {
        g.setColour (accent.withAlpha (e.alpha));
        g.fillRoundedRectangle (e.bar, 1.5f);
    }
}

} // namespace corvane
