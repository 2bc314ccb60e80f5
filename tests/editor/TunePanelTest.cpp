// The TUNE panel: the keyboard's keys under the mouse and the gestures they make, the reset
// button, what the keyboard shows of the engine (including stale or nonsense note cells), the
// Note Hold sentence, the tracker readout, and the panel drawn with a voice running.

#include "EditorFixture.h"
#include "SignalFeed.h"

#include "editor/CorvaneLook.h"
#include "editor/widgets/Note.h"
#include "editor/Palette.h"
#include "editor/panels/HoldText.h"
#include "editor/panels/Keyboard.h"
#include "editor/panels/TrackerView.h"
#include "editor/panels/TunePanel.h"
#include "processor/Parameters.h"

#include <cmath>
#include <functional>
#include <vector>
#include <limits>

namespace corvane::test
{

// Exercises the tune widgets from both sides: parameters set as a host would set them, and note,
// pitch and confidence cells written straight into the processor's status, so most tests need no
// audio. Widgets that cache what they show must be ticked after a change and before they are read,
// whereas the keyboard test renders directly and the tracker test calls a static read. Clicks are
// judged by the parameter values and gestures they leave behind, drawing by counting pixels near a
// colour in small areas. The cells and parameters belong to one processor shared by every step of
// a test, so table cases set each value they depend on.
class TunePanelTest : public EditorFixture
{
protected:
    // Returned by reference: writing through it changes the cells the widgets read, standing in
    // for the engine.
    ChainStatus& status() { return processor->chain.status; }

