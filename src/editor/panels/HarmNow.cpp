/*
 * Shows the sung note and the harmony notes as text in a small box. read turns the engine's
 * published status into strings and paint only places them, calling read afresh each time, so no
 * note is cached between repaints. A dash stands in for whatever is not sounding.
 */
#include "HarmNow.h"

#include "LiveNotes.h"
#include "editor/Palette.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

HarmNow::HarmNow (CorvaneProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
}

HarmNow::Texts HarmNow::read (CorvaneProcessor& processor)
{
    const auto& status = processor.chain.status;
    Texts t;
    const auto lead = voicedNote (status.getFloat (ChainStatus::outputNote));
    t.you = lead ? noteNameForKey (processor, *lead) : juce::String ("-");

    juce::StringArray names;
    // A cell that holds no valid MIDI note is skipped, so one active harmony shows alone without a
    // separator. Two harmonies on the same note are both listed.
    for (int cell : { (int) ChainStatus::harmonyNote1, (int) ChainStatus::harmonyNote2 })
    {
        const int n = status.getInt (cell);
        if (isMidiNote (n))
            names.add (noteNameForKey (processor, n));
    }
    t.harmonies = names.isEmpty() ? juce::String ("-") : names.joinIntoString (dotSeparator);
    return t;
}

void HarmNow::paint (juce::Graphics& g)
{
    const auto texts = read (processor);
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    // 1. The box, its bottom 8 px above the view's.
    const float e = juce::jmin (H, 62.0f);
    g.setColour (Palette::well);
    g.fillRoundedRectangle (0.0f, H - e - 8.0f, W, e, 6.0f);

    // 2. Two rows inside.
    const float m = juce::jmax (e - 16.0f, 0.0f);
    // The rows sit 8 px inside the box at top and bottom. At H = 78 the box runs from 8 to 70 and
    // the rows from 16 to 62, 23 px each.
    const juce::Rectangle<float> upper (10.0f, H - e, juce::jmax (W - 20.0f, 0.0f), m / 2.0f);
    const auto lower = upper.translated (0.0f, m / 2.0f);

    // 3. You.
    drawTextIn (g, "You", upper, Palette::caption, 10.0f, juce::Font::plain, juce::Justification::centredLeft, 0.0f);
    drawTextIn (g, texts.you, upper, Palette::text, 12.0f, juce::Font::bold, juce::Justification::centredRight, 0.0f);

    // 4. Harmonies.
    drawTextIn (g, "Harmonies", lower, Palette::caption, 10.0f, juce::Font::plain, juce::Justification::centredLeft, 0.0f);
    drawTextIn (g, texts.harmonies, lower, blockAccentColour (4), 12.0f, juce::Font::bold,
                juce::Justification::centredRight, 0.0f);
}

} // namespace corvane
