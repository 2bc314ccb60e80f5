/*
 * Checks the pitch view through what it exposes: its history of frames, its mapping of notes to
 * pixels, readout texts, areas and rendered pixels. Most tests push made-up pitch frames into the
 * processor's chain and then let the view pull them. The view and the processor live for a whole
 * test, so cases in a loop inherit centre, history and parameters from the case before and move
 * the clock forward between them. The click test and the snapshot also run audio blocks through
 * the prepared processor.
 */
#include "EditorFixture.h"

#include "editor/Palette.h"
#include "editor/PitchView.h"

#include <cmath>
#include <functional>

namespace corvane::test
{
namespace
{

class PitchViewTest : public EditorFixture
{
protected:
    PitchViewTest() { view.setSize (1006, 198); }

    // Frames as the engine publishes them, `rate` per second from `from` to `to` (engine
    // clock), with the view ticked every 22 ms of that clock.
    void feed (double from, double to, double rate, const std::function<PitchFrame (double)>& frameAt)
    {
        // The tick schedule advances by a fixed 22 ms and doesn't restart at the frame that
        // triggered it. With frames 10 ms apart the first pull comes at 0.03 s, the next is due at
        // 0.044 and comes at 0.05, so the average rate holds.
        double nextTick = from + 0.022;
        // The slack of 1e-9 keeps the last frame: repeated addition of 0.01 can end a hair above
        // `to`, and a plain comparison would then drop the frame the tests look for at that time.
        for (double t = from; t <= to + 1.0e-9; t += 1.0 / rate)
        {
            processor->chain.pushPitchFrame (frameAt (t));
            if (t >= nextTick)
            {
                view.pullFrames();
                nextTick += 0.022;
            }
        }
        // Frames pushed after the last tick are still queued here; this pull hands them over, so
        // that callers can assert straight after feed.
        view.pullFrames();
    }

    // The values are captured by copy, so the returned function stays valid after this call.
    // Detected and output are fractional note numbers: 64.20 is 20 cents above note 64. A target
    // of -1 stands for no target.
    static std::function<PitchFrame (double)> steady (float detected, float output, int target)
    {
        return [=] (double t) { return PitchFrame { t, detected, output, target, -20.0f }; };
    }