    // Takes all twelve note switches at once, indexed by pitch class with C at 0, so that
    // comparing two snapshots also catches a click that changed the wrong key.
    std::array<float, 12> flips()
    {
        std::array<float, 12> v {};
        for (int n = 0; n < 12; ++n)
            v[(size_t) n] = plain (flipParamID (n));
        return v;
    }
};

TEST_F (TunePanelTest, ClickSwitchesTheKeyUnderThePointerInOneGesture)
{
    // 350 px wide: a white-key unit of 354 / 7 = 50.571 px, white keys 46.571 px wide with 4 px
    // gaps; C# spans x = 33.40 .. 63.74 and y < 69.6.
    Keyboard keyboard (*processor);
    // The expected edges below hold for this size only. C ends at x = 46.571, so 46.5 hits it and
    // 46.58 falls in the gap before D starts at 50.571; change the width and the x values must be
    // worked out again.
    keyboard.setSize (350, 120);

    struct Case
    {
        float x, y;
        int key; // -1: no key there
        const char* what;
    };
    // The points sit a fraction of a pixel either side of an edge to fix the rules: a black key
    // wins over the white keys beneath it, and right and bottom edges are exclusive, so y = 120 on
    // a 120 px keyboard hits nothing.
    const Case cases[] = {
        { 10.0f, 100.0f, 0, "C" },
        { 40.0f, 30.0f, 1, "C# over the C under it" },
        { 40.0f, 100.0f, 0, "C below the black key" },
        { 46.5f, 100.0f, 0, "C just inside its right edge" },
        { 46.58f, 100.0f, -1, "the gap after C (its right edge belongs to no key)" },
        { 63.7f, 60.0f, 1, "C# just inside its right edge" },
        { 63.75f, 60.0f, 2, "D right of C#" },
        { 349.9f, 100.0f, 11, "B at the far right" },
        { 200.0f, 120.0f, -1, "the bottom edge" },
        { 190.0f, 20.0f, 6, "F#" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every key in the table is clicked twice, so each case starts with its switch off again;
        // the expected 1.0 after the first click relies on that.
        const auto before = flips();
        if (c.key < 0)
        {
            click (keyboard, { c.x, c.y });
            EXPECT_EQ (flips(), before);
            continue;
        }

        // Created anew for each case, and listening to the one parameter the click should change.
        // It is not reset between the two clicks, which is why the later check expects 2 gestures
        // in total.
        GestureCounter gestures (param (flipParamID (c.key)));
        click (keyboard, { c.x, c.y });
        auto expected = before;
        expected[(size_t) c.key] = 1.0f;
        EXPECT_EQ (flips(), expected);
        EXPECT_TRUE (gestures.exactlyOneGesture()) << gestures.describe();

        // A second click switches it back, again as one gesture of its own.
        click (keyboard, { c.x, c.y });
        EXPECT_EQ (flips(), before);
        EXPECT_EQ (gestures.gesturesWithChanges, 2) << gestures.describe();
        // Equal counts mean no gesture was left open, which a host could take for a control still
        // being held.
        EXPECT_EQ (gestures.begins, gestures.ends);
    }
}

TEST_F (TunePanelTest, ResetNotesClearsEachSwitchedNoteInItsOwnGesture)
{
    TunePanel panel (*processor);
    // Switched before the counters exist, so these changes are not counted as part of the reset.
    for (int n : { 1, 6, 11 })
        setFromHost (flipParamID (n), 1.0f);

    // Held through pointers so that each counter keeps its address while the vector grows.
    std::vector<std::unique_ptr<GestureCounter>> counters;
    for (int n = 0; n < 12; ++n)
        counters.push_back (std::make_unique<GestureCounter> (param (flipParamID (n))));

    EXPECT_EQ (panel.getResetButton().getButtonText(), "RESET NOTES");
    // triggerClick() only posts a message; the button's action runs once the message loop is
    // pumped, so checking before that would see the notes still switched.
    panel.getResetButton().triggerClick();
    pumpMessages();

    for (int n = 0; n < 12; ++n)
    {
        SCOPED_TRACE (n);
        EXPECT_EQ (plain (flipParamID (n)), 0.0f);
        const auto& g = *counters[(size_t) n];
        // Only the three notes set above may be touched. Writing 0 to a note that is already 0
        // would still fail here, since it would open a gesture or report a change.
        if (n == 1 || n == 6 || n == 11)
            EXPECT_TRUE (g.exactlyOneGesture()) << g.describe();
        else
            EXPECT_EQ (g.begins + g.changes, 0) << "a note that was not switched is left alone: " << g.describe();
    }
}

TEST_F (TunePanelTest, KeyboardShowsWhatTheEnginePublishes)
{
    Keyboard keyboard (*processor);
    keyboard.setSize (350, 120);
    const juce::Colour targetFill (0xffffd29a);
    const auto pink = blockAccentColour (4);

    // The middle of a white key's lower half, clear of rings, dots and its name.
    auto whiteFillArea = [&] (int pc) { return keyboard.keyBounds (pc).toNearestInt().reduced (8).withTrimmedTop (72).withHeight (10); };
    // The ring drawn just inside a key's edge.
    auto ringArea = [&] (int pc) { return keyboard.keyBounds (pc).toNearestInt().reduced (1).withTrimmedTop (72).withWidth (2); };

    struct Case
    {
        // MIDI note numbers as written to the status cells, with -1 for none; the expected keys
        // below are pitch classes 0 to 11.
        int target, harmony1, harmony2;
        int glowing;                // the key filled as the target, -1 none
        std::vector<int> pinkRings; // keys ringed as harmony notes
        const char* what;
    };
    // A note's key is its remainder by 12: 64 gives 4 (E), 59 gives 11 (B) and 48 gives 0 (C). The
    // range must be checked before folding, because 200 and 128 would both land on 8 (G#), and -13
    // would give a remainder of -1, which is no key at all.
    const Case cases[] = {
        { -1, -1, -1, -1, {}, "nothing sounding" },
        { 64, 67, -1, 4, { 7 }, "target E, harmony G" },
        { 64, 64, 71, 4, { 11 }, "a target that is also a harmony note keeps only the white ring" },
        { 200, 128, -13, -1, {}, "notes outside the MIDI range mark nothing" },
        { 59, -1, 48, 11, { 0 }, "low notes fold into the octave" },
    };

    // Bit n stands for pitch class n, counted from the right: bits 0, 2, 4, 5, 7, 9 and 11 are
    // set. Both masks stay the same for all cases, as no audio runs here to replace them.
    processor->chain.allowedNoteMask.store (0b101010110101); // C major
    processor->chain.heldNoteMask.store (1 << 2);            // D held on MIDI

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        status().setInt (ChainStatus::tuneTargetNote, c.target);
        status().setInt (ChainStatus::harmonyNote1, c.harmony1);
        status().setInt (ChainStatus::harmonyNote2, c.harmony2);
        const auto image = render (keyboard);

        for (int pc : { 0, 2, 4, 5, 7, 9, 11 })
        {
            const auto area = whiteFillArea (pc);
            // The whole area has to match, so a ring or dot straying into the fill fails the check
            // as surely as a wrong colour.
            const int total = area.getWidth() * area.getHeight();
            const auto fill = pc == c.glowing ? targetFill : Palette::orange; // every white key of C major is lit
            EXPECT_EQ (pixelsNear (image, area, fill, 6), total) << "white key " << pc;

            const bool ringed = std::find (c.pinkRings.begin(), c.pinkRings.end(), pc) != c.pinkRings.end();
            EXPECT_EQ (pixelsNear (image, ringArea (pc), pink, 40) > 10, ringed) << "pink ring on " << pc;
        }

        // Black keys are not in C major: dark, unless one is the target.
        for (int pc : { 1, 3, 6, 8, 10 })
        {
            const auto area = keyboard.keyBounds (pc).toNearestInt().reduced (6).withTrimmedTop (20).withHeight (10);
            const auto fill = pc == c.glowing ? targetFill : juce::Colour (0xff10151a);
            EXPECT_EQ (pixelsNear (image, area, fill, 6), area.getWidth() * area.getHeight()) << "black key " << pc;
        }

        // The held note's teal dot on D, and on no other key.
        for (int pc : { 0, 2, 4 })
        {
            const auto r = keyboard.keyBounds (pc);
            // A 4 px square centred across the key, 9.5 px below its top. More than half of its
            // pixels must be teal, which leaves room for softened edges.
            const auto dot = juce::Rectangle<float> (r.getCentreX() - 2.0f, r.getY() + 9.5f, 4.0f, 4.0f).toNearestInt();
            EXPECT_EQ (pixelsNear (image, dot, Palette::teal, 30) > 8, pc == 2) << "held dot on " << pc;
        }
    }
}

TEST_F (TunePanelTest, HoldSentence)
{
    HoldText text (*processor);
    struct Case
    {
        float hold, steps;
        const char* sentence;
    };
    // The steps value is an index: 0, 1 and 2 read as 1, 2 and 3 scale steps, and 3 as every note.
    // The time decides first, so below 1 ms the sentence says Off whatever the steps are: 0.4 ms
    // is off, 1 ms is a hold.
    const Case cases[] = {
        { 0.0f, 0.0f, "Off. Turn Hold Time up to stop quick flips between notes." },
        { 0.0f, 3.0f, "Off. Turn Hold Time up to stop quick flips between notes." },
        { 0.4f, 1.0f, "Off. Turn Hold Time up to stop quick flips between notes." },
        { 120.0f, 0.0f, "Holds moves of 1 scale step for 120 ms. Bigger jumps switch at once." },
        { 80.0f, 1.0f, "Holds moves of 2 scale steps for 80 ms. Bigger jumps switch at once." },
        { 1.0f, 2.0f, "Holds moves of 3 scale steps for 1 ms. Bigger jumps switch at once." },
        { 500.0f, 3.0f, "Holds every note for 500 ms, however far you jump." },
    };
    for (const auto& c : cases)
    {
        setFromHost ("hold", c.hold);
        setFromHost ("holdSteps", c.steps);
        text.tick();
        EXPECT_EQ (text.getText(), juce::String (c.sentence)) << c.hold << " ms, steps " << c.steps;
    }
}

TEST_F (TunePanelTest, TrackerReadout)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float detected, confidence;
        std::array<int, 4> held;
        float source; // 0 Scale, 1 MIDI
        const char *name, *detail, *confidenceWord;
        int lit;
        const char* midi;
    };
    // The detected note is a fractional MIDI number: 57.2 is 440 * 2^((57.2 - 69) / 12) = 222.6
    // Hz, 20 cents above A3, while 60.025 is only 2.5 cents off and counts as in tune. Values of
    // 0, 1, 300 or NaN mean no singing, and then even a confidence of 0.9 lights nothing. Held
    // notes keep their cell order, an empty cell does not end the list, and numbers above 127 or
    // below 0 are dropped.
    const Case cases[] = {
        { 0.0f, 0.9f, { -1, -1, -1, -1 }, 0, "-", "Not singing", "-", 0, "MIDI: nothing held" },
        { 1.0f, 0.9f, { -1, -1, -1, -1 }, 0, "-", "Not singing", "-", 0, "MIDI: nothing held" },
        { nan, 0.9f, { -1, -1, -1, -1 }, 0, "-", "Not singing", "-", 0, "MIDI: nothing held" },
        { 300.0f, 0.9f, { -1, -1, -1, -1 }, 0, "-", "Not singing", "-", 0, "MIDI: nothing held" },
        { 69.0f, 0.95f, { -1, -1, -1, -1 }, 0, "A4", "440.0 Hz · in tune", "Clear", 12, "MIDI: nothing held" },
        { 57.2f, 0.7f, { -1, -1, -1, -1 }, 0, "A3", "222.6 Hz · 20 cents sharp", "Unsure", 6, "MIDI: nothing held" },
        { 56.7f, 0.8f, { -1, -1, -1, -1 }, 0, "A3", "216.2 Hz · 30 cents flat", "OK", 8, "MIDI: nothing held" },
        { 60.025f, 0.5f, { -1, -1, -1, -1 }, 0, "C4", "262.0 Hz · in tune", "Unsure", 0, "MIDI: nothing held" },
        { 60.0f, nan, { -1, -1, -1, -1 }, 0, "C4", "261.6 Hz · in tune", "Unsure", 0, "MIDI: nothing held" },
        { 0.0f, 0.0f, { 60, -1, 64, 200 }, 0, "-", "Not singing", "-", 0, "MIDI: C4 E4 (not used)" },
        { 0.0f, 0.0f, { 67, 60, -1, -1 }, 1, "-", "Not singing", "-", 0, "MIDI: G4 C4" },
        { 0.0f, 0.0f, { 500, -7, 128, -1 }, 1, "-", "Not singing", "-", 0, "MIDI: nothing held" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.detected);
        status().setFloat (ChainStatus::detectedNote, c.detected);
        status().setFloat (ChainStatus::trackerConfidence, c.confidence);
        for (int i = 0; i < 4; ++i)
            status().setInt (ChainStatus::heldNote0 + i, c.held[(size_t) i]);
        setFromHost ("source", c.source);

        const auto r = TrackerView::read (*processor);
        EXPECT_EQ (r.name, juce::String (c.name));
        // The middle dot is not ASCII, so the expected text has to be decoded as UTF-8; the plain
        // String constructor takes only ASCII.
        EXPECT_EQ (r.detail, juce::String (juce::CharPointer_UTF8 (c.detail)));
        EXPECT_EQ (r.confidence, juce::String (c.confidenceWord));
        EXPECT_EQ (r.litSegments, c.lit);
        EXPECT_EQ (r.midi, juce::String (c.midi));
    }
}

