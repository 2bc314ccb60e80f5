// The chain strip: where the tiles are, what a click, a click on a light and a double-click do,
// what each tile's summary says, and how it looks with blocks on and off.

#include "EditorFixture.h"

#include "editor/ChainStrip.h"
#include "editor/Palette.h"

namespace corvane::test
{

namespace
{
    const juce::String onIds[] = { "gateOn", "stripOn", "tuneOn", "pitchOn", "harmOn",
                                   "charOn", "voxOn",   "dblOn",  "dlyOn",   "revOn" };
}

class ChainStripTest : public EditorFixture
{
protected:
    ChainStrip strip { *processor };
    juce::Array<int> selections;

    void SetUp() override
    {
        strip.onSelect = [this] (int i) { selections.add (i); };
    }

    void layOut() { strip.setSize (1208, 84); } // the main view's strip
};

TEST_F (ChainStripTest, TilesSitBetweenThePorts)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> first, last;
    };
    const Case cases[] = {
        // U = 1180, ports 36 each, T = (1180 - 72 - 90) / 10 = 101.
        { 1208, 84, { 50, 30, 101, 44 }, { 50 + 9 * 111, 30, 101, 44 } },
        // Narrow: U = 172, T = 1.
        { 200, 84, { 50, 30, 1, 44 }, { 50 + 9 * 11, 30, 1, 44 } },
        // Too short for tiles below the title.
        { 1208, 30, { 50, 30, 101, 0 }, { 1049, 30, 101, 0 } },
    };
    for (const auto& c : cases)
    {
        strip.setSize (c.width, c.height);
        EXPECT_EQ (strip.getTile (0), c.first) << c.width << " x " << c.height;
        EXPECT_EQ (strip.getTile (9), c.last) << c.width << " x " << c.height;
        for (int i = 1; i < 10; ++i)
            EXPECT_EQ (strip.getTile (i).getX() - strip.getTile (i - 1).getRight(), 10);
    }
}

TEST_F (ChainStripTest, BlockAtBeforeAndAfterLayout)
{
    const std::pair<juce::Point<int>, int> points[] = {
        { { 50, 30 }, 0 },       // top-left corner is inside
        { { 150, 73 }, 0 },      // last pixel
        { { 151, 40 }, -1 },     // right edge is outside: the gap
        { { 160, 40 }, -1 },
        { { 161, 40 }, 1 },
        { { 100, 74 }, -1 },     // bottom edge is outside
        { { 27, 52 }, -1 },      // IN port
        { { 1181, 52 }, -1 },    // OUT port
        { { 60, 12 }, -1 },      // title row
        { { 1049 + 50, 50 }, 9 },
    };

    for (const auto& [p, expected] : points)
        EXPECT_EQ (strip.blockAt (p), -1) << "before layout " << p.toString();

    click (strip, { 100.0f, 50.0f });
    EXPECT_EQ (strip.selected, 2);
    EXPECT_TRUE (selections.isEmpty()) << "a click before layout does nothing";

    layOut();
    for (const auto& [p, expected] : points)
        EXPECT_EQ (strip.blockAt (p), expected) << p.toString();
}

TEST_F (ChainStripTest, ClicksSelectOnlyOnTiles)
{
    layOut();
    const std::pair<juce::Point<float>, int> clicks[] = {
        { { 100.0f, 60.0f }, 0 },
        { { 155.0f, 60.0f }, 0 },  // between tiles: no change
        { { 27.0f, 52.0f }, 0 },   // the IN port
        { { 80.0f, 14.0f }, 0 },   // the title
        { { 700.0f, 60.0f }, 5 },
    };
    for (const auto& [p, expected] : clicks)
        click (strip, p);
    EXPECT_EQ (strip.selected, 5);
    EXPECT_EQ (selections, (juce::Array<int> { 0, 5 }));
}

