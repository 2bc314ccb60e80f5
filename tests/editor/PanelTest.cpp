// The panel frame: where sections, headers and rows land, which live views tick, which panel
// shows, and the shared helpers (note names, the log-frequency axis, the bar meter).

#include "EditorFixture.h"

#include "editor/Palette.h"
#include "editor/widgets/Pills.h"
#include "editor/panels/BlockPanels.h"
#include "editor/panels/Panel.h"

namespace corvane::test
{

namespace
{
    // A live view that does nothing but count, so a test can tell exactly how often the panel
    // passed a tick on.
    struct CountingLive : Live
    {
        int ticks = 0;
        void tick() override { ++ticks; }
    };

    using Rect = juce::Rectangle<int>;
}

class PanelTest : public EditorFixture
{
protected:
    // Built from *processor, which works because the fixture's base part is constructed before
    // this member. Tests that need an untouched panel build their own.
    Panel panel { *processor, 0, "A test panel" };

    // Hands a new component to the panel and returns the raw pointer for later checks; the tests
    // never delete it.
    juce::Component* plainChild() { return panel.addChild (new juce::Component()); }
};

TEST_F (PanelTest, SectionsShareTheWidthByWeight)
{
    struct Case
    {
        int width, height;
        std::vector<float> weights;
        std::vector<Rect> expected;
    };
    // The inner width is the panel's less 20 px on each side, and the height less 62 above and 12
    // below: 400 gives 326, 266 gives 192. In the first case A * 640 / S = 656, and the next
    // section starts at 20 + 656 + 12 = 688. In the third the weights add up to the 1144 px
    // available, so they are the widths themselves.
    const Case cases[] = {
        // Two sections, 12 px apart: A = 1160 - 12 = 1148, S = 1120.
        { 1200, 400, { 640.0f, 480.0f }, { { 20, 62, 656, 326 }, { 688, 62, 492, 326 } } },
        // One section takes the whole inner width.
        { 1200, 400, { 3.0f }, { { 20, 62, 1160, 326 } } },
        // The main view's panel area, three sections as the STRIP panel has them.
        { 1208, 266, { 470.0f, 300.0f, 374.0f }, { { 20, 62, 470, 192 }, { 502, 62, 300, 192 }, { 814, 62, 374, 192 } } },
        // Weights need not add up to anything: only their proportions count.
        { 1200, 400, { 1.0f, 3.0f }, { { 20, 62, 287, 326 }, { 319, 62, 861, 326 } } },
    };

    for (const auto& c : cases)
    {
        // A new panel for each case, since addSection appends and the sections of an earlier case
        // would take part in the sharing.
        Panel p (*processor, 1, "sections");
        for (auto w : c.weights)
            p.addSection ("S", w);
        p.setSize (c.width, c.height);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ (p.getSection ((int) i).bounds, c.expected[i]) << c.width << " x " << c.height << ", section " << i;
    }
}

TEST_F (PanelTest, RowsHeaderAndBodyInsideASection)
{
    // Sections of the 1200 x 400 example: 326 high, so body top 103 and height 276.
    auto* header = plainChild();
    auto* first = plainChild();
    auto* second = plainChild();
    // addSection returns the section's index, which the setters below use to say where their
    // content goes.
    const int a = panel.addSection ("A", 640.0f);
    panel.setHeader (a, header, 100);
    panel.setFirstRow (a, { { first, 1.0f } });
    panel.setSecondRow (a, { { second, 1.0f } });

    auto* body = plainChild();
    auto* ignored = plainChild();
    const int b = panel.addSection ("B", 480.0f);
    panel.setBody (b, body);
    // The second section gets both a body and a row, to show that the body wins.
    panel.setSecondRow (b, { { ignored, 1.0f } });
    panel.setSize (1200, 400);

    EXPECT_EQ (header->getBounds(), Rect (20 + 656 - 14 - 100, 71, 100, 26)); // right-aligned in the title row
    EXPECT_EQ (first->getBounds(), Rect (34, 103, 628, 38));
    // Content is inset 14 px on both sides: 656 - 28 = 628. The first row is 38 high, so the
    // second starts at 103 + 38 + 6 = 147 and runs to the body's end at 379, which leaves 232.
    EXPECT_EQ (second->getBounds(), Rect (34, 147, 628, 232));
    EXPECT_EQ (body->getBounds(), Rect (702, 103, 464, 276));
    EXPECT_TRUE (ignored->getBounds().isEmpty()) << "a section with a body lays out no rows";

    // Without a first row the second row takes the whole body, after the 6 px gap.
    Panel p (*processor, 1, "no first row");
    auto* only = p.addChild (new juce::Component());
    p.setSecondRow (p.addSection ("C", 1.0f), { { only, 1.0f } });
    p.setSize (1200, 400);
    // The gap above the second row stays even with no first row: it starts at 103 + 6 = 109 and is
    // 276 - 6 = 270 high.
    EXPECT_EQ (only->getBounds(), Rect (34, 109, 1132, 270));
}

TEST_F (PanelTest, HeaderWiderThanTheSectionStartsAtTheInnerLeftEdge)
{
    // Inner width 200: a section 228 wide. Weights 228 and 1160 - 12 - 228 give exactly that.
    auto* header = plainChild();
    const int s = panel.addSection ("Narrow", 228.0f);
    panel.addSection ("Rest", 920.0f);
    panel.setHeader (s, header, 260);
    panel.setSize (1200, 400);
    // Checks the setup first: the header's expected place only makes sense if the section is
    // exactly 228 wide.
    ASSERT_EQ (panel.getSection (s).bounds.getWidth(), 228);
    // Right-aligned at its full 260 px the header would start at 20 + 228 - 14 - 260 = -26. It is
    // cut to the inner 200 px and starts at 34 instead.
    EXPECT_EQ (header->getBounds(), Rect (34, 71, 200, 26));
}

// A null entry is a spacer: it takes its share of the width and places nothing. An item of weight
// 0 gets no width.
TEST_F (PanelTest, RowItemsTakeTheirShareSpacersIncluded)
{
    auto* left = plainChild();
    auto* right = plainChild();
    auto* zero = plainChild();
    const int s = panel.addSection ("Row", 1.0f);
    // A panel 1216 wide: one section 1176 wide, inner width 1148.
    panel.setSecondRow (s, { { left, 1.0f }, { nullptr, 1.0f }, { right, 1.0f }, { zero, 0.0f } });
    panel.setSize (1216, 400);

    const int third = 1148 / 3;
    EXPECT_EQ (left->getBounds(), Rect (34, 109, third, 270));
    // The position comes from the running share, not from adding up cut widths: 2 * 1148 / 3 =
    // 765.33 gives x = 34 + 765 = 799, whereas two widths of 382 would give 798.
    EXPECT_EQ (right->getX(), 34 + (int) (2.0f * 1148.0f / 3.0f));
    EXPECT_EQ (right->getWidth(), third);
    EXPECT_EQ (zero->getWidth(), 0);
}

TEST_F (PanelTest, OnlyVisibleLiveViewsTick)
{
    // addLive returns the view it was given, and the cast brings back the type with the counter.
    auto* shown = static_cast<CountingLive*> (panel.addLive (new CountingLive()));
    auto* hidden = static_cast<CountingLive*> (panel.addLive (new CountingLive()));
    hidden->setVisible (false);

    panel.tick();
    panel.tick();
    EXPECT_EQ (shown->ticks, 2);
    EXPECT_EQ (hidden->ticks, 0);

    hidden->setVisible (true);
    panel.tick();
    // Ticks missed while hidden are not made up: the count is 1, not 3.
    EXPECT_EQ (hidden->ticks, 1) << "showing the view again resumes its ticks";
}

TEST_F (PanelTest, OnPillIsTheBlocksSwitch)
{
    // In block order: entry i must be the switch of panel i, since both are looked up with the
    // same index.
    const juce::String expectedIds[] = { "gateOn", "stripOn", "tuneOn", "pitchOn", "harmOn",
                                         "charOn", "voxOn",   "dblOn",  "dlyOn",   "revOn" };
    BlockPanels panels (*processor);
    for (int i = 0; i < 10; ++i)
    {
        auto& pill = panels.getPanel (i)->getOnPills();
        const auto id = expectedIds[i];
        const float before = plain (id);
        GestureCounter gestures (param (id));
        auto* button = dynamic_cast<juce::Button*> (pill.getChildComponent (0));
        ASSERT_NE (button, nullptr) << id;
        button->triggerClick();
        // triggerClick only posts a message, so the click doesn't reach the parameter until the
        // queue has run.
        pumpMessages();
        // Compares with the value read before the click, so the test holds whether a block starts
        // on or off.
        EXPECT_NE (plain (id) > 0.5f, before > 0.5f) << id;
        EXPECT_TRUE (gestures.exactlyOneGesture()) << id;
        EXPECT_EQ (button->getTooltip(), "Switch " + juce::String (blockNames[i]).toLowerCase() + " on or off");
    }
}

TEST_F (PanelTest, BlockPanelsShowOneAtATime)
{
    BlockPanels panels (*processor);
    panels.setSize (1208, 266);

    // Collects every visible panel, so comparing with a one-element array also proves that the
    // others are hidden.
    auto visible = [&]
    {
        juce::Array<int> v;
        for (int i = 0; i < panels.getNumPanels(); ++i)
            if (panels.getPanel (i)->isVisible())
                v.add (i);
        return v;
    };

    ASSERT_EQ (panels.getNumPanels(), 10);
    EXPECT_EQ (visible(), juce::Array<int> { 2 }) << "TUNE shows first";
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (panels.getPanel (i)->getBlockIndex(), i);
        EXPECT_EQ (panels.getPanel (i)->getBounds(), Rect (0, 0, 1208, 266));
    }