TEST_F (TunePanelTest, NotesSectionNamesTheKeyAndScale)
{
    TunePanel panel (*processor);
    struct Case
    {
        float key, scale;
        const char* subtitle;
    };
    // Keys count semitones up from C, and the names mix sharps and flats: 1 and 6 read as C# and
    // F#, but 3 and 10 as Eb and Bb.
    const Case cases[] = {
        { 0, 1, "C major" },
        { 9, 2, "A minor" },
        { 3, 1, "Eb major" },
        { 1, 2, "C# minor" },
        { 6, 3, "F# harmonic minor" },
        { 10, 0, "Bb chromatic" },
    };
    for (const auto& c : cases)
    {
        setFromHost ("key", c.key);
        setFromHost ("scale", c.scale);
        panel.tick();
        EXPECT_EQ (panel.getSection (panel.getNotesSection()).subtitle, juce::String (c.subtitle));
    }
}

TEST_F (TunePanelTest, PanelWithAVoiceRunning)
{
    // The hold steps are left at their default, which the last check expects to read as 1 scale
    // step.
    setFromHost ("tuneOn", 1.0f);
    setFromHost ("hold", 120.0f);
    setFromHost (flipParamID (3), 1.0f); // a switched note shows its thin ring
    SignalFeed feed (*processor);
    // Declared before the panel so that it is destroyed after it; a component must not outlive the
    // look it uses.
    CorvaneLook look;
    TunePanel panel (*processor);
    panel.setLookAndFeel (&look);
    panel.setSize (1208, 266);

    feed.runUntil (0.3, [&] { panel.tick(); });
    feed.runBlock();
    panel.tick();
    const auto image = snapshot (panel, "panel-tune.png");

    // The 220 Hz voice is an A3: the tracker names it and the keyboard glows on A.
    EXPECT_EQ (TrackerView::read (*processor).name, "A3");
    auto& keyboard = panel.getKeyboard();
    // The image is in the panel's coordinates, so the key's bounds must be converted from the
    // keyboard's own. The top 80 px are cut off to stay below the black keys.
    const auto a = panel.getLocalArea (&keyboard, keyboard.keyBounds (9).toNearestInt()).withTrimmedTop (80);
    EXPECT_GT (pixelsNear (image, a.reduced (8), juce::Colour (0xffffd29a), 6), 100) << "the A key glows";

    // Texts that must have been drawn: the tracker's note and the hold sentence.
    const auto& tracker = panel.getTrackerView();
    EXPECT_GT (pixelsDifferingFrom (image, tracker.getBounds().withHeight (34).withWidth (60), Palette::section), 50);
    // More than 240 pixels of the accent colour: an average of over 20 for each of 12 segments.
    EXPECT_GT (pixelsNear (image, tracker.getBounds().withTrimmedTop (34).withHeight (30), blockAccentColour (2), 6), 12 * 20)
        << "a clear voice lights the confidence bar";
    EXPECT_GT (pixelsDifferingFrom (image, panel.getHoldText().getBounds(), Palette::section), 100);
    EXPECT_EQ (panel.getHoldText().getText(), "Holds moves of 1 scale step for 120 ms. Bigger jumps switch at once.");
}

