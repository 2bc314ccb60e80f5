#include "CorvaneLook.h"

#include <cmath>

namespace corvane
{

CorvaneLook::CorvaneLook()
{
    const auto selection = Palette::bright.withAlpha (0.3f);

    setColour (juce::ResizableWindow::backgroundColourId, Palette::background);

    // Slider value boxes float on the panel: text only, no frame or fill.
    setColour (juce::Slider::textBoxTextColourId, Palette::text);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxHighlightColourId, selection);
    setColour (juce::Slider::rotarySliderOutlineColourId, Palette::border);

    setColour (juce::Label::textColourId, Palette::text);

    setColour (juce::ComboBox::backgroundColourId, Palette::surface);
    setColour (juce::ComboBox::textColourId, Palette::text);
    setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::ComboBox::arrowColourId, Palette::textDim);

    setColour (juce::PopupMenu::backgroundColourId, Palette::panel);
    setColour (juce::PopupMenu::textColourId, Palette::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::border);
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::bright);
    setColour (juce::PopupMenu::headerTextColourId, Palette::textDim);

    setColour (juce::TextButton::buttonColourId, Palette::surface);
    setColour (juce::TextButton::buttonOnColourId, Palette::bright);
    setColour (juce::TextButton::textColourOffId, Palette::textDim);
    setColour (juce::TextButton::textColourOnId, Palette::background);

    setColour (juce::TextEditor::backgroundColourId, Palette::panel);
    setColour (juce::TextEditor::textColourId, Palette::text);
    setColour (juce::TextEditor::highlightColourId, selection);
    setColour (juce::CaretComponent::caretColourId, Palette::bright);

    setColour (juce::TooltipWindow::backgroundColourId, Palette::surface);
    setColour (juce::TooltipWindow::textColourId, Palette::text);
    setColour (juce::TooltipWindow::outlineColourId, Palette::border);
}

//==============================================================================
void CorvaneLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The button's own colour IDs decide, so a pill set to an accent draws in it when on.
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::buttonOnColourId
                                                             : juce::TextButton::buttonColourId);

    if (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown)
        colour = colour.brighter (0.12f);

    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);

    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    const auto innerH = juce::jmax (h - 1.0f, 0.0f);

    g.setColour (colour);
    g.fillRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), innerH, innerH / 2.0f);
}

juce::Font CorvaneLook::getTextButtonFont (juce::TextButton&, int)
{
    return editorFont (11.5f, true);
}

juce::Font CorvaneLook::getPopupMenuFont()
{
    return editorFont (14.0f);
}

