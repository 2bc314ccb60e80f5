/*
 * Exercises three small controls: Pills, which show a bool or choice parameter as toggle buttons,
 * and PowerButton and ArrowButton, which are judged by the pixels they paint. The pill tests build
 * the widget on the fixture's parameter tree, change it by a click or from the host side, then
 * compare the toggle states, the parameter value and the gestures seen. Pill layout is checked
 * against a second calculation made in the test itself. The drawing tests call paintButton
 * straight onto an image, so their results depend on the flags passed in and not on a real mouse.
 */
#include "EditorFixture.h"

#include "editor/widgets/ArrowButton.h"
#include "editor/CorvaneLook.h"
#include "editor/Palette.h"
#include "editor/widgets/Pills.h"
#include "editor/widgets/PowerButton.h"
#include "processor/Parameters.h"

namespace corvane::test
{
namespace
{

// Supplies both ends of a pill test: a click goes in through the message queue, and the state
// comes back as one bool per pill.
class PillsTest : public EditorFixture
{
protected:
    // A click on pill i, the way JUCE delivers a button click.
    void clickPill (Pills& pills, int index)
    {
        pills.getPill (index).triggerClick();
        // triggerClick only posts a message, so without the pump the next check would read the
        // state from before the click.
        pumpMessages();
    }

