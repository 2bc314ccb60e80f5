/*
 * Assembles the gate's two sections in the constructor and keeps no pointers to their contents.
 * The meter and the Threshold knob are not wired to each other here; they stay in step because
 * both work on the gateThresh parameter.
 */
#include "GatePanel.h"

#include "GateBadge.h"
#include "GateHistory.h"
#include "GateMeter.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Note.h"

namespace corvane
{

GatePanel::GatePanel (CorvaneProcessor& p)
    : Panel (p, 0, "Silences the mic between lines so room noise and spill don't get tuned.")
{
    const int gate = addSection ("Gate", 640.0f);
    setHeader (gate, addNote ("Drag the white handle or turn Threshold", 10.5f, juce::Justification::centredRight), 260);
    auto* meter = addLive (new GateMeter (processor));
    setFirstRow (gate, { { meter, 1.0f } });

    auto* threshold = addKnob ("gateThresh", "Threshold");
    auto* range = addKnob ("gateRange", "Range");
    range->slider.setTooltip ("How far it turns down when closed. Leave some, so breaths still sound natural.");
    auto* hold = addKnob ("gateHold", "Hold");
    hold->slider.setTooltip ("How long it stays open after you stop, so word endings and breaths aren't chopped.");
    auto* release = addKnob ("gateRelease", "Release");
    setSecondRow (gate, { { threshold, 1.0f }, { range, 1.0f }, { hold, 1.0f }, { release, 1.0f } });

    const int activity = addSection ("Activity", 516.0f);
    // The badge belongs above the history because its legend names the colours drawn there; a
    // change to either view's colours has to be matched in the other.
    setHeader (activity, addLive (new GateBadge (processor)), 300);
    setBody (activity, addLive (new GateHistory (processor)));
}

GatePanel::~GatePanel() = default;

} // namespace corvane
