/*
 * Holds the built-in presets as short lists of parameter values and applies one of them to the
 * processor. The lists are written partly in older terms, so factoryPresets completes them on
 * first use: it adds values that used to be derived, converts a renamed parameter and rescales the
 * levels. applyFactoryPreset then walks over the processor's parameters rather than the list,
 * which sends a parameter the preset does not mention back to its default. The position in the
 * table is the preset's index, so the order of the entries matters to whoever holds such an index.
 */
#include "FactoryPresets.h"

#include "Parameters.h"
#include "PluginProcessor.h"
#include "ProcessorState.h"

#include <cmath>

namespace corvane
{

namespace
{
    // Levels here are on the scale of states before version 0.5; see completeFactoryPreset.
    std::vector<Preset> rawFactoryPresets()
    {
        // Each entry gives a group, a name, a description and then only the values that differ
        // from the defaults. Values are in the parameter's own units, and choices are given by
        // index; applyFactoryPreset normalises them. An empty list, as in the first entry,
        // therefore means that everything goes to its default apart from the excluded parameters.
        // Insert new presets at the end if existing indices must keep their meaning.
        return {
        // 0
        { "", "Default",
          "Pitch correction at a medium speed and a low cut. Set your key and sing.",
          {} },
        // 1
        { "NATURAL", "Natural Tune",
          "Pitch help you shouldn't hear: slow retune, humanize and flex keep the expression.",
          { { "speed", 45.0f }, { "humanize", 40.0f }, { "flex", 30.0f }, { "comp", 3.0f },
            { "compStyle", 0.0f }, { "presence", 1.5f }, { "air", 2.0f }, { "deess", 3.0f },
            { "revOn", 1.0f }, { "revMode", 1.0f }, { "revSize", 40.0f }, { "revMix", 12.0f } } },
        // 2
        { "NATURAL", "Studio Polish",
          "Finished pop-vocal chain: tuned, compressed, de-essed, plate and a ducked delay.",
          { { "outGain", -1.2f }, { "speed", 25.0f }, { "humanize", 25.0f }, { "comp", 4.5f },
            { "compStyle", 1.0f }, { "body", -1.0f }, { "presence", 2.0f }, { "air", 3.0f },
            { "deess", 4.0f }, { "dlyOn", 1.0f }, { "dlyDiv", 4.0f }, { "dlyFeedback", 25.0f },
            { "dlyMix", 12.0f }, { "dlyDuck", 65.0f }, { "revOn", 1.0f }, { "revMode", 1.0f },
            { "revSize", 45.0f }, { "revMix", 15.0f } } },
        // 3
        { "NATURAL", "Live Mic",
          "For singing live: gate for the room, more low cut, firmer compression.",
          { { "outGain", -2.0f }, { "gateOn", 1.0f }, { "gateThresh", -48.0f }, { "gateRange", 25.0f },
            { "lowCut", 110.0f }, { "comp", 5.0f }, { "compStyle", 1.0f }, { "presence", 2.0f },
            { "deess", 4.0f }, { "speed", 30.0f }, { "humanize", 30.0f }, { "revOn", 1.0f },
            { "revMode", 0.0f }, { "revSize", 50.0f }, { "revMix", 14.0f } } },
        // 4
        { "NATURAL", "Gentle Pitch Help",
          "Only nudges notes that are close; slides and scoops stay yours.",
          { { "speed", 80.0f }, { "humanize", 60.0f }, { "flex", 60.0f }, { "comp", 2.0f } } },
        // 5
        { "HARD TUNE", "Hard Tune",
          "The classic effect: instant retune, notes snap and step.",
          { { "outGain", -1.5f }, { "speed", 0.0f }, { "hold", 80.0f }, { "comp", 5.0f },
            { "compStyle", 1.0f }, { "air", 3.0f }, { "deess", 4.0f }, { "dlyOn", 1.0f },
            { "dlyDiv", 4.0f }, { "dlyFeedback", 25.0f }, { "dlyMix", 12.0f }, { "dlyDuck", 60.0f },
            { "revOn", 1.0f }, { "revMode", 1.0f }, { "revSize", 40.0f }, { "revMix", 12.0f } } },
        // 6
        { "HARD TUNE", "Trap Melodic",
          "Hard tune in a minor key with doubles, a ping-pong quarter and a dark hall.",
          { { "outGain", -2.7f }, { "scale", 2.0f }, { "speed", 0.0f }, { "hold", 90.0f },
            { "formant", 0.4f }, { "comp", 6.0f }, { "compStyle", 1.0f }, { "air", 3.5f },
            { "deess", 4.0f }, { "dblOn", 1.0f }, { "dblAmount", 35.0f }, { "dblLoose", 25.0f },
            { "dlyOn", 1.0f }, { "dlyDiv", 2.0f }, { "dlyPing", 1.0f }, { "dlyFeedback", 30.0f },
            { "dlyMix", 13.0f }, { "dlyDuck", 70.0f }, { "revOn", 1.0f }, { "revMode", 2.0f },
            { "revSize", 40.0f }, { "revTone", 4.5f }, { "revMix", 10.0f } } },
        // 7
        { "HARD TUNE", "Robot Lock",
          "Five notes only, instant snap. Everything lands on the pentatonic.",
          { { "outGain", -1.8f }, { "scale", 4.0f }, { "speed", 0.0f }, { "hold", 120.0f },
            { "formant", -0.5f }, { "comp", 5.0f }, { "compStyle", 2.0f }, { "revOn", 1.0f },
            { "revMode", 1.0f }, { "revMix", 10.0f } } },
        // 8
        { "HARD TUNE", "Glide Pop",
          "Fast but not instant: notes glide into place with a little curl.",
          { { "speed", 10.0f }, { "humanize", 15.0f }, { "comp", 4.0f }, { "air", 2.5f },
            { "deess", 3.0f }, { "revOn", 1.0f }, { "revMode", 1.0f }, { "revMix", 14.0f } } },
        // 9
        { "HARD TUNE", "Helium",
          "Up a fifth with a smaller throat. Cartoon hooks and ad-libs.",
          { { "outGain", 2.3f }, { "speed", 0.0f }, { "formant", 4.0f }, { "pitchOn", 1.0f },
            { "shift", 7.0f }, { "revOn", 1.0f }, { "revMode", 0.0f }, { "revMix", 10.0f } } },
        // 10
        { "HARMONY", "Thirds Above",
          "One harmony a third above, following your key.",
          { { "harmOn", 1.0f }, { "h1Interval", 6.0f }, { "h1Level", 60.0f }, { "h1Pan", -30.0f },
            { "h2Interval", 0.0f }, { "speed", 25.0f }, { "comp", 3.5f }, { "dblOn", 1.0f },
            { "dblAmount", 20.0f }, { "revOn", 1.0f }, { "revMode", 1.0f }, { "revMix", 15.0f } } },
        // 11
        { "HARMONY", "Power Fifths",
          "A fifth above and an octave below: big and open.",
          { { "outGain", -0.9f }, { "harmOn", 1.0f }, { "h1Interval", 8.0f }, { "h1Level", 55.0f },
            { "h1Pan", 35.0f }, { "h2Interval", 1.0f }, { "h2Level", 45.0f }, { "h2Pan", -20.0f },
            { "speed", 20.0f }, { "comp", 4.0f }, { "revOn", 1.0f }, { "revMode", 2.0f },
            { "revMix", 16.0f } } },
        // 12
        { "HARMONY", "Choir Stack",
          "Third and fifth above, loosely sung, doubled, in a hall.",
          { { "outGain", -1.3f }, { "harmOn", 1.0f }, { "h1Interval", 6.0f }, { "h1Level", 60.0f },
            { "h1Pan", -55.0f }, { "h2Interval", 8.0f }, { "h2Level", 50.0f }, { "h2Pan", 55.0f },
            { "harmHuman", 70.0f }, { "speed", 30.0f }, { "humanize", 30.0f }, { "dblOn", 1.0f },
            { "dblAmount", 45.0f }, { "dblLoose", 55.0f }, { "revOn", 1.0f }, { "revMode", 2.0f },
            { "revSize", 60.0f }, { "revMix", 22.0f } } },
        // 13
        { "HARMONY", "Low Octave Double",
          "A deeper you underneath, an octave down, plus a tight double.",
          { { "pitchOn", 1.0f }, { "octDown", 55.0f }, { "dblOn", 1.0f }, { "dblAmount", 30.0f },
            { "dblLoose", 20.0f }, { "speed", 25.0f }, { "comp", 4.0f }, { "revOn", 1.0f },
            { "revMode", 1.0f }, { "revMix", 12.0f } } },
        // 14
        { "HARMONY", "MIDI Chord Choir",
          "Hold chords on a MIDI track routed to Corvane: the harmonies sing your chord.",
          { { "outGain", -0.9f }, { "source", 1.0f }, { "harmOn", 1.0f }, { "harmMode", 1.0f },
            { "h1Level", 60.0f }, { "h2Level", 55.0f }, { "h1Pan", -50.0f }, { "h2Pan", 50.0f },
            { "harmHuman", 60.0f }, { "speed", 15.0f }, { "revOn", 1.0f }, { "revMode", 2.0f },
            { "revSize", 55.0f }, { "revMix", 20.0f } } },
        // 15
        { "HARMONY", "Gang Vocal",
          "A crowd shouting along with you: eight different singers spread wide, and a room.",
          { { "speed", 30.0f }, { "dblOn", 1.0f }, { "dblTakes", 2.0f }, { "dblAmount", 36.0f },
            { "dblWidth", 100.0f }, { "dblLoose", 55.0f }, { "dblDelay", 16.0f }, { "revOn", 1.0f },
            { "revMode", 0.0f }, { "revSize", 55.0f }, { "revDecay", 0.9f }, { "revMix", 22.0f },
            { "outGain", -1.5f } } },
        // 16
        { "VOCODER", "Robot Choir",
          "Vocoder played by your own voice, with harmony chords. No MIDI needed.",
          { { "outGain", -1.4f }, { "speed", 0.0f }, { "harmOn", 1.0f }, { "h1Interval", 6.0f },
            { "h1Level", 70.0f }, { "h2Interval", 8.0f }, { "h2Level", 60.0f }, { "voxOn", 1.0f },
            { "voxMode", 0.0f }, { "voxCarrier", 0.0f }, { "voxWave", 2.0f }, { "voxBands", 3.0f },
            { "voxSibilance", 45.0f }, { "revOn", 1.0f }, { "revMode", 1.0f }, { "revMix", 18.0f } } },
        // 17
        { "VOCODER", "80s Vocoder",
          "Play the notes on a MIDI track; 16 bands, saw synth, like the old boxes.",
          { { "voxOn", 1.0f }, { "voxMode", 0.0f }, { "voxCarrier", 1.0f }, { "voxWave", 0.0f },
            { "voxBands", 2.0f }, { "voxDetune", 35.0f }, { "voxRelease", 200.0f }, { "comp", 4.0f },
            { "dlyOn", 1.0f }, { "dlyDiv", 4.0f }, { "dlyMix", 15.0f }, { "revOn", 1.0f },
            { "revMode", 1.0f }, { "revMix", 18.0f } } },
        // 18
        { "VOCODER", "Sidechain Vocoder",
          "Send a pad or chords from another track to the sidechain; 32 bands.",
          { { "voxOn", 1.0f }, { "voxMode", 0.0f }, { "voxCarrier", 2.0f }, { "voxBands", 4.0f },
            { "voxSibilance", 50.0f }, { "comp", 4.0f }, { "revOn", 1.0f }, { "revMode", 1.0f },
            { "revMix", 14.0f } } },
        // 19
        { "VOCODER", "Dark Synth Voice",
          "Follows your voice an octave down on a square wave, formant lowered.",
          { { "speed", 0.0f }, { "voxOn", 1.0f }, { "voxMode", 0.0f }, { "voxCarrier", 0.0f },
            { "voxWave", 1.0f }, { "voxOctave", 1.0f }, { "voxFormant", -3.0f }, { "voxBands", 3.0f },
            { "voxTone", 3.5f }, { "revOn", 1.0f }, { "revMode", 2.0f }, { "revMix", 16.0f } } },
        // 20
        { "TALK BOX", "Talk Box Funk",
          "Talk box on a square wave that follows your voice. Exaggerate the vowels.",
          { { "speed", 0.0f }, { "voxOn", 1.0f }, { "voxMode", 1.0f }, { "voxCarrier", 0.0f },
            { "voxWave", 1.0f }, { "voxGlide", 25.0f }, { "voxTone", 6.0f }, { "voxSibilance", 35.0f },
            { "charOn", 1.0f }, { "charMode", 0.0f }, { "charAmount", 2.5f }, { "charMix", 50.0f },
            { "revOn", 1.0f }, { "revMode", 0.0f }, { "revMix", 10.0f } } },
        // 21
        { "TALK BOX", "Talk Box Lead (MIDI)",
          "Play the melody on a MIDI track and mouth the words.",
          { { "voxOn", 1.0f }, { "voxMode", 1.0f }, { "voxCarrier", 1.0f }, { "voxWave", 0.0f },
            { "voxDetune", 15.0f }, { "voxGlide", 40.0f }, { "voxSibilance", 35.0f }, { "dlyOn", 1.0f },
            { "dlyDiv", 4.0f }, { "dlyMix", 14.0f }, { "revOn", 1.0f }, { "revMode", 1.0f },
            { "revMix", 12.0f } } },
        // 22
        { "TALK BOX", "Guitar Talk Box",
          "Put a guitar on the sidechain and talk through it.",
          { { "outGain", 1.5f }, { "voxOn", 1.0f }, { "voxMode", 1.0f }, { "voxCarrier", 2.0f },
            { "voxSibilance", 30.0f }, { "voxTone", 6.0f }, { "revOn", 1.0f }, { "revMode", 0.0f },
            { "revMix", 10.0f } } },
        // 23
        { "CHARACTER", "Telephone",
          "Down the line: thin, boxy and a little crunchy.",
          { { "charOn", 1.0f }, { "charMode", 2.0f }, { "charAmount", 4.0f }, { "speed", 30.0f } } },
        // 24
        { "CHARACTER", "Megaphone",
          "Bullhorn: nasal and driven hard.",
          { { "charOn", 1.0f }, { "charMode", 3.0f }, { "charAmount", 6.0f }, { "revOn", 1.0f },
            { "revMode", 0.0f }, { "revMix", 10.0f } } },
        // 25
        { "CHARACTER", "Lo-Fi Bedroom",
          "Crushed and soft, in a small room. Tape-demo energy.",
          { { "charOn", 1.0f }, { "charMode", 4.0f }, { "charAmount", 4.5f }, { "charTone", 4.0f },
            { "charMix", 80.0f }, { "speed", 40.0f }, { "humanize", 40.0f }, { "revOn", 1.0f },
            { "revMode", 0.0f }, { "revSize", 60.0f }, { "revMix", 18.0f } } },
        // 26
        { "CHARACTER", "Gritty Rock",
          "Overdriven and squashed, for shouted choruses.",
          { { "outGain", -1.5f }, { "charOn", 1.0f }, { "charMode", 0.0f }, { "charAmount", 4.5f },
            { "charMix", 70.0f }, { "comp", 6.0f }, { "compStyle", 2.0f }, { "presence", 3.0f },
            { "speed", 40.0f }, { "humanize", 30.0f }, { "dlyOn", 1.0f }, { "dlyMode", 1.0f },
            { "dlySync", 0.0f }, { "dlyTime", 120.0f }, { "dlyFeedback", 10.0f }, { "dlyMix", 18.0f } } },
        // 27
        { "CHARACTER", "AM Radio",
          "An old broadcast: band-limited, squashed, a little hiss.",
          { { "charOn", 1.0f }, { "charMode", 5.0f }, { "charAmount", 5.0f } } },
        // 28
        { "CHARACTER", "Robot Voice",
          "Ring-modulated metal on top of a hard tune.",
          { { "speed", 0.0f }, { "charOn", 1.0f }, { "charMode", 6.0f }, { "charAmount", 6.5f },
            { "charTone", 3.5f }, { "revOn", 1.0f }, { "revMode", 1.0f }, { "revMix", 12.0f } } },
        // 29
        { "CHARACTER", "Fuzz Shout",
          "Torn-speaker fuzz, mixed under the clean voice.",
          { { "outGain", -1.3f }, { "charOn", 1.0f }, { "charMode", 1.0f }, { "charAmount", 6.0f },
            { "charMix", 55.0f }, { "comp", 5.0f }, { "compStyle", 2.0f } } },
        // 30
        { "CHARACTER", "Industrial Shout",
          "Tight, gated, distorted shout: upper mids into hard clipping, doubled, with a short slap.",
          { { "gateOn", 1.0f }, { "gateThresh", -44.0f }, { "gateRange", 50.0f }, { "lowCut", 140.0f },
            { "comp", 7.0f }, { "compStyle", 2.0f }, { "presence", 2.0f }, { "tuneOn", 0.0f },
            { "charOn", 1.0f }, { "charMode", 7.0f }, { "charAmount", 7.5f }, { "charTone", 5.5f },
            { "charMix", 88.0f }, { "charGate", -54.0f }, { "dblOn", 1.0f }, { "dblAmount", 35.0f },
            { "dblWidth", 90.0f }, { "dblLoose", 12.0f }, { "dlyOn", 1.0f }, { "dlyMode", 1.0f },
            { "dlySync", 0.0f }, { "dlyTime", 95.0f }, { "dlyFeedback", 8.0f }, { "dlyMix", 16.0f },
            { "dlyDuck", 0.0f } } },
        // 31
        { "SPACE", "Big Ballad",
          "Long hall and a quarter-note delay that ducks while you sing.",
          { { "speed", 35.0f }, { "humanize", 35.0f }, { "comp", 4.0f }, { "air", 2.5f },
            { "deess", 3.0f }, { "dlyOn", 1.0f }, { "dlyDiv", 2.0f }, { "dlyFeedback", 30.0f },
            { "dlyMix", 14.0f }, { "dlyDuck", 70.0f }, { "revOn", 1.0f }, { "revMode", 2.0f },
            { "revSize", 70.0f }, { "revMix", 26.0f } } },
        // 32
        { "SPACE", "Slapback",
          "Fifties slap: one quick analog repeat and a small room.",
          { { "speed", 40.0f }, { "dlyOn", 1.0f }, { "dlyMode", 1.0f }, { "dlySync", 0.0f },
            { "dlyTime", 110.0f }, { "dlyFeedback", 5.0f }, { "dlyMix", 25.0f }, { "dlyDuck", 0.0f },
            { "revOn", 1.0f }, { "revMode", 0.0f }, { "revMix", 10.0f } } },
        // 33
        { "SPACE", "Ping-Pong Hook",
          "Dotted eighths bouncing left and right between your lines.",
          { { "speed", 15.0f }, { "dlyOn", 1.0f }, { "dlyDiv", 4.0f }, { "dlyPing", 1.0f },
            { "dlyFeedback", 38.0f }, { "dlyMix", 24.0f }, { "dlyDuck", 55.0f }, { "revOn", 1.0f },
            { "revMode", 1.0f }, { "revMix", 12.0f } } },
        // 34
        { "SPACE", "Shimmer Dream",
          "A rising, glowing tail and a wide double.",
          { { "speed", 30.0f }, { "humanize", 40.0f }, { "dblOn", 1.0f }, { "dblAmount", 40.0f },
            { "revOn", 1.0f }, { "revMode", 3.0f }, { "revSize", 70.0f }, { "revMix", 30.0f } } },
        // 35
        { "SPACE", "Spring Slap",
          "Surf-guitar spring and a quick slap: drippy, boingy, a little lo-fi.",
          { { "speed", 35.0f }, { "lowCut", 120.0f }, { "dlyOn", 1.0f }, { "dlyMode", 1.0f },
            { "dlySync", 0.0f }, { "dlyTime", 105.0f }, { "dlyFeedback", 12.0f }, { "dlyMix", 18.0f },
            { "dlyDuck", 0.0f }, { "revOn", 1.0f }, { "revMode", 5.0f }, { "revSize", 50.0f },
            { "revDecay", 2.2f }, { "revMix", 24.0f } } },
        };
    }

