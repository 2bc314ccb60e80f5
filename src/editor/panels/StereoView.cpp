#include "StereoView.h"

#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace corvane
{

namespace
{
    // Where each take stands: a share of the width's angle and of the stage's radius. The gang's
    // eight are scattered so that no two stand at the same place.
    constexpr float twoAngles[] = { -1.0f, 1.0f };
    constexpr float twoDistances[] = { 1.0f, 1.0f };
    constexpr float fourAngles[] = { -1.0f, 1.0f, -0.55f, 0.55f };
    constexpr float fourDistances[] = { 1.0f, 1.0f, 0.72f, 0.72f };
    constexpr float gangAngles[] = { -1.0f, 0.72f, -0.45f, 0.95f, -0.15f, 0.48f, -0.78f, 0.2f };
    constexpr float gangDistances[] = { 1.0f, 0.82f, 0.66f, 0.95f, 0.58f, 0.74f, 0.88f, 0.62f };

    constexpr float phaseStep = 0.03f; // per 22 ms tick
}

StereoView::StereoView (CorvaneProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
}

void StereoView::tick()
{
    phase += phaseStep;
    repaint();
}

void StereoView::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    // 1. The well.
    g.setColour (Palette::well);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    // 2-3. The stage: a half circle around the singer's spot, and the centre line.
    const float cx = W / 2.0f;
    const float cy = H - 8.0f;
    const float r = juce::jmax (0.0f, juce::jmin (0.4f * W, H - 20.0f));
    juce::Path stage;
    stage.addCentredArc (cx, cy, r + 20.0f, r + 20.0f, 0.0f, -juce::MathConstants<float>::halfPi,
                         juce::MathConstants<float>::halfPi, true);
    g.setColour (Palette::frame);
    g.strokePath (stage, juce::PathStrokeType (1.5f));
    g.setColour (juce::Colour (0xff1f2730));
    g.drawLine (cx, cy, cx, cy - r - 20.0f, 1.0f);

    // 4. Sides.
    drawTextIn (g, "L", { cx - r - 44.0f, cy - 12.0f, 16.0f, 12.0f }, Palette::caption, 10.0f, juce::Font::plain,
                juce::Justification::centred, 0.0f);
    drawTextIn (g, "R", { cx + r + 28.0f, cy - 12.0f, 16.0f, 12.0f }, Palette::caption, 10.0f, juce::Font::plain,
                juce::Justification::centred, 0.0f);

    // 5. Settings.
    const float width = paramValue (processor, ParamIDs::dblWidth) * 0.01f;
    const float loose = paramValue (processor, ParamIDs::dblLoose) * 0.01f;
    const float amount = paramValue (processor, ParamIDs::dblAmount) * 0.01f;
    const int takes = (int) paramValue (processor, ParamIDs::dblTakes);
    const bool gang = takes == 2;
    const int n = gang ? 8 : takes == 1 ? 4 : 2;
    const float* angles = gang ? gangAngles : takes == 1 ? fourAngles : twoAngles;
    const float* distances = gang ? gangDistances : takes == 1 ? fourDistances : twoDistances;

    // 6-8. The takes, faded while the doubler is off. The fade multiplies each colour's alpha:
    // a graphics context's own opacity is replaced by the next colour set.
    const float opacity = paramValue (processor, ParamIDs::dblOn) > 0.5f ? 1.0f : 0.45f;
    const auto accent = blockAccentColour (7);
    const float s = gang ? 6.0f : 9.0f;
    const float halo = s + 2.0f * s * loose;
    const float dotSize = 6.0f * juce::jmin (amount, 1.0f) + (gang ? 6.0f : 8.0f);
    for (int i = 0; i < n; ++i)
    {
        const float fi = (float) i;
        const float a = (std::sin ((0.3f * fi + 1.0f) * phase + fi) * 0.06f * loose + width * angles[i]) * 1.35f;
        const float d = r * distances[i];
        const float x = cx + std::sin (a) * d;
        const float y = cy - std::cos (a) * d;
        g.setColour (accent.withAlpha ((juce::uint8) 36).withMultipliedAlpha (opacity));
        g.fillEllipse (x - halo, y - halo, 2.0f * halo, 2.0f * halo);
        g.setColour (accent.withMultipliedAlpha (opacity));
        g.fillEllipse (x - dotSize / 2.0f, y - dotSize / 2.0f, dotSize, dotSize);
    }

    // 9. The singer.
    g.setColour (juce::Colour (0xffeef2f6));
    g.fillEllipse (cx - 8.0f, cy - r - 8.0f, 16.0f, 16.0f);
}

} // namespace corvane
