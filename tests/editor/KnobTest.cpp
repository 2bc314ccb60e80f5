/*
 * Drives a Knob as a user and a host would, with drags, wheel, clicks, typed text and host
 * changes, and reads the result from the parameter. Gesture counters check that each user action
 * reaches the host as exactly one gesture. Further tests cover the layout, the open value editor
 * and the captions, the last two by comparing pixels. Every knob comes from makeKnob and uses the
 * fixture's look, which therefore has to live longer than the knobs do.
 */
#include "EditorFixture.h"

#include "editor/CorvaneLook.h"
#include "editor/widgets/Knob.h"
#include "editor/Palette.h"
#include "processor/Parameters.h"

namespace corvane::test
{
namespace
{

class KnobTest : public EditorFixture
{
protected:
    // Knobs hold only a reference to this look. It is a member, so it outlives the knobs created
    // inside the test bodies.
    CorvaneLook look;

    std::unique_ptr<Knob> makeKnob (const juce::String& id, int w = 100, int h = 120)
    {
        // The title is the same for every parameter id, so the label text says nothing about which
        // parameter a knob controls.
        auto knob = std::make_unique<Knob> (apvts(), id, "Threshold", blockAccentColour (0));
        // Changing the look makes a JUCE slider rebuild its value box, so this comes before
        // anything fetches that box.
        knob->setLookAndFeel (&look);
        knob->setSize (w, h);
        return knob;
    }

    // Runs before the fixture's members are destroyed, so the processor goes while look still
    // exists. The knobs are gone by then, being local to the test bodies.
    void TearDown() override { processor.reset(); }