    // Returns a pointer into preset.values, or null when the preset does not list the ID. The
    // pointer is good only until the vector grows, so callers use it at once and do not hold it
    // across a push_back. If an ID were listed twice, the first entry would count here but the
    // last in applyFactoryPreset, so list each ID once.
    const PresetValue* findFirst (const Preset& preset, const juce::String& paramID)
    {
        for (const auto& entry : preset.values)
            if (entry.paramID == paramID)
                return &entry;

        return nullptr;
    }

    // Falls back only when the ID is not listed at all; a listed 0 is returned as 0.
    float firstValueOr (const Preset& preset, const juce::String& paramID, float fallback)
    {
        const auto* entry = findFirst (preset, paramID);
        return entry != nullptr ? entry->value : fallback;
    }

    // An unlisted switch counts as off here, without asking for the parameter's default. That
    // suits the reverb and the doubler, which presets in the table turn on explicitly when they
    // use them.
    bool switchedOn (const Preset& preset, const juce::String& paramID)
    {
        const auto* entry = findFirst (preset, paramID);
        return entry != nullptr && entry->value > 0.5f;
    }

    // The decay each reverb type had before it became a parameter of its own.
    float derivedReverbDecay (const Preset& preset)
    {
        // The size as a fraction from 0 to 1. The fallbacks, 45 for the size and 1 for the mode
        // below, stand in for values the preset leaves out, so they must not follow a later change
        // of the parameter defaults, or the derived decay would change with them.
        const float b = firstValueOr (preset, ParamIDs::revSize, 45.0f) * 0.01f;
        const auto* modeEntry = findFirst (preset, ParamIDs::revMode);
        const int mode = modeEntry != nullptr ? (int) modeEntry->value : 1;

        // Linear in size: Live Mic, with size 50, gets 0.5 * 1.2 + 0.25 = 0.85.
        if (mode == 0)
            return b * 1.2f + 0.25f;

        // Grows a little faster than the size does. A preset that lists no size gets 0.45 to the
        // power 1.3, times 3.5, plus 0.5, which is about 1.74.
        if (mode == 1)
            return std::pow (b, 1.3f) * 3.5f + 0.5f;

        // The remaining modes grow with the square of the size, and mode 3 gets 2 more. At size
        // 70, Big Ballad in mode 2 gets 0.49 * 12 + 1.2 = 7.08, and Shimmer Dream in mode 3 gets
        // 9.08.
        return (b * 12.0f) * b + 1.2f + (mode == 3 ? 2.0f : 0.0f);
    }