    PitchView view { *processor };
};

//==============================================================================
TEST_F (PitchViewTest, HistoryHoldsFiveAndAHalfSecondsAndRestartsWhenTheClockJumpsBack)
{
    feed (0.0, 8.0, 100.0, steady (64.0f, 64.0f, 64));

    // This is a reference into the view, and the later checks rely on it: they read the history as
    // it is after each further feed, without fetching it again.
    const auto& history = view.getHistory();
    ASSERT_FALSE (history.empty());
    EXPECT_NEAR (history.back().time, 8.0, 1.0e-6);
    EXPECT_GE (history.front().time, 8.0 - 5.5 - 1.0e-9);
    EXPECT_LE (history.front().time, 8.0 - 5.5 + 0.011);

    // A clock that goes back by less than a second is not a reset: the trace goes on.
    feed (7.6, 7.8, 100.0, steady (64.0f, 64.0f, 64));
    // The feed from 7.6 to 7.8 pushes just 21 frames, so more than 500 in the history can't come
    // from a restarted trace.
    EXPECT_GT (history.size(), 500u);

    // The engine was reset: its clock starts again near 0. The history starts from the newest
    // frame instead of drawing a line back across five seconds.
    for (int i = 0; i <= 20; ++i)
        processor->chain.pushPitchFrame ({ i * 0.01, 60.0f, 60.0f, 60, -20.0f });
    // One pull takes the 21 queued frames together. The last frame seen before was at 7.8, so the
    // jump back shows up inside this batch, and just the newest of it, at 0.2, is kept.
    view.pullFrames();
    ASSERT_EQ (history.size(), 1u);
    EXPECT_NEAR (history.front().time, 0.2, 1.0e-9);

    feed (0.21, 1.0, 100.0, steady (60.0f, 60.0f, 60));
    EXPECT_EQ (history.size(), 81u);
    for (const auto& f : history)
        ASSERT_LE (f.time, 1.0 + 1.0e-9);
}

TEST_F (PitchViewTest, LanesFollowTheSingerWithinLimits)
{
    EXPECT_EQ (view.getCentre(), 60.0f);

    const struct { float note; float settlesAt; } cases[] = {
        { 72.0f, 72.0f }, { 100.0f, 96.0f }, { 20.0f, 30.0f },
    };

    double clock = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        clock += 10.0;
        // Four seconds leave the centre time to travel from where the last case left it, the
        // longest way being from 96 down to 30.
        feed (clock, clock + 4.0, 100.0, steady (c.note, c.note, (int) c.note));
        EXPECT_NEAR (view.getCentre(), c.settlesAt, 0.01f);
        EXPECT_EQ (view.noteAt (view.yOfNote (c.settlesAt)), (int) c.settlesAt);
    }
}

TEST_F (PitchViewTest, ReadoutSaysHowFarTheVoiceIsAndHowHardItIsPulled)
{
    const struct
    {
        const char* what;
        // The sung text compares detected with the note, the pull text compares output with
        // detected. For 64.20 and 64.00 that is 20 cents sharp and 20 cents down. The small cases
        // fix the thresholds: 3 cents off still counts as in tune and 4 doesn't, while a pull of
        // 2.4 cents goes unmentioned and one of 3 is named.
        float detected, output;
        // Without a target the note comes from the voice itself: 61.20 is nearest to 61, a C#, and
        // 20 cents above it.
        int target;
        bool tuneOn;
        const char* note;
        const char* sung;
        const char* pull;
    } cases[] = {
        { "sharp, pulled down",     64.20f, 64.00f, 64, true,  "E", "You sang 20 cents sharp", "Pulling 20 cents down" },
        { "flat, pulled up",        63.70f, 64.00f, 64, true,  "E", "You sang 30 cents flat",  "Pulling 30 cents up" },
        { "in tune",                64.03f, 64.03f, 64, true,  "E", "You sang it in tune",     "No correction needed" },
        { "a pull of 2.4 cents",    64.00f, 64.024f, 64, true, "E", "You sang it in tune",     "No correction needed" },
        { "a pull of -3 cents",     64.03f, 64.00f, 64, true,  "E", "You sang it in tune",     "Pulling 3 cents down" },
        { "4 cents sharp",          64.04f, 64.04f, 64, true,  "E", "You sang 4 cents sharp",  "No correction needed" },
        { "tune off",               61.20f, 61.20f, -1, false, "C#", "You sang 20 cents sharp", "Tune is off" },
    };

    double clock = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setFromHost ("tuneOn", c.tuneOn ? 1.0f : 0.0f);
        clock += 10.0;
        feed (clock, clock + 1.5, 200.0, steady (c.detected, c.output, c.target));

        ASSERT_TRUE (view.isNoteShown());
        const auto texts = view.getReadoutTexts();
        EXPECT_EQ (texts.title, "C MAJOR");
        EXPECT_EQ (texts.note, c.note);
        EXPECT_EQ (texts.sung, c.sung);
        EXPECT_EQ (texts.pull, c.pull);
        EXPECT_EQ (texts.harmony, "");
    }

    // Silence for 0.3 s: no note, and no claims about one.
    clock += 1.5;
    feed (clock, clock + 0.35, 200.0, steady (0.0f, 0.0f, -1));
    EXPECT_FALSE (view.isNoteShown());
    const auto quiet = view.getReadoutTexts();
    EXPECT_EQ (quiet.note, "-");
    EXPECT_EQ (quiet.sung, "Waiting for a note");
    EXPECT_EQ (quiet.pull, " ");
}