    // Indices out of range are clamped to the nearest panel: 12 shows 9 and -3 shows 0.
    const std::pair<int, int> selections[] = { { 0, 0 }, { 5, 5 }, { 12, 9 }, { -3, 0 }, { 9, 9 } };
    for (auto [asked, shown] : selections)
    {
        panels.showPanel (asked);
        EXPECT_EQ (panels.current, shown) << asked;
        EXPECT_EQ (visible(), juce::Array<int> { shown }) << asked;
    }
}

// Notes are MIDI numbers and the octave is note / 12 - 1: 69 is 5 * 12 + 9, so A4, and 0 is C-1. A
// negative note gives a dash.
TEST_F (PanelTest, NoteNamesFollowKeyAndScale)
{
    struct Case
    {
        int key, scale, note;
        const char* expected;
    };
    const Case cases[] = {
        { 9, 0, -1, "-" },
        { 9, 0, 69, "A4" },
        { 9, 2, 69, "A4" },
        { 0, 1, 60, "C4" },
        { 0, 1, 0, "C-1" },
        { 5, 1, 70, "Bb4" },  // F major spells the black key as a flat
        { 2, 1, 66, "F#4" },  // D major as a sharp
    };
    for (const auto& c : cases)
    {
        setFromHost ("key", (float) c.key);
        setFromHost ("scale", (float) c.scale);
        EXPECT_EQ (noteNameForKey (*processor, c.note), juce::String (c.expected)) << c.note << " in key " << c.key;
    }
}

