/*
 * Builds the pitch correction panel from four sections and keeps one title up to date. The
 * constructor creates each control, then places it in its section through the index that
 * addSection() returned. Views that follow the engine are registered with addLive(), while
 * ordinary widgets go through the other add calls. After construction, tick() runs the base
 * class's tick and then rewrites the notes section's subtitle from the key and scale parameters.
 */
#include "TunePanel.h"

#include "HoldText.h"
#include "Keyboard.h"
#include "TrackerView.h"
#include "editor/widgets/Captioned.h"
#include "editor/widgets/Column.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Note.h"
#include "editor/Palette.h"
#include "editor/widgets/Segmented.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace corvane
{
namespace
{
    // The legend is wider than the keyboard's section: it wraps to two lines at its own 10 px
    // font, which need this much height (a row of 14 squeezed it to 7 px and cut its descenders).
    constexpr int legendHeight = 24;
}

TunePanel::TunePanel (CorvaneProcessor& p)
    : Panel (p, 2, "Pitch correction. Key, scale and the main knobs are up top; here's the fine print.")
{
    // Reset button for the keyboard's switched notes.
    resetNotes = static_cast<juce::TextButton*> (addChild (new juce::TextButton ("RESET NOTES")));
    resetNotes->setTooltip ("Put the notes back to the key and scale");
    // The click changes the processor's state and touches no view; the keyboard is a live view and
    // is left to pick the change up itself.
    resetNotes->onClick = [this] { processor.clearScaleFlips(); };
    resetNotes->setColour (juce::TextButton::buttonColourId, Palette::well);

    // Notes it can tune to.
    notesSection = addSection ("Notes it can tune to", 500.0f);
    setHeader (notesSection, resetNotes, 112);
    keyboard = static_cast<Keyboard*> (addLive (new Keyboard (processor)));
    const juce::StringArray legend { "Lit: allowed", "Glow: the note you're on", "Pink ring: a harmony note",
                                     "Green dot: held on MIDI", "Click a key to switch it" };
    // The five hints are joined into one text, so the line break falls wherever the width demands
    // instead of between fixed rows.
    auto* legendNote = addNote (legend.joinIntoString (dotSeparator), 10.0f, juce::Justification::topLeft);
    auto* notesColumn = static_cast<Column*> (addChild (new Column (8)));
    notesColumn->add (keyboard, 0).add (legendNote, legendHeight);
    setBody (notesSection, notesColumn);

    // Input.
    const int input = addSection ("Input", 220.0f);
    auto* voice = addSegmented (ParamIDs::voice, {});
    // The tooltip goes on the segmented control itself, which is wrapped in its caption further
    // down.
    voice->setTooltip ("Where your voice sits. High for sopranos and falsetto, Low for deep voices.");
    auto* source = addSegmented (ParamIDs::source, {});
    source->setTooltip ("Scale: the key and scale. MIDI: the notes you hold on a MIDI track.");
    auto* inputColumn = static_cast<Column*> (addChild (new Column (12)));
    inputColumn->add (addChild (new Captioned ("Voice range", voice)), 46)
                .add (addChild (new Captioned ("Notes from", source)), 46);
    setBody (input, inputColumn);

    // Note Hold.
    const int noteHold = addSection ("Note Hold", 210.0f);
    setHeader (noteHold, addNote ("jumps up to", 10.0f, juce::Justification::centredRight), 90);
    // The labels are given here in the order of the parameter's choices, so a change to that order
    // must be repeated in this list.
    auto* steps = addSegmented (ParamIDs::holdSteps, { "1", "2", "3", "Any" });
    steps->setTooltip ("Note Hold covers moves of up to this many notes of the scale. Bigger jumps switch straight away.");
    setFirstRow (noteHold, { { steps, 1.0f } });
    auto* hold = addKnob (ParamIDs::hold, "Hold Time");
    hold->slider.setTooltip ("Once on a note, stay at least this long (same as Note Hold up top).");
    holdText = static_cast<HoldText*> (addLive (new HoldText (processor)));
    setSecondRow (noteHold, { { hold, 0.9f }, { holdText, 1.2f } });

    // Tracker.
    const int tracker = addSection ("Tracker", 202.0f);
    trackerView = static_cast<TrackerView*> (addLive (new TrackerView (processor)));
    setBody (tracker, trackerView);
}

// The members are raw pointers, so destroying the panel deletes nothing through them.
TunePanel::~TunePanel() = default;

void TunePanel::tick()
{
    // The base call must stay: it ticks the views registered with addLive(), and without it the
    // keyboard, hold text and tracker would stop following the engine.
    Panel::tick();

    const int key = (int) paramValue (processor, ParamIDs::key);
    const int scale = (int) paramValue (processor, ParamIDs::scale);
    // A stored scale beyond the list names its nearest entry; the spelling still gets the raw value.
    const int nameIndex = scale < 0 ? 0 : juce::jmin (scale, scaleNames.size() - 1);
    // The key goes in twice, first as the note to name and then as the key that decides its
    // spelling, so the result is the name of the tonic. A scale listed as "Major" on C would read
    // "C major".
    setSubtitle (notesSection, noteNameInKey (key, key, scale) + " " + scaleNames[nameIndex].toLowerCase());
}

} // namespace corvane
