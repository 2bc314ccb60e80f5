/*
 * Builds the panel from a mode picker and a sound section, and supplies the words and pictures of
 * the modes. The constructor creates the controls, keeps pointers to those needed later and hands
 * them to the sections. characterThumbnail goes to the tiles as a callback, while helpText feeds
 * the note that tick refreshes from the charMode parameter.
 */
#include "CharacterPanel.h"

#include "CharFilter.h"
#include "CharWave.h"
#include "Legend.h"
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
    // Indexed by mode, in the order of the cases in characterThumbnail; a new mode needs a text
    // here, a case there and a higher limit in helpText.
    const char* const helpTexts[] = {
        "Distortion: warm tube-style overdrive. Amount is the drive, Tone the brightness.",
        "Fuzz: torn and buzzy. Mix some clean back in to keep the words.",
        "Telephone: down the line, 300 Hz to 3.4 kHz and a little grit. Tone moves the band.",
        "Megaphone: a bullhorn, nasal and driven hard. Tone moves the honk.",
        "Lo-Fi: bit crusher and sample-rate drop. Amount crushes harder, Tone darkens.",
        "Radio: an old AM broadcast, band-limited, squashed, a little hiss.",
        "Robot: a ring modulator. Tone sets the pitch of the metal, Amount how much.",
        "Industrial: hard, gated, all mids. Tone moves the bite from 1.1 to 3 kHz.",
    };
}

float characterThumbnail (int mode, float x)
{
    const double a = 12.566371 * (double) x; // two sine cycles across the tile
    // A bump of height 1 at c that falls to 1/e, about 0.37, at a distance w.
    auto gauss = [x] (double c, double w) { const double u = ((double) x - c) / w; return std::exp (-u * u); };
    // Dividing by tanh(k) brings an input of k back to 1. For a sine of 0.5, drive 2.5 gives 0.86
    // and drive 9 almost 1, so the second tile looks squarer than the first.
    auto soft = [] (double v, double k) { return std::tanh (v) / std::tanh (k); };

    double v;
    switch ((unsigned int) mode)
    {
        case 0: v = soft (2.5 * std::sin (a), 2.5); break;
        case 1: v = soft (9.0 * std::sin (a), 9.0); break;
        case 2: v = 1.8 * gauss (0.5, 0.14) - 0.9; break;
        case 3: v = 1.9 * gauss (0.55, 0.09) - 0.9 + 0.3 * gauss (0.3, 0.06); break;
        // Rounds to steps of 0.4: a sine of 0.7 becomes 1.75, then 2, then 0.8.
        case 4: v = std::round (2.5 * std::sin (a)) / 2.5; break;
        case 5: v = 1.6 * gauss (0.5, 0.2) - 0.8 + 0.12 * std::sin (119.38052 * (double) x); break;
        // Three rising ramps from -0.8 towards 0.8; x = 0.5 gives 1.5, wraps to 0.5 and lands on
        // 0.
        case 6: v = std::fmod (3.0 * (double) x, 1.0) * 1.6 - 0.8; break;
        default: v = soft (14.0 * (std::sin (a) + 0.35 * std::sin (81.68141 * (double) x)), 14.0); break;
    }
    return (float) v;
}

juce::String CharacterPanel::helpText (int mode)
{
    return helpTexts[juce::jlimit (0, 7, mode)];
}

CharacterPanel::CharacterPanel (CorvaneProcessor& p)
    : Panel (p, 5, "Dirty it up or squeeze it through something: drive, phone, megaphone, lo-fi, robot, industrial.")
{
    modeNote = addNote ({}, 10.5f, juce::Justification::topLeft);

    // Type.
    const int type = addSection ("Type", 520.0f);
    auto* column = static_cast<Column*> (addChild (new Column (8)));
    tiles = static_cast<ModeTiles*> (addChild (new ModeTiles (processor.parameters, ParamIDs::charMode, accent, 4, {},
                                                              characterThumbnail)));
    column->add (tiles, 98).add (modeNote, 0);
    setBody (type, column);

    // Sound.
    const int sound = addSection ("Sound", 624.0f);
    // The word Red is fixed text while the colour comes from accent, so the two have to be changed
    // together.
    setHeader (sound, addChild (new Legend ("Grey: a test tone", "Red: what this setting does to it", accent)), 330);
    wave = static_cast<CharWave*> (addLive (new CharWave (processor)));
    filter = static_cast<CharFilter*> (addLive (new CharFilter (processor)));
    setFirstRow (sound, { { wave, 1.0f }, { nullptr, 0.03f }, { filter, 1.0f } });

    auto* lowCut = addKnob (ParamIDs::charLowCut, "Low Cut");
    lowCut->slider.setTooltip ("Thin out the effected sound. All the way down is off.");
    auto* highCut = addKnob (ParamIDs::charHighCut, "High Cut");
    highCut->slider.setTooltip ("Take the fizz off the top. All the way up is off.");
    auto* gate = addKnob (ParamIDs::charGate, "Gate");
    gate->slider.setTooltip ("Silences the effect between words (it listens to your dry voice), so the hiss and buzz "
                             "stop. All the way down is off.");
    auto* amount = addKnob (ParamIDs::charAmount, "Amount");
    auto* tone = addKnob (ParamIDs::charTone, "Tone");
    auto* mix = addKnob (ParamIDs::charMix, "Mix");
    setSecondRow (sound, { { amount, 1.0f }, { tone, 1.0f }, { lowCut, 1.0f }, { highCut, 1.0f }, { gate, 1.0f }, { mix, 1.0f } });
}

CharacterPanel::~CharacterPanel() = default;

void CharacterPanel::tick()
{
    Panel::tick();
    // Set on every tick, so a mode changed outside this panel, by host automation for example,
    // still updates the text.
    modeNote->setText (helpText ((int) paramValue (processor, ParamIDs::charMode)));
}

} // namespace corvane