TEST_F (ChainStripTest, LightHitAreaReachesSixPixelsBeyondTheLight)
{
    layOut();
    const int block = 3; // PITCH, off by default
    const auto light = strip.lightArea (block);
    ASSERT_EQ (light, juce::Rectangle<float> ((float) strip.getTile (block).getRight() - 18.0f,
                                              (float) strip.getTile (block).getY() + 8.0f, 11.0f, 11.0f));

    struct Case
    {
        float dx, dy; // from the light's top-left corner
        bool toggles;
    };
    const Case cases[] = {
        { 5.0f, 5.0f, true },      // on the light
        { -6.0f, 5.0f, true },     // left edge of the hit area counts
        { 16.9f, 5.0f, true },
        { 17.0f, 5.0f, false },    // right edge does not
        { 5.0f, -6.0f, true },
        { 5.0f, 17.0f, false },
        { -6.5f, 5.0f, false },
    };
    for (const auto& c : cases)
    {
        const float before = plain (onIds[block]);
        const int selectedBefore = strip.selected;
        click (strip, { light.getX() + c.dx, light.getY() + c.dy });
        const bool toggled = (plain (onIds[block]) > 0.5f) != (before > 0.5f);
        EXPECT_EQ (toggled, c.toggles) << c.dx << ", " << c.dy;
        // A click outside the hit area but on the tile selects instead.
        EXPECT_EQ (strip.selected == block && selectedBefore != block, ! c.toggles) << c.dx << ", " << c.dy;
        strip.selected = 2;
    }
}

TEST_F (ChainStripTest, LightClickTogglesAsOneGestureWithoutSelecting)
{
    layOut();
    for (int block : { 0, 7, 9 })
    {
        const float before = plain (onIds[block]);
        GestureCounter gestures (param (onIds[block]));
        click (strip, strip.lightArea (block).getCentre());
        EXPECT_TRUE (gestures.exactlyOneGesture()) << onIds[block];
        EXPECT_EQ (plain (onIds[block]), before > 0.5f ? 0.0f : 1.0f) << onIds[block];
        EXPECT_EQ (strip.selected, 2);
    }
    EXPECT_TRUE (selections.isEmpty());
}

TEST_F (ChainStripTest, DoubleClicks)
{
    layOut();

    // On the light: each click toggles, so the block ends as it was, in two gestures.
    {
        const float before = plain ("dlyOn");
        GestureCounter gestures (param ("dlyOn"));
        doubleClick (strip, strip.lightArea (8).getCentre());
        EXPECT_EQ (plain ("dlyOn"), before);
        EXPECT_EQ (gestures.begins, 2);
        EXPECT_EQ (gestures.ends, 2);
        EXPECT_EQ (gestures.changesOutsideGesture, 0);
        EXPECT_EQ (strip.selected, 2);
    }

    // Elsewhere on the tile: selected by the clicks, switched once by the double-click.
    {
        const float before = plain ("harmOn");
        GestureCounter gestures (param ("harmOn"));
        doubleClick (strip, strip.getTile (4).getCentre().toFloat().translated (-20.0f, 10.0f));
        EXPECT_NE (plain ("harmOn") > 0.5f, before > 0.5f);
        EXPECT_TRUE (gestures.exactlyOneGesture());
        EXPECT_EQ (strip.selected, 4);
    }

    // Between tiles: nothing.
    const float gateBefore = plain ("gateOn");
    doubleClick (strip, { 155.0f, 50.0f });
    EXPECT_EQ (plain ("gateOn"), gateBefore);
}

TEST_F (ChainStripTest, HoverFollowsTheMouse)
{
    layOut();
    const juce::ModifierKeys none;
    strip.mouseMove (mouseEvent (strip, { 300.0f, 50.0f }, { 300.0f, 50.0f }, none));
    EXPECT_EQ (strip.hovered, 2);
    strip.mouseMove (mouseEvent (strip, { 155.0f, 50.0f }, { 155.0f, 50.0f }, none));
    EXPECT_EQ (strip.hovered, -1);
    strip.mouseMove (mouseEvent (strip, { 100.0f, 50.0f }, { 100.0f, 50.0f }, none));
    strip.mouseExit (mouseEvent (strip, { 100.0f, 50.0f }, { 100.0f, 50.0f }, none));
    EXPECT_EQ (strip.hovered, -1);
}

