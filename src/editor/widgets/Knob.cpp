#include "Knob.h"

#include "editor/Palette.h"

#include <cmath>

namespace corvane
{

namespace
{
    constexpr int labelRow = 14;
    constexpr int valueBoxHeight = 16;
    constexpr int maxDial = 132;
    constexpr int minDial = 24;
}

Knob::Knob (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID,
            const juce::String& labelText, juce::Colour accent)
{
    // 1. A 270 degree dial with its gap at the bottom; the value can be typed into the box.
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, valueBoxHeight);
    slider.setMouseCursor (juce::MouseCursor::NormalCursor);
    addAndMakeVisible (slider);

    // 2. The name: mouse clicks pass through it to whatever lies beneath.
    label.setText (labelText.toUpperCase(), juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (editorFont (10.5f, true));
    label.setColour (juce::Label::textColourId, Palette::textDim);
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);

    // 3.-4. The attachment gives the slider the parameter's range, skew, steps and texts;
    // double-click, or Alt-click, returns to the parameter's default. Without a parameter the
    // slider stays unbound.
    if (auto* parameter = tree.getParameter (parameterID))
    {
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, parameterID, slider);
        slider.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                          juce::ModifierKeys::altModifier);

        // Typed text goes through the parameter's own conversion, which reads "nan" as a number;
        // a value that is not finite keeps the knob where it is instead of reaching the engine.
        slider.valueFromTextFunction = [this, parse = slider.valueFromTextFunction] (const juce::String& text)
        {
            const auto value = parse (text);
            return std::isfinite (value) ? value : slider.getValue();
        };
    }
}

void Knob::setCaptions (const juce::String& left, const juce::String& right)
{
    leftCaption = left.toUpperCase();
    rightCaption = right.toUpperCase();
    repaint();
}

void Knob::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    // 1. Label row.
    const auto row = juce::jmin (h, labelRow);
    label.setBounds (0, 0, w, row);

    // 2. The value box spans the knob (the slider narrows it to its own width).
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, w, valueBoxHeight);

    // 3.-4. Dial, never below a size that can still be grabbed; the slider keeps half the
    // knob's width so a long value text has room.
    const auto dial = juce::jmax (juce::jmin (h - row - 18, w, maxDial), minDial);
    const auto sliderWidth = juce::jmax (dial, w / 2);
    slider.setBounds ((w - sliderWidth) / 2, row, sliderWidth, dial + valueBoxHeight);
}

void Knob::paintOverChildren (juce::Graphics& g)
{
    if (leftCaption.isEmpty() && rightCaption.isEmpty())
        return;

    const auto bounds = slider.getBounds();

    // 1. Under the two ends of the arc.
    const auto r = (float) juce::jmin (bounds.getHeight() - valueBoxHeight, bounds.getWidth()) / 2.0f;
    const auto o = 0.72f * r;
    const auto cx = (float) (bounds.getX() + bounds.getWidth() / 2);
    const auto y = (float) bounds.getY() + r + o;

    // 2.-3.
    g.setColour (Palette::textDim.withAlpha (isEnabled() ? 0.95f : 0.4f));
    g.setFont (editorFont (8.5f, true));
    g.drawText (leftCaption, juce::Rectangle<float> (cx - o - 30.0f, y, 60.0f, 12.0f), juce::Justification::centred, true);
    g.drawText (rightCaption, juce::Rectangle<float> (cx + o - 30.0f, y, 60.0f, 12.0f), juce::Justification::centred, true);
}

void Knob::enablementChanged()
{
    // Disabled, it draws dimmed, and setEnabled alone repaints nothing.
    repaint();
}

} // namespace corvane
