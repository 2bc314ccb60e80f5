/*
 * Builds one button per label, then ties them to the parameter through a single attachment. Clicks
 * go out through pillClicked and values come back through parameterChanged, the one place that
 * sets the toggle states. Layout measures the labels on each resize, and the title row is reserved
 * and painted only while the title is not empty.
 */
#include "Pills.h"

#include "editor/Palette.h"

namespace corvane
{

namespace
{
    constexpr int titleRow = 16;
    constexpr int maxPillHeight = 26;
    constexpr int minPillWidth = 44;
    constexpr int pillPadding = 22;
    constexpr int pillGap = 5;
}

Pills::Pills (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterID,
              juce::Colour accentColour, const juce::String& titleText)
    : accent (accentColour), title (titleText)
{
    auto* parameter = tree.getParameter (parameterID);
    jassert (parameter != nullptr); // every caller passes a fixed parameter ID

    if (parameter == nullptr)
    {
        // Clearing the title makes the widget paint nothing, as there are no pills either.
        title = {};
        return;
    }

    // 1.-2. A bool's single pill carries the text itself, so it has no title row.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        labels = choice->choices;
    else
        labels.add (title.isNotEmpty() ? title : parameter->getName (20));

    isBool = dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr;
    // Must come after the label has taken its text from the title.
    if (isBool)
        title = {};

    // 3.
    for (int i = 0; i < labels.size(); ++i)
    {
        auto* button = buttons.add (std::make_unique<juce::TextButton> (labels[i]));
        button->setColour (juce::TextButton::buttonOnColourId, accent);
        button->setColour (juce::TextButton::textColourOnId, Palette::background);
        button->onClick = [this, i] { pillClicked (i); };
        addAndMakeVisible (button);
    }

    // 4.
    attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float v) { parameterChanged (v); });
    // The buttons have to exist by now, since this call lights the pill for the current value.
    attachment->sendInitialUpdate();
}

void Pills::setTooltip (const juce::String& text)
{
    for (auto* button : buttons)
        button->setTooltip (text);
}

void Pills::parameterChanged (float plainValue)
{
    const auto index = juce::roundToInt (plainValue);
    // Setting the state without notification keeps a parameter change from coming back as a click.
    for (int i = 0; i < buttons.size(); ++i)
        buttons.getUnchecked (i)->setToggleState (isBool ? plainValue > 0.5f : i == index, juce::dontSendNotification);
}

void Pills::pillClicked (int index)
{
    if (attachment == nullptr)
        return;

    // A bool's pill mirrors the parameter, so the opposite of its state is the value to send.
    if (isBool)
        attachment->setValueAsCompleteGesture (buttons.getUnchecked (0)->getToggleState() ? 0.0f : 1.0f);
    else
        attachment->setValueAsCompleteGesture ((float) index);
}

void Pills::resized()
{
    const auto w = getWidth();

    // 1.-2. Pills centred vertically under the title row.
    auto y = 0;
    auto left = getHeight();
    if (title.isNotEmpty())
    {
        y = juce::jmin (getHeight(), titleRow);
        left = getHeight() - y;
    }
    // With a title and height 60, 44 remain below the title row; the pill takes 26 and starts at y
    // = 25.
    const auto pillHeight = juce::jmin (left, maxPillHeight);
    y += (left - pillHeight) / 2;

    // 3. Natural widths: the text plus padding, never narrower than a finger-sized pill.
    const auto font = editorFont (11.5f, true);
    juce::Array<int> widths;
    auto total = 0;
    for (const auto& text : labels)
    {
        widths.add (juce::jmax ((int) stringWidth (font, text) + pillPadding, minPillWidth));
        total += widths.getLast();
    }
    total += pillGap * juce::jmax (labels.size() - 1, 0);

    // 4.-5. Too wide: everything shrinks by one factor. The row is centred.
    const auto f = total > w ? (float) w / (float) total : 1.0f;
    auto x = juce::jmax (0, (w - (int) ((float) total * f)) / 2);
    const auto gap = (int) ((float) pillGap * f);

    for (int i = 0; i < buttons.size(); ++i)
    {
        const auto width = (int) ((float) widths[i] * f);
        buttons.getUnchecked (i)->setBounds (x, y, width, pillHeight);
        x += width + gap;
    }
}

void Pills::paint (juce::Graphics& g)
{
    if (title.isEmpty())
        return;

    g.setColour (Palette::textDim);
    g.setFont (editorFont (10.5f, true));
    g.drawText (title.toUpperCase(), 0, 0, getWidth(), juce::jmin (getHeight(), 14), juce::Justification::centred, true);
}

} // namespace corvane
