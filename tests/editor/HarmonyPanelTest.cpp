// The HARMONY panel: the swap between interval and semitone choices with the mode, the
// attachments of whichever choice shows, the voice readouts and the notes-now box for the notes
// the engine publishes (silent, stale or nonsense cells included), the level's fall, and the
// panel drawn in Scale and in Fixed mode with a voice running.

#include "EditorFixture.h"
#include "SignalFeed.h"

#include "editor/widgets/Choice.h"
#include "editor/CorvaneLook.h"
#include "editor/Palette.h"
#include "editor/panels/HarmNow.h"
#include "editor/panels/HarmonyPanel.h"
#include "editor/panels/VoiceReadout.h"
#include "tests/dsp/SignalTools.h"

#include <cmath>
#include <vector>

namespace corvane::test
{

class HarmonyPanelTest : public EditorFixture
{
protected:
    ChainStatus& status() { return processor->chain.status; }

    void publish (int harmony1, int harmony2, float lead)
    {
        status().setInt (ChainStatus::harmonyNote1, harmony1);
        status().setInt (ChainStatus::harmonyNote2, harmony2);
        status().setFloat (ChainStatus::outputNote, lead);
    }
};

TEST_F (HarmonyPanelTest, ModeSwapsIntervalAndSemitoneChoices)
{
    HarmonyPanel panel (*processor);
    panel.setSize (1208, 266);

    struct Case
    {
        float mode;
        bool intervalVisible, intervalEnabled, semitoneVisible;
    };
    const Case cases[] = {
        { 2, false, true, true },   // Fixed: the semitones in the intervals' place
        { 0, true, true, false },   // Scale
        { 1, true, false, false },  // MIDI Chord: shown but greyed, the chord decides
        { 2, false, false, true },
        { 0, true, true, false },   // and back
    };
    for (const auto& c : cases)
    {
        setFromHost ("harmMode", c.mode);
        panel.tick();
        for (int v = 0; v < 2; ++v)
        {
            SCOPED_TRACE ("mode " + std::to_string ((int) c.mode) + ", voice " + std::to_string (v + 1));
            EXPECT_EQ (panel.getIntervalChoice (v).isVisible(), c.intervalVisible);
            if (c.intervalVisible)
            {
                EXPECT_EQ (panel.getIntervalChoice (v).isEnabled(), c.intervalEnabled);
            }
            EXPECT_EQ (panel.getSemitoneChoice (v).isVisible(), c.semitoneVisible);
            // Both occupy the same place in the section's title row.
            EXPECT_EQ (panel.getIntervalChoice (v).getScreenBounds(), panel.getSemitoneChoice (v).getScreenBounds());
            EXPECT_FALSE (panel.getSemitoneChoice (v).getBounds().isEmpty());
        }
    }
}

TEST_F (HarmonyPanelTest, AttachmentsFollowTheChoiceThatShows)
{
    HarmonyPanel panel (*processor);
    panel.setSize (1208, 266);
    const char* semis[] = { "h1Semis", "h2Semis" };
    const char* intervals[] = { "h1Interval", "h2Interval" };

    // Fixed: the semitone boxes show the parameters and set them, each pick one gesture.
    setFromHost ("harmMode", 2.0f);
    panel.tick();
    for (int v = 0; v < 2; ++v)
    {
        SCOPED_TRACE (v);
        auto& box = panel.getSemitoneChoice (v).box;
        setFromHost (semis[v], 5.0f); // seven semitones up
        EXPECT_EQ (box.getSelectedItemIndex(), 5);
        EXPECT_EQ (box.getText(), param (semis[v]).getCurrentValueAsText());

        GestureCounter gestures (param (semis[v]));
        box.setSelectedItemIndex (16, juce::sendNotificationSync); // four semitones down
        EXPECT_EQ (plain (semis[v]), 16.0f);
        EXPECT_TRUE (gestures.exactlyOneGesture()) << gestures.describe();
    }

    // Back to Scale: the interval boxes show again and still follow their parameters.
    setFromHost ("harmMode", 0.0f);
    panel.tick();
    for (int v = 0; v < 2; ++v)
    {
        SCOPED_TRACE (v);
        auto& box = panel.getIntervalChoice (v).box;
        setFromHost (intervals[v], 8.0f);
        EXPECT_EQ (box.getSelectedItemIndex(), 8);
        EXPECT_EQ (box.getText(), "5th above");

        box.setSelectedItemIndex (2, juce::sendNotificationSync);
        EXPECT_EQ (plain (intervals[v]), 2.0f);
        EXPECT_EQ (plain (semis[v]), 16.0f) << "the hidden semitone choice kept its value";
    }
}

TEST_F (HarmonyPanelTest, VoiceReadoutsAndNotesNow)
{
    struct Case
    {
        int harmony1, harmony2;
        float lead;
        const char *note1, *interval1, *note2, *interval2;
        const char *you, *harmonies;
    };
    const Case cases[] = {
        { -1, -1, 60.0f, "-", "", "-", "", "C4", "-" },
        { 64, 67, 60.0f, "E4", "+4 st", "G4", "+7 st", "C4", "E4 · G4" },
        { 57, 60, 60.3f, "A3", "-3 st", "C4", "0 st", "C4", "A3 · C4" },
        { -1, 55, 60.0f, "-", "", "G3", "-5 st", "C4", "G3" },
        { 64, -1, 1.0f, "E4", "", "-", "", "-", "E4" },       // the lead unvoiced: notes but no intervals
        { 200, -7, 60.0f, "-", "", "-", "", "C4", "-" },      // stale or torn cells name nothing
        { 128, 64, 1000.0f, "-", "", "E4", "", "-", "E4" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.harmony1) + " " + std::to_string (c.harmony2) + " " + std::to_string (c.lead));
        publish (c.harmony1, c.harmony2, c.lead);
        const auto v1 = VoiceReadout::read (*processor, 0);
        const auto v2 = VoiceReadout::read (*processor, 1);
        EXPECT_EQ (v1.note, juce::String (c.note1));
        EXPECT_EQ (v1.interval, juce::String (c.interval1));
        EXPECT_EQ (v2.note, juce::String (c.note2));
        EXPECT_EQ (v2.interval, juce::String (c.interval2));

        const auto now = HarmNow::read (*processor);
        EXPECT_EQ (now.you, juce::String (c.you));
        EXPECT_EQ (now.harmonies, juce::String (juce::CharPointer_UTF8 (c.harmonies)));
    }
}

