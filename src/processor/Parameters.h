#pragma once

// The parameter vocabulary shared by the processor, the engine snapshot, presets and the
// editor. Hosts and saved projects know every parameter by its ID string (the VST3
// parameter number is a hash of it), so none of these strings may ever change.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace corvane
{

namespace ParamIDs
{
    inline const juce::String bypass { "bypass" };
    inline const juce::String inGain { "inGain" };
    inline const juce::String outGain { "outGain" };
    inline const juce::String mix { "mix" };
    inline const juce::String lowLatency { "lowLatency" };
    inline const juce::String gateOn { "gateOn" };
    inline const juce::String gateThresh { "gateThresh" };
    inline const juce::String gateRange { "gateRange" };
    inline const juce::String gateRelease { "gateRelease" };
    inline const juce::String gateHold { "gateHold" };
    inline const juce::String stripOn { "stripOn" };
    inline const juce::String lowCut { "lowCut" };
    inline const juce::String body { "body" };
    inline const juce::String presence { "presence" };
    inline const juce::String air { "air" };
    inline const juce::String deess { "deess" };
    inline const juce::String deessFreq { "deessFreq" };
    inline const juce::String comp { "comp" };
    inline const juce::String compStyle { "compStyle" };
    inline const juce::String compSpeed { "compSpeed" };
    inline const juce::String compOut { "compOut" };
    inline const juce::String deessListen { "deessListen" };
    inline const juce::String tuneOn { "tuneOn" };
    inline const juce::String key { "key" };
    inline const juce::String scale { "scale" };
    inline const juce::String source { "source" };
    inline const juce::String speed { "speed" };
    inline const juce::String humanize { "humanize" };
    inline const juce::String flex { "flex" };
    inline const juce::String formant { "formant" };
    inline const juce::String voice { "voice" };
    inline const juce::String hold { "hold" };
    inline const juce::String holdSteps { "holdSteps" };
    inline const juce::String pitchOn { "pitchOn" };
    inline const juce::String shift { "shift" };
    inline const juce::String shiftFine { "shiftFine" };
    inline const juce::String octDown { "octDown" };
    inline const juce::String octUp { "octUp" };
    inline const juce::String octDownPan { "octDownPan" };
    inline const juce::String octUpPan { "octUpPan" };
    inline const juce::String harmOn { "harmOn" };
    inline const juce::String harmMode { "harmMode" };
    inline const juce::String h1Interval { "h1Interval" };
    inline const juce::String h1Level { "h1Level" };
    inline const juce::String h1Pan { "h1Pan" };
    inline const juce::String h2Interval { "h2Interval" };
    inline const juce::String h2Level { "h2Level" };
    inline const juce::String h2Pan { "h2Pan" };
    inline const juce::String harmHuman { "harmHuman" };
    inline const juce::String h1Formant { "h1Formant" };
    inline const juce::String h1Timing { "h1Timing" };
    inline const juce::String h2Formant { "h2Formant" };
    inline const juce::String h1Semis { "h1Semis" };
    inline const juce::String h2Semis { "h2Semis" };
    inline const juce::String h2Timing { "h2Timing" };
    inline const juce::String charOn { "charOn" };
    inline const juce::String charMode { "charMode" };
    inline const juce::String charAmount { "charAmount" };
    inline const juce::String charTone { "charTone" };
    inline const juce::String charMix { "charMix" };
    inline const juce::String charLowCut { "charLowCut" };
    inline const juce::String charHighCut { "charHighCut" };
    inline const juce::String charGate { "charGate" };
    inline const juce::String voxOn { "voxOn" };
    inline const juce::String voxMode { "voxMode" };
    inline const juce::String voxCarrier { "voxCarrier" };
    inline const juce::String voxWave { "voxWave" };
    inline const juce::String voxOctave { "voxOctave" };
    inline const juce::String voxBands { "voxBands" };
    inline const juce::String voxFormant { "voxFormant" };
    inline const juce::String voxSpeed { "voxSpeed" };
    inline const juce::String voxSibilance { "voxSibilance" };
    inline const juce::String voxMix { "voxMix" };
    inline const juce::String voxAttack { "voxAttack" };
    inline const juce::String voxRelease { "voxRelease" };
    inline const juce::String voxGlide { "voxGlide" };
    inline const juce::String voxDetune { "voxDetune" };
    inline const juce::String voxTone { "voxTone" };
    inline const juce::String voxShape { "voxShape" };
    inline const juce::String voxMouth { "voxMouth" };
    inline const juce::String dblOn { "dblOn" };
    inline const juce::String dblAmount { "dblAmount" };
    inline const juce::String dblWidth { "dblWidth" };
    inline const juce::String dblLoose { "dblLoose" };
    inline const juce::String dblTakes { "dblTakes" };
    inline const juce::String dblTone { "dblTone" };
    inline const juce::String dblDelay { "dblDelay" };
    inline const juce::String dlyOn { "dlyOn" };
    inline const juce::String dlyMode { "dlyMode" };
    inline const juce::String dlySync { "dlySync" };
    inline const juce::String dlyTime { "dlyTime" };
    inline const juce::String dlyDiv { "dlyDiv" };
    inline const juce::String dlyFeedback { "dlyFeedback" };
    inline const juce::String dlyTone { "dlyTone" };
    inline const juce::String dlyDuck { "dlyDuck" };
    inline const juce::String dlyPing { "dlyPing" };
    inline const juce::String dlyMix { "dlyMix" };
    inline const juce::String dlyMod { "dlyMod" };
    inline const juce::String dlyWidth { "dlyWidth" };
    inline const juce::String revOn { "revOn" };
    inline const juce::String revMode { "revMode" };
    inline const juce::String revSize { "revSize" };
    inline const juce::String revDecay { "revDecay" };
    inline const juce::String revPre { "revPre" };
    inline const juce::String revMod { "revMod" };
    inline const juce::String revLowCut { "revLowCut" };
    inline const juce::String revHighCut { "revHighCut" };
    inline const juce::String revWidth { "revWidth" };
    inline const juce::String revDuck { "revDuck" };
    inline const juce::String revMix { "revMix" };
}

/** The switches that turn each block of the chain on, indexed by block (gate first,
    reverb last), matching the engine's block order. */
inline const std::array<juce::String, 10> blockOnParamIDs
{
    ParamIDs::gateOn, ParamIDs::stripOn, ParamIDs::tuneOn, ParamIDs::pitchOn, ParamIDs::harmOn,
    ParamIDs::charOn, ParamIDs::voxOn, ParamIDs::dblOn, ParamIDs::dlyOn, ParamIDs::revOn
};

/** The scale-note switch for pitch class n (0 = C): "flip" followed by n. Not range-checked. */
juce::String flipParamID (int n);

//==============================================================================
inline const juce::StringArray keyNames
{
    "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"
};

inline const juce::StringArray scaleNames
{
    "Chromatic", "Major", "Minor", "Harmonic Minor", "Major Pentatonic", "Minor Pentatonic",
    "Blues", "Dorian", "Mixolydian", "Phrygian", "Lydian"
};

inline const juce::StringArray harmonyIntervalNames
{
    "Off", "Octave below", "5th below", "4th below", "3rd below", "Unison",
    "3rd above", "4th above", "5th above", "6th above", "Octave above"
};

/** Index i stands for 12 - i semitones: index 0 is an octave up, 12 unison, 24 an octave down. */
juce::StringArray makeSemitoneChoiceNames();
inline const juce::StringArray semitoneChoiceNames = makeSemitoneChoiceNames();

inline const juce::StringArray characterModeNames
{
    "Distortion", "Fuzz", "Telephone", "Megaphone", "Lo-Fi", "Radio", "Robot", "Industrial"
};

inline const juce::StringArray delayDivisionNames
{
    "1/2", "1/4 D", "1/4", "1/4 T", "1/8 D", "1/8", "1/8 T", "1/16"
};

inline const juce::StringArray reverbTypeNames
{
    "Room", "Plate", "Hall", "Shimmer", "Chamber", "Spring"
};

inline const juce::StringArray vocoderBandChoices
{
    "8", "12", "16", "24", "32"
};

//==============================================================================
// Value texts of the parameters that don't show a plain number. Each takes the plain value
// and the host's maximum length, which they all ignore: the texts are short already.

/** Below 1000: whole hertz ("150 Hz"); from 1000: kilohertz with one decimal ("1.0 kHz"). */
juce::String frequencyText (float value, int maximumLength);
/** "Slow", "Gentle", "Medium", "Quick" or "Fast" for the compressor's 0..100 speed. */
juce::String speedText (float value, int maximumLength);
/** "Off" at the bottom of the range, otherwise as frequencyText. */
juce::String charLowCutText (float value, int maximumLength);
/** "Off" at the top of the range, otherwise as frequencyText. */
juce::String charHighCutText (float value, int maximumLength);
/** "Off" at the bottom of the range, otherwise whole decibels. */
juce::String charGateText (float value, int maximumLength);
/** "Dark", "Darker", "Same", "Brighter" or "Bright" for the doubler's -10..10 tone. */
juce::String toneText (float value, int maximumLength);
/** Seconds: one decimal below 10 s, JUCE's default number form from 10 s up. */
juce::String decayText (float value, int maximumLength);

//==============================================================================
/** Every parameter of the plug-in in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

} // namespace corvane
