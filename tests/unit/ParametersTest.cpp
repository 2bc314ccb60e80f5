/*
 * Pins down the published parameter list by comparing a hand-written table of 122 rows with what
 * createLayout() puts into a bare processor. The fixture builds a new processor and value tree for
 * each test, so the tests share nothing but the constant tables. Ranges, defaults and host numbers
 * are read from the parameters themselves, while value texts go through textAt, which turns a
 * plain value into its 0 to 1 form first. The tests without the fixture call the text and ID
 * functions directly. A change to the layout needs the matching row here, and an added or removed
 * parameter also the counts.
 */
#include "../../src/processor/Parameters.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace corvane
{
namespace
{
    // A bare processor, only to give the layout a parameter tree to live in.
    class HostStub final : public juce::AudioProcessor
    {
    public:
        using juce::AudioProcessor::processBlock;

        const juce::String getName() const override                    { return "stub"; }
        void prepareToPlay (double, int) override                      {}
        void releaseResources() override                               {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override                   { return 0.0; }
        bool acceptsMidi() const override                              { return false; }
        bool producesMidi() const override                             { return false; }
        // Returning null agrees with hasEditor, which answers false; the two have to change
        // together.
        juce::AudioProcessorEditor* createEditor() override            { return nullptr; }
        bool hasEditor() const override                                { return false; }
        // One program is reported because some hosts cope badly with none. It makes 0, which
        // getCurrentProgram returns, the one valid index.
        int getNumPrograms() override                                  { return 1; }
        int getCurrentProgram() override                               { return 0; }
        void setCurrentProgram (int) override                          {}
        const juce::String getProgramName (int) override               { return {}; }
        void changeProgramName (int, const juce::String&) override     {}
        void getStateInformation (juce::MemoryBlock&) override         {}
        void setStateInformation (const void*, int) override           {}
    };

    // GoogleTest constructs this fixture anew for each TEST_F, so a test starts from the default
    // values and may change a parameter without disturbing the next one.
    class ParametersTest : public ::testing::Test
    {
    protected:
        // Looks a parameter up by its ID. The reference stays valid as long as the fixture,
        // because the processor owns the parameter.
        juce::RangedAudioParameter& param (const juce::String& id)
        {
            auto* p = tree.getParameter (id);

            // getParameter returns null for an unknown ID. Throwing makes a misspelled ID in a
            // table fail the test with that ID in the message, where dereferencing the null would
            // crash the whole test program.
            if (p == nullptr)
                throw std::runtime_error (("no parameter " + id).toStdString());

            return *p;
        }

        // Gives the text a host would show for a value in the parameter's own units, such as Hz or
        // dB.
        juce::String textAt (const juce::String& id, float plainValue)
        {
            auto& p = param (id);
            // getText expects the 0 to 1 form, so 50 on the 0 to 100 range of compSpeed goes in as
            // 0.5 and is turned back into 50 before the text is made. Both conversions snap to the
            // parameter's step, so a value between two steps would be tested as its neighbour. The
            // 0 sets no length limit.
            return p.getText (p.convertTo0to1 (plainValue), 0);
        }

        // Has to stay above the tree: members are constructed in order of declaration and
        // destroyed in reverse, and the tree refers to the processor during its whole life.
        HostStub processor;
        // Constructing the tree hands the layout's parameters over to the processor, which is why
        // the tests can read them from processor.getParameters(). The null pointer means no undo
        // manager.
        juce::AudioProcessorValueTreeState tree { processor, nullptr, "PARAMS", createLayout() };
    };

    // Tells which JUCE parameter class a row must have: AudioParameterBool, AudioParameterFloat or
    // AudioParameterChoice.
    enum class Kind { boolean, real, choice };

    // The index is the number of semitones above C, so 7 is G and 9 is A. The twelve names go with
    // the range end of 11 in the key row.
    const std::vector<juce::String> expectedKeys
    {
        "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"
    };

    // Eleven names for the indices 0 to 10, with the default 1 being Major. A name put in the
    // middle would shift the meaning of the indices after it.
    const std::vector<juce::String> expectedScales
    {
        "Chromatic", "Major", "Minor", "Harmonic Minor", "Major Pentatonic", "Minor Pentatonic",
        "Blues", "Dorian", "Mixolydian", "Phrygian", "Lydian"
    };

    // Used by both harmony voices: their defaults 6 and 8 are the 3rd above and the 5th above, and
    // index 0 turns the voice's interval to Off.
    const std::vector<juce::String> expectedIntervals
    {
        "Off", "Octave below", "5th below", "4th below", "3rd below", "Unison", "3rd above",
        "4th above", "5th above", "6th above", "Octave above"
    };

    const std::vector<juce::String> expectedCharacterModes
    {
        "Distortion", "Fuzz", "Telephone", "Megaphone", "Lo-Fi", "Radio", "Robot", "Industrial"
    };

    // Eight entries, from the longest to the shortest note value; the default index 4 is "1/8 D".
    const std::vector<juce::String> expectedDivisions
    {
        "1/2", "1/4 D", "1/4", "1/4 T", "1/8 D", "1/8", "1/8 T", "1/16"
    };

    const std::vector<juce::String> expectedReverbTypes
    {
        "Room", "Plate", "Hall", "Shimmer", "Chamber", "Spring"
    };

    // The parameter holds the index and not the number of bands: the default 3 stands for "24".
    const std::vector<juce::String> expectedBands
    {
        "8", "12", "16", "24", "32"
    };

    // Runs downwards, so index i means 12 - i semitones: the defaults 8 and 5 are +4 and +7, and
    // unison is index 12. The 25 entries match the range end of 24.
    const std::vector<juce::String> expectedSemitones
    {
        "+12 (octave up)", "+11 (major 7th up)", "+10 (minor 7th up)", "+9 (6th up)",
        "+8 (minor 6th up)", "+7 (5th up)", "+6 (tritone up)", "+5 (4th up)", "+4 (major 3rd up)",
        "+3 (minor 3rd up)", "+2 (tone up)", "+1 (semitone up)", "0 (unison)",
        "-1 (semitone down)", "-2 (tone down)", "-3 (minor 3rd down)", "-4 (major 3rd down)",
        "-5 (4th down)", "-6 (tritone down)", "-7 (5th down)", "-8 (minor 6th down)",
        "-9 (6th down)", "-10 (minor 7th down)", "-11 (major 7th down)", "-12 (octave down)"
    };

    // What one parameter must look like to the host. The rows are filled by position, so the order
    // of these fields is the order of the table's columns, and moving a field means rewriting the
    // rows.
    struct Row
    {
        // Counted from 1, while the processor's parameter list is indexed from 0.
        int position;
        const char* id;
        const char* name;
        Kind kind;
        // In plain units, and compared exactly. A switch has 0, 1, 1; a choice ends at its last
        // index with a step of 1, so its end is one less than the number of names.
        float start, end, interval;
        float centre;       // 0 for a linear range
        float defaultValue; // plain: index for choices, 0 or 1 for switches
        // The unit as the host gets it, kept apart from the value text; empty where there is none.
        const char* label;
        // False in the rows of lowLatency and deessListen.
        bool automatable;
        // Left empty for switches and real values, where the layout test does not read it.
        std::vector<juce::String> choices;
    };

    // The lists above have to be defined before this table, because its rows copy them when it is
    // initialised, and objects of one source file are initialised in the order they are written.
    // The row order is the order the host sees, so a parameter inserted in the middle moves the
    // position of those after it.
    const std::vector<Row> expectedRows
    {
        { 1, "bypass", "Bypass", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 2, "inGain", "Input", Kind::real, -24.0f, 24.0f, 0.1f, 0.0f, 0.0f, "dB", true, {} },
        { 3, "outGain", "Output", Kind::real, -24.0f, 18.0f, 0.1f, 0.0f, 0.0f, "dB", true, {} },
        { 4, "mix", "Mix", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 100.0f, "%", true, {} },
        { 5, "lowLatency", "Low Latency", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", false, {} },
        { 6, "gateOn", "Gate On", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 7, "gateThresh", "Gate Threshold", Kind::real, -80.0f, -10.0f, 0.1f, 0.0f, -50.0f, "dB", true, {} },
        { 8, "gateRange", "Gate Range", Kind::real, 0.0f, 80.0f, 0.1f, 0.0f, 40.0f, "dB", true, {} },
        { 9, "gateRelease", "Gate Release", Kind::real, 10.0f, 1000.0f, 1.0f, 150.0f, 150.0f, "ms", true, {} },
        { 10, "gateHold", "Gate Hold", Kind::real, 0.0f, 500.0f, 1.0f, 80.0f, 60.0f, "ms", true, {} },
        { 11, "stripOn", "Strip On", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, "", true, {} },
        { 12, "lowCut", "Low Cut", Kind::real, 20.0f, 400.0f, 1.0f, 100.0f, 80.0f, "Hz", true, {} },
        { 13, "body", "Body", Kind::real, -18.0f, 18.0f, 0.1f, 0.0f, 0.0f, "dB", true, {} },
        { 14, "presence", "Presence", Kind::real, -18.0f, 18.0f, 0.1f, 0.0f, 0.0f, "dB", true, {} },
        { 15, "air", "Air", Kind::real, -18.0f, 18.0f, 0.1f, 0.0f, 0.0f, "dB", true, {} },
        { 16, "deess", "De-ess", Kind::real, 0.0f, 10.0f, 0.1f, 0.0f, 0.0f, "", true, {} },
        { 17, "deessFreq", "De-ess Freq", Kind::real, 3000.0f, 10000.0f, 10.0f, 6000.0f, 6000.0f, "Hz", true, {} },
        { 18, "comp", "Comp", Kind::real, 0.0f, 10.0f, 0.1f, 0.0f, 0.0f, "", true, {} },
        { 19, "compStyle", "Comp Style", Kind::choice, 0.0f, 2.0f, 1.0f, 0.0f, 0.0f, "", true, { "Smooth", "Punchy", "Squash" } },
        { 20, "compSpeed", "Comp Speed", Kind::real, 0.0f, 100.0f, 1.0f, 0.0f, 50.0f, "%", true, {} },
        { 21, "compOut", "Comp Output", Kind::real, -18.0f, 18.0f, 0.1f, 0.0f, 0.0f, "dB", true, {} },
        { 22, "deessListen", "De-ess Listen", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", false, {} },
        { 23, "tuneOn", "Tune On", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, "", true, {} },
        { 24, "key", "Key", Kind::choice, 0.0f, 11.0f, 1.0f, 0.0f, 0.0f, "", true, expectedKeys },
        { 25, "scale", "Scale", Kind::choice, 0.0f, 10.0f, 1.0f, 0.0f, 1.0f, "", true, expectedScales },
        { 26, "source", "Notes From", Kind::choice, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, { "Scale", "MIDI" } },
        { 27, "speed", "Retune Speed", Kind::real, 0.0f, 400.0f, 0.1f, 40.0f, 20.0f, "ms", true, {} },
        { 28, "humanize", "Humanize", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 0.0f, "%", true, {} },
        { 29, "flex", "Flex", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 0.0f, "%", true, {} },
        { 30, "formant", "Formant", Kind::real, -6.0f, 6.0f, 0.01f, 0.0f, 0.0f, "st", true, {} },
        { 31, "voice", "Voice", Kind::choice, 0.0f, 2.0f, 1.0f, 0.0f, 1.0f, "", true, { "High", "Mid", "Low" } },
        { 32, "hold", "Note Hold", Kind::real, 0.0f, 500.0f, 1.0f, 120.0f, 0.0f, "ms", true, {} },
        { 33, "holdSteps", "Note Hold Jumps", Kind::choice, 0.0f, 3.0f, 1.0f, 0.0f, 0.0f, "", true, { "1 step", "2 steps", "3 steps", "Any jump" } },
        { 34, "flip0", "Note Flip C", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 35, "flip1", "Note Flip C#", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 36, "flip2", "Note Flip D", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 37, "flip3", "Note Flip Eb", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 38, "flip4", "Note Flip E", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 39, "flip5", "Note Flip F", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 40, "flip6", "Note Flip F#", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 41, "flip7", "Note Flip G", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 42, "flip8", "Note Flip Ab", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 43, "flip9", "Note Flip A", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 44, "flip10", "Note Flip Bb", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 45, "flip11", "Note Flip B", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 46, "pitchOn", "Pitch On", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 47, "shift", "Shift", Kind::real, -24.0f, 24.0f, 1.0f, 0.0f, 0.0f, "st", true, {} },
        { 48, "shiftFine", "Shift Fine", Kind::real, -100.0f, 100.0f, 1.0f, 0.0f, 0.0f, "cents", true, {} },
        { 49, "octDown", "Octave Down", Kind::real, 0.0f, 200.0f, 0.1f, 0.0f, 0.0f, "%", true, {} },
        { 50, "octUp", "Octave Up", Kind::real, 0.0f, 200.0f, 0.1f, 0.0f, 0.0f, "%", true, {} },
        { 51, "octDownPan", "Octave Down Pan", Kind::real, -100.0f, 100.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 52, "octUpPan", "Octave Up Pan", Kind::real, -100.0f, 100.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 53, "harmOn", "Harmony On", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 54, "harmMode", "Harmony Notes", Kind::choice, 0.0f, 2.0f, 1.0f, 0.0f, 0.0f, "", true, { "Scale", "MIDI Chord", "Fixed" } },
        { 55, "h1Interval", "Voice 1 Interval", Kind::choice, 0.0f, 10.0f, 1.0f, 0.0f, 6.0f, "", true, expectedIntervals },
        { 56, "h1Level", "Voice 1 Level", Kind::real, 0.0f, 200.0f, 0.1f, 0.0f, 45.0f, "%", true, {} },
        { 57, "h1Pan", "Voice 1 Pan", Kind::real, -100.0f, 100.0f, 1.0f, 0.0f, -40.0f, "", true, {} },
        { 58, "h2Interval", "Voice 2 Interval", Kind::choice, 0.0f, 10.0f, 1.0f, 0.0f, 8.0f, "", true, expectedIntervals },
        { 59, "h2Level", "Voice 2 Level", Kind::real, 0.0f, 200.0f, 0.1f, 0.0f, 35.0f, "%", true, {} },
        { 60, "h2Pan", "Voice 2 Pan", Kind::real, -100.0f, 100.0f, 1.0f, 0.0f, 40.0f, "", true, {} },
        { 61, "harmHuman", "Harmony Humanize", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 40.0f, "%", true, {} },
        { 62, "h1Formant", "Voice 1 Formant", Kind::real, -12.0f, 12.0f, 0.1f, 0.0f, 0.0f, "st", true, {} },
        { 63, "h1Timing", "Voice 1 Timing", Kind::real, 0.0f, 60.0f, 0.1f, 0.0f, 0.0f, "ms", true, {} },
        { 64, "h2Formant", "Voice 2 Formant", Kind::real, -12.0f, 12.0f, 0.1f, 0.0f, 0.0f, "st", true, {} },
        { 65, "h1Semis", "Voice 1 Fixed Interval", Kind::choice, 0.0f, 24.0f, 1.0f, 0.0f, 8.0f, "", true, expectedSemitones },
        { 66, "h2Semis", "Voice 2 Fixed Interval", Kind::choice, 0.0f, 24.0f, 1.0f, 0.0f, 5.0f, "", true, expectedSemitones },
        { 67, "h2Timing", "Voice 2 Timing", Kind::real, 0.0f, 60.0f, 0.1f, 0.0f, 0.0f, "ms", true, {} },
        { 68, "charOn", "Character On", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 69, "charMode", "Character", Kind::choice, 0.0f, 7.0f, 1.0f, 0.0f, 0.0f, "", true, expectedCharacterModes },
        { 70, "charAmount", "Character Amount", Kind::real, 0.0f, 10.0f, 0.1f, 0.0f, 5.0f, "", true, {} },
        { 71, "charTone", "Character Tone", Kind::real, 0.0f, 10.0f, 0.1f, 0.0f, 5.0f, "", true, {} },
        { 72, "charMix", "Character Mix", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 100.0f, "%", true, {} },
        { 73, "charLowCut", "Character Low Cut", Kind::real, 20.0f, 600.0f, 1.0f, 120.0f, 20.0f, "Hz", true, {} },
        { 74, "charHighCut", "Character High Cut", Kind::real, 1000.0f, 20000.0f, 10.0f, 6000.0f, 20000.0f, "Hz", true, {} },
        { 75, "charGate", "Character Gate", Kind::real, -80.0f, -20.0f, 0.1f, 0.0f, -60.0f, "dB", true, {} },
        { 76, "voxOn", "Talk On", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 77, "voxMode", "Talk Mode", Kind::choice, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, { "Vocoder", "Talk Box" } },
        { 78, "voxCarrier", "Carrier", Kind::choice, 0.0f, 2.0f, 1.0f, 0.0f, 0.0f, "", true, { "Follow Voice", "MIDI Synth", "Sidechain" } },
        { 79, "voxWave", "Synth Wave", Kind::choice, 0.0f, 3.0f, 1.0f, 0.0f, 0.0f, "", true, { "Saw", "Square", "Supersaw", "Pulse" } },
        { 80, "voxOctave", "Synth Octave", Kind::choice, 0.0f, 3.0f, 1.0f, 0.0f, 2.0f, "", true, { "-2", "-1", "0", "+1" } },
        { 81, "voxBands", "Bands", Kind::choice, 0.0f, 4.0f, 1.0f, 0.0f, 3.0f, "", true, expectedBands },
        { 82, "voxFormant", "Talk Formant", Kind::real, -12.0f, 12.0f, 0.1f, 0.0f, 0.0f, "st", true, {} },
        { 83, "voxSpeed", "Talk Response", Kind::real, 1.0f, 100.0f, 0.1f, 15.0f, 12.0f, "ms", true, {} },
        { 84, "voxSibilance", "Sibilance", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 40.0f, "%", true, {} },
        { 85, "voxMix", "Talk Mix", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 100.0f, "%", true, {} },
        { 86, "voxAttack", "Synth Attack", Kind::real, 1.0f, 500.0f, 0.1f, 40.0f, 5.0f, "ms", true, {} },
        { 87, "voxRelease", "Synth Release", Kind::real, 10.0f, 2000.0f, 1.0f, 200.0f, 120.0f, "ms", true, {} },
        { 88, "voxGlide", "Synth Glide", Kind::real, 0.0f, 500.0f, 0.1f, 80.0f, 0.0f, "ms", true, {} },
        { 89, "voxDetune", "Synth Detune", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 25.0f, "%", true, {} },
        { 90, "voxTone", "Talk Tone", Kind::real, 0.0f, 10.0f, 0.1f, 0.0f, 5.0f, "", true, {} },
        { 91, "voxShape", "Synth Shape", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 0.0f, "%", true, {} },
        { 92, "voxMouth", "Talk Box Mouth", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 50.0f, "%", true, {} },
        { 93, "dblOn", "Doubler On", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 94, "dblAmount", "Doubler Amount", Kind::real, 0.0f, 200.0f, 0.1f, 0.0f, 22.0f, "%", true, {} },
        { 95, "dblWidth", "Doubler Width", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 80.0f, "%", true, {} },
        { 96, "dblLoose", "Doubler Looseness", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 40.0f, "%", true, {} },
        { 97, "dblTakes", "Doubler Takes", Kind::choice, 0.0f, 2.0f, 1.0f, 0.0f, 0.0f, "", true, { "2 takes", "4 takes", "Gang" } },
        { 98, "dblTone", "Doubler Tone", Kind::real, -10.0f, 10.0f, 0.1f, 0.0f, 0.0f, "", true, {} },
        { 99, "dblDelay", "Doubler Delay", Kind::real, 5.0f, 120.0f, 0.1f, 25.0f, 14.0f, "ms", true, {} },
        { 100, "dlyOn", "Delay On", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 101, "dlyMode", "Delay Mode", Kind::choice, 0.0f, 2.0f, 1.0f, 0.0f, 0.0f, "", true, { "Digital", "Analog", "Mod" } },
        { 102, "dlySync", "Delay Sync", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, "", true, {} },
        { 103, "dlyTime", "Delay Time", Kind::real, 20.0f, 1500.0f, 1.0f, 300.0f, 350.0f, "ms", true, {} },
        { 104, "dlyDiv", "Delay Division", Kind::choice, 0.0f, 7.0f, 1.0f, 0.0f, 4.0f, "", true, expectedDivisions },
        { 105, "dlyFeedback", "Delay Feedback", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 30.0f, "%", true, {} },
        { 106, "dlyTone", "Delay Tone", Kind::real, 0.0f, 10.0f, 0.1f, 0.0f, 6.0f, "", true, {} },
        { 107, "dlyDuck", "Delay Duck", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 40.0f, "%", true, {} },
        { 108, "dlyPing", "Delay Ping-Pong", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 109, "dlyMix", "Delay Mix", Kind::real, 0.0f, 200.0f, 0.1f, 0.0f, 20.0f, "%", true, {} },
        { 110, "dlyMod", "Delay Mod", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 0.0f, "%", true, {} },
        { 111, "dlyWidth", "Delay Width", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 100.0f, "%", true, {} },
        { 112, "revOn", "Reverb On", Kind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", true, {} },
        { 113, "revMode", "Reverb Mode", Kind::choice, 0.0f, 5.0f, 1.0f, 0.0f, 1.0f, "", true, expectedReverbTypes },
        { 114, "revSize", "Reverb Size", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 45.0f, "%", true, {} },
        { 115, "revDecay", "Reverb Decay", Kind::real, 0.2f, 15.0f, 0.01f, 2.5f, 1.7f, "s", true, {} },
        { 116, "revPre", "Reverb Predelay", Kind::real, 0.0f, 200.0f, 1.0f, 0.0f, 20.0f, "ms", true, {} },
        { 117, "revMod", "Reverb Mod", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 30.0f, "%", true, {} },
        { 118, "revLowCut", "Reverb Low Cut", Kind::real, 20.0f, 1000.0f, 1.0f, 200.0f, 150.0f, "Hz", true, {} },
        { 119, "revHighCut", "Reverb High Cut", Kind::real, 1000.0f, 20000.0f, 10.0f, 6000.0f, 5200.0f, "Hz", true, {} },
        { 120, "revWidth", "Reverb Width", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 100.0f, "%", true, {} },
        { 121, "revDuck", "Reverb Duck", Kind::real, 0.0f, 100.0f, 0.1f, 0.0f, 0.0f, "%", true, {} },
        { 122, "revMix", "Reverb Mix", Kind::real, 0.0f, 200.0f, 0.1f, 0.0f, 18.0f, "%", true, {} },
    };

    // Turned into a vector so that the names compare with a row's choices in one step, count and
    // order included, and a failure prints both lists.
    std::vector<juce::String> toVector (const juce::StringArray& array)
    {
        return { array.begin(), array.end() };
    }
}

//==============================================================================
TEST_F (ParametersTest, LayoutPublishesEveryParameterInHostOrder)
{
    const auto& params = processor.getParameters();
    // An assertion, so that the loop below does not index past a shorter list. It also catches an
    // added parameter that has no row, which the loop by itself would never visit.
    ASSERT_EQ (params.size(), 122);
    ASSERT_EQ (expectedRows.size(), 122u);

    for (const auto& row : expectedRows)
    {
        // Adds the position and ID to the message of a failure inside this pass of the loop, since
        // the line number is the same for all rows.
        SCOPED_TRACE (juce::String (row.position) + " " + row.id);

        // The list holds base-class pointers, and the ID, range and plain values need the ranged
        // class. A failed assertion here leaves the whole test, so the rows after it go unchecked.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[row.position - 1]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), juce::String (row.id));
        // JUCE uses this hint to order the parameters of Audio Units, so a different number could
        // change their order there.
        EXPECT_EQ (ranged->getVersionHint(), 1);
        // The argument is the longest name allowed; 100 is far above the longest in the table, so
        // no name comes back shortened.
        EXPECT_EQ (ranged->getName (100), juce::String (row.name));
        EXPECT_EQ (ranged->getLabel(), juce::String (row.label));
        EXPECT_EQ (ranged->isAutomatable(), row.automatable);

        // The float comparisons can be exact because the bounds and steps are stored as they were
        // given, without any arithmetic.
        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_EQ (range.interval, row.interval);

        // What the host resets to, and what a fresh parameter holds.
        EXPECT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);

        // The check of the class comes first in each case: a choice declared as a float could have
        // the same range and default and would pass the checks above.
        switch (row.kind)
        {
            case Kind::boolean:
            {
                auto* p = dynamic_cast<juce::AudioParameterBool*> (ranged);
                ASSERT_NE (p, nullptr);
                // Turns the table's 0 or 1 into a bool for the comparison.
                EXPECT_EQ (p->get(), row.defaultValue > 0.5f);
                break;
            }

            case Kind::real:
            {
                auto* p = dynamic_cast<juce::AudioParameterFloat*> (ranged);
                ASSERT_NE (p, nullptr);
                // Reads the plain value held now, whereas the default check above goes through the
                // 0 to 1 form and back.
                EXPECT_EQ (p->get(), row.defaultValue);
                break;
            }

            case Kind::choice:
            {
                auto* p = dynamic_cast<juce::AudioParameterChoice*> (ranged);
                ASSERT_NE (p, nullptr);
                EXPECT_EQ (p->getIndex(), (int) row.defaultValue);
                // Compares the names in order, because a swapped pair would keep the range and
                // default index right and still change what an index means.
                EXPECT_EQ (toVector (p->choices), row.choices);
                break;
            }
        }
    }
}

// Checks the mapping in both directions. A range is given a skew so that its centre value sits in
// the middle of the control; for gateRelease, 150 lies only 0.141 of the way from 10 to 1000, and
// a skew of about 0.354 raises that to 0.5.
TEST_F (ParametersTest, SkewedRangesPutTheirCentreHalfWayAndTheRestAreLinear)
{
    for (const auto& row : expectedRows)
    {
        SCOPED_TRACE (row.id);
        const auto& range = param (row.id).getNormalisableRange();

        // A symmetric skew would bend the range outwards from its middle; here the bend must run
        // from the start to the end.
        EXPECT_FALSE (range.symmetricSkew);

        // Zero marks a linear range in the table. A negative centre would land in the linear
        // branch as well, so this test can only describe skewed ranges with a centre above zero.
        if (row.centre > 0.0f)
        {
            // The mapping uses powers and logarithms in float, so the result is compared with a
            // small tolerance.
            EXPECT_NEAR (range.convertTo0to1 (row.centre), 0.5f, 1.0e-5f);
            // Snapping to the step takes away the rounding error and allows an exact comparison.
            // This needs a centre that lies on a step counted from the start, as 6000 does for
            // deessFreq: 3000 plus 300 steps of 10.
            EXPECT_EQ (range.snapToLegalValue (range.convertFrom0to1 (0.5f)), row.centre);
        }
        else
        {
            // A skew of 1 leaves the proportion unchanged, which is what linear means here.
            EXPECT_EQ (range.skew, 1.0f);
        }
    }
}

// Goes to the values on both sides of the points where a text changes. The limits are not
// symmetric: dblTone says "Bright" from 5.0 up, but -5.0 is still "Darker" and "Dark" begins at
// -5.1. Rounding shows too: -79.9 reads "-80 dB" while -80 itself reads "Off", and 9.99 s reads
// "10.0 s" while 10 s has no decimals.
TEST_F (ParametersTest, ValueTextsAtTheirThresholds)
{
    struct Case { const char* id; float value; const char* text; };

    // Neighbouring values are one step of their parameter apart where a limit is tested, such as
    // 19 and 20 for compSpeed or 19900 and 19910 for charHighCut. A value off the step would be
    // snapped before its text is made.
    const Case cases[] =
    {
        { "compSpeed", 0.0f, "Slow" },       { "compSpeed", 19.0f, "Slow" },
        { "compSpeed", 20.0f, "Gentle" },    { "compSpeed", 39.0f, "Gentle" },
        { "compSpeed", 40.0f, "Medium" },    { "compSpeed", 50.0f, "Medium" },
        { "compSpeed", 60.0f, "Medium" },    { "compSpeed", 61.0f, "Quick" },
        { "compSpeed", 80.0f, "Quick" },     { "compSpeed", 81.0f, "Fast" },
        { "compSpeed", 100.0f, "Fast" },

        { "dblTone", 0.0f, "Same" },         { "dblTone", 0.4f, "Same" },
        { "dblTone", -0.4f, "Same" },        { "dblTone", -0.5f, "Darker" },
        { "dblTone", -5.0f, "Darker" },      { "dblTone", -5.1f, "Dark" },
        { "dblTone", -10.0f, "Dark" },       { "dblTone", 0.5f, "Brighter" },
        { "dblTone", 4.9f, "Brighter" },     { "dblTone", 5.0f, "Bright" },
        { "dblTone", 10.0f, "Bright" },

        { "charLowCut", 20.0f, "Off" },      { "charLowCut", 21.0f, "21 Hz" },
        { "charLowCut", 600.0f, "600 Hz" },

        { "charHighCut", 1000.0f, "1.0 kHz" },  { "charHighCut", 19900.0f, "19.9 kHz" },
        { "charHighCut", 19910.0f, "Off" },     { "charHighCut", 20000.0f, "Off" },

        { "charGate", -80.0f, "Off" },       { "charGate", -79.9f, "-80 dB" },
        { "charGate", -60.0f, "-60 dB" },    { "charGate", -20.0f, "-20 dB" },

        { "revLowCut", 20.0f, "20 Hz" },     { "revLowCut", 150.0f, "150 Hz" },
        { "revLowCut", 999.0f, "999 Hz" },   { "revLowCut", 1000.0f, "1.0 kHz" },
        { "revHighCut", 5200.0f, "5.2 kHz" },  { "revHighCut", 20000.0f, "20.0 kHz" },

        { "revDecay", 0.2f, "0.2 s" },       { "revDecay", 1.7f, "1.7 s" },
        { "revDecay", 9.99f, "10.0 s" },     { "revDecay", 10.0f, "10 s" },
        { "revDecay", 12.34f, "12.34 s" },   { "revDecay", 15.0f, "15 s" },

        // Without a text function of their own, floats show as many decimals as their step.
        { "inGain", -1.5f, "-1.5" },         { "formant", 0.25f, "0.25" },
        { "gateRelease", 150.0f, "150" },
    };

    // The ID and value are added to the message because the failing line is the same for all
    // cases.
    for (const auto& c : cases)
        EXPECT_EQ (textAt (c.id, c.value), juce::String (c.text)) << c.id << " at " << c.value;
}

// Calls the functions directly, since a parameter with a step of 1 Hz would snap 20.5 before it
// reached them. The second argument is the length limit that JUCE passes on.
TEST (ValueTextFunctions, RoundHalvesToEvenAndIgnoreTheLength)
{
    // 20.5 is exact in binary, so it is a true half. This is the telling case: rounding halves
    // away from zero would give 21, while 21.5 gives 22 either way.
    EXPECT_EQ (frequencyText (20.5f, 0), "20 Hz");
    EXPECT_EQ (frequencyText (21.5f, 0), "22 Hz");
    // The same for negative values: the even neighbour of -40.5 is -40, not -41.
    EXPECT_EQ (charGateText (-40.5f, 0), "-40 dB");
    EXPECT_EQ (charGateText (-41.5f, 0), "-42 dB");

    // Seven characters come back despite a limit of 2, so a text is returned whole and a caller
    // with little room has to shorten it.
    EXPECT_EQ (frequencyText (5200.0f, 2), "5.2 kHz");
    EXPECT_EQ (speedText (0.0f, 2), "Slow");
    EXPECT_EQ (toneText (10.0f, 2), "Bright");
    EXPECT_EQ (decayText (1.7f, 2), "1.7 s");
}

// The number is put into the ID as it is. Only 0 to 11 name a parameter of the layout, so a caller
// has to limit the index first or be ready for a lookup that finds nothing.
TEST (ParameterIDs, FlipIDsAreBuiltWithoutRangeCheck)
{
    EXPECT_EQ (flipParamID (0), "flip0");
    EXPECT_EQ (flipParamID (7), "flip7");
    EXPECT_EQ (flipParamID (11), "flip11");
    EXPECT_EQ (flipParamID (12), "flip12");
    // The minus sign goes into the text too, which gives an ID that has no row in the table.
    EXPECT_EQ (flipParamID (-1), "flip-1");
}

// The position in this array is the meaning of an entry, so the order matters as much as the
// names. It is also the order in which the ten switches appear in the table, from position 6 for
// gateOn to 112 for revOn.
TEST (ParameterIDs, BlockSwitchesInBlockOrder)
{
    const std::vector<juce::String> expected { "gateOn", "stripOn", "tuneOn", "pitchOn", "harmOn",
                                               "charOn", "voxOn", "dblOn", "dlyOn", "revOn" };

    // Copied into a vector of strings so that one comparison covers the number of entries, their
    // names and their order.
    EXPECT_EQ (std::vector<juce::String> (blockOnParamIDs.begin(), blockOnParamIDs.end()), expected);
}

TEST_F (ParametersTest, HostParameterNumbersAreDistinct)
{
    // The VST3 client numbers each parameter by the 31-bit hash of its ID; a clash
    // would make two parameters one to the host.
    std::set<juce::uint32> numbers;

    for (auto* p : processor.getParameters())
    {
        // The base class has no ID, so the cast is needed to reach it.
        auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
        ASSERT_NE (withID, nullptr);
        // hashCode returns a signed int. The cast and mask drop the top bit, so -1 becomes
        // 0x7fffffff; two hashes that differ only in that bit become equal, and the mask therefore
        // has to come before the insertion.
        numbers.insert ((juce::uint32) withID->getParameterID().hashCode() & 0x7fffffffu);
    }

    // A set keeps equal numbers once, so a single clash would leave 121. A new or renamed ID gets
    // a new hash and can bring one about.
    EXPECT_EQ (numbers.size(), 122u);
}

} // namespace corvane