//==============================================================================
void CorvaneLook::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                juce::ComboBox& box)
{
    const auto w = (float) width;
    const auto h = (float) height;

    auto fill = box.findColour (juce::ComboBox::backgroundColourId);
    if (! box.isEnabled())
        fill = fill.withMultipliedAlpha (0.5f);

    g.setColour (fill);
    g.fillRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 5.0f);

    juce::Path arrow;
    arrow.startNewSubPath (w - 18.0f, h / 2.0f - 2.0f);
    arrow.lineTo (w - 14.0f, h / 2.0f + 2.5f);
    arrow.lineTo (w - 10.0f, h / 2.0f - 2.0f);

    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.strokePath (arrow, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font CorvaneLook::getComboBoxFont (juce::ComboBox&)
{
    return editorFont (13.0f);
}

void CorvaneLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (8, 1, box.getWidth() - 26, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
void CorvaneLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                    float sliderPos, float minSliderPos, float maxSliderPos,
                                    juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style != juce::Slider::LinearVertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const auto top = (float) y;
    const auto h = (float) height;
    const auto cx = (float) x + (float) width / 2.0f;

    // 1. Track.
    g.setColour (Palette::border);
    g.fillRoundedRectangle (cx - 2.5f, top, 5.0f, h, 2.5f);

    // 2.-3. The value bar grows from zero, so a bipolar fader shows its sign.
    const auto yz = top + (1.0f - (float) slider.valueToProportionOfLength (0.0)) * h;
    g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
    g.fillRoundedRectangle (cx - 2.5f, juce::jmin (sliderPos, yz), 5.0f, std::abs (sliderPos - yz), 2.5f);

    // 4. Zero tick.
    g.setColour (Palette::border.brighter (0.25f));
    g.drawHorizontalLine ((int) yz, cx - 9.0f, cx + 9.0f);

    // 5. Thumb and its grip.
    g.setColour (Palette::surface.brighter (0.15f));
    g.fillRoundedRectangle (cx - 11.0f, sliderPos - 5.0f, 22.0f, 10.0f, 4.0f);
    g.setColour (Palette::text);
    g.fillRoundedRectangle (cx - 7.0f, sliderPos - 1.0f, 14.0f, 2.0f, 1.0f);
}

void CorvaneLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // 1. Bounds; tiny sliders clamp to nothing rather than going negative.
    const juce::Rectangle<float> bounds ((float) x + 4.0f, (float) y + 4.0f,
                                         (float) juce::jmax (width - 8, 0), (float) juce::jmax (height - 8, 0));
    const auto c = bounds.getCentre();
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;

    // 2. Stroke width and arc radius.
    const auto thickness = juce::jmax (0.12f * radius, 2.5f);
    const auto arcRadius = juce::jmax (radius - thickness / 2.0f, 0.0f);

    // 3. Value colour, faded when the knob is disabled.
    const auto enabled = slider.isEnabled();
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId)
                          .withMultipliedAlpha (enabled ? 1.0f : 0.35f);

    const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // 4. Track.
    juce::Path track;
    track.addCentredArc (c.x, c.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (Palette::border);
    g.strokePath (track, stroke);

    // 5. Value arc: a bipolar range grows from its zero, a unipolar one from the start.
    const auto min = slider.getMinimum();
    const auto max = slider.getMaximum();
    const auto origin = (min < 0.0 && max > 0.0) ? (float) slider.valueToProportionOfLength (0.0) : 0.0f;
    const auto a0 = rotaryStartAngle + origin * (rotaryEndAngle - rotaryStartAngle);
    const auto a1 = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    if (std::abs (a1 - a0) > 0.001f)
    {
        juce::Path value;
        value.addCentredArc (c.x, c.y, arcRadius, arcRadius, 0.0f, juce::jmin (a0, a1), juce::jmax (a0, a1), true);
        g.setColour (fill);
        g.strokePath (value, stroke);
    }

    // 6. Body. "bodyAlpha" lets an owner see through the knob; unset, it is opaque.
    const auto body = juce::jmax (arcRadius - 1.3f * thickness, 0.0f);
    const auto alpha = (double) slider.getProperties().getWithDefault ("bodyAlpha", 1.0);
    const auto alphaByte = alpha <= 0.0 ? 0 : (alpha >= 1.0 ? 255 : juce::roundToInt (255.0 * alpha));
    g.setColour (Palette::surface.withAlpha ((juce::uint8) alphaByte));
    g.fillEllipse (c.x - body, c.y - body, 2.0f * body, 2.0f * body);

    // 7. Pointer.
    const auto s = std::sin (a1);
    const auto k = std::cos (a1);
    g.setColour (enabled ? Palette::text : Palette::textDim);
    g.drawLine (c.x + 0.25f * body * s, c.y - 0.25f * body * k,
                c.x + 0.78f * body * s, c.y - 0.78f * body * k,
                juce::jmax (0.55f * thickness, 2.0f));
}

juce::Label* CorvaneLook::createSliderTextBox (juce::Slider& slider)
{
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (editorFont (12.0f));

    // The editor that opens for typing takes these colours from the label. JUCE's own box
    // makes the transparent fill opaque (black) and keeps the default focus outline; typing
    // happens in place, as text on the panel like the value it replaces.
    const auto none = juce::Colours::transparentBlack;
    const auto text = slider.findColour (juce::Slider::textBoxTextColourId);
    label->setColour (juce::TextEditor::backgroundColourId, none);
    label->setColour (juce::TextEditor::outlineColourId, none);
    label->setColour (juce::TextEditor::focusedOutlineColourId, none);
    label->setColour (juce::TextEditor::shadowColourId, none);
    label->setColour (juce::TextEditor::textColourId, text);
    label->setColour (juce::Label::backgroundWhenEditingColourId, none);
    label->setColour (juce::Label::outlineWhenEditingColourId, none);
    label->setColour (juce::Label::textWhenEditingColourId, text);
    return label;
}

} // namespace corvane
