/*
 * Builds REVERB's three sections and keeps the text under the type tiles in step with the chosen
 * type. The constructor creates the children, stores plain pointers to those needed later, and
 * places them by section index. After that, each tick refreshes the live views through the base
 * class and sets the note again from the revMode parameter. The mode number is shared by the
 * notes, the thumbnail curves and the tile order, so a change to one has to be carried to the
 * others.
 */
#include "ReverbPanel.h"

#include "DecayText.h"
#include "MeterStrip.h"
#include "TailView.h"
#include "editor/widgets/Column.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/ModeTiles.h"
#include "editor/widgets/Note.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace corvane
{

namespace
{
    // By "revMode": Room, Plate, Hall, Shimmer, Chamber, Spring.
    const char* const typeNotes[] = {
        "Room: small and tight. Makes a dry vocal sound like it was sung somewhere.",
        "Plate: dense and bright, the classic smooth vocal plate.",
        "Hall: big and slow, for ballads and big choruses.",
        "Shimmer: a hall with an octave-up voice fed back in, so the tail rises and glows.",
        "Chamber: between a room and a plate. Warm, and less dense than the plate.",
        "Spring: the guitar-amp spring. Drippy and boingy, great on surf and rockabilly.",
    };

    constexpr float duckRange = 18.0f; // dB of ducking that fill the meter
}

// Each case computes a level from 0 to 1, which the last line stretches to -1..1. Plate, for
// example, starts at 1 and has fallen to about 0.04 at x = 1, which returns about -0.92.
float reverbThumbnail (int mode, float x)
{
    const double u = (double) x;
    double a;
    switch (mode)
    {
        case 0: // Room: a quick fall with two early reflections
            a = std::exp (-9.0 * u) + (u > 0.08 && u < 0.12 ? 0.5 : 0.0) + (u > 0.18 && u < 0.21 ? 0.3 : 0.0);
            break;
        case 1: a = std::exp (-3.2 * u); break;
        // Hall climbs to 0.8 at 0.12 and decays from there; both halves give 0.8 at the seam, so
        // the curve has no step. Shimmer's halves meet the same way, at 0.95.
        case 2: a = u < 0.12 ? 0.8 * u / 0.12 : 0.8 * std::exp (-1.8 * (u - 0.12)); break;
        case 4: a = (0.1 * std::sin (60.0 * u) + 0.9) * std::exp (-5.0 * u); break;
        case 5: a = (0.4 * std::cos (34.0 * u) + 0.6) * std::exp (-3.5 * u); break;
        default: a = u < 0.5 ? 1.3 * u + 0.3 : 0.95 * std::exp (-3.0 * (u - 0.5)); break; // Shimmer rises first
    }
    // With x in 0..1 no case leaves 0..1; the limit matters for an x outside it.
    return (float) (juce::jlimit (0.0, 1.0, a) * 2.0 - 1.0);
}

juce::String ReverbPanel::typeNote (int mode)
{
    // The bounds must match typeNotes. Mode 7 reads the last entry, Spring, whereas
    // reverbThumbnail falls to its default curve.
    return typeNotes[juce::jlimit (0, 5, mode)];
}

ReverbPanel::ReverbPanel (CorvaneProcessor& p)
    : Panel (p, 9, "The space around the voice. Duck keeps it out of the way while you sing.")
{
    modeNote = addNote ({}, 10.5f, juce::Justification::topLeft);

    // Type: Room, Chamber, Plate over Hall, Spring, Shimmer, from small to large.
    const int type = addSection ("Type", 330.0f);
    auto* column = static_cast<Column*> (addChild (new Column (8)));
    // The list gives the mode behind each tile: the second tile is mode 4, Chamber. Display order
    // can change without renumbering the modes.
    tiles = static_cast<ModeTiles*> (addChild (new ModeTiles (processor.parameters, ParamIDs::revMode, accent, 3,
                                                              { 0, 4, 1, 2, 5, 3 }, reverbThumbnail)));
    column->add (tiles, 98).add (modeNote, 0);
    setBody (type, column);

    // Tail.
    const int tailSection = addSection ("Tail", 420.0f);
    decayText = addLive (std::make_unique<DecayText> (processor));
    setHeader (tailSection, decayText, 160);
    tail = addLive (std::make_unique<TailView> (processor));
    setFirstRow (tailSection, { { tail, 1.0f } });
    auto* size = addKnob (ParamIDs::revSize, "Size");
    size->slider.setTooltip ("How big the space is: the spacing of its echoes. Decay sets how long it rings.");
    auto* decay = addKnob (ParamIDs::revDecay, "Decay");
    decay->slider.setTooltip ("How long the tail takes to fade away (to -60 dB).");
    auto* mod = addKnob (ParamIDs::revMod, "Mod");
    mod->slider.setTooltip ("How much the tail swims. A little keeps long tails from ringing metallic.");
    auto* pre = addKnob (ParamIDs::revPre, "Predelay");
    setSecondRow (tailSection, { { size, 1.0f }, { decay, 1.0f }, { pre, 1.0f }, { mod, 1.0f } });

    // Tone & Mix, with the ducking the engine applies right now.
    const int toneMix = addSection ("Tone & Mix", 394.0f);
    auto& status = processor.chain.status;
    // The lambda refers to the processor's own status object, not to the local name, so it stays
    // valid after the constructor ends, as long as the processor outlives the meter.
    duckMeter = addLive (std::make_unique<MeterStrip> ("DUCKING", accent, duckRange,
                                                       [&status] { return status.getFloat (ChainStatus::reverbDuckDb); }));
    setFirstRow (toneMix, { { duckMeter, 1.0f } });
    auto* duck = addKnob (ParamIDs::revDuck, "Duck");
    duck->slider.setTooltip ("Turns the reverb down while you sing and lets it bloom in the gaps, so the words stay clear.");
    auto* width = addKnob (ParamIDs::revWidth, "Width");
    width->slider.setTooltip ("How wide the reverb is. Down to mono at 0.");
    auto* lowCut = addKnob (ParamIDs::revLowCut, "Low Cut");
    auto* highCut = addKnob (ParamIDs::revHighCut, "High Cut");
    auto* mix = addKnob (ParamIDs::revMix, "Mix");
    setSecondRow (toneMix, { { lowCut, 1.0f }, { highCut, 1.0f }, { width, 1.0f }, { duck, 1.0f }, { mix, 1.0f } });
}

ReverbPanel::~ReverbPanel() = default;

void ReverbPanel::tick()
{
    // Without the base call the decay text, the tail and the duck meter would stop refreshing.
    Panel::tick();
    modeNote->setText (typeNote ((int) paramValue (processor, ParamIDs::revMode)));
}

} // namespace corvane
