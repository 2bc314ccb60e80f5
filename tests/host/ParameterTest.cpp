// The parameters as a host sees them through the VST3 wrapper: order, IDs, names, units,
// defaults and value texts, the bypass switch and which parameters may be automated.

#include "HostFixture.h"

namespace corvane::test
{
namespace
{

// Pins down what a host reads from the plug-in's parameters, so that a change in order, ID,
// wording or range shows up as a failed test. One table holds the expected rows in host order; the
// layout test walks it by position against the loaded instance, and the automation test walks it
// again by ID. The step-count and value-text tests keep smaller tables of their own, aimed at
// choice lists, range ends and word limits. The tests share no state: each one gets a new
// instance, so current values can be compared with defaults without a reset.
struct ParamRow
{
    // The plug-in's own ID. The ID that the host reports takes another form, so comparisons go
    // through TestHost::hostParameterID first.
    const char* id;
    // Compared in full, so a renamed parameter fails even if its ID stays the same.
    const char* name;
    // The label a host may print after the value. It is empty for switches, choice lists and plain
    // numbers, and a worded value can still have one: "compSpeed" shows "Medium" with the label
    // "%".
    const char* unit;
    // Exact text, decimals included: "150" and "150.0" are different results. Some texts carry the
    // unit themselves, such as "1.7 s" for "revDecay", although the label is "s" as well.
    const char* defaultText;
};

// Host order, as published.
const ParamRow layoutTable[] = {
    { "bypass",       "Bypass",                 "",      "Off" },
    { "inGain",       "Input",                  "dB",    "0.0" },
    { "outGain",      "Output",                 "dB",    "0.0" },
    { "mix",          "Mix",                    "%",     "100.0" },
    { "lowLatency",   "Low Latency",            "",      "Off" },
    { "gateOn",       "Gate On",                "",      "Off" },
    { "gateThresh",   "Gate Threshold",         "dB",    "-50.0" },
    { "gateRange",    "Gate Range",             "dB",    "40.0" },
    { "gateRelease",  "Gate Release",           "ms",    "150" },
    { "gateHold",     "Gate Hold",              "ms",    "60" },
    { "stripOn",      "Strip On",               "",      "On" },
    { "lowCut",       "Low Cut",                "Hz",    "80" },
    { "body",         "Body",                   "dB",    "0.0" },
    { "presence",     "Presence",               "dB",    "0.0" },
    { "air",          "Air",                    "dB",    "0.0" },
    { "deess",        "De-ess",                 "",      "0.0" },
    { "deessFreq",    "De-ess Freq",            "Hz",    "6000" },
    { "comp",         "Comp",                   "",      "0.0" },
    { "compStyle",    "Comp Style",             "",      "Smooth" },
    { "compSpeed",    "Comp Speed",             "%",     "Medium" },
    { "compOut",      "Comp Output",            "dB",    "0.0" },
    { "deessListen",  "De-ess Listen",          "",      "Off" },
    { "tuneOn",       "Tune On",                "",      "On" },
    { "key",          "Key",                    "",      "C" },
    { "scale",        "Scale",                  "",      "Major" },
    { "source",       "Notes From",             "",      "Scale" },
    { "speed",        "Retune Speed",           "ms",    "20.0" },
    { "humanize",     "Humanize",               "%",     "0.0" },
    { "flex",         "Flex",                   "%",     "0.0" },
    { "formant",      "Formant",                "st",    "0.00" },
    { "voice",        "Voice",                  "",      "Mid" },
    { "hold",         "Note Hold",              "ms",    "0" },
    { "holdSteps",    "Note Hold Jumps",        "",      "1 step" },
    { "flip0",        "Note Flip C",            "",      "Off" },
    { "flip1",        "Note Flip C#",           "",      "Off" },
    { "flip2",        "Note Flip D",            "",      "Off" },
    { "flip3",        "Note Flip Eb",           "",      "Off" },
    { "flip4",        "Note Flip E",            "",      "Off" },
    { "flip5",        "Note Flip F",            "",      "Off" },
    { "flip6",        "Note Flip F#",           "",      "Off" },
    { "flip7",        "Note Flip G",            "",      "Off" },
    { "flip8",        "Note Flip Ab",           "",      "Off" },
    { "flip9",        "Note Flip A",            "",      "Off" },
    { "flip10",       "Note Flip Bb",           "",      "Off" },
    { "flip11",       "Note Flip B",            "",      "Off" },
    { "pitchOn",      "Pitch On",               "",      "Off" },
    { "shift",        "Shift",                  "st",    "0" },
    { "shiftFine",    "Shift Fine",             "cents", "0" },
    { "octDown",      "Octave Down",            "%",     "0.0" },
    { "octUp",        "Octave Up",              "%",     "0.0" },
    { "octDownPan",   "Octave Down Pan",        "",      "0" },
    { "octUpPan",     "Octave Up Pan",          "",      "0" },
    { "harmOn",       "Harmony On",             "",      "Off" },
    { "harmMode",     "Harmony Notes",          "",      "Scale" },
    { "h1Interval",   "Voice 1 Interval",       "",      "3rd above" },
    { "h1Level",      "Voice 1 Level",          "%",     "45.0" },
    { "h1Pan",        "Voice 1 Pan",            "",      "-40" },
    { "h2Interval",   "Voice 2 Interval",       "",      "5th above" },
    { "h2Level",      "Voice 2 Level",          "%",     "35.0" },
    { "h2Pan",        "Voice 2 Pan",            "",      "40" },
    { "harmHuman",    "Harmony Humanize",       "%",     "40.0" },
    { "h1Formant",    "Voice 1 Formant",        "st",    "0.0" },
    { "h1Timing",     "Voice 1 Timing",         "ms",    "0.0" },
    { "h2Formant",    "Voice 2 Formant",        "st",    "0.0" },
    { "h1Semis",      "Voice 1 Fixed Interval", "",      "+4 (major 3rd up)" },
    { "h2Semis",      "Voice 2 Fixed Interval", "",      "+7 (5th up)" },
    { "h2Timing",     "Voice 2 Timing",         "ms",    "0.0" },
    { "charOn",       "Character On",           "",      "Off" },
    { "charMode",     "Character",              "",      "Distortion" },
    { "charAmount",   "Character Amount",       "",      "5.0" },
    { "charTone",     "Character Tone",         "",      "5.0" },
    { "charMix",      "Character Mix",          "%",     "100.0" },
    { "charLowCut",   "Character Low Cut",      "Hz",    "Off" },
    { "charHighCut",  "Character High Cut",     "Hz",    "Off" },
    { "charGate",     "Character Gate",         "dB",    "-60 dB" },
    { "voxOn",        "Talk On",                "",      "Off" },
    { "voxMode",      "Talk Mode",              "",      "Vocoder" },
    { "voxCarrier",   "Carrier",                "",      "Follow Voice" },
    { "voxWave",      "Synth Wave",             "",      "Saw" },
    { "voxOctave",    "Synth Octave",           "",      "0" },
    { "voxBands",     "Bands",                  "",      "24" },
    { "voxFormant",   "Talk Formant",           "st",    "0.0" },
    { "voxSpeed",     "Talk Response",          "ms",    "12.0" },
    { "voxSibilance", "Sibilance",              "%",     "40.0" },
    { "voxMix",       "Talk Mix",               "%",     "100.0" },
    { "voxAttack",    "Synth Attack",           "ms",    "5.0" },
    { "voxRelease",   "Synth Release",          "ms",    "120" },
    { "voxGlide",     "Synth Glide",            "ms",    "0.0" },
    { "voxDetune",    "Synth Detune",           "%",     "25.0" },
    { "voxTone",      "Talk Tone",              "",      "5.0" },
    { "voxShape",     "Synth Shape",            "%",     "0.0" },
    { "voxMouth",     "Talk Box Mouth",         "%",     "50.0" },
    { "dblOn",        "Doubler On",             "",      "Off" },
    { "dblAmount",    "Doubler Amount",         "%",     "22.0" },
    { "dblWidth",     "Doubler Width",          "%",     "80.0" },
    { "dblLoose",     "Doubler Looseness",      "%",     "40.0" },
    { "dblTakes",     "Doubler Takes",          "",      "2 takes" },
    { "dblTone",      "Doubler Tone",           "",      "Same" },
    { "dblDelay",     "Doubler Delay",          "ms",    "14.0" },
    { "dlyOn",        "Delay On",               "",      "Off" },
    { "dlyMode",      "Delay Mode",             "",      "Digital" },
    { "dlySync",      "Delay Sync",             "",      "On" },
    { "dlyTime",      "Delay Time",             "ms",    "350" },
    { "dlyDiv",       "Delay Division",         "",      "1/8 D" },
    { "dlyFeedback",  "Delay Feedback",         "%",     "30.0" },
    { "dlyTone",      "Delay Tone",             "",      "6.0" },
    { "dlyDuck",      "Delay Duck",             "%",     "40.0" },
    { "dlyPing",      "Delay Ping-Pong",        "",      "Off" },
    { "dlyMix",       "Delay Mix",              "%",     "20.0" },
    { "dlyMod",       "Delay Mod",              "%",     "0.0" },
    { "dlyWidth",     "Delay Width",            "%",     "100.0" },
    { "revOn",        "Reverb On",              "",      "Off" },
    { "revMode",      "Reverb Mode",            "",      "Plate" },
    { "revSize",      "Reverb Size",            "%",     "45.0" },
    { "revDecay",     "Reverb Decay",           "s",     "1.7 s" },
    { "revPre",       "Reverb Predelay",        "ms",    "20" },
    { "revMod",       "Reverb Mod",             "%",     "30.0" },
    { "revLowCut",    "Reverb Low Cut",         "Hz",    "150 Hz" },
    { "revHighCut",   "Reverb High Cut",        "Hz",    "5.2 kHz" },
    { "revWidth",     "Reverb Width",           "%",     "100.0" },
    { "revDuck",      "Reverb Duck",            "%",     "0.0" },
    { "revMix",       "Reverb Mix",             "%",     "18.0" },
};

// Written out instead of taken from the table, so adding or dropping a row stops the build until
// this number is changed too. It also marks where the layout ends in the host's list: rows take
// indices 0 to 121, and index 122 onwards must be MIDI controllers.
constexpr int numLayoutParams = 122;
static_assert (std::size (layoutTable) == numLayoutParams);

using HostParameters = HostTest;

// Position matters here as much as content. A parameter inserted in the middle of the plug-in's
// layout shifts the ones after it, so those rows fail too; one appended at the end lands at index
// 122 and fails the "MIDI CC " name check instead.
TEST_F (HostParameters, PublishesTheLayoutInHostOrderFollowedOnlyByMidiControllers)
{
    // This is the list the hosted plug-in exposes, so it holds the wrapper's additions as well as
    // the layout.
    const auto& params = host.plugin().getParameters();
    // At least, not exactly, because of the extra MIDI controllers. It is fatal because the loop
    // below indexes the list up to numLayoutParams - 1.
    ASSERT_GE (params.size(), numLayoutParams);

    // The checks on a row's texts are not fatal, so one run lists the differences in all rows
    // unless a cast fails.
    for (int i = 0; i < numLayoutParams; ++i)
    {
        const auto& row = layoutTable[i];
        // Numbered from one, so a failure at index 0 reads "#1 bypass".
        SCOPED_TRACE (juce::String ("#") + juce::String (i + 1) + " " + row.id);

        // The list holds base class pointers, and getParameterID() belongs to the hosted subclass.
        // A failed cast gives null, so the check that follows has to stop the test before the
        // pointer is used.
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), TestHost::hostParameterID (row.id));
        // 1024 is the longest text accepted, far above the longest name in the table, so nothing
        // is cut short before the comparison.
        EXPECT_EQ (p->getName (1024), row.name);
        EXPECT_EQ (p->getLabel(), row.unit);
        // Formats the default itself rather than the current value, so this tests the text
        // conversion even if the instance had started elsewhere.
        EXPECT_EQ (p->getText (p->getDefaultValue(), 1024), row.defaultText);
        // An exact float comparison. It holds as long as nothing sets a parameter before this
        // point, so do not add host.setBool or similar calls above it.
        EXPECT_EQ (p->getValue(), p->getDefaultValue());
    }