TEST_F (HarmonyPanelTest, VoiceLevelJumpsUpAndFallsByTicks)
{
    VoiceReadout readout (*processor, 1);
    // The cell already holds the bar's fraction (the engine's meter x 4, clamped): the
    // readout takes it as it is.
    status().setFloat (ChainStatus::harmonyLevel2, 0.1f);
    readout.tick();
    EXPECT_FLOAT_EQ (readout.getPeak(), 0.1f) << "a rise shows at once, at the published fraction";

    status().setFloat (ChainStatus::harmonyLevel2, 0.45f);
    readout.tick();
    EXPECT_FLOAT_EQ (readout.getPeak(), 0.45f) << "a voice at 45 % fills 45 % of the bar";

    status().setFloat (ChainStatus::harmonyLevel2, 1.0f);
    readout.tick();
    EXPECT_FLOAT_EQ (readout.getPeak(), 1.0f);

    status().setFloat (ChainStatus::harmonyLevel2, 0.0f);
    int ticks = 0;
    while (readout.getPeak() >= 0.1f && ticks < 100)
    {
        readout.tick();
        ++ticks;
    }
    EXPECT_EQ (ticks, 15) << "from a full bar below a tenth in 15 ticks";

    // A NaN level (a torn read) does not stop the fall.
    status().setFloat (ChainStatus::harmonyLevel2, std::numeric_limits<float>::quiet_NaN());
    const float before = readout.getPeak();
    readout.tick();
    EXPECT_FLOAT_EQ (readout.getPeak(), before * 0.85f);
}

namespace
{
    // Sings a steady A3 (57, in C major, so TUNE leaves it there) through the processor with
    // PITCH and HARMONY on and every other block but TUNE off, and returns the left output.
    // Only one harmony voice sounds (or none, for the lead alone).
    struct SungRun
    {
        std::vector<float> out;
        int harmonyCell[2] = { -1, -1 };
        float leadCell = 0.0f;
    };

