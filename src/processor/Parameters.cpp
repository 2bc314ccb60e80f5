/*
 * Builds the plug-in's complete parameter set and supplies the display texts for parameters whose
 * value isn't shown as a plain number. createLayout runs through a fixed sequence of small helper
 * lambdas, each appending one parameter to a single list, so the order of the calls becomes the
 * order hosts see. The text functions are passed in as plain function pointers and called later,
 * whenever a value has to be displayed; they depend only on their arguments and keep no state. IDs
 * and choice lists come from the header, which also calls makeSemitoneChoiceNames during static
 * initialisation to fill one of those lists.
 */
#include "Parameters.h"

#include <cmath>

namespace corvane
{

// The number is appended in plain decimal without padding, so createLayout registers "flip0" to
// "flip11". These IDs have no constants in ParamIDs, so code that needs one should build it here
// to get the same spelling.
juce::String flipParamID (int n)
{
    return "flip" + juce::String (n);
}

// The order of the table carries the meaning: an entry's position is 12 minus its semitones, so
// "+7 (5th up)" has to stay at index 5 and "-12 (octave down)" at index 24. Adding or moving an
// entry would shift the meaning of stored indices.
juce::StringArray makeSemitoneChoiceNames()
{
    // A table of literals needs no run-time construction, so it is ready even when this function
    // is called during static initialisation.
    static const char* const texts[] =
    {
        "+12 (octave up)", "+11 (major 7th up)", "+10 (minor 7th up)", "+9 (6th up)",
        "+8 (minor 6th up)", "+7 (5th up)", "+6 (tritone up)", "+5 (4th up)",
        "+4 (major 3rd up)", "+3 (minor 3rd up)", "+2 (tone up)", "+1 (semitone up)",
        "0 (unison)",
        "-1 (semitone down)", "-2 (tone down)", "-3 (minor 3rd down)", "-4 (major 3rd down)",
        "-5 (4th down)", "-6 (tritone down)", "-7 (5th down)", "-8 (minor 6th down)",
        "-9 (6th down)", "-10 (minor 7th down)", "-11 (major 7th down)", "-12 (octave down)"
    };

    // The count is taken from the array itself, 25 entries, because this constructor needs either
    // an explicit length or a null terminator.
    return juce::StringArray (texts, (int) std::size (texts));
}

//==============================================================================
namespace
{
    // Round half to even, as the default floating-point rounding mode does.
    int roundHalfEven (float value)
    {
        // A tie goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, where std::round would
        // give 3 and 4. The result follows the thread's current rounding mode.
        return (int) std::nearbyint (value);
    }
}

// The unit is chosen before rounding: 1000 gives "1.0 kHz" and 5200 gives "5.2 kHz", while a value
// such as 999.6 stays in the hertz branch and reads "1000 Hz". The reverb and character cut
// parameters step in whole hertz, so they don't land on such fractions.
juce::String frequencyText (float value, int)
{
    if (value >= 1000.0f)
        return juce::String ((double) (value / 1000.0f), 1) + " kHz";

    return juce::String (roundHalfEven (value)) + " Hz";
}

// The tests run upwards, so each one only has to check its upper limit. The parameter moves in
// steps of 1, and the limits 61 and 81 therefore keep 60 in "Medium" and 80 in "Quick", whereas 20
// and 40 already belong to the next word up.
juce::String speedText (float value, int)
{
    if (value < 20.0f)  return "Slow";
    if (value < 40.0f)  return "Gentle";
    if (value < 61.0f)  return "Medium";
    if (value < 81.0f)  return "Quick";
    return "Fast";
}

// With a range of 20 to 600 in steps of 1, only the minimum of 20 falls under the limit; 21
// already reads "21 Hz". Only the text changes here, the parameter's value is still 20.
juce::String charLowCutText (float value, int maximumLength)
{
    if (value < 21.0f)
        return "Off";

    return frequencyText (value, maximumLength);
}

// The comparison is strict: 19900 still reads "19.9 kHz", and the next step, 19910, is the first
// to read "Off".
juce::String charHighCutText (float value, int maximumLength)
{
    if (value > 19900.0f)
        return "Off";

    return frequencyText (value, maximumLength);
}

// The limit sits just above the -80 minimum, leaving room for float error around the bottom step.
// Values a little higher are rounded, so -79.6 reads "-80 dB" and not "Off".
juce::String charGateText (float value, int)
{
    if (value < -79.9f)
        return "Off";

    return juce::String (roundHalfEven (value)) + " dB";
}

// The dead zone around zero must be tested first, or small values would be caught by the signed
// tests below. The outer limits aren't mirrored: -5 still reads "Darker", while 5 already reads
// "Bright".
juce::String toneText (float value, int)
{
    if (std::abs (value) < 0.5f)  return "Same";
    if (value < -5.0f)            return "Dark";
    if (value < 0.0f)             return "Darker";
    if (value < 5.0f)             return "Brighter";
    return "Bright";
}

juce::String decayText (float value, int)
{
    // With 0 places JUCE falls back to its default number form, so long decays keep
    // their hundredths rather than being rounded to whole seconds.
    return juce::String ((double) value, value < 10.0f ? 1 : 0) + " s";
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    // JUCE uses this hint to order Audio Unit parameters. A parameter added in a later release
    // should get a higher hint, so that it sorts after the existing ones and leaves their
    // positions alone.
    constexpr int versionHint = 1;
    // Holds the parameters until the layout takes them over; the helpers below capture it by
    // reference and append to it.
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    using TextFunction = juce::String (*) (float, int);

    // A centre of 0 keeps the range linear; otherwise the skew puts the centre value
    // half-way along the control's travel.
    auto makeRange = [] (float min, float max, float step, float centre)
    {
        // The step becomes the snapping interval, counted from min. The skew starts at 1, which is
        // linear, and the final false makes any skew act from the minimum end and not
        // symmetrically about the middle.
        juce::NormalisableRange<float> range (min, max, step, 1.0f, false);

        // JUCE maps a value to proportion to the power of skew, so the skew is solved from
        // proportion^skew = 0.5. For Retune Speed, 0 to 400 with centre 40, the proportion is 0.1
        // and the skew about 0.301, and 0.1^0.301 is 0.5. The centre must lie strictly between min
        // and max, since the logarithm breaks down at either end. A negative centre is ignored and
        // leaves the range linear.
        if (centre > 0.0f)
            range.skew = std::log (0.5f) / std::log ((centre - min) / (max - min));

        return range;
    };

    // The general form behind both kinds of float parameter. A null text function leaves JUCE's
    // default number text in place.
    auto addFloatParamWithText = [&] (const juce::String& id, const juce::String& name,
                                      float min, float max, float defaultValue, float step,
                                      const juce::String& unit, float centre, TextFunction text)
    {
        auto attributes = juce::AudioParameterFloatAttributes().withLabel (unit);

        // The attribute setters return a changed copy, so without the assignment the text function
        // would be lost.
        if (text != nullptr)
            attributes = attributes.withStringFromValueFunction (text);

        params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, versionHint },
                                                                       name,
                                                                       makeRange (min, max, step, centre),
                                                                       defaultValue,
                                                                       attributes));
    };

    // For parameters whose plain number is readable as it stands; it forwards everything with a
    // null text function.
    auto addFloatParam = [&] (const juce::String& id, const juce::String& name,
                              float min, float max, float defaultValue, float step,
                              const juce::String& unit, float centre)
    {
        addFloatParamWithText (id, name, min, max, defaultValue, step, unit, centre, nullptr);
    };

    // The parameter's plain value is the index into choices, and that index is what saved states
    // hold. Hosts see index / (count - 1), so reordering a list, or even appending to it, changes
    // what existing automation selects.
    auto addChoiceParam = [&] (const juce::String& id, const juce::String& name,
                               const juce::StringArray& choices, int defaultIndex)
    {
        params.push_back (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, versionHint },
                                                                        name, choices, defaultIndex));
    };

    auto addBoolParam = [&] (const juce::String& id, const juce::String& name, bool defaultValue)
    {
        params.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, versionHint },
                                                                      name, defaultValue));
    };

    // Latency mode and the de-esser's audition are set by hand while working, never automated.
    auto addUnautomatedBoolParam = [&] (const juce::String& id, const juce::String& name)
    {
        // Both remain ordinary parameters with an ID and a place in the saved state, and both
        // start switched off; only the automatable flag reported to the host differs.
        params.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, versionHint },
                                                                      name, false,
                                                                      juce::AudioParameterBoolAttributes().withAutomatable (false)));
    };

    // Hosts list the parameters in this order.
    addBoolParam (ParamIDs::bypass, "Bypass", false);
    addFloatParam (ParamIDs::inGain, "Input", -24.0f, 24.0f, 0.0f, 0.1f, "dB", 0.0f);
    // The range is lopsided but linear, so 0 dB lies at 24/42, about 57% of the travel, not in the
    // middle as it does for Input.
    addFloatParam (ParamIDs::outGain, "Output", -24.0f, 18.0f, 0.0f, 0.1f, "dB", 0.0f);
    addFloatParam (ParamIDs::mix, "Mix", 0.0f, 100.0f, 100.0f, 0.1f, "%", 0.0f);
    addUnautomatedBoolParam (ParamIDs::lowLatency, "Low Latency");

    addBoolParam (ParamIDs::gateOn, "Gate On", false);
    addFloatParam (ParamIDs::gateThresh, "Gate Threshold", -80.0f, -10.0f, -50.0f, 0.1f, "dB", 0.0f);
    addFloatParam (ParamIDs::gateRange, "Gate Range", 0.0f, 80.0f, 40.0f, 0.1f, "dB", 0.0f);
    // Centre and default are both 150 ms, so the control starts half-way along: the proportion
    // 140/990 gives a skew of about 0.354.
    addFloatParam (ParamIDs::gateRelease, "Gate Release", 10.0f, 1000.0f, 150.0f, 1.0f, "ms", 150.0f);
    addFloatParam (ParamIDs::gateHold, "Gate Hold", 0.0f, 500.0f, 60.0f, 1.0f, "ms", 80.0f);

    addBoolParam (ParamIDs::stripOn, "Strip On", true);
    addFloatParam (ParamIDs::lowCut, "Low Cut", 20.0f, 400.0f, 80.0f, 1.0f, "Hz", 100.0f);
    addFloatParam (ParamIDs::body, "Body", -18.0f, 18.0f, 0.0f, 0.1f, "dB", 0.0f);
    addFloatParam (ParamIDs::presence, "Presence", -18.0f, 18.0f, 0.0f, 0.1f, "dB", 0.0f);
    addFloatParam (ParamIDs::air, "Air", -18.0f, 18.0f, 0.0f, 0.1f, "dB", 0.0f);
    addFloatParam (ParamIDs::deess, "De-ess", 0.0f, 10.0f, 0.0f, 0.1f, {}, 0.0f);
    addFloatParam (ParamIDs::deessFreq, "De-ess Freq", 3000.0f, 10000.0f, 6000.0f, 10.0f, "Hz", 6000.0f);
    addFloatParam (ParamIDs::comp, "Comp", 0.0f, 10.0f, 0.0f, 0.1f, {}, 0.0f);
    addChoiceParam (ParamIDs::compStyle, "Comp Style", juce::StringArray { "Smooth", "Punchy", "Squash" }, 0);
    addFloatParamWithText (ParamIDs::compSpeed, "Comp Speed", 0.0f, 100.0f, 50.0f, 1.0f, "%", 0.0f, speedText);
    addFloatParam (ParamIDs::compOut, "Comp Output", -18.0f, 18.0f, 0.0f, 0.1f, "dB", 0.0f);
    addUnautomatedBoolParam (ParamIDs::deessListen, "De-ess Listen");

    addBoolParam (ParamIDs::tuneOn, "Tune On", true);
    addChoiceParam (ParamIDs::key, "Key", keyNames, 0);
    // Index 1 is "Major"; with key index 0 the default is C major.
    addChoiceParam (ParamIDs::scale, "Scale", scaleNames, 1);
    addChoiceParam (ParamIDs::source, "Notes From", juce::StringArray { "Scale", "MIDI" }, 0);
    addFloatParam (ParamIDs::speed, "Retune Speed", 0.0f, 400.0f, 20.0f, 0.1f, "ms", 40.0f);
    addFloatParam (ParamIDs::humanize, "Humanize", 0.0f, 100.0f, 0.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::flex, "Flex", 0.0f, 100.0f, 0.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::formant, "Formant", -6.0f, 6.0f, 0.0f, 0.01f, "st", 0.0f);
    addChoiceParam (ParamIDs::voice, "Voice", juce::StringArray { "High", "Mid", "Low" }, 1);
    addFloatParam (ParamIDs::hold, "Note Hold", 0.0f, 500.0f, 0.0f, 1.0f, "ms", 120.0f);
    addChoiceParam (ParamIDs::holdSteps, "Note Hold Jumps", juce::StringArray { "1 step", "2 steps", "3 steps", "Any jump" }, 0);

    // keyNames is indexed by the same n as the ID, which ties "flip3" to "Note Flip Eb". The loop
    // relies on that list having twelve entries in pitch order from C.
    for (int n = 0; n < 12; ++n)
        addBoolParam (flipParamID (n), "Note Flip " + keyNames[n], false);

    addBoolParam (ParamIDs::pitchOn, "Pitch On", false);
    addFloatParam (ParamIDs::shift, "Shift", -24.0f, 24.0f, 0.0f, 1.0f, "st", 0.0f);
    addFloatParam (ParamIDs::shiftFine, "Shift Fine", -100.0f, 100.0f, 0.0f, 1.0f, "cents", 0.0f);
    // Levels that run to 200% have 100% at the middle of the range, so a normalised 0.5 means 100%
    // here, not 50%.
    addFloatParam (ParamIDs::octDown, "Octave Down", 0.0f, 200.0f, 0.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::octUp, "Octave Up", 0.0f, 200.0f, 0.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::octDownPan, "Octave Down Pan", -100.0f, 100.0f, 0.0f, 1.0f, {}, 0.0f);
    addFloatParam (ParamIDs::octUpPan, "Octave Up Pan", -100.0f, 100.0f, 0.0f, 1.0f, {}, 0.0f);

    addBoolParam (ParamIDs::harmOn, "Harmony On", false);
    addChoiceParam (ParamIDs::harmMode, "Harmony Notes", juce::StringArray { "Scale", "MIDI Chord", "Fixed" }, 0);
    // Index 6 is "3rd above", and voice 2's default index 8 below is "5th above".
    addChoiceParam (ParamIDs::h1Interval, "Voice 1 Interval", harmonyIntervalNames, 6);
    addFloatParam (ParamIDs::h1Level, "Voice 1 Level", 0.0f, 200.0f, 45.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::h1Pan, "Voice 1 Pan", -100.0f, 100.0f, -40.0f, 1.0f, {}, 0.0f);
    addChoiceParam (ParamIDs::h2Interval, "Voice 2 Interval", harmonyIntervalNames, 8);
    addFloatParam (ParamIDs::h2Level, "Voice 2 Level", 0.0f, 200.0f, 35.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::h2Pan, "Voice 2 Pan", -100.0f, 100.0f, 40.0f, 1.0f, {}, 0.0f);
    addFloatParam (ParamIDs::harmHuman, "Harmony Humanize", 0.0f, 100.0f, 40.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::h1Formant, "Voice 1 Formant", -12.0f, 12.0f, 0.0f, 0.1f, "st", 0.0f);
    addFloatParam (ParamIDs::h1Timing, "Voice 1 Timing", 0.0f, 60.0f, 0.0f, 0.1f, "ms", 0.0f);
    addFloatParam (ParamIDs::h2Formant, "Voice 2 Formant", -12.0f, 12.0f, 0.0f, 0.1f, "st", 0.0f);
    // Index 8 means 12 - 8 = +4 semitones, a major 3rd, and index 5 for voice 2 means +7, a 5th,
    // in line with the default scale intervals above.
    addChoiceParam (ParamIDs::h1Semis, "Voice 1 Fixed Interval", semitoneChoiceNames, 8);
    addChoiceParam (ParamIDs::h2Semis, "Voice 2 Fixed Interval", semitoneChoiceNames, 5);
    addFloatParam (ParamIDs::h2Timing, "Voice 2 Timing", 0.0f, 60.0f, 0.0f, 0.1f, "ms", 0.0f);

    addBoolParam (ParamIDs::charOn, "Character On", false);
    addChoiceParam (ParamIDs::charMode, "Character", characterModeNames, 0);
    addFloatParam (ParamIDs::charAmount, "Character Amount", 0.0f, 10.0f, 5.0f, 0.1f, {}, 0.0f);
    addFloatParam (ParamIDs::charTone, "Character Tone", 0.0f, 10.0f, 5.0f, 0.1f, {}, 0.0f);
    addFloatParam (ParamIDs::charMix, "Character Mix", 0.0f, 100.0f, 100.0f, 0.1f, "%", 0.0f);
    // Both character cuts default to the end of their range that reads "Off". The gate below does
    // not: its default of -60 reads "-60 dB".
    addFloatParamWithText (ParamIDs::charLowCut, "Character Low Cut", 20.0f, 600.0f, 20.0f, 1.0f, "Hz", 120.0f, charLowCutText);
    addFloatParamWithText (ParamIDs::charHighCut, "Character High Cut", 1000.0f, 20000.0f, 20000.0f, 10.0f, "Hz", 6000.0f, charHighCutText);
    addFloatParamWithText (ParamIDs::charGate, "Character Gate", -80.0f, -20.0f, -60.0f, 0.1f, "dB", 0.0f, charGateText);

    addBoolParam (ParamIDs::voxOn, "Talk On", false);
    addChoiceParam (ParamIDs::voxMode, "Talk Mode", juce::StringArray { "Vocoder", "Talk Box" }, 0);
    addChoiceParam (ParamIDs::voxCarrier, "Carrier", juce::StringArray { "Follow Voice", "MIDI Synth", "Sidechain" }, 0);
    addChoiceParam (ParamIDs::voxWave, "Synth Wave", juce::StringArray { "Saw", "Square", "Supersaw", "Pulse" }, 0);
    // Index 2 is the entry "0", meaning no octave change; the plain value is 2, not 0.
    addChoiceParam (ParamIDs::voxOctave, "Synth Octave", juce::StringArray { "-2", "-1", "0", "+1" }, 2);
    // Index 3 selects "24". The plain value is the index, so a reader must look up the band count
    // and not use the value directly.
    addChoiceParam (ParamIDs::voxBands, "Bands", vocoderBandChoices, 3);
    addFloatParam (ParamIDs::voxFormant, "Talk Formant", -12.0f, 12.0f, 0.0f, 0.1f, "st", 0.0f);
    addFloatParam (ParamIDs::voxSpeed, "Talk Response", 1.0f, 100.0f, 12.0f, 0.1f, "ms", 15.0f);
    addFloatParam (ParamIDs::voxSibilance, "Sibilance", 0.0f, 100.0f, 40.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::voxMix, "Talk Mix", 0.0f, 100.0f, 100.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::voxAttack, "Synth Attack", 1.0f, 500.0f, 5.0f, 0.1f, "ms", 40.0f);
    addFloatParam (ParamIDs::voxRelease, "Synth Release", 10.0f, 2000.0f, 120.0f, 1.0f, "ms", 200.0f);
    addFloatParam (ParamIDs::voxGlide, "Synth Glide", 0.0f, 500.0f, 0.0f, 0.1f, "ms", 80.0f);
    addFloatParam (ParamIDs::voxDetune, "Synth Detune", 0.0f, 100.0f, 25.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::voxTone, "Talk Tone", 0.0f, 10.0f, 5.0f, 0.1f, {}, 0.0f);
    addFloatParam (ParamIDs::voxShape, "Synth Shape", 0.0f, 100.0f, 0.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::voxMouth, "Talk Box Mouth", 0.0f, 100.0f, 50.0f, 0.1f, "%", 0.0f);

    addBoolParam (ParamIDs::dblOn, "Doubler On", false);
    addFloatParam (ParamIDs::dblAmount, "Doubler Amount", 0.0f, 200.0f, 22.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::dblWidth, "Doubler Width", 0.0f, 100.0f, 80.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::dblLoose, "Doubler Looseness", 0.0f, 100.0f, 40.0f, 0.1f, "%", 0.0f);
    addChoiceParam (ParamIDs::dblTakes, "Doubler Takes", juce::StringArray { "2 takes", "4 takes", "Gang" }, 0);
    addFloatParamWithText (ParamIDs::dblTone, "Doubler Tone", -10.0f, 10.0f, 0.0f, 0.1f, {}, 0.0f, toneText);
    addFloatParam (ParamIDs::dblDelay, "Doubler Delay", 5.0f, 120.0f, 14.0f, 0.1f, "ms", 25.0f);

    addBoolParam (ParamIDs::dlyOn, "Delay On", false);
    addChoiceParam (ParamIDs::dlyMode, "Delay Mode", juce::StringArray { "Digital", "Analog", "Mod" }, 0);
    addBoolParam (ParamIDs::dlySync, "Delay Sync", true);
    addFloatParam (ParamIDs::dlyTime, "Delay Time", 20.0f, 1500.0f, 350.0f, 1.0f, "ms", 300.0f);
    // Index 4 is "1/8 D".
    addChoiceParam (ParamIDs::dlyDiv, "Delay Division", delayDivisionNames, 4);
    addFloatParam (ParamIDs::dlyFeedback, "Delay Feedback", 0.0f, 100.0f, 30.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::dlyTone, "Delay Tone", 0.0f, 10.0f, 6.0f, 0.1f, {}, 0.0f);
    addFloatParam (ParamIDs::dlyDuck, "Delay Duck", 0.0f, 100.0f, 40.0f, 0.1f, "%", 0.0f);
    addBoolParam (ParamIDs::dlyPing, "Delay Ping-Pong", false);
    addFloatParam (ParamIDs::dlyMix, "Delay Mix", 0.0f, 200.0f, 20.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::dlyMod, "Delay Mod", 0.0f, 100.0f, 0.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::dlyWidth, "Delay Width", 0.0f, 100.0f, 100.0f, 0.1f, "%", 0.0f);

    addBoolParam (ParamIDs::revOn, "Reverb On", false);
    addChoiceParam (ParamIDs::revMode, "Reverb Mode", reverbTypeNames, 1);
    addFloatParam (ParamIDs::revSize, "Reverb Size", 0.0f, 100.0f, 45.0f, 0.1f, "%", 0.0f);
    // The centre of 2.5 s gives the short decays half of the travel, although they fill only about
    // 16% of the 0.2 to 15 s range.
    addFloatParamWithText (ParamIDs::revDecay, "Reverb Decay", 0.2f, 15.0f, 1.7f, 0.01f, "s", 2.5f, decayText);
    addFloatParam (ParamIDs::revPre, "Reverb Predelay", 0.0f, 200.0f, 20.0f, 1.0f, "ms", 0.0f);
    addFloatParam (ParamIDs::revMod, "Reverb Mod", 0.0f, 100.0f, 30.0f, 0.1f, "%", 0.0f);
    // The reverb cuts use frequencyText directly, so their end positions read as frequencies, "20
    // Hz" and "20.0 kHz", and not as "Off".
    addFloatParamWithText (ParamIDs::revLowCut, "Reverb Low Cut", 20.0f, 1000.0f, 150.0f, 1.0f, "Hz", 200.0f, frequencyText);
    addFloatParamWithText (ParamIDs::revHighCut, "Reverb High Cut", 1000.0f, 20000.0f, 5200.0f, 10.0f, "Hz", 6000.0f, frequencyText);
    addFloatParam (ParamIDs::revWidth, "Reverb Width", 0.0f, 100.0f, 100.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::revDuck, "Reverb Duck", 0.0f, 100.0f, 0.0f, 0.1f, "%", 0.0f);
    addFloatParam (ParamIDs::revMix, "Reverb Mix", 0.0f, 200.0f, 18.0f, 0.1f, "%", 0.0f);

    // The layout's iterator constructor moves the pointers out of the list, so ownership passes to
    // the layout in the order they were added and params is left holding nulls.
    return { params.begin(), params.end() };
}

} // namespace corvane