    // Rewrites one preset in place, in terms of the current parameters. It must run once per
    // preset: the level rescaling works on whatever values it finds, so a second pass would start
    // from levels that are already converted. Missing entries are appended before the loop over
    // the values, because a push_back inside that loop would invalidate its iterators.
    void completeFactoryPreset (Preset& preset)
    {
        // A decay that the preset lists is kept, as in Spring Slap with 2.2. With the reverb off
        // nothing is added, and applying the preset sets the decay to the parameter's default.
        if (switchedOn (preset, ParamIDs::revOn) && findFirst (preset, ParamIDs::revDecay) == nullptr)
            preset.values.push_back ({ ParamIDs::revDecay, derivedReverbDecay (preset) });

        if (switchedOn (preset, ParamIDs::dblOn) && findFirst (preset, ParamIDs::dblDelay) == nullptr)
        {
            // The delay follows the looseness: the fallback of 40 gives (0.24 + 0.4) * 21.5 =
            // 13.76, and Trap Melodic with 25 gives about 11.8. The full range runs from 8.6 at 0
            // to 21.5 at 100.
            const float looseness = firstValueOr (preset, ParamIDs::dblLoose, 40.0f);
            preset.values.push_back ({ ParamIDs::dblDelay, (looseness * 0.6f * 0.01f + 0.4f) * 21.5f });
        }

        for (auto& entry : preset.values)
        {
            // The table still uses this ID for the reverb's tone, and Trap Melodic is the preset
            // that lists it. It is a plain literal on purpose of matching the table's text; if the
            // two differed, the entry would keep its old ID and value.
            if (entry.paramID == "revTone")
            {
                // Renaming the entry in place is what lets applyFactoryPreset match it to a
                // parameter later. ID and value have to change together, since the old number is
                // on a different scale.
                entry.paramID = ParamIDs::revHighCut;
                // An exponential scale that starts at 1500 for a tone of 0 and multiplies by about
                // 1.23 per step. Trap Melodic's 4.5 gives 10 to the power 0.405, about 2.54, times
                // 1500, or roughly 3811.
                entry.value = std::pow (10.0f, entry.value * 0.09f) * 1500.0f;
            }
        }

        // This one was written after the level change.
        if (preset.name == "Gang Vocal")
            return;

        // The rescaling itself knows nothing of presets and works through two callbacks, one to
        // read a level and one to write it. Gang Vocal returns before this point and is recognised
        // by its name, so renaming that preset would send its levels through the conversion.
        rescaleLegacyLevels (
            [&preset] (const juce::String& paramID, float fallback)
            {
                // An unlisted level reads as the fallback that the rescaling passes in, so it can
                // still take part in the calculation.
                return firstValueOr (preset, paramID, fallback);
            },
            [&preset] (const juce::String& paramID, float value)
            {
                // Changes existing entries only. A level the preset does not list is not added, so
                // it still takes the parameter's default when the preset is applied.
                for (auto& entry : preset.values)
                    if (entry.paramID == paramID)
                        entry.value = value;
            });
    }

