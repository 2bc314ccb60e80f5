/*
 * Shows a bool parameter as a lit or unlit switch and flips it on a click. A click only sends the
 * opposite of on to the attachment; the attachment's callback then updates on and asks for a
 * repaint, so host automation and clicks take the same path to the screen. Without an attachment
 * nothing is painted and clicks do nothing.
 */
#include "Toggle.h"

#include "editor/Palette.h"

namespace corvane
{

namespace
{
    constexpr float maxBoxHeight = 30.0f;
    constexpr float disabledAlpha = 0.4f;
    const juce::Colour lightOff { 0xff3a4552 };
}

Toggle::Toggle (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID,
                juce::Colour accentColour, const juce::String& labelText)
    : accent (accentColour), label (labelText.toUpperCase())
{
    auto* parameter = tree.getParameter (parameterID);
    jassert (parameter != nullptr); // every caller passes a fixed parameter ID

    if (parameter == nullptr)
        return;

    attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float v)
    {
        // The float is read as a switch with its threshold at 0.5, and a repaint is requested only
        // when the state really flips.
        if ((v > 0.5f) != on)
        {
            on = v > 0.5f;
            repaint();
        }
    });
    // Brings in the current parameter value, since on starts as false and the callback otherwise
    // waits for a change.
    attachment->sendInitialUpdate();
}

juce::Rectangle<float> Toggle::lightBounds() const
{
    const auto h = juce::jmin (maxBoxHeight, (float) getHeight());
    const auto y = ((float) getHeight() - h) / 2.0f;
    // From a width of 28 px up, the light covers x 10 to 18. In a narrower control the area
    // shrinks and the 8 px light stays centred on it: at width 20 it covers 6 to 14.
    const juce::Rectangle<float> area (10.0f, y, juce::jmin (juce::jmax ((float) getWidth() - 20.0f, 0.0f), 8.0f), h);
    return juce::Rectangle<float> (8.0f, 8.0f).withCentre (area.getCentre());
}

void Toggle::mouseDown (const juce::MouseEvent&)
{
    // The light changes when the value comes back through the attachment, not here.
    if (isEnabled() && attachment != nullptr)
        attachment->setValueAsCompleteGesture (on ? 0.0f : 1.0f);
}

void Toggle::paint (juce::Graphics& g)
{
    if (attachment == nullptr)
        return;

    const auto a = isEnabled() ? 1.0f : disabledAlpha;
    const auto w = (float) getWidth();

    // 1. Box.
    const auto h = juce::jmin (maxBoxHeight, (float) getHeight());
    const auto y = ((float) getHeight() - h) / 2.0f;
    g.setColour (Palette::well);
    g.fillRoundedRectangle (0.0f, y, w, h, 7.0f);
    g.setColour (Palette::frame);
    g.drawRoundedRectangle (0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 7.0f, 1.0f);

    // 2.-3. Light, with a glow when on.
    const auto light = lightBounds();
    if (on)
    {
        g.setColour (accent.withAlpha (0.3f * a));
        // The glow is the 8 px light widened by 3 px on each side, hence 14, and is drawn first so
        // that the light lies on top.
        g.fillEllipse (light.getX() - 3.0f, light.getY() - 3.0f, 14.0f, 14.0f);
        g.setColour (accent.withMultipliedAlpha (a));
    }
    else
    {
        g.setColour (lightOff.withMultipliedAlpha (a));
    }
    g.fillEllipse (light);

    // 4. Label.
    g.setColour (Palette::text.withMultipliedAlpha (a));
    g.setFont (editorFont (10.5f, true, 0.06f));
    // The text starts 8 px after the light's right edge at 18.
    g.drawText (label, juce::Rectangle<float> (26.0f, y, juce::jmax (w - 26.0f, 0.0f), h), juce::Justification::centredLeft, false);
}

void Toggle::enablementChanged()
{
    // Disabled, it draws dimmed, and setEnabled alone repaints nothing.
    repaint();
}

} // namespace corvane