    static std::vector<bool> lit (const Pills& pills)
    {
        // The bools stand in pill order, so one vector comparison checks the number of pills as
        // well as which of them are lit.
        std::vector<bool> result;
        for (int i = 0; i < pills.getNumPills(); ++i)
            result.push_back (pills.getPill (i).getToggleState());
        return result;
    }
};

TEST_F (PillsTest, BoolParameterIsOnePillWithoutTitleThatFlipsItInOneGesture)
{
    Pills pills (apvts(), ParamIDs::tuneOn, blockAccentColour (2), "On");
    ASSERT_EQ (pills.getNumPills(), 1);
    EXPECT_EQ (pills.getPill (0).getButtonText(), "On");
    EXPECT_TRUE (pills.getTitle().isEmpty()) << "the pill carries the text";
    EXPECT_EQ (lit (pills), std::vector<bool> { true }) << "tuneOn starts on";

    // tuneOn starts at 1, so the first click must give 0. The second and third prove that the pill
    // flips the value both ways and does not merely set it.
    for (const auto expected : { 0.0f, 1.0f, 0.0f })
    {
        // A new counter for each click keeps the gestures of earlier rounds out of the count.
        GestureCounter gestures (param (ParamIDs::tuneOn));
        clickPill (pills, 0);
        EXPECT_EQ (plain (ParamIDs::tuneOn), expected);
        EXPECT_TRUE (gestures.exactlyOneGesture()) << gestures.describe();
        EXPECT_EQ (lit (pills), std::vector<bool> { expected > 0.5f });
    }

    // Without a title the pill is named after the parameter.
    Pills unnamed (apvts(), ParamIDs::dlySync, blockAccentColour (8), {});
    EXPECT_EQ (unnamed.getPill (0).getButtonText(), "Delay Sync");
}

TEST_F (PillsTest, ChoiceParameterShowsOnePillPerChoiceAndLightsTheOneTheValueSays)
{
    Pills pills (apvts(), ParamIDs::compStyle, blockAccentColour (1), "Style");
    EXPECT_EQ (pills.getLabels(), (juce::StringArray { "Smooth", "Punchy", "Squash" }));
    EXPECT_EQ (pills.getTitle(), "Style");
    EXPECT_EQ (lit (pills), (std::vector<bool> { true, false, false }));

    GestureCounter gestures (param (ParamIDs::compStyle));
    clickPill (pills, 1);
    EXPECT_EQ (plain (ParamIDs::compStyle), 1.0f);
    EXPECT_TRUE (gestures.exactlyOneGesture()) << gestures.describe();
    EXPECT_EQ (lit (pills), (std::vector<bool> { false, true, false }));

    // Clicking the pill that is already lit changes nothing and tells the host nothing.
    GestureCounter again (param (ParamIDs::compStyle));
    clickPill (pills, 1);
    // A begin without a change of value would still look to a host like the user touching the
    // control, so not even an empty gesture is allowed.
    EXPECT_EQ (again.begins, 0);

    // The host moves the pills.
    setFromHost (ParamIDs::compStyle, 2.0f);
    EXPECT_EQ (lit (pills), (std::vector<bool> { false, false, true }));
    setFromHost (ParamIDs::tuneOn, 0.0f);
    // The parameter changed before this widget existed, so no change message can have set its
    // pill. It has to read the value while it is being built.
    Pills tune (apvts(), ParamIDs::tuneOn, blockAccentColour (2), "On");
    EXPECT_EQ (lit (tune), std::vector<bool> { false }) << "a new widget shows the current value at once";
}

TEST_F (PillsTest, LayoutCentresTheRowAndShrinksItEvenlyWhenTooWide)
{
    const auto font = editorFont (11.5f, true);
    std::vector<int> natural;
    // The widths are measured here because they depend on the font in use. A pill is its text plus
    // 22 px and never narrower than 44.
    for (const auto* text : { "Smooth", "Punchy", "Squash" })
        natural.push_back (juce::jmax ((int) stringWidth (font, text) + 22, 44));
    // The 10 is two gaps of 5 px between three pills.
    const auto total = natural[0] + natural[1] + natural[2] + 10;

    struct Row { const char* what; int w, h; const char* title; };
    // Sizes are given relative to the measured total, so each row stays wide or narrow whatever
    // the font measures.
    const Row rows[] = {
        { "wide, with title",   total + 100, 60, "Style" },
        { "wide, no title",     total + 40,  40, "" },
        { "too narrow",         total / 2,   42, "Style" },
        { "short",              total,       20, "Style" },
    };

    for (const auto& row : rows)
    {
        Pills pills (apvts(), ParamIDs::compStyle, blockAccentColour (1), row.title);
        pills.setSize (row.w, row.h);

        // The title takes 16 px, or the whole height if there is less. In the "short" row, 20 px
        // leave 4 for the pills, which then sit at y = 16 and are 4 high.
        const auto titleRow = juce::String (row.title).isEmpty() ? 0 : juce::jmin (row.h, 16);
        const auto left = row.h - titleRow;
        // Pills stop growing at 26 px and are centred in what is left: in the 60 px row 44 remain,
        // so they start at 16 + 9 = 25.
        const auto height = juce::jmin (left, 26);
        // One factor scales both pills and gaps. At about half the width it is near 0.5, and a gap
        // of 5 becomes 2 after truncation.
        const auto f = total > row.w ? (float) row.w / (float) total : 1.0f;

        int expectedX = juce::jmax (0, (row.w - (int) ((float) total * f)) / 2);
        for (int i = 0; i < 3; ++i)
        {
            const auto b = pills.getPill (i).getBounds();
            // Cutting off the fraction of each width separately means the shrunk row can end a
            // little short of the edge but not past it.
            const auto width = (int) ((float) natural[(size_t) i] * f);
            EXPECT_EQ (b, juce::Rectangle<int> (expectedX, titleRow + (left - height) / 2, width, height)) << row.what << ", pill " << i;
            expectedX += width + (int) (5.0f * f);
        }

        // These checks look at the finished row from outside, so they would still catch an error
        // shared by the widget and the calculation above.
        const auto first = pills.getPill (0).getX();
        const auto lastRight = pills.getPill (2).getRight();
        if (f < 1.0f)
            EXPECT_EQ (first, 0) << row.what << ": a shrunk row starts at the left edge";
        else
            EXPECT_LE (std::abs (first - (row.w - lastRight)), 1) << row.what << ": centred";
        EXPECT_LE (lastRight, row.w) << row.what;
    }
}

// JUCE asks only the component under the mouse for its tooltip. A tip kept by the parent alone
// would not appear over a pill.
TEST_F (PillsTest, SetTooltipReachesEveryPill)
{
    Pills pills (apvts(), ParamIDs::dlyMode, blockAccentColour (8), "Mode");
    pills.setTooltip ("How the echoes sound");
    for (int i = 0; i < pills.getNumPills(); ++i)
        EXPECT_EQ (pills.getPill (i).getTooltip(), "How the echoes sound");
}

//==============================================================================
class ButtonDrawing : public EditorFixture
{
protected:
    // This is a template because juce::Button declares paintButton protected, so the call has to
    // go through the concrete button type. The button needs its size beforehand, as the image
    // takes its dimensions from it.
    template <typename ButtonType>
    static juce::Image paint (ButtonType& button, bool highlighted, bool down = false)
    {
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g (image);
        // Without this fill, half-transparent edges would blend with nothing and their colours
        // could not be compared with the palette.
        g.fillAll (Palette::background);
        button.paintButton (g, highlighted, down);
        return image;
    }
};

TEST_F (ButtonDrawing, PowerButtonShowsWhetherTheEffectRuns)
{
    PowerButton button ("Bypass");
    button.setSize (36, 36);
    const auto bounds = juce::Rectangle<int> (0, 0, 36, 36);

    // Not bypassed: dark disc, teal symbol, faint teal ring.
    button.setToggleState (false, juce::dontSendNotification);
    const auto running = paint (button, false);
    // The sample lies 13 px below the centre, on the bare disc, so it can be compared exactly.
    EXPECT_EQ (running.getPixelAt (18, 31).getARGB(), Palette::border.getARGB()) << "disc below the symbol";
    EXPECT_GT (pixelsNear (running, bounds, Palette::teal, 10), 20) << "teal symbol";
    // The ring is faint and mixes with the disc beneath it, so the check asks only for some pixels
    // unlike the disc colour.
    EXPECT_GT (pixelsDifferingFrom (running, { 2, 15, 2, 6 }, Palette::border, 6), 0) << "ring at the left rim";

    // Bypassed: lighter disc, grey symbol, no teal anywhere.
    button.setToggleState (true, juce::dontSendNotification);
    const auto bypassed = paint (button, false);
    EXPECT_EQ (bypassed.getPixelAt (18, 31).getARGB(), Palette::surface.getARGB());
    // The tolerance is wider here than for the teal symbol above, so that even a blended trace of
    // teal would count and fail the test.
    EXPECT_EQ (pixelsNear (bypassed, bounds, Palette::teal, 40), 0);
    EXPECT_GT (pixelsNear (bypassed, bounds, Palette::textDim, 10), 20) << "grey symbol";

    // Under the mouse the disc brightens.
    const auto hovered = paint (button, true);
    // The button is still bypassed at this point, which is why the brightening starts from the
    // lighter disc colour.
    EXPECT_EQ (hovered.getPixelAt (18, 31).getARGB(), Palette::surface.brighter (0.12f).getARGB());

    // The symbol's gap is at the top: the stroke runs down the middle into it.
    EXPECT_EQ (running.getPixelAt (18, 12).getARGB(), Palette::teal.getARGB());
}

TEST_F (ButtonDrawing, ArrowButtonPointsItsWayAndBrightensUnderTheMouse)
{
    for (const auto next : { false, true })
    {
        ArrowButton button (next);
        EXPECT_EQ (button.getName(), next ? "Next" : "Previous");
        button.setSize (24, 24);

        const auto idle = paint (button, false);
        const auto hovered = paint (button, true);

        // The chevron's two ends lie on one side of its tip: ">" has them on the left.
        const auto ink = [] (const juce::Image& image, juce::Rectangle<int> area)
        { return pixelsDifferingFrom (image, area, Palette::surface, 30); };
        // The two bands cover rows 5 to 8 and 15 to 18. They leave out the middle rows where the
        // tip lies, so mostly the spread ends are counted.
        const auto leftInk = ink (idle, { 0, 5, 12, 4 }) + ink (idle, { 0, 15, 12, 4 });
        const auto rightInk = ink (idle, { 12, 5, 12, 4 }) + ink (idle, { 12, 15, 12, 4 });
        if (next)
            EXPECT_GT (leftInk, rightInk) << "'>' spreads its ends to the left";
        else
            EXPECT_GT (rightInk, leftInk) << "'<' spreads its ends to the right";

        EXPECT_GT (pixelsNear (idle, button.getLocalBounds(), Palette::textDim, 8), 3);
        // The two greys are 92 apart in red (217 against 125), so a tolerance of 8 cannot take one
        // for the other.
        EXPECT_EQ (pixelsNear (idle, button.getLocalBounds(), Palette::text, 8), 0);
        EXPECT_GT (pixelsNear (hovered, button.getLocalBounds(), Palette::text, 8), 3);
    }
}

} // namespace
} // namespace corvane::test