    std::vector<Preset> completeFactoryPresets (const std::vector<Preset>& raw)
    {
        // Works on a copy, so the caller's raw table keeps its original values and each conversion
        // starts from unconverted levels.
        auto completed = raw;

        for (auto& preset : completed)
            completeFactoryPreset (preset);

        return completed;
    }
}

// Builds the table on the first call and returns the same one ever after, so references to it and
// to its presets stay valid while the program runs. The initialisation of function statics is
// thread-safe in C++.
const std::vector<Preset>& factoryPresets()
{
    static const std::vector<Preset> raw = rawFactoryPresets();
    // Has to come after raw, because statics in a function are initialised in the order in which
    // control reaches them.
    static const std::vector<Preset> completed = completeFactoryPresets (raw);
    return completed;
}

// True means that applying the preset leaves this parameter as the user has it, neither set nor
// reset to its default.
bool isExcludedFromFactoryPreset (const Preset& preset, const juce::String& paramID)
{
    // These belong to the session rather than to a sound, so they are left alone even if a preset
    // were to list them.
    if (paramID == ParamIDs::bypass || paramID == ParamIDs::inGain || paramID == ParamIDs::lowLatency)
        return true;

    // Key and scale are kept unless the preset names them, and each is decided separately: Trap
    // Melodic lists a scale but no key, so it changes the scale and keeps the user's key.
    if (paramID == ParamIDs::key || paramID == ParamIDs::scale)
        return findFirst (preset, paramID) == nullptr;

    return false;
}

} // namespace corvane