TEST_F (PitchViewTest, ReadoutNamesTheKeyTheMidiNotesAndTheHarmony)
{
    setFromHost ("key", 3.0f);   // Eb
    setFromHost ("scale", 2.0f); // Minor
    feed (0.0, 1.0, 200.0, steady (63.0f, 63.0f, 63));
    EXPECT_EQ (view.getReadoutTexts().title, "D# MINOR");
    EXPECT_EQ (view.getReadoutTexts().note, "D#");

    setFromHost ("flip4", 1.0f);
    EXPECT_EQ (view.getReadoutTexts().title, "D# MINOR (EDITED)");

    // Harmony voices as the engine publishes them, spelled for the key.
    processor->chain.status.setInt (ChainStatus::harmonyNote1, 66);
    processor->chain.status.setInt (ChainStatus::harmonyNote2, 70);
    feed (1.0, 1.1, 200.0, steady (63.0f, 63.0f, 63));
    EXPECT_EQ (view.getReadoutTexts().harmony, "Harmony: F#4 + A#4");

    processor->chain.status.setInt (ChainStatus::harmonyNote1, -1);
    feed (1.1, 1.2, 200.0, steady (63.0f, 63.0f, 63));
    EXPECT_EQ (view.getReadoutTexts().harmony, "Harmony: A#4");

    setFromHost ("source", 1.0f);
    processor->chain.heldNoteMask.store (1 << 7);
    view.pullFrames();
    EXPECT_EQ (view.getReadoutTexts().title, "NOTES FROM MIDI");
}

TEST_F (PitchViewTest, TheNoteIsOrangeWhenCloseOrTuned)
{
    const struct { const char* what; float cents; bool tuneOn; bool orange; } cases[] = {
        { "5 cents off, tune off",  5.0f,  false, true },
        { "20 cents off, tune off", 20.0f, false, false },
        { "20 cents off, tune on",  20.0f, true,  true },
    };

    double clock = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setFromHost ("tuneOn", c.tuneOn ? 1.0f : 0.0f);
        clock += 10.0;
        feed (clock, clock + 1.5, 200.0, steady (64.0f + c.cents / 100.0f, 64.0f, 64));

        const auto image = render (view);
        // At this size the row spans x 790 to 986 and y 26 to 104. Both colours are tested in it,
        // so a row drawn in neither, or in both, fails too.
        const auto noteRow = view.getReadoutArea().withTrimmedTop (26).withHeight (78).reduced (20, 0);
        EXPECT_EQ (pixelsNear (image, noteRow, Palette::orange, 30) > 100, c.orange);
        EXPECT_EQ (pixelsNear (image, noteRow, Palette::text, 30) > 100, ! c.orange);
    }
}

TEST_F (PitchViewTest, TheKeyUnderTheMouseLightsUp)
{
    processor->chain.allowedNoteMask.store (0xab5); // C major, as the engine publishes it
    feed (0.0, 1.0, 200.0, steady (64.0f, 64.0f, 64)); // E4 is the current note
    const juce::Point<float> keyE4 { 40.0f, view.yOfNote (64.0f) };
    const juce::Point<float> keyD4 { 40.0f, view.yOfNote (62.0f) };
    const auto ground = Palette::background.brighter (0.02f);

    const auto before = render (view);
    // The handlers are called directly, and the view keeps the hovered key between calls. Each
    // image is therefore taken right after the event whose effect it holds; moving a render
    // changes what it shows.
    view.mouseMove (mouseEvent (view, keyE4, keyE4, {}));
    const auto hoverCurrent = render (view);
    view.mouseMove (mouseEvent (view, keyD4, keyD4, {}));
    const auto hoverOther = render (view);
    view.mouseExit (mouseEvent (view, keyD4, keyD4, {}));
    const auto after = render (view);

    auto pixel = [] (const juce::Image& image, juce::Point<float> p) { return image.getPixelAt ((int) p.x, (int) p.y); };
    auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 4 && std::abs (a.getGreen() - b.getGreen()) <= 4 && std::abs (a.getBlue() - b.getBlue()) <= 4;
    };

    const auto currentKey = ground.overlaidWith (Palette::orange.withAlpha ((juce::uint8) 217));
    EXPECT_TRUE (near (pixel (before, keyE4), currentKey)) << pixel (before, keyE4).toDisplayString (true);
    EXPECT_TRUE (near (pixel (hoverCurrent, keyE4), ground.overlaidWith (Palette::orange.withAlpha ((juce::uint8) 217).brighter (0.25f))))
        << pixel (hoverCurrent, keyE4).toDisplayString (true);
    EXPECT_TRUE (near (pixel (hoverOther, keyD4), juce::Colour (0xff4a3a2a).brighter (0.25f))) << pixel (hoverOther, keyD4).toDisplayString (true);
    EXPECT_TRUE (near (pixel (hoverOther, keyE4), currentKey));
    EXPECT_TRUE (near (pixel (after, keyD4), juce::Colour (0xff4a3a2a)));
}