TEST_F (ChainStripTest, Summaries)
{
    struct Case
    {
        int block;
        std::vector<std::pair<const char*, float>> settings;
        const char* expected;
    };
    const juce::String dot = dotSeparator;
    const Case cases[] = {
        { 0, { { "gateThresh", -50.0f } }, "-50 dB" },
        { 0, { { "gateThresh", -10.0f } }, "-10 dB" },
        { 0, { { "gateThresh", -45.3f } }, "-45.3 dB" },
        { 2, { { "source", 1.0f }, { "speed", 37.5f } }, "MIDI \xc2\xb7 37.5 ms" },
        { 1, { { "comp", 0.0f } }, "EQ, low cut" },
        { 1, { { "comp", 0.1f } }, "Comp 0.1" },
        { 1, { { "comp", 3.2f } }, "Comp 3.2" },
        { 2, { { "source", 0.0f }, { "key", 9.0f }, { "scale", 2.0f }, { "speed", 20.0f } }, "A Minor \xc2\xb7 20 ms" },
        { 2, { { "source", 0.0f }, { "key", 10.0f }, { "scale", 1.0f }, { "speed", 0.0f } }, "Bb Major \xc2\xb7 0 ms" },
        { 2, { { "source", 1.0f }, { "speed", 120.0f } }, "MIDI \xc2\xb7 120 ms" },
        { 3, { { "shift", 0.0f }, { "octDown", 0.0f }, { "octUp", 0.0f } }, "No shift" },
        { 3, { { "shift", 7.0f } }, "+7 st" },
        { 3, { { "shift", -5.0f } }, "-5 st" },
        { 3, { { "shift", 0.0f }, { "octDown", 0.1f }, { "octUp", 0.2f } }, "Oct up" },
        { 3, { { "shift", 12.0f }, { "octDown", 50.0f }, { "octUp", 50.0f } }, "+12 st, Oct down, Oct up" },
        { 4, { { "harmMode", 0.0f }, { "h1Interval", 6.0f }, { "h2Interval", 8.0f } }, "3rd + 5th" },
        { 4, { { "harmMode", 0.0f }, { "h1Interval", 1.0f }, { "h2Interval", 0.0f } }, "Octave" },
        { 4, { { "harmMode", 0.0f }, { "h1Interval", 0.0f }, { "h2Interval", 0.0f } }, "No voices" },
        { 4, { { "harmMode", 1.0f } }, "MIDI chord" },
        { 4, { { "harmMode", 2.0f }, { "h1Semis", 8.0f }, { "h2Semis", 5.0f } }, "Fixed +4 / +7 st" },
        { 4, { { "harmMode", 2.0f }, { "h1Semis", 12.0f }, { "h2Semis", 24.0f } }, "Fixed 0 / -12 st" },
        { 5, { { "charMode", 0.0f } }, "Distortion" },
        { 6, { { "voxMode", 0.0f }, { "voxCarrier", 0.0f } }, "Vocoder \xc2\xb7 Follow" },
        { 6, { { "voxMode", 1.0f }, { "voxCarrier", 2.0f } }, "Talk Box \xc2\xb7 Sidechain" },
        { 7, { { "dblAmount", 22.0f } }, "22%" },
        { 7, { { "dblAmount", 57.9f } }, "57%" },
        { 8, { { "dlySync", 0.0f }, { "dlyTime", 350.0f } }, "350 ms" },
        { 8, { { "dlySync", 1.0f }, { "dlyDiv", 4.0f } }, nullptr }, // the division's own name
        { 9, { { "revMode", 1.0f } }, nullptr },                       // the type's own name
    };

    for (const auto& c : cases)
    {
        for (const auto& [id, v] : c.settings)
            setFromHost (id, v);
        juce::String expected = c.expected != nullptr ? juce::String (juce::CharPointer_UTF8 (c.expected)) : juce::String();
        if (c.expected == nullptr)
        {
            const char* id = c.block == 8 ? "dlyDiv" : "revMode";
            expected = dynamic_cast<juce::AudioParameterChoice&> (param (id)).getCurrentChoiceName();
            EXPECT_TRUE (expected.isNotEmpty());
        }
        EXPECT_EQ (strip.blockSummary (c.block), expected) << "block " << c.block;
    }
    EXPECT_EQ (strip.blockSummary (-1), "");
    EXPECT_EQ (strip.blockSummary (10), "");
}

TEST_F (ChainStripTest, SummaryThresholdsAreStrict)
{
    // Values between the parameters' steps, which only a restored or automated value could
    // carry, written straight into the tree's raw values the strip reads.
    struct Case
    {
        int block;
        const char* id;
        float value;
        const char* expected;
    };
    const Case cases[] = {
        { 1, "comp", 0.05f, "EQ, low cut" },
        { 1, "comp", 0.06f, "Comp 0.1" },
        { 3, "shift", 0.01f, "No shift" },
        { 3, "shift", -0.01f, "No shift" },
        { 3, "shift", -2.7f, "-2 st" },
        { 7, "dblAmount", 99.99f, "99%" },
    };
    for (const auto& c : cases)
    {
        processor->parameters.getRawParameterValue (c.id)->store (c.value);
        EXPECT_EQ (strip.blockSummary (c.block), c.expected) << c.id << " " << c.value;
    }
}