    // Slider offers no access to its text box, so this searches the children for the first Label.
    // The result is null when there is none.
    static juce::Label* valueBox (Knob& knob)
    {
        for (auto* child : knob.slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }

    // Types into the value box as a user would: open its editor, replace the text, press return.
    static void typeIntoValueBox (Knob& knob, const juce::String& text)
    {
        auto* box = valueBox (knob);
        // A failed ASSERT leaves only this helper and not the calling test, which then goes on to
        // its own checks.
        ASSERT_NE (box, nullptr);
        box->showEditor();
        auto* editor = box->getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText (text, true);
        // Passing false keeps the typed text and commits it as the return key does. With true the
        // text would be thrown away.
        box->hideEditor (false);
    }

    static juce::Point<float> dialCentre (Knob& knob)
    {
        // The lowest 16 px of the slider belong to the value box. For a slider of 88 x 104 the
        // centre is therefore (44, 44).
        return { knob.slider.getWidth() / 2.0f, (knob.slider.getHeight() - 16) / 2.0f };
    }
};

TEST_F (KnobTest, LayoutFollowsItsSize)
{
    // The slider's height is the dial plus the 16 px value box: 88 + 16 = 104, and 132 + 16 = 148.
    // At the 24 px minimum it is 40 even where that passes the knob's lower edge, as 14 + 40 = 54
    // does in a knob 30 px high.
    const struct { int w, h; juce::Rectangle<int> label, slider; } rows[] = {
        { 100, 120, { 0, 0, 100, 14 }, { 6, 14, 88, 104 } },   // dial 88
        { 300, 200, { 0, 0, 300, 14 }, { 75, 14, 150, 148 } }, // dial capped at 132, slider half the width
        { 30, 30,   { 0, 0, 30, 14 },  { 3, 14, 24, 40 } },    // a tiny knob keeps a 24 px dial
        { 40, 10,   { 0, 0, 40, 10 },  { 8, 10, 24, 40 } },    // shorter than the label row
    };

    for (const auto& row : rows)
    {
        auto knob = makeKnob (ParamIDs::gateThresh, row.w, row.h);
        EXPECT_EQ (knob->getLabel().getBounds(), row.label) << row.w << " x " << row.h;
        EXPECT_EQ (knob->slider.getBounds(), row.slider) << row.w << " x " << row.h;
        EXPECT_EQ (knob->slider.getTextBoxHeight(), 16);
        knob->setLookAndFeel (nullptr);
    }
}

TEST_F (KnobTest, TakesTheParametersRangeTextAndLabel)
{
    auto knob = makeKnob (ParamIDs::gateThresh);
    EXPECT_EQ (knob->getLabel().getText(), "THRESHOLD");
    EXPECT_DOUBLE_EQ (knob->slider.getMinimum(), -80.0);
    EXPECT_DOUBLE_EQ (knob->slider.getMaximum(), -10.0);
    // The value passes through a normalised float on its way to the slider, so it is compared with
    // a small tolerance.
    EXPECT_NEAR (knob->slider.getValue(), -50.0, 1e-4);
    EXPECT_EQ (knob->slider.getTextFromValue (knob->slider.getValue()), param (ParamIDs::gateThresh).getCurrentValueAsText());
    EXPECT_TRUE (knob->slider.isDoubleClickReturnEnabled());
    EXPECT_NEAR (knob->slider.getDoubleClickReturnValue(), -50.0, 1e-4);
    // Both flags start as true, so they can only be false below if the label really reported that.
    bool self = true, children = true;
    knob->getLabel().getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children) << "clicks on the name reach the dial";
    knob->setLookAndFeel (nullptr);
}

TEST_F (KnobTest, MouseChangesTheParameterInExactlyOneGesture)
{
    // Linear -80 .. -10 dB, default -50 (proportion 3/7). A vertical drag of 100 px moves
    // 100 / 250 of the travel (the slider's full drag extent); one wheel notch a little.
    const auto start = 3.0f / 7.0f;
    // The drags should end near 0.829 and 0.029. Both stay inside 0 to 1, so clamping at an end
    // cannot hide a wrong distance. A wheel step is 0.0375, well above the tolerance of 0.01.
    const struct { const char* what; int action; float proportion; float tolerance; } rows[] = {
        { "drag up 100 px",    0, start + 0.4f, 0.01f },
        { "drag down 100 px",  1, start - 0.4f, 0.01f },
        { "wheel up a notch",  2, start + 0.15f * 0.25f, 0.01f },
        { "wheel down a notch", 3, start - 0.15f * 0.25f, 0.01f },
    };

    for (const auto& row : rows)
    {
        // The previous row left the parameter moved, and the expected proportions hold only from
        // the default.
        setFromHost (ParamIDs::gateThresh, -50.0f);
        auto knob = makeKnob (ParamIDs::gateThresh);
        // Created after the reset, so that only the mouse action is counted.
        GestureCounter gestures (param (ParamIDs::gateThresh));
        const auto c = dialCentre (*knob);

        switch (row.action)
        {
            case 0: drag (knob->slider, c, c.translated (0, -100)); break;
            case 1: drag (knob->slider, c, c.translated (0, 100)); break;
            case 2: wheel (knob->slider, c, 0.25f); break;
            default: wheel (knob->slider, c, -0.25f); break;
        }

        EXPECT_NEAR (param (ParamIDs::gateThresh).getValue(), row.proportion, row.tolerance) << row.what;
        EXPECT_TRUE (gestures.exactlyOneGesture()) << row.what << ": " << gestures.describe();
        knob->setLookAndFeel (nullptr);
    }
}

TEST_F (KnobTest, DoubleClickOrAltClickReturnsToTheDefaultInOneGesture)
{
    // Each row moves the parameter away from its default first, otherwise a reset that did nothing
    // would pass.
    const struct { juce::String id; float moved; float expected; bool alt; } rows[] = {
        { ParamIDs::gateThresh, -20.0f, -50.0f, false },
        { ParamIDs::gateThresh, -20.0f, -50.0f, true },
        { ParamIDs::speed,      300.0f, 20.0f,  false }, // skewed range
        { ParamIDs::shift,      12.0f,  0.0f,   true },  // bipolar
    };

    for (const auto& row : rows)
    {
        auto knob = makeKnob (row.id);
        setFromHost (row.id, row.moved);
        GestureCounter gestures (param (row.id));
        const auto c = dialCentre (*knob);

        // A JUCE slider with a double-click return value also resets on a single click with alt
        // held, its default modifier for this.
        if (row.alt)
            click (knob->slider, c, juce::ModifierKeys (juce::ModifierKeys::altModifier));
        else
            doubleClick (knob->slider, c);

        EXPECT_NEAR (plain (row.id), row.expected, 1e-3) << row.id << (row.alt ? " alt-click" : " double-click");
        // A double click consists of two presses, yet the host must see just one begin and end.
        EXPECT_TRUE (gestures.exactlyOneGesture()) << row.id << ": " << gestures.describe();
        knob->setLookAndFeel (nullptr);
    }
}

TEST_F (KnobTest, TypedTextGoesThroughTheParametersOwnConversion)
{
    // The knob starts at the default; each row types one text.
    const struct { juce::String id; const char* text; float expected; } rows[] = {
        { ParamIDs::gateThresh, "-30",        -30.0f },
        { ParamIDs::gateThresh, "-22.5 dB",   -22.5f },
        { ParamIDs::gateThresh, "-200",       -80.0f }, // out of range: clamped
        { ParamIDs::gateThresh, "5",          -10.0f },
        { ParamIDs::speed,      "100",        100.0f },
        { ParamIDs::shift,      "-7 st",      -7.0f },
        { ParamIDs::shift,      "3.4",        3.0f },   // whole semitones
        { ParamIDs::mix,        "55.55",      55.6f },  // 0.1 steps
    };

    for (const auto& row : rows)
    {
        auto knob = makeKnob (row.id);
        // Rows share parameters, so the value left by the row before has to be undone. The first
        // row, for example, ends at -30.
        setFromHost (row.id, defaultPlain (row.id));
        GestureCounter gestures (param (row.id));

        typeIntoValueBox (*knob, row.text);

        EXPECT_NEAR (plain (row.id), row.expected, 1e-3) << row.id << " \"" << row.text << "\"";
        EXPECT_TRUE (gestures.exactlyOneGesture()) << row.id << " \"" << row.text << "\"";
        // After "-200" the box has to show the text for -80 and not what was typed.
        EXPECT_EQ (valueBox (*knob)->getText(), param (row.id).getCurrentValueAsText()) << "the box shows the value it took";
        knob->setLookAndFeel (nullptr);
    }
}

TEST_F (KnobTest, TypingShowsTheValueAsTextOnThePanel)
{
    // While the value is typed, the box keeps the look of the value it replaces: no frame, no
    // fill (the panel shows through), the palette's text colour.
    auto knob = makeKnob (ParamIDs::gateThresh);
    Backdrop backdrop (*knob, { 10, 10, 100, 120 }, 120, 140);
    auto* box = valueBox (*knob);
    ASSERT_NE (box, nullptr);
    box->showEditor();
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    // The false suppresses the change message, and the editor stays open so that the snapshot
    // catches it in mid-typing.
    editor->setText ("-88.8", false);

    EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId), Palette::text);
    EXPECT_TRUE (editor->findColour (juce::TextEditor::backgroundColourId).isTransparent());
    EXPECT_TRUE (editor->findColour (juce::TextEditor::outlineColourId).isTransparent());
    EXPECT_TRUE (editor->findColour (juce::TextEditor::focusedOutlineColourId).isTransparent());