    SungRun singThrough (CorvaneProcessor& p, float shift, float mode, int voice, float choice, bool voiceSounds,
                         std::initializer_list<int> heldNotes)
    {
        constexpr double rate = 48000.0;
        constexpr int block = 512;
        constexpr int length = (int) (0.7 * rate);
        auto set = [&p] (const juce::String& id, float plain)
        {
            auto* param = p.parameters.getParameter (id);
            param->setValueNotifyingHost (param->convertTo0to1 (plain));
        };
        set ("stripOn", 0.0f);
        set ("pitchOn", 1.0f);
        set ("shift", shift);
        set ("harmOn", 1.0f);
        set ("harmMode", mode);
        set ("harmHuman", 0.0f);
        set (voice == 0 ? "h1Interval" : "h2Interval", mode == 2.0f ? 6.0f : choice);
        set (voice == 0 ? "h1Semis" : "h2Semis", mode == 2.0f ? choice : 12.0f);
        set ("h1Level", voice == 0 && voiceSounds ? 100.0f : 0.0f);
        set ("h2Level", voice == 1 && voiceSounds ? 100.0f : 0.0f);

        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
        const auto tone = test::harmonicTone (test::noteToHz (57.0), rate, length, 0.3f, 8);
        juce::AudioBuffer<float> buffer (p.getTotalNumInputChannels(), block);
        SungRun run;
        for (int start = 0; start + block <= length; start += block)
        {
            buffer.clear();
            buffer.copyFrom (0, 0, tone.data() + start, block);
            buffer.copyFrom (1, 0, tone.data() + start, block);
            juce::MidiBuffer midi;
            if (start == 0)
                for (int n : heldNotes)
                    midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);
            p.processBlock (buffer, midi);
            run.out.insert (run.out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        p.releaseResources();
        const auto& status = p.chain.status;
        run.harmonyCell[0] = status.getInt (ChainStatus::harmonyNote1);
        run.harmonyCell[1] = status.getInt (ChainStatus::harmonyNote2);
        run.leadCell = status.getFloat (ChainStatus::outputNote);
        return run;
    }

    // The pitch of the strongest component within a semitone and a half of a note, as a note.
    double measuredNote (const std::vector<float>& x, double aroundNote)
    {
        const int count = 12000;
        const int start = (int) x.size() - count;
        const double hz = test::peakFrequency (x, 48000.0, test::noteToHz (aroundNote - 1.5), test::noteToHz (aroundNote + 1.5), start, count);
        return 69.0 + 12.0 * std::log2 (hz / 440.0);
    }
} // namespace

TEST_F (HarmonyPanelTest, ReadoutsNameTheNotesTheVoicesAreHeardOn)
{
    // The lead sings A3 (57); the harmony's target comes from it, and both are then moved by the
    // PITCH shift. What the panel names must be what comes out: the voice alone is the output
    // with it sounding less the output without it.
    struct Case
    {
        float shift;
        float mode;     // 0 Scale, 1 MIDI Chord, 2 Fixed
        int voice;
        float choice;   // interval choice (Scale) or semitone choice (Fixed)
        int heard;      // the note the voice must be heard on
        int interval;   // from the heard lead
    };
    const Case cases[] = {
        { +5, 0, 0, 6, 65, +3 },    // 3rd above in C major: C4 (60), shifted to F4
        { -7, 0, 0, 6, 53, +3 },
        { +5, 0, 1, 4, 58, -4 },    // 3rd below: F3 (53), shifted to Bb3
        { -7, 0, 1, 4, 46, -4 },
        { +5, 1, 0, 0, 65, +3 },    // MIDI C4 and E4 held: C4 above the lead
        { -7, 1, 0, 0, 53, +3 },
        { +5, 1, 1, 0, 57, -5 },    // E3 below the lead
        { -7, 1, 1, 0, 45, -5 },
        { +5, 2, 0, 8, 66, +4 },    // fixed +4: C#4
        { -7, 2, 0, 8, 54, +4 },
        { +5, 2, 1, 19, 55, -7 },   // fixed -7: D3
        { -7, 2, 1, 19, 43, -7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("shift " + std::to_string ((int) c.shift) + ", mode " + std::to_string ((int) c.mode)
                      + ", voice " + std::to_string (c.voice + 1));
        const std::initializer_list<int> held = { 60, 64 };
        CorvaneProcessor alone;
        const auto lead = singThrough (alone, c.shift, c.mode, c.voice, c.choice, false, held);
        const auto both = singThrough (*processor, c.shift, c.mode, c.voice, c.choice, true, held);

        std::vector<float> harmony (both.out.size());
        for (size_t i = 0; i < harmony.size(); ++i)
            harmony[i] = both.out[i] - lead.out[i];

        // What comes out: the lead at 57 + shift, the voice where the case says.
        const double leadNote = measuredNote (lead.out, 57.0 + c.shift);
        const double voiceNote = measuredNote (harmony, c.heard);
        EXPECT_NEAR (leadNote, 57.0 + c.shift, 0.1);
        ASSERT_NEAR (voiceNote, c.heard, 0.15) << "the voice sings its note";
        const int heard = (int) std::lround (voiceNote);

        // What the engine publishes and the panel and keyboard read.
        EXPECT_EQ (both.harmonyCell[c.voice], heard);
        EXPECT_EQ (both.harmonyCell[1 - c.voice], -1);
        EXPECT_EQ ((int) std::lround (both.leadCell), (int) std::lround (leadNote));

        const auto readout = VoiceReadout::read (*processor, c.voice);
        EXPECT_EQ (readout.note, noteNameForKey (*processor, heard));
        EXPECT_EQ (readout.interval, juce::String (c.interval > 0 ? "+" : "") + juce::String (heard - (int) std::lround (leadNote)) + " st");
        EXPECT_EQ (readout.interval, juce::String (c.interval > 0 ? "+" : "") + juce::String (c.interval) + " st");
        EXPECT_EQ (HarmNow::read (*processor).harmonies, noteNameForKey (*processor, heard));
    }
}

class HarmonyPanelSnapshots : public HarmonyPanelTest
{
protected:
    // Runs the voice with harmony on until mid-phrase and writes the snapshot.
    juce::Image runAndSnapshot (float mode, const juce::String& file)
    {
        setFromHost ("harmOn", 1.0f);
        setFromHost ("harmMode", mode);
        setFromHost ("h2Interval", 4.0f); // a 3rd below
        SignalFeed feed (*processor);
        HarmonyPanel panel (*processor);
        panel.setLookAndFeel (&look);
        panel.setSize (1208, 266);
        feed.runUntil (0.3, [&] { panel.tick(); });
        feed.runBlock();
        panel.tick();
        notes = { VoiceReadout::read (*processor, 0), VoiceReadout::read (*processor, 1) };
        semitoneShown = panel.getSemitoneChoice (0).isVisible();
        return snapshot (panel, file);
    }

    CorvaneLook look; // as the editor draws the panel
    std::array<VoiceReadout::Texts, 2> notes;
    bool semitoneShown = false;
};

TEST_F (HarmonyPanelSnapshots, ScaleMode)
{
    const auto image = runAndSnapshot (0.0f, "panel-harmony.png");
    // In C major over an A3: a 3rd above is C4, a 3rd below F3.
    EXPECT_EQ (notes[0].note, "C4");
    EXPECT_EQ (notes[0].interval, "+3 st");
    EXPECT_EQ (notes[1].note, "F3");
    EXPECT_EQ (notes[1].interval, "-4 st");
    EXPECT_FALSE (semitoneShown);
}

TEST_F (HarmonyPanelSnapshots, FixedMode)
{
    setFromHost ("h1Semis", 5.0f);  // seven up
    setFromHost ("h2Semis", 17.0f); // five down
    runAndSnapshot (2.0f, "panel-harmony-fixed.png");
    EXPECT_EQ (notes[0].note, "E4");
    EXPECT_EQ (notes[0].interval, "+7 st");
    EXPECT_EQ (notes[1].note, "E3");
    EXPECT_EQ (notes[1].interval, "-5 st");
    EXPECT_TRUE (semitoneShown);
}

} // namespace corvane::test
