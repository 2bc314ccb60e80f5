/*
 * Lays out the delay's controls and keeps the time controls in step with the Sync switch. Two
 * knobs share one place: timeKnob sets dlyTime, divisionKnob sets dlyDiv, and the switch decides
 * which one is visible. The constructor sets that state once, tick keeps it current, and resized
 * puts the second knob over the first.
 */
#include "DelayPanel.h"

#include "EchoView.h"
#include "Legend.h"
#include "editor/widgets/Column.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Note.h"
#include "editor/Palette.h"
#include "editor/widgets/Segmented.h"
#include "editor/widgets/Toggle.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

DelayPanel::DelayPanel (CorvaneProcessor& p)
    : Panel (p, 8, "Echoes that step back while you sing (Duck) and come forward in the gaps.")
{
    division = addSegmented (ParamIDs::dlyDiv, {});
    timeKnob = addKnob (ParamIDs::dlyTime, "Time");
    // Labelled like timeKnob, since it takes that knob's place when Sync is on; it is in no row,
    // so resized has to position it.
    divisionKnob = addKnob (ParamIDs::dlyDiv, "Time");
    sync = addToggle (ParamIDs::dlySync, "Sync");

    // Time.
    const int time = addSection ("Time", 500.0f);
    auto* mode = addSegmented (ParamIDs::dlyMode, {});
    mode->setTooltip ("Digital: clean repeats. Analog: darker, each one softer and smeared. Mod: chorused repeats.");
    setHeader (time, mode, 200);
    setFirstRow (time, { { division, 1.0f } });

    sync->setTooltip ("Sync: the delay follows the host's tempo in note values. Off: set it in milliseconds.");
    auto* ping = addToggle (ParamIDs::dlyPing, "Ping-Pong");
    ping->setTooltip ("Repeats bounce left and right.");
    auto* toggles = static_cast<Column*> (addChild (new Column (8)));
    toggles->add (sync, 30).add (ping, 30);
    // The switches sit low, level with the knob's dial rather than its name.
    auto* switches = static_cast<Column*> (addChild (new Column (0)));
    // 68 is the full height of the toggles column: 30 + 8 + 30. The empty components above and
    // below just take up space.
    switches->add (addChild (new juce::Component()), 0).add (toggles, 68).add (addChild (new juce::Component()), 8);
    auto* note = addNote ("Sync on: the knob steps through note values. Sync off: it sets milliseconds.", 10.5f,
                          juce::Justification::bottomLeft);
    setSecondRow (time, { { timeKnob, 1.0f }, { switches, 1.0f }, { nullptr, 0.12f }, { note, 1.5f } });

    // Repeats.
    const int repeats = addSection ("Repeats", 644.0f);
    setHeader (repeats, addChild (new Legend ("Left above the line", "right below", Palette::caption)), 280);
    // Ownership moves into addLive; the returned pointer serves to place the view in the row.
    echoes = addLive (std::make_unique<EchoView> (processor));
    setFirstRow (repeats, { { echoes, 1.0f } });
    auto* mod = addKnob (ParamIDs::dlyMod, "Mod");
    mod->slider.setTooltip ("Chorus on the repeats, so they swim a little.");
    auto* width = addKnob (ParamIDs::dlyWidth, "Width");
    width->slider.setTooltip ("How wide the repeats are. Down to mono at 0.");
    auto* feedback = addKnob (ParamIDs::dlyFeedback, "Feedback");
    auto* tone = addKnob (ParamIDs::dlyTone, "Tone");
    auto* duck = addKnob (ParamIDs::dlyDuck, "Duck");
    auto* mix = addKnob (ParamIDs::dlyMix, "Mix");
    setSecondRow (repeats, { { feedback, 1.0f }, { tone, 1.0f }, { mod, 1.0f }, { width, 1.0f }, { duck, 1.0f }, { mix, 1.0f } });

    // Until the first tick, show the knob the parameter calls for.
    const bool synced = sync->isOn();
    // Disabled rather than hidden, unlike the knobs, so the section's first row stays filled with
    // Sync off.
    division->setEnabled (synced);
    timeKnob->setVisible (! synced);
    divisionKnob->setVisible (synced);
}

DelayPanel::~DelayPanel() = default;

void DelayPanel::resized()
{
    Panel::resized();
    // Has to follow Panel::resized, which places timeKnob; copied earlier, the bounds would be
    // those of the previous layout.
    divisionKnob->setBounds (timeKnob->getBounds());
}

void DelayPanel::tick()
{
    Panel::tick();

    // The switch's own state follows the parameter, so the swap lands within a tick of it.
    const bool synced = sync->isOn();
    // The same three calls end the constructor; change both places together, or the panel opens in
    // one state and switches on its first tick.
    division->setEnabled (synced);
    timeKnob->setVisible (! synced);
    divisionKnob->setVisible (synced);
}

} // namespace corvane