TEST_F (PitchViewTest, ClickingAKeySwitchesItsScaleNoteInOneGesture)
{
    // Keys held on MIDI decide the targets, through a prepared processor as a host runs it.
    auto holdMidiKey = [this] (bool held)
    {
        // Each call prepares the processor afresh and runs one silent block. The note-on has no
        // note-off, and the case after the held one expects no key held, so the new preparation
        // and the empty block must forget it.
        processor->setRateAndBufferSizeDetails (48000.0, 256);
        processor->prepareToPlay (48000.0, 256);
        juce::AudioBuffer<float> buffer (4, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        if (held)
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);
        processor->processBlock (buffer, midi);
    };

    const auto keyX = (float) view.getKeyboardArea().getCentreX();
    const auto laneX = (float) view.getLaneArea().getCentreX();

    const struct
    {
        const char* what;
        float x;
        // Notes 64 and 52 are both pitch class 4, hence flip4 for either. 51.55 lies just inside
        // the lane of 52, which reaches from 51.5 to 52.5.
        float note;
        bool alt;
        float source;
        bool heldKey;
        bool toggles;
    } cases[] = {
        { "key of E4",                       keyX,  64.0f, false, 0.0f, false, true },
        { "key of E3, lower edge of its lane", keyX, 52.0f - 0.45f, false, 0.0f, false, true },
        { "lane of E, plain click",          laneX, 64.0f, false, 0.0f, false, false },
        { "lane of E, Alt-click",            laneX, 64.0f, true,  0.0f, false, true },
        { "MIDI source, a key held",         keyX,  64.0f, false, 1.0f, true,  false },
        { "MIDI source, nothing held",       keyX,  64.0f, false, 1.0f, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setFromHost ("source", c.source);
        holdMidiKey (c.heldKey);
        setFromHost ("flip4", 0.0f);

        // Counting starts after the source and flip4 are set up, so that it sees what the click
        // does and nothing else.
        GestureCounter gestures (param ("flip4"));
        click (view, { c.x, view.yOfNote (c.note) }, c.alt ? juce::ModifierKeys::altModifier : juce::ModifierKeys());

        if (c.toggles)
        {
            EXPECT_EQ (plain ("flip4"), 1.0f);
            EXPECT_TRUE (gestures.exactlyOneGesture());
        }
        else
        {
            EXPECT_EQ (plain ("flip4"), 0.0f);
            EXPECT_EQ (gestures.begins + gestures.changes, 0);
        }

        for (int n = 0; n < 12; ++n)
            EXPECT_EQ (plain ("flip" + juce::String (n)), n == 4 && c.toggles ? 1.0f : 0.0f) << n;
    }
}

TEST_F (PitchViewTest, LayoutAndLabelsAtSmallSizes)
{
    EXPECT_EQ (view.getReadoutArea(), juce::Rectangle<int> (770, 0, 236, 198));
    EXPECT_EQ (view.getKeyboardArea(), juce::Rectangle<int> (0, 0, 46, 198));
    EXPECT_EQ (view.getLaneArea(), juce::Rectangle<int> (46, 0, 714, 198));

    // Lanes of 8 pixels or less carry no key labels; narrow views squeeze, never overlap.
    for (const auto& size : { juce::Point<int> (1006, 152), juce::Point<int> (300, 60), juce::Point<int> (20, 10) })
    {
        SCOPED_TRACE (size.toString());
        view.setSize (size.x, size.y);
        EXPECT_FALSE (view.getReadoutArea().intersects (view.getLaneArea()));
        EXPECT_FALSE (view.getKeyboardArea().intersects (view.getLaneArea()));
        // The tiny sizes are rendered too, though just the 152 high one has its pixels examined:
        // drawing into squeezed areas has to work.
        const auto image = render (view);
        if (size.y == 152)
        {
            EXPECT_EQ (pixelsNear (image, view.getKeyboardArea().reduced (4, 0), Palette::text, 60), 0);
        }
    }
}

// The sung trace is thin and translucent: its pixels are a light blue-grey blended with the
// ground, brighter than any lane and bluer than the tuned trace.
int steelBluePixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Blue must exceed red by more than 15: a pixel of red 80 and blue 120 counts, while
            // neutral grey and orange, whose red is at least as strong as blue, don't.
            if (p.getBlue() > 90 && p.getBlue() > p.getRed() + 15)
                ++count;
        }
    return count;
}