    // What the wrapper adds beyond the layout are its MIDI controller stand-ins, nothing else.
    for (int i = numLayoutParams; i < params.size(); ++i)
        EXPECT_TRUE (params[i]->getName (1024).startsWith ("MIDI CC ")) << params[i]->getName (1024);
}

TEST_F (HostParameters, BypassIsTheHostsBypassSwitch)
{
    // A plug-in that marks no parameter as its bypass gives null here, and the cast passes null
    // on, so one check covers both a missing switch and a wrong type.
    auto* bypass = dynamic_cast<juce::HostedAudioProcessorParameter*> (host.plugin().getBypassParameter());
    ASSERT_NE (bypass, nullptr);
    // Finding a bypass parameter is not enough: it must be the one from the layout, not a second
    // switch added beside it.
    EXPECT_EQ (bypass->getParameterID(), TestHost::hostParameterID ("bypass"));
    EXPECT_EQ (bypass->getName (1024), "Bypass");
}

// Runs over the whole table, so a new row is expected to be automatable unless its ID is added to
// the exceptions below.
TEST_F (HostParameters, OnlyLowLatencyAndDeessListenAreNotAutomatable)
{
    for (const auto& row : layoutTable)
    {
        // The comparisons below need a juce::String: two const char pointers would be compared by
        // address, not by content.
        const juce::String id (row.id);
        const bool expected = id != "lowLatency" && id != "deessListen";
        EXPECT_EQ (host.getParameter (id).isAutomatable(), expected) << row.id;
    }
}

