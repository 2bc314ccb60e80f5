/*
 * Builds the doubler's two sections once, in the constructor; nothing here runs per tick.
 * addSection returns the number by which later calls attach a header, rows or a body to that
 * section, so it has to come first. The readout and the stereo picture join the panel as live
 * views, and the getters reach them through the plain pointers stored here.
 */
#include "DoublerPanel.h"

#include "DblReadout.h"
#include "Legend.h"
#include "StereoView.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Segmented.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

DoublerPanel::DoublerPanel (CorvaneProcessor& p)
    : Panel (p, 7, "Sounds like you sang it again, panned wide. Two takes for pop, four for more, Gang for a crowd.")
{
    // Double: how many takes, and how they differ from the lead.
    const int dbl = addSection ("Double", 560.0f);
    auto* takes = addSegmented (ParamIDs::dblTakes, {});
    takes->setTooltip ("Two takes for a pop double, four for a bigger one, Gang for a crowd of eight different singers.");
    setHeader (dbl, takes, 220);
    // The unique_ptr gives the view away to addLive; readout only observes it and must not be used
    // to delete it.
    readout = addLive (std::make_unique<DblReadout> (processor));
    setFirstRow (dbl, { { readout, 1.0f } });

    auto* tone = addKnob (ParamIDs::dblTone, "Tone");
    tone->setCaptions ("Dark", "Bright");
    tone->repaint();
    tone->slider.setTooltip ("Doubles a little darker than you sit behind the lead; brighter ones stand out.");
    auto* delay = addKnob (ParamIDs::dblDelay, "Delay");
    delay->slider.setTooltip ("How late the takes are. Short is tight, long is a slap.");
    auto* loose = addKnob (ParamIDs::dblLoose, "Looseness");
    loose->slider.setTooltip ("How sloppy the double-tracking is: low for tight pop doubles, high for a gang.");
    auto* amount = addKnob (ParamIDs::dblAmount, "Amount");
    amount->slider.setTooltip ("At 100% each take is as loud as you (in Gang, the crowd is as loud as four takes). "
                               "Go past it and pull back until it sits.");
    auto* width = addKnob (ParamIDs::dblWidth, "Width");
    // The row follows this list, not the order in which the knobs were added: Amount leads
    // although it was made fourth. Equal weights of 1.0f favour no knob.
    setSecondRow (dbl, { { amount, 1.0f }, { width, 1.0f }, { loose, 1.0f }, { tone, 1.0f }, { delay, 1.0f } });

    // Stereo: where the takes stand.
    const int stereoSection = addSection ("Stereo", 584.0f);
    setHeader (stereoSection, addChild (new Legend ("You", "Takes (halo = looseness)", accent)), 220);
    stereo = addLive (std::make_unique<StereoView> (processor));
    setBody (stereoSection, stereo);
}

DoublerPanel::~DoublerPanel() = default;

} // namespace corvane