TEST_F (ChainStripTest, SnapshotWithBlocksOnAndOff)
{
    layOut();
    const std::pair<const char*, float> settings[] = {
        { "gateOn", 1.0f }, { "stripOn", 1.0f }, { "tuneOn", 1.0f }, { "pitchOn", 0.0f }, { "harmOn", 1.0f },
        { "harmMode", 2.0f }, { "h1Semis", 0.0f }, { "h2Semis", 24.0f }, // the widest summary: "Fixed +12 / -12 st"
        { "charOn", 0.0f }, { "voxOn", 1.0f }, { "voxMode", 1.0f }, { "dblOn", 0.0f }, { "dlyOn", 1.0f },
        { "dlySync", 0.0f }, { "revOn", 0.0f }, { "comp", 4.5f },
    };
    for (const auto& [id, v] : settings)
        setFromHost (id, v);
    click (strip, strip.getTile (4).getCentre().toFloat());
    ASSERT_EQ (strip.selected, 4);

    const auto image = snapshot (strip, "chain-strip.png");
    ASSERT_EQ (image.getWidth(), 1208);

    for (int i = 0; i < 10; ++i)
    {
        const auto tile = strip.getTile (i);
        const auto light = strip.lightArea (i).toNearestInt();
        const bool on = strip.isBlockOn (i);
        // The light's centre is the accent when on, the dim grey when off.
        const auto centre = image.getPixelAt (light.getCentreX(), light.getCentreY());
        const auto expectedLight = on ? blockAccentColour (i) : Palette::border.brighter (0.15f);
        EXPECT_LE (std::abs (centre.getRed() - expectedLight.getRed()) + std::abs (centre.getGreen() - expectedLight.getGreen())
                       + std::abs (centre.getBlue() - expectedLight.getBlue()), 12) << blockNames[i];

        // Names and summaries are drawn (a font is installed) ...
        const auto tileColour = image.getPixelAt (tile.getX() + 4, tile.getY() + 26); // left of the texts, inside the frame
        EXPECT_GT (pixelsDifferingFrom (image, { tile.getX() + 9, tile.getY() + 12, 40, 18 }, tileColour), 10) << blockNames[i];
        EXPECT_GT (pixelsDifferingFrom (image, { tile.getX() + 9, tile.getY() + 31, 40, 14 }, tileColour), 5) << blockNames[i];
        // ... but never past their boxes: the 2 px left of the light's glow on the name row, and the
        // last 9 px of the tile on the summary row (above the frame), hold only the tile's colour.
        EXPECT_EQ (pixelsDifferingFrom (image, { light.getX() - 4, tile.getY() + 12, 1, 18 }, tileColour, 30), 0) << blockNames[i];
        EXPECT_EQ (pixelsDifferingFrom (image, { tile.getRight() - 8, tile.getY() + 31, 5, 8 }, tileColour, 30), 0)
            << blockNames[i] << ": " << strip.blockSummary (i);
    }
}

TEST_F (ChainStripTest, TheSelectionFrameNeverRunsUnderTheSummary)
{
    // Each tile selected in turn, every block on (summaries in the accent, like the frame): the
    // two pixel rows just inside the frame's bottom edge hold only the tile's colour along the
    // summary, so no descender touches the frame and the frame never reads as an underline.
    layOut();
    for (const auto& id : onIds)
        setFromHost (id, 1.0f);
    setFromHost ("comp", 0.0f); // STRIP reads "EQ, low cut", with a descender

    for (int i = 0; i < 10; ++i)
    {
        click (strip, strip.getTile (i).getCentre().toFloat());
        ASSERT_EQ (strip.selected, i);
        const auto image = render (strip);
        const auto tile = strip.getTile (i);
        const auto tileColour = image.getPixelAt (tile.getX() + 4, tile.getY() + 26);
        const juce::Rectangle<int> summaryRow { tile.getX() + 9, tile.getY() + 27, tile.getWidth() - 18, 14 };
        EXPECT_GT (pixelsDifferingFrom (image, summaryRow, tileColour, 30), 5) << blockNames[i] << ": the summary is drawn";
        EXPECT_EQ (pixelsDifferingFrom (image, { tile.getX() + 9, tile.getBottom() - 4, tile.getWidth() - 18, 2 }, tileColour, 30), 0)
            << blockNames[i] << ": " << strip.blockSummary (i);
    }
    snapshot (strip, "chain-strip-selected.png");
}

} // namespace corvane::test