// A host addresses a list by normalised position, so the number of entries decides which entry a
// stored value means. With 12 keys, entry 7 sits at 7/11 = 0.636; a thirteenth key would move it
// to 7/12 = 0.583, and old automation could then pick another key.
TEST_F (HostParameters, ChoicesAndSwitchesHaveTheirStepCounts)
{
    // The count includes both ends: a switch has 2 steps, and "h2Semis" has 25 because it runs
    // from +12 to -12 with unison between them.
    struct Case { const char* id; int steps; };

    for (const auto& c : { Case { "bypass", 2 }, Case { "flip11", 2 }, Case { "compStyle", 3 }, Case { "key", 12 },
                           Case { "scale", 11 }, Case { "holdSteps", 4 }, Case { "h1Interval", 11 },
                           Case { "h2Semis", 25 }, Case { "charMode", 8 }, Case { "voxBands", 5 },
                           Case { "dlyDiv", 8 }, Case { "revMode", 6 } })
    {
        EXPECT_EQ (host.getParameter (c.id).getNumSteps(), c.steps) << c.id;
        // Checked apart from the count, since a host may use this flag to choose between a stepped
        // control and a continuous one.
        EXPECT_TRUE (host.getParameter (c.id).isDiscrete()) << c.id;
    }
}

// Value texts away from the defaults. Normalised positions are exact for linear ranges; for the
// skewed ones 0.5 is the range's centre value.
TEST_F (HostParameters, ValueTextsAcrossTheRanges)
{
    // The position is normalised, 0 to 1, whatever the parameter's own range. On a linear range
    // the value is low + position * (high - low).
    struct Case { const char* id; float normalised; const char* text; };

    // Pairs of rows sit on both sides of a limit and show which side owns it. For "compSpeed",
    // 0.60 is 60 and still "Medium", while 0.61 is already "Quick". For "dblTone", 0.25 gives -10
    // + 0.25 * 20 = -5, still "Darker", but 0.75 gives +5, already "Bright"; 0.48 and 0.52 give
    // -0.4 and +0.4, both "Same". The fixed intervals run downwards, so position 0 is +12 and 0.5
    // is entry 12 of 0 to 24, the unison.
    const Case cases[] = {
        // Thresholds of the speed words (0 .. 100, linear).
        { "compSpeed", 0.19f, "Slow" },       { "compSpeed", 0.20f, "Gentle" },
        { "compSpeed", 0.60f, "Medium" },     { "compSpeed", 0.61f, "Quick" },
        { "compSpeed", 0.80f, "Quick" },      { "compSpeed", 0.81f, "Fast" },
        // Doubler tone words (-10 .. 10, linear).
        { "dblTone", 0.52f, "Same" },         { "dblTone", 0.48f, "Same" },
        { "dblTone", 0.47f, "Darker" },       { "dblTone", 0.25f, "Darker" },
        { "dblTone", 0.245f, "Dark" },        { "dblTone", 0.53f, "Brighter" },
        { "dblTone", 0.745f, "Brighter" },    { "dblTone", 0.75f, "Bright" },
        // Character gate (-80 .. -20, linear).
        { "charGate", 0.0f, "Off" },          { "charGate", 1.0f, "-20 dB" },
        // Skew centres and ends.
        { "charLowCut", 0.0f, "Off" },        { "charLowCut", 0.5f, "120 Hz" },
        { "charLowCut", 1.0f, "600 Hz" },
        { "charHighCut", 0.0f, "1.0 kHz" },   { "charHighCut", 0.5f, "6.0 kHz" },
        { "charHighCut", 1.0f, "Off" },
        { "revLowCut", 0.5f, "200 Hz" },      { "revLowCut", 1.0f, "1.0 kHz" },
        { "revHighCut", 0.0f, "1.0 kHz" },    { "revHighCut", 1.0f, "20.0 kHz" },
        { "revDecay", 0.0f, "0.2 s" },        { "revDecay", 0.5f, "2.5 s" },
        { "revDecay", 1.0f, "15 s" },
        { "gateRelease", 0.5f, "150" },       { "gateHold", 0.5f, "80" },
        { "lowCut", 0.5f, "100" },            { "dlyTime", 0.5f, "300" },
        { "hold", 0.5f, "120" },              { "voxSpeed", 0.5f, "15.0" },
        { "deessFreq", 0.5f, "6000" },        { "dblDelay", 0.5f, "25.0" },
        // Plain ranges and their decimals.
        { "inGain", 0.0f, "-24.0" },          { "outGain", 1.0f, "18.0" },
        { "formant", 1.0f, "6.00" },          { "shiftFine", 0.0f, "-100" },
        // Choice lists at their ends.
        { "key", 1.0f, "B" },                 { "scale", 1.0f, "Lydian" },
        { "h1Interval", 0.0f, "Off" },        { "h1Interval", 1.0f, "Octave above" },
        { "h1Semis", 0.0f, "+12 (octave up)" }, { "h1Semis", 0.5f, "0 (unison)" },
        { "h2Semis", 1.0f, "-12 (octave down)" },
        { "charMode", 1.0f, "Industrial" },   { "voxCarrier", 1.0f, "Sidechain" },
        { "voxOctave", 0.0f, "-2" },          { "voxBands", 0.0f, "8" },
        { "dlyDiv", 1.0f, "1/16" },           { "revMode", 1.0f, "Spring" },
        { "holdSteps", 1.0f, "Any jump" },    { "dblTakes", 1.0f, "Gang" },
        { "bypass", 1.0f, "On" },
    };

    // Texts are requested for a given position without setting the parameter, so the rows do not
    // depend on their order. A mismatch names the ID and position and the loop goes on.
    for (const auto& c : cases)
        EXPECT_EQ (host.getTextFor (c.id, c.normalised), c.text) << c.id << " at " << c.normalised;
}

} // namespace
} // namespace corvane::test
