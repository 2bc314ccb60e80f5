#include "DblReadout.h"

#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace corvane
{

DblReadout::DblReadout (CorvaneProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
}

std::vector<DblReadout::Piece> DblReadout::pieces (CorvaneProcessor& processor)
{
    const float delay = paramValue (processor, ParamIDs::dblDelay);
    const float loose = paramValue (processor, ParamIDs::dblLoose);
    const float tone = paramValue (processor, ParamIDs::dblTone);
    const int takes = (int) paramValue (processor, ParamIDs::dblTakes);
    const auto accent = blockAccentColour (7);
    auto range = [] (int lo, int hi) { return juce::String (lo) + " to " + juce::String (hi) + " ms late"; };

    if (takes == 2)
    {
        // The gang's singers spread over a window that widens with the delay, up to four times.
        const float u = juce::jmin (delay / 14.0f, 4.0f);
        return { { "A gang of", Palette::textSoft, 10.5f, false, 8.0f },
                 { "8 different singers", Palette::text, 12.0f, true, 14.0f },
                 { range (juce::roundToInt (18.0f * u), juce::roundToInt (70.0f * u)), Palette::text, 12.0f, true, 14.0f },
                 { "each with their own voice", accent, 12.0f, true, 0.0f } };
    }

    // Each take wanders around its delay by the looseness; the wander in ms is also how far
    // the take's pitch drifts.
    const float u = loose * 0.01f * 3.4f + 0.6f;
    const int lo = juce::jmax (1, juce::roundToInt (0.79f * delay - u));
    const int hi = juce::roundToInt ((takes == 1 ? 1.95f : 1.21f) * delay + u);
    const int cents = juce::roundToInt (1200.0 * std::log2 (2.0 * (double) u * 0.001 / 0.3 + 1.0));
    const juce::String toneWords = std::abs (tone) < 0.5f ? "same tone as you" : tone < 0.0f ? "a little darker" : "a little brighter";
    return { { takes == 1 ? "Each of the 4 takes is" : "Each take is", Palette::textSoft, 10.5f, false, 14.0f },
             { range (lo, hi), Palette::text, 12.0f, true, 16.0f },
             { "up to " + juce::String (cents) + " cents off", Palette::text, 12.0f, true, 16.0f },
             { toneWords, accent, 12.0f, true, 0.0f } };
}

void DblReadout::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    // 1. The well.
    g.setColour (Palette::well);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    // 2-4. The pieces, left to right, each cut to what is left of the line.
    float x = 12.0f;
    float remaining = juce::jmax (0.0f, W - 24.0f);
    for (const auto& piece : pieces (processor))
    {
        const int style = piece.bold ? juce::Font::bold : juce::Font::plain;
        const float w = juce::jmin (remaining, measureText (piece.text, piece.height, style, 0.0f) + piece.gap);
        drawTextIn (g, piece.text, { x, 0.0f, w, H }, piece.colour, piece.height, style, juce::Justification::centredLeft, 0.0f);
        x += w;
        remaining -= w;
    }
}

} // namespace corvane