//==============================================================================
// A sung line with vibrato, through the whole processor: the snapshot must show both traces.
TEST_F (PitchViewTest, SnapshotOfASungLineWithVibrato)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    processor->setRateAndBufferSizeDetails (rate, block);
    processor->prepareToPlay (rate, block);
    setFromHost ("scale", 1.0f); // C major
    setFromHost ("speed", 0.0f); // hard tune: the tuned line is flat, the voice wobbles about it

    // A voice-like tone: harmonics falling off, a melody of four notes slightly off pitch, and
    // a 5.5 Hz vibrato of 35 cents.
    const float melody[] = { 57.3f, 59.8f, 60.4f, 64.2f, 62.1f };
    juce::AudioBuffer<float> buffer (4, block);
    juce::MidiBuffer midi;
    // The phase counts cycles and runs on across blocks and notes, so a change of pitch bends the
    // wave without a jump that would click.
    double phase = 0.0;
    const int total = (int) (5.2 * rate);
    int sinceTick = 0;

    for (int start = 0; start < total; start += block)
    {
        buffer.clear();
        for (int i = 0; i < block; ++i)
        {
            const double t = (start + i) / rate;
            // Each melody note lasts 1.05 s: at 2.2 s the index is 2, note 60.4. jmin holds the
            // last note however long the loop runs.
            const float note = melody[juce::jmin (4, (int) (t / 1.05))] + 0.35f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * t);
            phase += 440.0 * std::pow (2.0, (note - 69.0) / 12.0) / rate;
            float s = 0.0f;
            for (int h = 1; h <= 8; ++h)
                s += (float) std::sin (2.0 * juce::MathConstants<double>::pi * h * phase) / (float) (h * h);
            buffer.setSample (0, i, 0.3f * s);
            buffer.setSample (1, i, 0.3f * s);
        }
        processor->processBlock (buffer, midi);

        // The count goes up in whole blocks, so the pull comes with the third one, at 1536 samples
        // or 32 ms, and the count restarts from 0.
        if ((sinceTick += block) >= 1056) // 22 ms
        {
            sinceTick = 0;
            view.pullFrames();
        }
    }
    view.pullFrames();

    const auto image = snapshot (view, "pitch-view.png");
    const auto lanes = view.getLaneArea().withTrimmedTop (24);

    EXPECT_GT (view.getHistory().size(), 500u);
    EXPECT_TRUE (view.isNoteShown());
    EXPECT_GT (pixelsNear (image, lanes, Palette::orange, 30), 800) << "tuned trace";
    EXPECT_GT (steelBluePixels (image, lanes), 150) << "sung trace";
    EXPECT_GT (pixelsNear (image, view.getReadoutArea().withTrimmedTop (26).withHeight (78), Palette::orange, 30), 100) << "note name";
}

} // namespace
} // namespace corvane::test