// Brings the parameters to the chosen preset through the host, one gesture for each parameter that
// really changes. Everything is compared and set in normalised form, from 0 to 1.
void CorvaneProcessor::applyFactoryPreset (int index)
{
    const auto& presets = corvane::factoryPresets();

    // An index outside the table changes nothing, neither a parameter nor the record of the
    // current preset.
    if (index < 0 || index >= (int) presets.size())
        return;

    const auto& preset = presets[(size_t) index];

    for (auto* p : getParameters())
    {
        // The ID and the conversion to the normalised range come with RangedAudioParameter, so a
        // parameter of another type is skipped.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (param == nullptr || corvane::isExcludedFromFactoryPreset (preset, param->paramID))
            continue;

        // Starting from the default, which is already normalised, clears what an earlier preset or
        // the user left in parameters that this one does not list. Without it the result would
        // depend on what was loaded before.
        float target = param->getDefaultValue();

        for (const auto& entry : preset.values)
            if (entry.paramID == param->paramID)
                target = param->convertTo0to1 (entry.value);

        // Parameters that are already in place are skipped, so the host sees no gesture for them.
        // The small tolerance absorbs float rounding from the conversion to the normalised range.
        if (std::abs (param->getValue() - target) > 0.000001f)
        {
            // Begin and end must enclose the change and stay paired, so that the host takes it as
            // one finished edit, for instance when it is recording automation.
            param->beginChangeGesture();
            param->setValueNotifyingHost (target);
            param->endChangeGesture();
        }
    }

    // Comes after the loop, once all the parameters have their new values, and also runs when none
    // of them needed a change.
    setCurrentPresets (index, {}, {});
}