// Checks both directions of the mapping on the same points, so the two functions also have to be
// each other's inverse.
TEST_F (PanelTest, LogFrequencyAxisSpansTwentyHertzToTwentyKilohertz)
{
    const juce::Rectangle<float> area (10.0f, 0.0f, 300.0f, 50.0f);
    // The 300 px cover three decades, 100 px each. One decade in, x = 110 is 200 Hz; the middle, x
    // = 160, is 20 * 10^1.5 = 632.4555 Hz.
    const std::pair<float, double> points[] = { { 10.0f, 20.0 }, { 160.0f, 632.4555 }, { 110.0f, 200.0 }, { 310.0f, 20000.0 } };
    for (auto [x, hz] : points)
    {
        // The tolerance is relative, one part in ten thousand, because on a log axis the same
        // error in x means far more hertz at the top than at the bottom.
        EXPECT_NEAR (xToFrequency (x, area), hz, hz * 1e-4) << x;
        EXPECT_NEAR (frequencyToX (hz, area), x, 1e-3) << hz;
    }
}

TEST_F (PanelTest, BarMeterFillsItsFractionFromEitherEnd)
{
    const juce::Colour red (0xffff0000);
    const juce::Colour track (0xff1d242d);
    struct Case
    {
        float fraction;
        bool fromRight;
        int redColumns; // of the 100 px bar, counted on its middle row
        int firstRedColumn;
    };
    // A fraction f fills 100 * f columns. From the right, 0.5 covers columns 50 to 99; 0.004 comes
    // to 0.4 px. A first column of -1 means no position is checked.
    const Case cases[] = {
        { 0.5f, false, 50, 0 },
        { 0.5f, true, 50, 50 },
        { 1.7f, false, 100, 0 },   // clamped to full
        { 0.004f, true, 0, -1 },   // under half a pixel: only the track
        { -1.0f, false, 0, -1 },
    };
    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 100, 10, true);
        {
            juce::Graphics g (image);
            drawBarMeter (g, { 0.0f, 0.0f, 100.0f, 10.0f }, c.fraction, red, c.fromRight);
        }
        int count = 0, first = -1;
        for (int x = 0; x < 100; ++x)
            if (image.getPixelAt (x, 5) == red)
            {
                ++count;
                first = first < 0 ? x : first;
            }
        // One column of slack either way, since the fill's edge may be blended and not match the
        // pure red.
        EXPECT_NEAR (count, c.redColumns, 1) << c.fraction << (c.fromRight ? " from the right" : "");
        if (c.firstRedColumn >= 0)
        {
            EXPECT_NEAR (first, c.firstRedColumn, 1) << c.fraction;
        }
        // Samples near the end the fill reaches last, x = 97 from the left or x = 2 from the
        // right. It must show the track unless the bar is full there.
        EXPECT_EQ (image.getPixelAt (c.fromRight ? 2 : 97, 5) == track, c.redColumns < 97) << c.fraction;
    }
}

} // namespace corvane::test
