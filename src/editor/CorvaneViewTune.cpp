// The TUNE card's control row: key and scale boxes spelled for the scale, and LISTEN with its
// status line. Listen is stateless here: the button and the line are derived each tick from the
// engine's flag and the processor's status, so a reopened editor shows a running Listen at once.

#include "CorvaneView.h"

#include "editor/Palette.h"
#include "dsp/engine/KeyDetector.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

void CorvaneView::setUpTuneControls()
{
    keyBox.addItemList (keyNames, 1);
    scaleBox.addItemList (scaleNames, 1);

    keyBox.setTooltip ("The key of the song");
    scaleBox.setTooltip ("Which notes of the key it can tune to. Chromatic = every note.");

    // A selection that the tick made itself equals the parameter already and changes nothing.
    keyBox.onChange = [this]
    {
        const int k = keyBox.getSelectedItemIndex();
        if (k >= 0 && k != currentKey())
            processor.setKeyAndScale (k, currentScale());
    };

    scaleBox.onChange = [this]
    {
        const int s = scaleBox.getSelectedItemIndex();
        if (s >= 0 && s != currentScale())
            processor.setKeyAndScale (currentKey(), s);
    };

    addAndMakeVisible (keyBox);
    addAndMakeVisible (scaleBox);

    tuneOnPills.setTooltip ("Switch pitch correction on or off");
    sourcePills.setTooltip ("Scale: tune to the key and scale. MIDI: tune to the notes held on a MIDI track routed to Corvane.");
    addAndMakeVisible (tuneOnPills);
    addAndMakeVisible (sourcePills);

    listenButton.setButtonText ("LISTEN");
    listenButton.setClickingTogglesState (false);
    listenButton.setColour (juce::TextButton::buttonOnColourId, Palette::orange);
    listenButton.setTooltip ("Don't know the key? Press Listen, play the song (the vocal, or send the band to the "
                             "sidechain), then stop. Corvane sets the key and scale.");
    listenButton.onClick = [this] { processor.toggleListening(); };
    addAndMakeVisible (listenButton);
}

void CorvaneView::updateKeyAndScale()
{
    const int k = currentKey();
    const int s = currentScale();

    if (k != shownKey)
    {
        shownKey = k;
        keyBox.setSelectedId (keyBox.getItemId (k), juce::dontSendNotification);
    }

    if (s != shownScale)
    {
        shownScale = s;
        scaleBox.setSelectedId (scaleBox.getItemId (s), juce::dontSendNotification);
    }

    if (s != spelledScale)
    {
        spelledScale = s;
        const int spellingScale = juce::jlimit (0, 10, s);

        for (int i = 0; i < 12; ++i)
            keyBox.changeItemText (i + 1, noteNameInKey (i, i, spellingScale));

        // The box shows its own copy of the selected text: select again so it takes the new name.
        keyBox.setSelectedId (keyBox.getItemId (k), juce::dontSendNotification);
    }
}

void CorvaneView::updateListenButton()
{
    const bool listening = processor.chain.listening.load (std::memory_order_relaxed);
    listenButton.setToggleState (listening, juce::dontSendNotification);
    listenButton.setButtonText (listening ? "STOP" : "LISTEN");
}

ListenLine listenLineFor (bool listening, double secondsHeard, const juce::String& status, double secondsSinceStatus)
{
    // While Listen runs, the count replaces the processor's "Listening..." text.
    if (listening)
        return { "Listening: " + juce::String ((int) secondsHeard) + " s heard. Stop the song (or press Listen) when done.",
                 Palette::orange };

    const float alpha = listenResultAlpha (secondsSinceStatus);

    if (alpha > 0.0f && status.isNotEmpty())
        return { status, Palette::text.withAlpha (alpha) };

    return {};
}

ListenLine CorvaneView::currentListenLine() const
{
    return listenLineFor (processor.chain.listening.load (std::memory_order_relaxed),
                          processor.chain.secondsHeard.load (std::memory_order_relaxed),
                          processor.listenStatus,
                          statusClockSeconds() - processor.listenStatusTime);
}

void CorvaneView::drawListenLine (juce::Graphics& g)
{
    const auto content = controlRowContent();
    controlRowShown.drawn (content);

    if (content.listenText.isEmpty())
        return;

    g.setFont (editorFont (12.0f, true));
    g.setColour (juce::Colour (content.listenColour));
    g.drawText (content.listenText, getListenLineArea(), juce::Justification::centredLeft, true);
}

} // namespace corvane