    const auto image = snapshot (backdrop, "knob-typing.png");
    // The image shows the whole backdrop, so the editor's bounds have to be converted to the
    // backdrop's coordinates first.
    const auto area = backdrop.getLocalArea (editor, editor->getLocalBounds());
    const juce::Colour window (0xff0f1318);
    EXPECT_GT (pixelsNear (image, area, window, 2), area.getWidth() * area.getHeight() / 2) << "the window shows through";
    // The window colour is 15, 19, 24 in red, green and blue. A tolerance of 6 keeps it from being
    // counted as black.
    EXPECT_EQ (pixelsNear (image, area, juce::Colours::black, 6), 0) << "no opaque box";
    // The box's edge pixels hold only the window's colour (an outline would draw there).
    for (const auto& edge : { area.withHeight (1), area.withTop (area.getBottom() - 1), area.withWidth (1), area.withLeft (area.getRight() - 1) })
        EXPECT_EQ (pixelsDifferingFrom (image, edge, window, 6), 0) << "no outline";
    // The palette's text colour has a red of 217, well outside the 10 allowed around white, so
    // correct text does not count here.
    EXPECT_EQ (pixelsNear (image, area, juce::Colours::white, 10), 0) << "no white text";
    EXPECT_GT (pixelsNear (image, area, Palette::text, 20), 10) << "the typed text in the palette's colour";
    // Discards the sample text so that it does not reach the parameter.
    box->hideEditor (true);
    knob->setLookAndFeel (nullptr);
}

