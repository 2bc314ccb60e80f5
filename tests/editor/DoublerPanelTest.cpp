// The DOUBLER panel: the readout's words for the takes, delays and tones that read differently,
// pieces cut to the width left, the stereo picture's takes where width and looseness put them,
// and the panel drawn for two and for a gang of takes with a voice running.

#include "EditorFixture.h"
#include "SignalFeed.h"

#include "editor/CorvaneLook.h"
#include "editor/Palette.h"
#include "editor/panels/DblReadout.h"
#include "editor/panels/DoublerPanel.h"
#include "editor/panels/StereoView.h"

namespace corvane::test
{

class DoublerPanelTest : public EditorFixture
{
protected:
    juce::String line()
    {
        juce::StringArray texts;
        for (const auto& p : DblReadout::pieces (*processor))
            texts.add (p.text);
        return texts.joinIntoString (" | ");
    }
};

TEST_F (DoublerPanelTest, ReadoutInWords)
{
    struct Case
    {
        float takes, delay, loose, tone;
        const char* text;
    };
    const Case cases[] = {
        { 0, 14, 40, 0, "Each take is | 9 to 19 ms late | up to 22 cents off | same tone as you" },
        { 1, 14, 40, 0, "Each of the 4 takes is | 9 to 29 ms late | up to 22 cents off | same tone as you" },
        { 0, 5, 100, -0.4f, "Each take is | 1 to 10 ms late | up to 46 cents off | same tone as you" }, // never below 1 ms
        { 0, 14, 0, -0.5f, "Each take is | 10 to 18 ms late | up to 7 cents off | a little darker" },
        { 0, 14, 0, 3.0f, "Each take is | 10 to 18 ms late | up to 7 cents off | a little brighter" },
        { 2, 14, 40, 0, "A gang of | 8 different singers | 18 to 70 ms late | each with their own voice" },
        { 2, 120, 40, 0, "A gang of | 8 different singers | 72 to 280 ms late | each with their own voice" }, // spread capped at 4x
    };
    for (const auto& c : cases)
    {
        setFromHost ("dblTakes", c.takes);
        setFromHost ("dblDelay", c.delay);
        setFromHost ("dblLoose", c.loose);
        setFromHost ("dblTone", c.tone);
        EXPECT_EQ (line(), juce::String (c.text));
    }

    // A narrow line cuts the last pieces; nothing is drawn past its inner width.
    DblReadout readout (*processor);
    readout.setSize (180, 38);
    const auto image = render (readout);
    EXPECT_GT (pixelsDifferingFrom (image, { 12, 0, 156, 38 }, Palette::well), 50);
    EXPECT_EQ (pixelsDifferingFrom (image, { 169, 4, 11, 30 }, Palette::well), 0);
}

TEST_F (DoublerPanelTest, TakesStandWhereWidthAndLoosenessPutThem)
{
    // 400 x 200: the singer's spot at (200, 200 - 8 - 160) = (200, 32), the takes at the stage's
    // radius 160 either side of the centre line.
    StereoView view (*processor);
    view.setSize (400, 200);
    const auto accent = blockAccentColour (7);
    setFromHost ("dblOn", 1.0f);
    setFromHost ("dblTakes", 0.0f);
    setFromHost ("dblLoose", 0.0f);

    // Width 0: both takes on the singer's spot (the singer is drawn over them).
    setFromHost ("dblWidth", 0.0f);
    auto image = render (view);
    EXPECT_EQ (pixelsNear (image, { 0, 0, 180, 200 }, accent, 30), 0) << "nothing left of centre";
    EXPECT_EQ (pixelsNear (image, { 220, 0, 180, 200 }, accent, 30), 0) << "nothing right of centre";

    // Width 100: the angle 1.35 rad each side.
    setFromHost ("dblWidth", 100.0f);
    image = render (view);
    const float a = 1.35f;
    const juce::Point<int> left ((int) (200.0f - std::sin (a) * 160.0f), (int) (192.0f - std::cos (a) * 160.0f));
    const juce::Point<int> right ((int) (200.0f + std::sin (a) * 160.0f), left.y);
    EXPECT_GT (pixelsNear (image, { left.x - 2, left.y - 2, 4, 4 }, accent, 30), 8);
    EXPECT_GT (pixelsNear (image, { right.x - 2, right.y - 2, 4, 4 }, accent, 30), 8);

    // Off: the takes fade, the singer stays.
    setFromHost ("dblOn", 0.0f);
    image = render (view);
    EXPECT_EQ (pixelsNear (image, { left.x - 2, left.y - 2, 4, 4 }, accent, 30), 0);
    EXPECT_GT (pixelsDifferingFrom (image, { left.x - 2, left.y - 2, 4, 4 }, Palette::well), 8);
    EXPECT_GT (pixelsNear (image, { 196, 28, 8, 8 }, juce::Colour (0xffeef2f6), 10), 30) << "the singer";

    // The wobble moves only while the view ticks.
    for (int i = 0; i < 10; ++i)
        view.tick();
    EXPECT_NEAR (view.getPhase(), 0.3f, 1e-5f);
}

TEST_F (DoublerPanelTest, PanelWithTwoTakesAndAGang)
{
    CorvaneLook look;
    for (const auto& [takes, file] : std::vector<std::pair<float, const char*>> { { 0.0f, "panel-doubler.png" },
                                                                                 { 2.0f, "panel-doubler-gang.png" } })
    {
        setFromHost ("dblOn", 1.0f);
        setFromHost ("dblTakes", takes);
        SignalFeed feed (*processor);
        DoublerPanel panel (*processor);
        panel.setLookAndFeel (&look);
        panel.setSize (1208, 266);
        feed.runUntil (0.3, [&] { panel.tick(); });
        const auto image = snapshot (panel, file);
        EXPECT_GT (pixelsNear (image, panel.getStereoView().getBounds(), blockAccentColour (7), 30), 100) << file;
        EXPECT_GT (pixelsDifferingFrom (image, panel.getReadout().getBounds(), Palette::well), 200) << file;
        panel.setLookAndFeel (nullptr);
    }
}

} // namespace corvane::test