TEST_F (TunePanelTest, LegendIsLegibleInsideItsBox)
{
    CorvaneLook look;
    TunePanel panel (*processor);
    panel.setLookAndFeel (&look);
    panel.setSize (1208, 266);
    const auto image = snapshot (panel, "panel-tune-legend.png");

    // A std::function because the lambda has to call itself by name. It looks depth first, testing
    // each child before going into that child's own children, and returns null when nothing
    // matches.
    std::function<Note* (juce::Component&)> findLegend = [&] (juce::Component& c) -> Note*
    {
        for (auto* child : c.getChildren())
        {
            if (auto* note = dynamic_cast<Note*> (child); note != nullptr && note->getText().startsWith ("Lit: allowed"))
                return note;
            if (auto* found = findLegend (*child))
                return found;
        }
        return nullptr;
    };
    auto* legend = findLegend (panel);
    // Stops the test here when the legend is not found, since the next line dereferences the
    // pointer.
    ASSERT_NE (legend, nullptr);
    const auto box = panel.getLocalArea (legend->getParentComponent(), legend->getBounds());

    // One line at the legend's 10 px font where it fits, else two; each line as tall as that
    // font draws it (capitals to descenders, "key" with its y): a squeezed font or a clipped
    // descender makes a line shorter.
    const bool fits = measureText (legend->getText(), 10.0f, juce::Font::plain, 0.0f) <= (float) box.getWidth();
    // Heights of the unbroken runs of rows that contain ink. Two lines of text count as two only
    // if at least one empty row parts them: ink on rows 2 to 11 and 14 to 23 gives 10 and 10.
    std::vector<int> lineHeights;
    int run = 0;
    // Goes one row past the box on purpose. That row is treated as empty without being sampled, so
    // a run reaching the last row of the box is still closed and recorded.
    for (int y = box.getY(); y <= box.getBottom(); ++y)
    {
        const bool ink = y < box.getBottom() && pixelsDifferingFrom (image, { box.getX(), y, box.getWidth(), 1 }, Palette::section, 40) > 0;
        if (ink)
            ++run;
        else if (run > 0)
        {
            lineHeights.push_back (run);
            run = 0;
        }
    }
    // The number of runs is checked before their heights, as lines that touch would merge into one
    // tall run and pass the height check.
    ASSERT_EQ ((int) lineHeights.size(), fits ? 1 : 2);
    for (int h : lineHeights)
        EXPECT_GE (h, 9) << "a line drawn at a readable height";

    // Nothing of it below its box.
    EXPECT_EQ (pixelsDifferingFrom (image, { box.getX(), box.getBottom(), box.getWidth(), 4 }, Palette::section, 40), 0);
}

} // namespace corvane::test
