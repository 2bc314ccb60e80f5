/*
 * Builds the editor's small controls against the fixture's parameter tree and checks them through
 * clicks, host changes, layout and rendered pixels. A click travels from a point in the control to
 * a plain parameter value, which the test reads back next to the control's own state, while a
 * gesture counter on the same parameter checks for one begin and end. Host changes run the other
 * way, from the parameter to the control. Controls bound to one ID in a test share its value, so
 * later steps depend on what earlier ones left there. A control needs its size before its bounds
 * are read or clicked, and a layout container needs its children added before it is sized.
 */
#include "EditorFixture.h"

#include "editor/widgets/Captioned.h"
#include "editor/widgets/Choice.h"
#include "editor/widgets/Column.h"
#include "editor/CorvaneLook.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/ModeTiles.h"
#include "editor/widgets/Note.h"
#include "editor/widgets/Pills.h"
#include "editor/Palette.h"
#include "editor/widgets/Segmented.h"
#include "editor/widgets/Toggle.h"
#include "processor/Parameters.h"

namespace corvane::test
{
namespace
{

float sine (int, float phase) { return std::sin (juce::MathConstants<float>::twoPi * phase); }

//==============================================================================
class SegmentedTest : public EditorFixture {};

// Labels are only text over the choice index: clicking "3" must give plain value 2, not 3.
TEST_F (SegmentedTest, OwnLabelsStandForPlainValuesAndAClickIsOneGesture)
{
    Segmented bar (apvts(), ParamIDs::holdSteps, blockAccentColour (2), { "1", "2", "3", "Any" });
    bar.setSize (240, 30);
    EXPECT_EQ (bar.getLabels(), (juce::StringArray { "1", "2", "3", "Any" }));
    EXPECT_EQ (bar.getSelected(), 0);

    const auto segments = bar.segmentBounds();
    // An ASSERT rather than an EXPECT, because the rows below index up to segments[3] and must not
    // run on a shorter vector.
    ASSERT_EQ (segments.size(), 4u);

    // A click in each segment (and on the rim of the second) selects its plain value.
    const struct { const char* what; juce::Point<float> at; float expected; } rows[] = {
        { "third",                segments[2].getCentre(),                                 2.0f },
        { "fourth",               segments[3].getCentre(),                                 3.0f },
        { "first",                segments[0].getCentre(),                                 0.0f },
        { "just above the second", { segments[1].getCentreX(), segments[1].getY() - 3.5f }, 1.0f },
    };
    // The value goes 0, 2, 3, 0, 1 through the rows, so no row clicks the segment that is already
    // selected and each one needs a real change.
    for (const auto& row : rows)
    {
        // Made anew for each row, so one row's gestures can't be counted in the next.
        GestureCounter gestures (param (ParamIDs::holdSteps));
        // In a bar 30 high the segments start at y = 2, so the last row clicks at y = -1.5 and
        // must still select the second segment.
        click (bar, row.at);
        EXPECT_EQ (plain (ParamIDs::holdSteps), row.expected) << row.what;
        EXPECT_EQ (bar.getSelected(), (int) row.expected) << row.what;
        EXPECT_TRUE (gestures.exactlyOneGesture()) << row.what << ": " << gestures.describe();
    }

    // Empty labels: the choice names.
    Segmented named (apvts(), ParamIDs::holdSteps, blockAccentColour (2), {});
    EXPECT_EQ (named.getLabels(), (juce::StringArray { "1 step", "2 steps", "3 steps", "Any jump" }));

    // The host moves it.
    setFromHost (ParamIDs::holdSteps, 3.0f);
    // Both bars are bound to the same parameter; this one was built after the clicks and must
    // still follow a later host change.
    EXPECT_EQ (named.getSelected(), 3);
}

// Recomputes the layout from text widths. Segments get their natural width plus an equal part of
// the spare room, or are all scaled by one factor when they don't fit.
TEST_F (SegmentedTest, GeometryFollowsCaptionAndSharesOrShrinksWidths)
{
    // Must match the font the bar measures its labels with, or the natural widths below would be
    // off.
    const auto font = editorFont (11.0f, true);
    const juce::StringArray labels { "8", "16", "24", "32" };
    std::vector<float> natural;
    auto sum = 0.0f;
    for (const auto& l : labels)
    {
        // A segment's natural width is 16 px of padding plus its text width, cut to a whole pixel
        // before the padding is added.
        natural.push_back (16.0f + (float) (int) stringWidth (font, l));
        sum += natural.back();
    }

    struct Row { const char* what; int w, h; const char* caption; };
    const Row rows[] = {
        { "roomy",         400, 40, "" },
        { "with caption",  400, 30, "Bands" },
        { "cramped",       80,  24, "" },
    };

    for (const auto& row : rows)
    {
        Segmented bar (apvts(), ParamIDs::voxBands, blockAccentColour (6), labels);
        // Set before setSize, so the caption is in place when the bar is laid out and measured.
        bar.caption = row.caption;
        bar.setSize (row.w, row.h);

        // The caption has its own smaller font. Its width is cut to whole pixels and followed by 6
        // px, while an empty caption takes no room at all.
        const auto cw = juce::String (row.caption).isEmpty() ? 0 : (int) stringWidth (editorFont (10.5f), row.caption) + 6;
        // Without a caption the bar starts at x = 2; jmin keeps the start inside a control
        // narrower than its caption.
        const auto x0 = (float) juce::jmin (row.w, cw + 2);
        EXPECT_FLOAT_EQ (bar.barStart(), x0) << row.what;

        const auto segments = bar.segmentBounds();
        const auto innerX = x0 + 2.0f;
        const auto innerW = (float) row.w - x0 - 4.0f;
        // Four segments have three gaps of 2 px. The roomy row has 400 - 2 - 4 - 6 = 388 px to
        // share; the cramped one has 80 - 2 - 4 - 6 = 68, of which padding alone would take 64.
        const auto available = innerW - 2.0f * 3.0f;
        // The bar stops growing at 30 px and is centred. At height 40 its top is at 5, so segments
        // start at 7 and are 26 high; at height 24 they start at 2 and are 20 high.
        const auto barHeight = juce::jmin (30.0f, (float) row.h);

        EXPECT_FLOAT_EQ (segments.front().getX(), innerX) << row.what;
        EXPECT_NEAR (segments.back().getRight(), innerX + innerW, 0.01f) << row.what << ": segments fill the bar";
        for (size_t i = 0; i < segments.size(); ++i)
        {
            EXPECT_FLOAT_EQ (segments[i].getY(), ((float) row.h - barHeight) / 2.0f + 2.0f);
            EXPECT_FLOAT_EQ (segments[i].getHeight(), barHeight - 4.0f);
            // The two branches test different rules: with room to spare the difference from the
            // natural width is constant, when cramped the ratio to it is.
            if (available >= sum)
                EXPECT_NEAR (segments[i].getWidth() - natural[i], (available - sum) / 4.0f, 0.01f) << row.what << ": spare shared equally";
            else
                EXPECT_NEAR (segments[i].getWidth() / natural[i], available / sum, 0.001f) << row.what << ": shrunk in proportion";
        }
    }
}

// Compares one picture taken before disabling with one taken after, so the enabled render has to
// come first.
TEST_F (SegmentedTest, DisabledIgnoresClicksAndFadesAllButItsBar)
{
    const auto accent = juce::Colour (0xffff00ff);
    Segmented bar (apvts(), ParamIDs::dlyMode, accent, {});
    Backdrop board (bar, { 0, 0, 300, 30 }, 300, 30);

    const auto segments = bar.segmentBounds();
    const auto enabledImage = render (board);

    bar.setEnabled (false);
    GestureCounter gestures (param (ParamIDs::dlyMode));
    // The parameter is at 0, so a click that got through to the third segment would show up as 2.
    click (bar, segments[2].getCentre());
    EXPECT_EQ (plain (ParamIDs::dlyMode), 0.0f);
    EXPECT_EQ (gestures.begins, 0);

    const auto disabledImage = render (board);
    // The selected fill: full accent when enabled, 0.4 of it over the well when not.
    const auto fillAt = segments[0].getTopLeft().toInt().translated (4, 4);
    // The sample lies 4 px in from the first segment's corner, clear of the centred label, so the
    // fill can be compared exactly.
    EXPECT_EQ (enabledImage.getPixelAt (fillAt.x, fillAt.y).getARGB(), accent.getARGB());
    EXPECT_EQ (disabledImage.getPixelAt (fillAt.x, fillAt.y).getARGB(),
               Palette::well.overlaidWith (accent.withMultipliedAlpha (0.4f)).getARGB());
    // The bar keeps its colour: the well inside the last segment, the frame at the top edge.
    const auto wellAt = segments[2].getCentre().toInt().translated (0, 8);
    // The third segment isn't selected, and 8 px below its centre is under the text, so only the
    // well's own colour can be there.
    EXPECT_EQ (disabledImage.getPixelAt (wellAt.x, wellAt.y).getARGB(), Palette::well.getARGB());
    EXPECT_EQ (disabledImage.getPixelAt (150, 0), enabledImage.getPixelAt (150, 0));
}

// Icon, gap and text are centred as one block, so the icon's left edge depends on the width of the
// label next to it.
TEST_F (SegmentedTest, IconsSitBesideTheirTextAsOneCentredGroup)
{
    Segmented bar (apvts(), ParamIDs::voxCarrier, blockAccentColour (6), {});
    std::vector<juce::Rectangle<float>> iconAreas;
    bar.iconWidth = 18.0f;
    // Records the areas instead of drawing. The vector is captured by reference and filled in
    // paint order, so entry i is taken as segment i's icon.
    bar.drawIcon = [&] (juce::Graphics&, juce::Rectangle<float> area, juce::Colour, int) { iconAreas.push_back (area); };
    bar.setSize (420, 30);

    // Rendered just once: a second paint would append three more areas and break the count below.
    render (bar);
    ASSERT_EQ (iconAreas.size(), 3u);

    const auto font = editorFont (11.0f, true);
    const auto segments = bar.segmentBounds();
    for (int i = 0; i < 3; ++i)
    {
        const auto& s = segments[(size_t) i];
        // The group is the 18 px icon, a 6 px gap and the label. What the segment has left over is
        // split equally to both sides.
        const auto groupWidth = 18.0f + 6.0f + stringWidth (font, bar.getLabels()[i]);
        const auto& icon = iconAreas[(size_t) i];
        EXPECT_NEAR (icon.getX() - s.getX(), (s.getWidth() - groupWidth) / 2.0f, 0.01f) << "segment " << i;
        EXPECT_FLOAT_EQ (icon.getWidth(), 18.0f);
        EXPECT_FLOAT_EQ (icon.getHeight(), 10.0f);
        EXPECT_FLOAT_EQ (icon.getCentreY(), s.getCentreY());
    }
}

//==============================================================================
class ToggleTest : public EditorFixture {};

// Follows one toggle through clicks, a host change and disabling; each stage starts from the value
// the one before it left.
TEST_F (ToggleTest, ClickFlipsTheParameterInOneGestureAndTheLightFollows)
{
    const auto accent = blockAccentColour (1);
    Toggle toggle (apvts(), ParamIDs::stripOn, accent, "Strip on");
    Backdrop board (toggle, { 0, 0, 140, 30 }, 140, 30);
    // The label was passed in as "Strip on", so the toggle itself turns it into capitals.
    EXPECT_EQ (toggle.getLabel(), "STRIP ON");
    EXPECT_TRUE (toggle.isOn()) << "stripOn starts on";

    // Light: 8 x 8, its left edge at 10, vertically centred.
    EXPECT_EQ (toggle.lightBounds(), juce::Rectangle<float> (10.0f, 11.0f, 8.0f, 8.0f));
    auto image = render (board);
    // (14, 15) is the centre of the light, 4 px in from its corner at (10, 11). The glow sample at
    // x = 8 is 2 px outside its left edge.
    EXPECT_EQ (image.getPixelAt (14, 15).getARGB(), accent.getARGB()) << "accent light";
    EXPECT_NE (image.getPixelAt (8, 15), Palette::well) << "glow around it";

    // The toggle starts on, so the first click must give 0 and the second 1. That leaves it on,
    // and the host's 0 below is a real change.
    for (const auto expected : { 0.0f, 1.0f })
    {
        GestureCounter gestures (param (ParamIDs::stripOn));
        click (toggle, { 70.0f, 15.0f });
        EXPECT_EQ (plain (ParamIDs::stripOn), expected);
        EXPECT_EQ (toggle.isOn(), expected > 0.5f);
        EXPECT_TRUE (gestures.exactlyOneGesture()) << gestures.describe();
    }

    setFromHost (ParamIDs::stripOn, 0.0f);
    EXPECT_FALSE (toggle.isOn());
    image = render (board);
    EXPECT_EQ (image.getPixelAt (14, 15).getARGB(), 0xff3a4552u) << "dark light when off";
    EXPECT_EQ (image.getPixelAt (8, 15), Palette::well) << "no glow";

    toggle.setEnabled (false);
    GestureCounter gestures (param (ParamIDs::stripOn));
    // The value is 0 here, so a click that was not ignored would turn it to 1.
    click (toggle, { 70.0f, 15.0f });
    EXPECT_EQ (plain (ParamIDs::stripOn), 0.0f) << "a disabled toggle ignores clicks";
    EXPECT_EQ (gestures.begins, 0);
}

//==============================================================================
class ModeTilesTest : public EditorFixture {};

// Tiles are 6 px apart both ways, share the width equally and are at most 46 px high.
TEST_F (ModeTilesTest, GridGeometry)
{
    // Row one: (240 - 12) / 3 = 76 wide; (100 - 6) / 2 = 47 is capped to 46, so the second row
    // starts at 52. Row two: (330 - 18) / 4 = 78 wide and (80 - 6) / 2 = 37 high, second row at
    // 43. Row three has a single row, which takes the full 40.
    const struct { const char* what; int columns, tiles, w, h; float tw, th; int lastRowY; } rows[] = {
        { "6 in 3 columns, height capped", 3, 6, 240, 100, 76.0f, 46.0f, 52 },
        { "8 in 4 columns, short",         4, 8, 330, 80,  78.0f, 37.0f, 43 },
        { "3 in 3 columns",                3, 3, 240, 40,  76.0f, 40.0f, 0 },
    };

    for (const auto& row : rows)
    {
        std::vector<int> order;
        for (int i = 0; i < row.tiles; ++i)
            order.push_back (i);
        ModeTiles tiles (apvts(), ParamIDs::charMode, blockAccentColour (5), row.columns, order, sine);
        tiles.setSize (row.w, row.h);

        // Each tile count is a multiple of its column count, so the last tile is also in the last
        // column and its right edge can be held against the full width.
        const auto last = tiles.tileBounds (row.tiles - 1);
        EXPECT_EQ (tiles.tileBounds (0), juce::Rectangle<float> (0.0f, 0.0f, row.tw, row.th)) << row.what;
        EXPECT_FLOAT_EQ (last.getY(), (float) row.lastRowY) << row.what;
        EXPECT_FLOAT_EQ (last.getRight(), (float) row.w) << row.what << ": the last column ends at the edge";
        EXPECT_FLOAT_EQ (tiles.tileBounds (1).getX(), row.tw + 6.0f) << row.what;
    }
}

TEST_F (ModeTilesTest, ClickSetsTheTilesOwnValueInOneGestureOnlyWhenEnabled)
{
    // Tiles in a custom order: tile i shows value order[i].
    ModeTiles tiles (apvts(), ParamIDs::charMode, blockAccentColour (5), 3, { 6, 2, 7, 0 }, sine);
    tiles.setSize (240, 100);
    EXPECT_EQ (tiles.getNumTiles(), 4);

    // Clicked out of order, so each click changes the value. The last one leaves it at 2, which
    // the disabled check further down relies on.
    const struct { int tile; float expected; } rows[] = { { 0, 6.0f }, { 3, 0.0f }, { 2, 7.0f }, { 1, 2.0f } };
    for (const auto& row : rows)
    {
        GestureCounter gestures (param (ParamIDs::charMode));
        click (tiles, tiles.tileBounds (row.tile).getCentre());
        EXPECT_EQ (plain (ParamIDs::charMode), row.expected) << "tile " << row.tile;
        // getSelected gives the parameter's value, not the tile's position: with this order, tile
        // 0 reports 6.
        EXPECT_EQ (tiles.getSelected(), (int) row.expected);
        EXPECT_TRUE (gestures.exactlyOneGesture()) << "tile " << row.tile << ": " << gestures.describe();
    }

    // The gap between tiles selects nothing.
    GestureCounter none (param (ParamIDs::charMode));
    // Tile 0 ends at x = 76 and tile 1 starts at 82, so x = 79 is the middle of the gap.
    click (tiles, { tiles.tileBounds (0).getRight() + 3.0f, 10.0f });
    EXPECT_EQ (none.begins, 0);

    // Disabled: clicks do nothing.
    tiles.setEnabled (false);
    click (tiles, tiles.tileBounds (0).getCentre());
    // Tile 0 stands for 6, so a click that got through would have replaced the 2. The same counter
    // covers this click and the one in the gap.
    EXPECT_EQ (plain (ParamIDs::charMode), 2.0f);
    EXPECT_EQ (none.begins, 0);

    // Empty order: every choice in the parameter's order; the host moves the selection.
    ModeTiles all (apvts(), ParamIDs::charMode, blockAccentColour (5), 4, {}, sine);
    EXPECT_EQ (all.getNumTiles(), 8);
    setFromHost (ParamIDs::charMode, 5.0f);
    EXPECT_EQ (all.getSelected(), 5);
}

// Counts pixels per tile: the accent may appear only in the selected tile, in full strength for
// lines and as a weak tint for the fill.
TEST_F (ModeTilesTest, SelectedTileDrawsInItsAccent)
{
    const auto accent = juce::Colour (0xffff00ff);
    ModeTiles tiles (apvts(), ParamIDs::charMode, accent, 3, { 0, 1, 2 }, sine);
    Backdrop board (tiles, { 0, 0, 240, 46 }, 240, 46);
    setFromHost (ParamIDs::charMode, 1.0f);

    const auto image = render (board);
    // A tolerance of 12 lets slightly blended pixels count. The thresholds below are lower bounds,
    // since the exact number depends on the font and on antialiasing.
    const auto count = [&] (int tile, juce::Colour c)
    { return pixelsNear (image, tiles.tileBounds (tile).toNearestInt(), c, 12); };

    EXPECT_GT (count (1, accent), 40) << "outline, curve and name of the selected tile";
    EXPECT_EQ (count (0, accent), 0);
    EXPECT_EQ (count (2, accent), 0);
    EXPECT_GT (count (0, juce::Colour (0xff6f7b88)), 10) << "idle curve";
    // The fill is the well moved 14 % of the way to the accent, far enough from the pure accent
    // not to be counted as it.
    EXPECT_GT (count (1, Palette::well.interpolatedWith (accent, 0.14f)), 200) << "tinted fill";
}

//==============================================================================
class ChoiceTest : public EditorFixture {};

TEST_F (ChoiceTest, ItemsSelectionGestureAndHostChanges)
{
    Choice choice (apvts(), ParamIDs::harmMode, "Notes from");
    EXPECT_EQ (choice.box.getNumItems(), 3);
    // Item IDs are the choice index plus one, because a juce::ComboBox uses ID 0 for "nothing
    // selected". Plain value 2 is therefore ID 3.
    EXPECT_EQ (choice.box.getItemId (0), 1);
    EXPECT_EQ (choice.box.getItemText (2), "Fixed");
    EXPECT_EQ (choice.box.getSelectedId(), 1);
    EXPECT_EQ (choice.box.findColour (juce::ComboBox::backgroundColourId), Palette::well);

    GestureCounter gestures (param (ParamIDs::harmMode));
    // Synchronous notification runs the box's callbacks before the call returns, so the parameter
    // can be read on the next line without pumping messages.
    choice.box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (plain (ParamIDs::harmMode), 2.0f);
    EXPECT_TRUE (gestures.exactlyOneGesture()) << gestures.describe();

    setFromHost (ParamIDs::harmMode, 1.0f);
    EXPECT_EQ (choice.box.getSelectedId(), 2);

    // Without its parameter the box is empty.
    Choice orphan (apvts(), "noSuchParameter", "Nothing");
    EXPECT_EQ (orphan.box.getNumItems(), 0);
}

TEST_F (ChoiceTest, LayoutPlacesTheBoxUnderItsCaption)
{
    // The caption row takes 16 px, and the box is centred in the rest at no more than 28 high. At
    // height 50 that leaves 34, so the box starts at 16 + 3 = 19; at height 30 only 14 is left and
    // the box fills it. Without a caption the whole height counts: (40 - 28) / 2 = 6.
    const struct { const char* caption; int w, h; juce::Rectangle<int> box; } rows[] = {
        { "Notes from", 160, 50, { 0, 19, 160, 28 } },
        { "Notes from", 160, 30, { 0, 16, 160, 14 } },
        { "",           160, 40, { 0, 6, 160, 28 } },
        { "",           160, 20, { 0, 0, 160, 20 } },
    };
    for (const auto& row : rows)
    {
        Choice choice (apvts(), ParamIDs::harmMode, row.caption);
        choice.setSize (row.w, row.h);
        EXPECT_EQ (choice.box.getBounds(), row.box) << "\"" << row.caption << "\" " << row.w << " x " << row.h;
    }
}

//==============================================================================
TEST (Column, FixedHeightsFirstThenEqualSharesOfTheRest)
{
    // A height of zero or less marks a flexible item. In the first row 100 - 30 - 2 * 4 = 62 is
    // left, 31 for each share. Fixed heights are kept even past the column's end, and the share is
    // then 0, not negative. In the last row 10 / 3 gives 3 each and one pixel stays unused.
    const struct { const char* what; int gap, height; std::vector<int> heights; std::vector<juce::Rectangle<int>> expected; } rows[] = {
        { "30, share, share in 100", 4, 100, { 30, 0, 0 }, { { 0, 0, 50, 30 }, { 0, 34, 50, 31 }, { 0, 69, 50, 31 } } },
        { "one flexible item",       4, 100, { -1 },       { { 0, 0, 50, 100 } } },
        { "fixed overflow",          4, 50,  { 40, 40, 0 }, { { 0, 0, 50, 40 }, { 0, 44, 50, 40 }, { 0, 88, 50, 0 } } },
        { "uneven share",            0, 10,  { 0, 0, 0 },  { { 0, 0, 50, 3 }, { 0, 3, 50, 3 }, { 0, 6, 50, 3 } } },
    };

    for (const auto& row : rows)
    {
        Column column (row.gap);
        // The test owns the children and the column only refers to them. Declared after the
        // column, they are destroyed first and detach from it while it still exists.
        std::vector<std::unique_ptr<juce::Component>> children;
        for (const auto h : row.heights)
        {
            children.push_back (std::make_unique<juce::Component>());
            EXPECT_EQ (&column.add (children.back().get(), h), &column) << "calls chain";
        }
        column.setSize (50, row.height);

        for (size_t i = 0; i < children.size(); ++i)
        {
            EXPECT_EQ (children[i]->getBounds(), row.expected[i]) << row.what << ", item " << i;
            // A new juce::Component starts out hidden, so add has to make it visible as well as
            // attach it.
            EXPECT_TRUE (children[i]->isVisible());
            EXPECT_EQ (children[i]->getParentComponent(), &column);
        }
    }
}

TEST (Captioned, ChildSitsUnderTheCaptionRow)
{
    // Declared before the box, so it outlives the box that holds a pointer to it.
    juce::Component child;
    Captioned box ("Voice 1", &child);
    EXPECT_EQ (child.getParentComponent(), &box);

    // 60 - 16 leaves 44 for the child. At height 10 the caption row alone doesn't fit, and the
    // child's height must stop at 0 instead of becoming -6.
    for (const auto& [h, expected] : { std::pair { 60, juce::Rectangle<int> (0, 16, 120, 44) },
                                       std::pair { 10, juce::Rectangle<int> (0, 16, 120, 0) } })
    {
        box.setSize (120, h);
        EXPECT_EQ (child.getBounds(), expected) << "height " << h;
    }
}

class NoteTest : public EditorFixture {};

TEST_F (NoteTest, LongTextWrapsToAtMostFiveLinesAndPassesClicksThrough)
{
    Note note ("", 12.0f, juce::Justification::topLeft);
    Backdrop board (note, { 0, 0, 160, 200 }, 160, 200);

    // Both flags start true, so the check passes only if the call writes false to both.
    bool self = true, children = true;
    note.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);

