/*
 * Builds the harmony controls as one section for the notes and one for each of two voices, then
 * keeps them in step with the harmony mode. The constructor makes both an interval and a semitone
 * choice per voice and stacks them in a shared holder, which goes into the section's header.
 * resized() lets the base class place the holder and then stretches both choices over it, while
 * tick() reads the mode parameter and switches between them. The arrays keep plain pointers; the
 * base class owns the components.
 */
#include "HarmonyPanel.h"

#include "HarmNow.h"
#include "VoiceReadout.h"
#include "editor/widgets/Choice.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Segmented.h"
#include "processor/Parameters.h"

namespace corvane
{

namespace
{
    // tick() casts the raw mode parameter to int and compares it with these, so the values have to
    // follow the order of the parameter's choices.
    enum HarmonyMode { scaleMode = 0, midiChordMode = 1, fixedMode = 2 };

    // Holds references, not copies, so the ID strings must outlive the constructor's loop.
    struct VoiceIDs
    {
        const juce::String& interval;
        const juce::String& semis;
        const juce::String& formant;
        const juce::String& timing;
        const juce::String& level;
        const juce::String& pan;
    };
}

HarmonyPanel::HarmonyPanel (CorvaneProcessor& p)
    : Panel (p, 4, "Two extra singers: in your key, on the chord you hold on MIDI, or at a fixed interval.")
{
    // Notes.
    const int notes = addSection ("Notes", 252.0f);
    auto* mode = addSegmented (ParamIDs::harmMode, {});
    mode->setTooltip ("Scale: intervals in your key (a 3rd stays in key). MIDI Chord: the harmonies sing the notes "
                      "you hold. Fixed: each voice is you moved by a set interval, whatever the key.");
    setFirstRow (notes, { { mode, 1.0f } });
    auto* human = addKnob (ParamIDs::harmHuman, "Humanize");
    // The weights split the row's width: the knob gets 0.8 of 2.2, about 36 %, and the note view
    // the rest.
    setSecondRow (notes, { { human, 0.8f }, { addLive (new HarmNow (processor)), 1.4f } });

    // One section per voice.
    const VoiceIDs ids[] = {
        { ParamIDs::h1Interval, ParamIDs::h1Semis, ParamIDs::h1Formant, ParamIDs::h1Timing, ParamIDs::h1Level, ParamIDs::h1Pan },
        { ParamIDs::h2Interval, ParamIDs::h2Semis, ParamIDs::h2Formant, ParamIDs::h2Timing, ParamIDs::h2Level, ParamIDs::h2Pan },
    };

    for (int v = 0; v < 2; ++v)
    {
        const auto& id = ids[v];
        // Section weights are relative: 252 + 446 + 446 = 1144, so a voice gets about 39 % of the
        // shared width and Notes about 22 %.
        const int section = addSection (v == 0 ? "Voice 1" : "Voice 2", 446.0f);

        auto* interval = addChoice (id.interval, {});
        interval->box.setTooltip ("The interval in your key: a 3rd above is a major or minor 3rd as the key needs.");
        intervalChoices[(size_t) v] = interval;

        auto* semis = addChoice (id.semis, {});
        semis->box.setTooltip ("Fixed: this many semitones from you, whatever the key.");
        semitoneChoices[(size_t) v] = semis;

        // Both choices share one place in the header; tick shows the one the mode uses.
        auto* holder = addChild (new juce::Component());
        // addChoice() made both choices children of the panel. Adding them to the holder moves
        // them under it, but the panel still owns and deletes them.
        holder->addAndMakeVisible (interval);
        holder->addChildComponent (semis);
        choiceHolders[(size_t) v] = holder;
        // 180 is an upper limit; a narrower section shrinks the holder to its inner width.
        setHeader (section, holder, 180);

        setFirstRow (section, { { addLive (new VoiceReadout (processor, v)), 1.0f } });

        auto* formant = addKnob (id.formant, "Formant");
        formant->slider.setTooltip ("This singer's throat: down for a deeper, bigger voice, up for a smaller one. "
                                    "Makes the harmony sound like someone else, not a copy of you.");
        auto* timing = addKnob (id.timing, "Timing");
        timing->slider.setTooltip ("How late this singer comes in. A little makes the harmony sound sung, not stacked.");
        auto* level = addKnob (id.level, "Level");
        level->slider.setTooltip ("100% is as loud as you. Go past it and pull back until it sits.");
        auto* pan = addKnob (id.pan, "Pan");
        setSecondRow (section, { { level, 1.0f }, { pan, 1.0f }, { formant, 1.0f }, { timing, 1.0f } });
    }
}

HarmonyPanel::~HarmonyPanel() = default;

void HarmonyPanel::resized()
{
    // The base layout sets the holders' bounds, so it has to run before they are read below.
    Panel::resized();
    for (size_t v = 0; v < 2; ++v)
    {
        // Local bounds start at 0, 0, which is right because the choices are children of the
        // holder, not of the panel.
        const auto area = choiceHolders[v]->getLocalBounds();
        intervalChoices[v]->setBounds (area);
        semitoneChoices[v]->setBounds (area);
    }
}

void HarmonyPanel::tick()
{
    Panel::tick();

    const int mode = (int) paramValue (processor, ParamIDs::harmMode);
    for (size_t v = 0; v < 2; ++v)
    {
        // Visibility and enablement are tested against different modes on purpose: mode 1 gives a
        // visible but disabled interval, and mode 2 hides it and shows the semitones in its place.
        intervalChoices[v]->setVisible (mode != fixedMode);
        intervalChoices[v]->setEnabled (mode == scaleMode);
        semitoneChoices[v]->setVisible (mode == fixedMode);
    }
}

} // namespace corvane
