/*
 * Draws a reverb tail as a time graph from four stored settings. tick() compares the live
 * parameters with the stored copies and, when one differs, takes over all four and asks for a
 * repaint. paint() works from those copies alone, so the picture matches the values last compared.
 * Until the first tick the decay is -1 and just the background is drawn. spanMs() sets the time
 * scale that the predelay, curve and reflections share, so they stay aligned with each other.
 */
#include "TailView.h"

#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace corvane
{

namespace
{
    constexpr int springMode = 5;
    constexpr float springMaxSeconds = 10.0f;
    constexpr float minSpanMs = 1500.0f;
    constexpr float maxSpanMs = 16000.0f;

    float shownDecayMs (float decaySeconds, int mode)
    {
        // The cap applies to mode 5 alone: a 14 s decay is drawn as 10000 ms there and as 14000 ms
        // in any other mode.
        return 1000.0f * (mode == springMode ? juce::jmin (decaySeconds, springMaxSeconds) : decaySeconds);
    }
}

TailView::TailView (CorvaneProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
}

float TailView::spanMs (float predelayMs, float decaySeconds, int mode)
{
    // A 2 s decay with 40 ms predelay spans 2540 ms. A 0.5 s decay without predelay would span 625
    // ms and is raised to 1500.
    return juce::jlimit (minSpanMs, maxSpanMs, 1.25f * shownDecayMs (decaySeconds, mode) + predelayMs);
}

float TailView::reflectionGapMs (int mode, float sizePercent)
{
    // Halls are spaced widest, rooms closest; the size stretches either between 0.6 and 1.4 times.
    const float s = (mode == 2 || mode == 3) ? 14.0f : mode == 0 ? 5.0f : 8.0f;
    // At size 50 the factor is 1, so the gap is s itself: 14, 5 or 8 ms.
    return (0.008f * sizePercent + 0.6f) * s;
}

void TailView::tick()
{
    const float now[] = { paramValue (processor, ParamIDs::revPre), paramValue (processor, ParamIDs::revDecay),
                          paramValue (processor, ParamIDs::revMode), paramValue (processor, ParamIDs::revSize) };
    // Same order as now[]: the loops pair the two arrays by index.
    float* stored[] = { &predelay, &decay, &mode, &size };
    bool changed = false;
    for (int i = 0; i < 4; ++i)
        changed = changed || ! (now[i] == *stored[i]); // NaN never equals, so it always repaints
    if (! changed)
        return;
    for (int i = 0; i < 4; ++i)
        *stored[i] = now[i];
    ++repaints;
    repaint();
}

void TailView::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const int type = (int) mode;
    const auto accent = blockAccentColour (9);

    // 1. The well.
    g.setColour (Palette::well);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    if (! (decay > 0.0f))
        return; // nothing read yet: the first tick stores the settings and repaints

    // 2. Time axis.
    const float decayMs = shownDecayMs (decay, type);
    const float span = spanMs (predelay, decay, type);
    // Maps 0 ms to pixel 10 and the full span to W - 4.
    auto x = [&] (float t) { return 10.0f + t * (W - 14.0f) / span; };
    const float base = H - 4.0f;

    // 3. The dry hit.
    g.setColour (juce::Colour (0xffeef2f6));
    g.fillRoundedRectangle (8.0f, 4.0f, 4.0f, H - 8.0f, 1.5f);

    // 4. The predelay.
    const float start = juce::jmax (14.0f, x (predelay));
    const float dashes[] = { 2.0f, 3.0f };
    g.setColour (Palette::caption);
    g.drawDashedLine ({ 12.0f, base - 1.0f, start, base - 1.0f }, dashes, 2, 1.0f);

    // 5. The tail: -60 dB at the decay time.
    juce::Path curve;
    curve.startNewSubPath (start, 8.0f);
    for (float px = start; px <= W - 2.0f; px += 3.0f)
    {
        // Inverts the slope of x() but counts from start, so t is the time since the predelay
        // ended.
        const float t = (px - start) / (W - 14.0f) * span;
        // At t = decayMs this gives 0.001, which is -60 dB; a third of the way there it gives 0.1.
        float level = std::pow (10.0f, -3.0f * t / decayMs);
        // The wobble scales the level between 0.7 and 1, starting at 1, and repeats about every 79
        // ms.
        if (type == springMode)
            level *= 0.15f * std::cos (0.08f * t) + 0.85f;
        curve.lineTo (px, base - (H - 12.0f) * level);
    }

    // 6. Fill under the curve, then the curve.
    juce::Path fill (curve);
    fill.lineTo (W - 2.0f, base);
    fill.lineTo (start, base);
    fill.closeSubPath();
    if (! g.isClipEmpty())
    {
        g.setColour (accent.withAlpha ((juce::uint8) 46));
        g.fillPath (fill);
    }
    g.setColour (accent);
    g.strokePath (curve, juce::PathStrokeType (1.8f));

    // 7. Early reflections.
    const float gap = reflectionGapMs (type, size);
    for (int k = 1; k <= 6; ++k)
    {
        // Bar heights fall evenly from 0.70 to 0.30 of H - 8 over the six reflections.
        const float h = (0.7f - 0.08f * (float) (k - 1)) * (H - 8.0f);
        g.fillRect (x ((float) k * gap + predelay), base - h, 2.0f, h);
    }
}

} // namespace corvane
