/*
 * Puts a set of editor controls on one board, draws it to an image and checks by pixel counts that
 * their texts and key colours appear. The test sets a few parameters first, then builds the board
 * on the same parameter tree, so the controls start from those values. The board lays everything
 * out at fixed coordinates, and the test derives its check areas from the controls' bounds plus
 * offsets inside each control. Moving a control therefore carries its check area along, while
 * changing its inner layout does not.
 */
#include "EditorFixture.h"

#include "editor/widgets/ArrowButton.h"
#include "editor/widgets/Captioned.h"
#include "editor/widgets/Choice.h"
#include "editor/widgets/Column.h"
#include "editor/CorvaneLook.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/ModeTiles.h"
#include "editor/widgets/Note.h"
#include "editor/Palette.h"
#include "editor/widgets/Pills.h"
#include "editor/widgets/PowerButton.h"
#include "editor/widgets/Segmented.h"
#include "editor/widgets/Toggle.h"
#include "processor/Parameters.h"

namespace corvane::test
{
namespace
{

// Supplies the curve the mode tiles draw. At phase 0.25 the sine is 1, so modes 0 to 3 give 1,
// 0.8, -0.5 and about 0.999. Modes from 4 up repeat the four shapes.
float modeShape (int mode, float phase)
{
    const auto s = std::sin (juce::MathConstants<float>::twoPi * phase);
    switch (mode % 4)
    {
        case 0:  return s;
        // A sine of exactly 0 takes the lower branch, so the square starts at -0.8 at phase 0.
        case 1:  return s > 0.0f ? 0.8f : -0.8f;
        case 2:  return 2.0f * phase - 1.0f;
        default: return std::tanh (4.0f * s);
    }
}

// One of every control on the window colour, laid out like a panel would.
struct ControlBoard : juce::Component
{
    explicit ControlBoard (juce::AudioProcessorValueTreeState& tree)
        : threshold (tree, ParamIDs::gateThresh, "Threshold", blockAccentColour (0)),
          speed (tree, ParamIDs::speed, "Retune speed", Palette::orange),
          shift (tree, ParamIDs::shift, "Shift", blockAccentColour (3)),
          mix (tree, ParamIDs::mix, "Mix", Palette::bright),
          style (tree, ParamIDs::compStyle, blockAccentColour (1), "Style"),
          tuneOn (tree, ParamIDs::tuneOn, blockAccentColour (2), "On"),
          power ("Bypass"), bypassed ("Bypass"), previous (false), next (true),
          hold (tree, ParamIDs::holdSteps, blockAccentColour (2), { "1", "2", "3", "Any" }),
          bands (tree, ParamIDs::voxBands, blockAccentColour (6), {}),
          carrier (tree, ParamIDs::voxCarrier, blockAccentColour (6), {}),
          dimmed (tree, ParamIDs::dlyMode, blockAccentColour (8), {}),
          strip (tree, ParamIDs::stripOn, blockAccentColour (1), "Strip on"),
          ping (tree, ParamIDs::dlyPing, blockAccentColour (8), "Ping-pong"),
          modes (tree, ParamIDs::charMode, blockAccentColour (5), 4, {}, modeShape),
          harmony (tree, ParamIDs::harmMode, "Notes from"),
          note ("A note wraps onto as many as five lines and is never squeezed to fit its box.", 12.0f,
                juce::Justification::topLeft),
          aboutNote ("About", &note),
          column (4)
    {
        // Set on the board alone; child components without a look of their own find it through
        // their parent.
        setLookAndFeel (&look);

        speed.setCaptions ("Robot", "Natural");
        mix.setEnabled (false);
        bypassed.setClickingTogglesState (true);
        // Starts this button in its toggled state so that the picture holds both states side by
        // side; power is left untoggled.
        bypassed.setToggleState (true, juce::dontSendNotification);
        bands.caption = "Bands";
        carrier.iconWidth = 18.0f;
        carrier.drawIcon = [] (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, int)
        {
            g.setColour (colour);
            g.drawEllipse (area.withSizeKeepingCentre (8.0f, 8.0f), 1.5f);
        };
        dimmed.setEnabled (false);

        // The note and its captioned wrapper are left out here because they reach the board
        // through the column.
        for (auto* c : std::initializer_list<juce::Component*> { &threshold, &speed, &shift, &mix, &style, &tuneOn, &power,
                                                                  &bypassed, &previous, &next, &hold, &bands, &carrier,
                                                                  &dimmed, &strip, &ping, &modes, &harmony })
            addAndMakeVisible (c);

        // Neither ping nor aboutNote gets bounds in resized(); the column is where they are
        // placed. This runs after the loop above, which also adds ping to the board.
        column.add (&aboutNote, 0).add (&ping, 30);
        addAndMakeVisible (column);

        // Comes last because the change of size calls resized() at once, and by then the column
        // has been given its children.
        setSize (760, 470);
    }

    // Lets go of the look while it still exists; JUCE expects no component to be using a look when
    // that look is destroyed.
    ~ControlBoard() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override { g.fillAll (Palette::background); }

