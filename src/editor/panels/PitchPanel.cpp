/*
 * Builds PITCH's three sections in the constructor and leaves the rest to the base panel.
 * addSection hands back the index that the header, row and body settings need, so each section is
 * opened before it is filled. There is no tick of its own here: the shift line, the octave readout
 * and the voices view go through addLive, which puts them on the base panel's tick.
 */
#include "PitchPanel.h"

#include "OctReadout.h"
#include "ShiftReadout.h"
#include "VoicesView.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Note.h"
#include "processor/Parameters.h"

namespace corvane
{

PitchPanel::PitchPanel (CorvaneProcessor& p)
    : Panel (p, 3, "Move your whole voice up or down, or add an octave below or above.")
{
    const juce::String levelTip ("100% is as loud as you. Go past it and pull back until it sits.");

    // Shift.
    const int shift = addSection ("Shift", 360.0f);
    setHeader (shift, addNote ("Keeps your tone", 10.0f, juce::Justification::centredRight), 120);
    // The plain-pointer addLive returns a Live*, which is enough for a view that is only placed in
    // a row.
    setFirstRow (shift, { { addLive (new ShiftReadout (processor)), 1.0f } });
    auto* semitones = addKnob (ParamIDs::shift, "Semitones");
    auto* fine = addKnob (ParamIDs::shiftFine, "Fine");
    fine->slider.setTooltip ("Nudge the shift in cents, for a slightly sharp or flat character.");
    setSecondRow (shift, { { semitones, 1.0f }, { fine, 1.0f } });

    // Octaves.
    const int octaves = addSection ("Octaves", 440.0f);
    setHeader (octaves, addNote ("Extra voices mixed in with you", 10.0f, juce::Justification::centredRight), 200);
    setFirstRow (octaves, { { addLive (new OctReadout (processor)), 1.0f } });
    auto* downLevel = addKnob (ParamIDs::octDown, "Down Level");
    downLevel->slider.setTooltip (levelTip);
    auto* upLevel = addKnob (ParamIDs::octUp, "Up Level");
    upLevel->slider.setTooltip (levelTip);
    auto* downPan = addKnob (ParamIDs::octDownPan, "Down Pan");
    auto* upPan = addKnob (ParamIDs::octUpPan, "Up Pan");
    // The knobs are created levels first, but the row sets each octave's level beside its own pan.
    setSecondRow (octaves, { { downLevel, 1.0f }, { downPan, 1.0f }, { upLevel, 1.0f }, { upPan, 1.0f } });

    // Voices.
    const int voices = addSection ("Voices", 344.0f);
    setHeader (voices, addNote ("L    pan    R", 10.0f, juce::Justification::centredRight), 100);
    setBody (voices, addLive (new VoicesView (processor)));
}

PitchPanel::~PitchPanel() = default;

} // namespace corvane
