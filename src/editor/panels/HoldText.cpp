/*
 * Turns the two hold parameters into one sentence and draws it at the bottom of its area. tick()
 * builds and stores the text; paint() only draws what was stored.
 */
#include "HoldText.h"

#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

HoldText::HoldText (CorvaneProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
}

juce::String HoldText::sentence (int hold, int steps)
{
    if (hold <= 0)
        return "Off. Turn Hold Time up to stop quick flips between notes.";
    // steps counts from 0, so steps = 1 with hold = 80 reads "Holds moves of 2 scale steps for 80
    // ms." From 3 up there is no limit to name.
    if (steps < 3)
        return "Holds moves of " + juce::String (steps + 1) + (steps == 0 ? " scale step" : " scale steps")
             + " for " + juce::String (hold) + " ms. Bigger jumps switch at once.";
    return "Holds every note for " + juce::String (hold) + " ms, however far you jump.";
}

void HoldText::tick()
{
    const auto next = sentence (juce::roundToInt (paramValue (processor, ParamIDs::hold)),
                                juce::roundToInt (paramValue (processor, ParamIDs::holdSteps)));
    if (next == text)
        return;
    text = next;
    repaint();
}

void HoldText::paint (juce::Graphics& g)
{
    g.setColour (Palette::textSoft);
    g.setFont (editorFont (10.5f));
    // Keeps the lowest 14 px free and wraps to at most four lines without squeezing the letters.
    g.drawFittedText (text, 0, 0, getWidth(), juce::jmax (getHeight() - 14, 0), juce::Justification::bottomLeft, 4, 1.0f);
}

} // namespace corvane
