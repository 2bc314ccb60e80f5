/*
 * Builds the vocoder and talk box panel in three sections, and greys out the controls that the
 * current settings leave unused. The constructor creates the widgets and lays them out by section.
 * tick() then reads the mode and carrier parameters and enables or disables the affected widgets
 * to match. It looks at the parameters rather than at the selector widgets, so changes that come
 * from elsewhere, such as automation, count too. voxWaveIcon() stands apart and is handed to the
 * wave selector as its icon painter.
 */
#include "VoxPanel.h"

#include "BandDisplay.h"
#include "SynthStatus.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Segmented.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

// Collects the shape for the given index in one path, scaled to the area, and strokes it once at
// the end.
void voxWaveIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, int index)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), b = area.getBottom();
    juce::Path p;

    auto saw = [&]
    {
        // Three ramps of about a third of the width each; the last ends at the top right without a
        // drop.
        p.startNewSubPath (x, b);
        p.lineTo (x + 0.33f * w, y);
        p.lineTo (x + 0.33f * w, b);
        p.lineTo (x + 0.66f * w, y);
        p.lineTo (x + 0.66f * w, b);
        p.lineTo (x + w, y);
    };

    // Two pulses across the icon, each `high` of its width long.
    auto pulses = [&] (float high)
    {
        // At 0.25 the high and low stretches are equally long, which makes a square wave; at 0.1
        // they become thin spikes. The value must stay below 0.5 or the first pulse would run into
        // the second.
        p.startNewSubPath (x, b);
        p.lineTo (x, y);
        p.lineTo (x + high * w, y);
        p.lineTo (x + high * w, b);
        p.lineTo (x + 0.5f * w, b);
        p.lineTo (x + 0.5f * w, y);
        p.lineTo (x + (0.5f + high) * w, y);
        p.lineTo (x + (0.5f + high) * w, b);
        p.lineTo (x + w, b);
    };

    switch (index)
    {
        case 0: saw(); break;
        case 1: pulses (0.25f); break;
        case 2:
            saw();
            // A new sub-path keeps the second saw from being joined to the first. Its wider ramps,
            // 0.4 against 0.33, and its 2 px inset keep the two from coinciding.
            p.startNewSubPath (x, b - 2.0f);
            p.lineTo (x + 0.4f * w, y + 2.0f);
            p.lineTo (x + 0.4f * w, b - 2.0f);
            p.lineTo (x + 0.8f * w, y + 2.0f);
            break;
        // Index 3 and any value outside the list end up here, so there is a path to stroke in
        // every case.
        default: pulses (0.1f); break;
    }

    if (g.isClipEmpty())
        return;
    g.setColour (colour);
    // Mitred joints keep the waveform's corners sharp at this small size.
    g.strokePath (p, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
}