    // Fixed positions for a board of 760 x 470. The knobs are 120 high, so the value box checked
    // at local y 104 fills their last 16 rows: for threshold that is y 124 to 139 in the image.
    void resized() override
    {
        threshold.setBounds (20, 20, 100, 120);
        speed.setBounds (130, 20, 100, 120);
        shift.setBounds (240, 20, 100, 120);
        mix.setBounds (350, 20, 100, 120);

        style.setBounds (470, 20, 270, 44);
        tuneOn.setBounds (470, 80, 80, 26);
        power.setBounds (570, 76, 34, 34);
        bypassed.setBounds (614, 76, 34, 34);
        previous.setBounds (668, 82, 24, 24);
        next.setBounds (698, 82, 24, 24);

        hold.setBounds (20, 160, 260, 30);
        bands.setBounds (300, 160, 440, 30);
        carrier.setBounds (20, 204, 420, 30);
        dimmed.setBounds (460, 204, 280, 30);

        strip.setBounds (20, 248, 140, 30);
        harmony.setBounds (180, 240, 200, 48);

        // The tile name check takes the first 46 rows, drops 26 of them and trims 10 at each side,
        // which leaves x 30 to 429 and y 328 to 347.
        modes.setBounds (20, 302, 420, 98);
        column.setBounds (470, 250, 270, 150);
    }

    // Declared first so that it is destroyed last, after the controls that draw with it.
    CorvaneLook look;
    Knob threshold, speed, shift, mix;
    Pills style, tuneOn;
    PowerButton power, bypassed;
    ArrowButton previous, next;
    Segmented hold, bands, carrier, dimmed;
    Toggle strip, ping;
    ModeTiles modes;
    Choice harmony;
    // Must stay ahead of aboutNote, which is given its address: members are destroyed in reverse
    // order, so the wrapper goes before the note.
    Note note;
    Captioned aboutNote;
    Column column;
};

class ControlBoardTest : public EditorFixture {};

TEST_F (ControlBoardTest, SnapshotShowsEveryControlWithItsText)
{
    setFromHost (ParamIDs::shift, 7.0f);
    setFromHost (ParamIDs::compStyle, 1.0f);
    setFromHost (ParamIDs::holdSteps, 2.0f);
    setFromHost (ParamIDs::charMode, 3.0f);
    ControlBoard board (apvts());

    const auto image = snapshot (board, "controls.png");
    // The checks below use component coordinates as pixel positions, which holds only for an image
    // at scale 1. A wrong size stops the test here.
    ASSERT_EQ (image.getWidth(), 760);
    ASSERT_EQ (image.getHeight(), 470);
    EXPECT_TRUE (screenshotFolder().getChildFile ("controls.png").existsAsFile());

    // Turns an area inside a control into image coordinates. A control that sits directly on the
    // board needs its own position; for another parent, that parent's position is added too.
    const auto inside = [&] (juce::Component& c, juce::Rectangle<int> local)
    { return local + c.getBoundsInParent().getPosition() + (c.getParentComponent() != &board ? c.getParentComponent()->getPosition() : juce::Point<int>()); };

    // Text areas must hold text, not only the background (a machine without a font draws none).
    const struct { const char* what; juce::Rectangle<int> area; juce::Colour background; } texts[] = {
        { "knob label",          inside (board.threshold, { 0, 0, 100, 14 }),   Palette::background },
        { "knob value box",      inside (board.threshold, { 0, 104, 100, 16 }), Palette::background },
        { "knob end captions",   inside (board.speed, { 0, 88, 100, 14 }),      Palette::background },
        { "pills title",         inside (board.style, { 0, 0, 270, 14 }),       Palette::background },
        { "pill text",           board.tuneOn.getBounds().reduced (14, 6),      blockAccentColour (2) },
        { "segment texts",       board.hold.getBounds().reduced (6, 8),         Palette::well },
        { "segmented caption",   { board.bands.getX(), board.bands.getY(), 30, 30 }, Palette::background },
        { "toggle label",        inside (board.strip, { 30, 8, 100, 14 }),      Palette::well },
        { "choice caption",      inside (board.harmony, { 0, 0, 200, 14 }),     Palette::background },
        { "choice text",         board.harmony.getBoundsInParent().withTrimmedTop (20).reduced (8, 6), Palette::well },
        { "captioned caption",   inside (board.aboutNote, { 0, 0, 100, 14 }),   Palette::background },
        { "note",                inside (board.note, { 0, 0, 200, 30 }),        Palette::background },
        { "mode tile names",     board.modes.getBounds().withHeight (46).withTrimmedTop (26).reduced (10, 0), Palette::well },
    };

    // More than 15 differing pixels are asked for, so a few stray ones do not pass as text. EXPECT
    // keeps the loop going, and one run reports every area that came out blank.
    for (const auto& t : texts)
        EXPECT_GT (pixelsDifferingFrom (image, t.area, t.background, 40), 15) << t.what << " at " << t.area.toString();

    // A few colours the look fixes.
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), Palette::background.getARGB());
    EXPECT_GT (pixelsNear (image, board.power.getBounds(), Palette::teal, 10), 10) << "power button teal while running";
    // The tolerance is wider than on the line above, 40 against 10, which makes the demand for
    // zero stricter: even a rough teal counts.
    EXPECT_EQ (pixelsNear (image, board.bypassed.getBounds(), Palette::teal, 40), 0) << "no teal when bypassed";
}

} // namespace
} // namespace corvane::test