    // Lines of ink: bands of rows holding text pixels.
    const auto countLines = [&]
    {
        const auto image = render (board);
        int lines = 0;
        bool inLine = false;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            // Looks at a strip one pixel high. The tolerance of 30 keeps pixels close to the
            // background colour from counting as ink.
            const auto ink = pixelsDifferingFrom (image, { 0, y, image.getWidth(), 1 }, Palette::background, 30) > 0;
            // A line is counted where ink begins after an empty row, so the count relies on at
            // least one blank pixel row between lines.
            if (ink && ! inLine)
                ++lines;
            inLine = ink;
        }
        return lines;
    };

    note.setText ("Short");
    EXPECT_EQ (countLines(), 1);
    note.setText (juce::String::repeatedString ("many words here ", 40));
    // The note keeps all 640 characters; the limit of five lines applies to what is drawn, not to
    // the stored text.
    EXPECT_EQ (note.getText().length(), 16 * 40);
    const auto lines = countLines();
    EXPECT_GE (lines, 2);
    EXPECT_LE (lines, 5);
}

//==============================================================================
// A control built for an ID the tree does not have: the developer hears of it in a debug build
// (an assertion), and a release build shows nothing and ignores clicks rather than crash.
class UnknownParameter : public EditorFixture {};

TEST_F (UnknownParameter, ControlsDrawNothingAndIgnoreClicks)
{
#if JUCE_DEBUG
    GTEST_SKIP() << "an unknown ID asserts in a debug build";
#else
    const juce::String id = "noSuchParameter";
    Pills pills (apvts(), id, blockAccentColour (0), "Title");
    Segmented segmented (apvts(), id, blockAccentColour (0), {});
    // Labels given by hand, like the order given to the second set of tiles below, supply content
    // without a parameter. These controls must stay blank too.
    Segmented labelled (apvts(), id, blockAccentColour (0), { "A", "B" });
    Toggle toggle (apvts(), id, blockAccentColour (0), "Label");
    ModeTiles tiles (apvts(), id, blockAccentColour (0), 3, {}, sine);
    ModeTiles ordered (apvts(), id, blockAccentColour (0), 3, { 0, 1, 2 }, sine);

    juce::Component* controls[] = { &pills, &segmented, &labelled, &toggle, &tiles, &ordered };
    for (auto* c : controls)
    {
        c->setSize (200, 40);
        c->resized();
        const auto image = render (*c);
        // The render starts transparent and the tolerance is 0, so a single drawn pixel fails the
        // check.
        EXPECT_EQ (pixelsDifferingFrom (image, image.getBounds(), juce::Colours::transparentBlack, 0), 0)
            << c->getName() << ": draws nothing";
        // The two points lie in the left and right half, so each would hit a different segment of
        // the two-label bar. Nothing is asserted after them: the test is that they return.
        click (*c, { 30.0f, 20.0f });
        click (*c, { 150.0f, 20.0f });
    }
    EXPECT_EQ (pills.getNumPills(), 0);
#endif
}

TEST_F (UnknownParameter, KnobStaysUnbound)
{
    // A knob for a missing parameter is not reported: it is a plain slider without a default.
    Knob knob (apvts(), "noSuchParameter", "Nothing", blockAccentColour (0));
    knob.setSize (100, 120);
    EXPECT_FALSE (knob.slider.isDoubleClickReturnEnabled());
    // With no default to return to, the double click has nothing to reset. This and the wheel move
    // only have to get through without a bound parameter.
    doubleClick (knob.slider, { 44.0f, 44.0f });
    wheel (knob.slider, { 44.0f, 44.0f }, 0.5f);
}

} // namespace
} // namespace corvane::test