TEST_F (KnobTest, BadTextLeavesAValidValueAndNothingBreaks)
{
    // A number with this many digits is far beyond what a float or double can hold, so a plain
    // conversion would give infinity.
    const auto longNumber = juce::String::repeatedString ("9", 10000);
    const auto longNegative = "-" + longNumber;
    const auto longJunk = juce::String::repeatedString ("x", 10000);

    const struct { const char* what; juce::String text; } rows[] = {
        { "not a number",     "loud" },
        { "empty",            "" },
        { "10,000 nines",     longNumber },
        { "-10,000 nines",    longNegative },
        { "10,000 letters",   longJunk },
        { "nan",              "nan" },
        { "inf",              "-inf" },
    };

    for (const auto& row : rows)
    {
        auto knob = makeKnob (ParamIDs::gateThresh);
        // Starts at a value that is neither the default nor an end of the range.
        setFromHost (ParamIDs::gateThresh, -40.0f);

        typeIntoValueBox (*knob, row.text);

        const auto v = plain (ParamIDs::gateThresh);
        // The test does not say which value bad text should give. It only requires a finite one
        // inside the range, with the slider and the parameter in agreement.
        EXPECT_TRUE (std::isfinite (v)) << row.what;
        EXPECT_GE (v, -80.0f) << row.what;
        EXPECT_LE (v, -10.0f) << row.what;
        EXPECT_NEAR (knob->slider.getValue(), v, 1e-4) << row.what << ": the knob shows what the parameter holds";
        knob->setLookAndFeel (nullptr);
    }
}

TEST_F (KnobTest, FollowsHostChanges)
{
    auto knob = makeKnob (ParamIDs::body);
    // The knob already exists when these arrive, so it has to follow change messages. Neighbouring
    // values differ, so a knob that stopped following would be caught at the next step.
    for (const auto value : { -18.0f, 6.5f, 18.0f, 0.0f })
    {
        setFromHost (ParamIDs::body, value);
        EXPECT_NEAR (knob->slider.getValue(), value, 1e-4);
        EXPECT_EQ (valueBox (*knob)->getText(), param (ParamIDs::body).getCurrentValueAsText());
    }
    knob->setLookAndFeel (nullptr);
}

TEST_F (KnobTest, CaptionsDrawOnlyWhenSetUnderTheArcEnds)
{
    auto knob = makeKnob (ParamIDs::speed);
    Backdrop board (*knob, { 0, 0, 100, 120 }, 100, 120);
    board.setLookAndFeel (&look);

    // All three pictures show the same knob at the same value, so any difference between them can
    // only come from the captions.
    const auto plainKnob = render (board);
    knob->setCaptions ("", "");
    const auto emptyCaptions = render (board);
    knob->setCaptions ("Robot", "Natural");
    const auto withCaptions = render (board);
    board.setLookAndFeel (nullptr);

    EXPECT_EQ (knob->getLeftCaption(), "ROBOT");
    EXPECT_EQ (knob->getRightCaption(), "NATURAL");

    // Slider at (6, 14, 88, 104): r = 44, o = 31.68, captions at y = 89.68 around x = 18 and 82.
    const juce::Rectangle<int> left (0, 90, 45, 12), right (55, 90, 45, 12);
    // Counts pixels that differ at all, without a tolerance, so a count of 0 means the area is
    // identical.
    const auto differing = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    };

    EXPECT_EQ (differing (plainKnob, emptyCaptions, { 0, 0, 100, 120 }), 0) << "two empty captions draw nothing";
    // The dial's centre is (50, 58), and 50 -/+ 31.68 and 58 + 31.68 give the caption positions.
    // Each area spans 45 px in width to leave room for the text.
    EXPECT_GT (differing (plainKnob, withCaptions, left), 10);
    EXPECT_GT (differing (plainKnob, withCaptions, right), 10);
    EXPECT_EQ (differing (plainKnob, withCaptions, { 0, 0, 100, 85 }), 0) << "nothing else changes";
}

} // namespace
} // namespace corvane::test