VoxPanel::VoxPanel (CorvaneProcessor& p)
    : Panel (p, 6, "Vocoder or talk box. Your voice shapes a synth, or a sidechained track.")
{
    // These four are members because tick() switches them on and off later. They are created
    // before the sections that place them.
    bands = addSegmented (ParamIDs::voxBands, {});
    mouth = addKnob (ParamIDs::voxMouth, "Mouth");
    wave = addSegmented (ParamIDs::voxWave, {});
    octave = addSegmented (ParamIDs::voxOctave, {});

    // Source: what the voice shapes.
    const int source = addSection ("Source", 250.0f);
    auto* mode = addSegmented (ParamIDs::voxMode, {});
    mode->setTooltip ("Vocoder: your voice's bands shape the synth. Talk box: your mouth shapes it, like a tube in your mouth.");
    setHeader (source, mode, 150);
    // The order of these labels matters: tick() treats the third choice, value 2, as the
    // sidechain.
    auto* carrier = addSegmented (ParamIDs::voxCarrier, { "Follow", "MIDI Synth", "Sidechain" });
    carrier->setTooltip ("Follow: a synth sings your tuned notes (and the harmonies). MIDI Synth: play it from a MIDI "
                         "track. Sidechain: any audio from another track.");
    setFirstRow (source, { { carrier, 1.0f } });
    // The unique_ptr passes ownership to addLive(); status is a plain pointer for placing the view
    // in the row.
    status = addLive (std::make_unique<SynthStatus> (processor));
    setSecondRow (source, { { status, 1.0f } });

    // Shaping: how the voice imposes itself on the carrier.
    const int shaping = addSection ("Shaping", 470.0f);
    // The caption is a plain field, so setting it redraws nothing by itself, hence the repaint()
    // below. The octave and wave settings further down follow the same pattern.
    bands->caption = "Bands";
    bands->setTooltip ("Vocoder bands: more bands, clearer words. Not used by the talk box.");
    bands->repaint();
    setHeader (shaping, bands, 200);
    mouth->slider.setTooltip ("Talk box only: how sharply your mouth shapes the sound. Up for more wah and talk, down for softer.");
    bandDisplay = addLive (std::make_unique<BandDisplay> (processor));
    setFirstRow (shaping, { { bandDisplay, 1.0f } });
    auto* formant = addKnob (ParamIDs::voxFormant, "Formant");
    auto* response = addKnob (ParamIDs::voxSpeed, "Response");
    auto* sibilance = addKnob (ParamIDs::voxSibilance, "Sibilance");
    auto* tone = addKnob (ParamIDs::voxTone, "Tone");
    auto* mix = addKnob (ParamIDs::voxMix, "Mix");
    // The order in this list sets the order on screen, which is why Mouth comes third although it
    // was created first.
    setSecondRow (shaping, { { formant, 1.0f }, { response, 1.0f }, { mouth, 1.0f }, { sibilance, 1.0f }, { tone, 1.0f }, { mix, 1.0f } });

    // Synth: the carrier the voice shapes unless a sidechain supplies one.
    const int synth = addSection ("Synth", 424.0f);
    octave->caption = "Octave";
    octave->repaint();
    setHeader (synth, octave, 170);
    wave->drawIcon = voxWaveIcon;
    wave->iconWidth = 18.0f;
    wave->repaint();
    setFirstRow (synth, { { wave, 1.0f } });
    synthKnobs = { addKnob (ParamIDs::voxShape, "Shape"), addKnob (ParamIDs::voxDetune, "Detune"),
                   addKnob (ParamIDs::voxAttack, "Attack"), addKnob (ParamIDs::voxRelease, "Release"),
                   addKnob (ParamIDs::voxGlide, "Glide") };
    // This addresses the knob by position, so Shape has to stay first in synthKnobs.
    synthKnobs[0]->slider.setTooltip ("Saw: adds a square an octave below. Square: narrows to a thin pulse. "
                                      "Supersaw: spreads wider. Pulse: narrows the pulse.");
    std::vector<RowItem> knobRow;
    // The row is built from synthKnobs, so a knob added to that list is both laid out here and
    // greyed out by tick().
    for (auto* k : synthKnobs)
        knobRow.push_back ({ k, 1.0f });
    setSecondRow (synth, std::move (knobRow));
}

VoxPanel::~VoxPanel() = default;

void VoxPanel::tick()
{
    Panel::tick();

    // Choices arrive as floats, so the tests sit halfway between two values: mode 0 is the vocoder
    // and 1 the talk box. Carriers 0 and 1 use the built-in synth, 2 the sidechain.
    const bool talkBox = paramValue (processor, ParamIDs::voxMode) > 0.5f;
    const bool noSidechain = paramValue (processor, ParamIDs::voxCarrier) <= 1.5f;

    // setEnabled repaints only on a change, so calling it every tick costs nothing.
    bands->setEnabled (! talkBox);
    // Bands and Mouth take opposite states, so exactly one of the two is usable at any time.
    mouth->setEnabled (talkBox);
    // The wave, octave and five synth knobs shape the built-in synth, so they go grey together
    // when a sidechain replaces it.
    wave->setEnabled (noSidechain);
    octave->setEnabled (noSidechain);
    for (auto* k : synthKnobs)
        k->setEnabled (noSidechain);
}

} // namespace corvane
