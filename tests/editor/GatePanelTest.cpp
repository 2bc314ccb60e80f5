// The GATE panel: the threshold drag on the meter, the meter's ballistics, the badge's rule,
// the history, and the panel drawn with a voice running.

#include "EditorFixture.h"
#include "SignalFeed.h"

#include "editor/Palette.h"
#include "editor/panels/GateBadge.h"
#include "editor/panels/GateHistory.h"
#include "editor/panels/GateMeter.h"
#include "editor/panels/GatePanel.h"

namespace corvane::test
{

class GatePanelTest : public EditorFixture
{
protected:
    ChainStatus& status() { return processor->chain.status; }
};

TEST_F (GatePanelTest, DragSetsTheThresholdInOneGesture)
{
    GateMeter meter (*processor);
    meter.setSize (400, 38); // track length 380: x = 10 + 380 (v + 80) / 80

    struct Case
    {
        float from, to;
        float expected;
    };
    const Case cases[] = {
        { 200.0f, 0.0f, -80.0f },     // left of the track's start
        { 200.0f, 10.0f, -80.0f },
        { 100.0f, 200.0f, -40.0f },
        { 100.0f, 295.0f, -20.0f },
        { 100.0f, 400.0f, -10.0f },   // the right end stops at the parameter's top, not at 0 dB
        { 100.0f, 1000.0f, -10.0f },
    };
    for (const auto& c : cases)
    {
        GestureCounter gestures (param ("gateThresh"));
        drag (meter, { c.from, 12.0f }, { c.to, 12.0f });
        EXPECT_NEAR (plain ("gateThresh"), c.expected, 0.051f) << c.from << " -> " << c.to;
        EXPECT_TRUE (gestures.exactlyOneGesture());
    }

    // A press without a drag moves the threshold to the pointer, anywhere on the meter.
    click (meter, { 105.0f, 30.0f });
    EXPECT_NEAR (plain ("gateThresh"), -60.0f, 0.051f);
}

TEST_F (GatePanelTest, DragOnAMeterWithoutTrackChangesNothing)
{
    for (int width : { 20, 12, 0 })
    {
        GateMeter meter (*processor);
        meter.setSize (width, 38);
        const float before = plain ("gateThresh");
        GestureCounter gestures (param ("gateThresh"));
        drag (meter, { 0.0f, 12.0f }, { (float) width, 12.0f });
        click (meter, { 5.0f, 12.0f });
        EXPECT_EQ (plain ("gateThresh"), before) << "width " << width;
        EXPECT_EQ (gestures.begins + gestures.ends + gestures.changes, 0) << "width " << width;
        render (meter); // and it still draws
    }
}

TEST_F (GatePanelTest, HandleFollowsTheParameter)
{
    GateMeter meter (*processor);
    meter.setSize (400, 38);
    for (float threshold : { -70.0f, -30.0f })
    {
        setFromHost ("gateThresh", threshold);
        const auto image = render (meter);
        const int x = juce::roundToInt (GateMeter::levelToX (threshold, 400));
        EXPECT_EQ (image.getPixelAt (x, 12), juce::Colour (0xffeef2f6)) << threshold;
    }
}

TEST_F (GatePanelTest, LevelFallsAndPeakHolds)
{
    GateMeter meter (*processor);
    meter.setSize (400, 38);

    status().setFloat (ChainStatus::gateLevelDb, -20.0f);
    meter.tick();
    EXPECT_EQ (meter.getLevel(), -20.0f);
    EXPECT_EQ (meter.getPeak(), -20.0f);

    meter.tick(); // steady: the bar stays
    EXPECT_EQ (meter.getLevel(), -20.0f);

    status().setFloat (ChainStatus::gateLevelDb, -100.0f); // the detector's floor
    // Tick n after the drop (n = 1, 2, ...): the bar falls 1.5 dB a tick; the peak holds 40 ticks
    // counted from the steady tick, then falls 1 dB a tick.
    struct Step
    {
        int tick;
        float level, peak;
    };
    const Step steps[] = {
        { 1, -21.5f, -20.0f },
        { 2, -23.0f, -20.0f },
        { 39, -78.5f, -20.0f },
        { 40, -80.0f, -21.0f },
        { 41, -81.5f, -22.0f },
        { 53, -99.5f, -34.0f },
        { 54, -100.0f, -35.0f },   // the level stops at the input
        { 60, -100.0f, -41.0f },
        { 150, -100.0f, -100.0f }, // the peak stops at -100
    };
    int done = 0;
    for (const auto& s : steps)
    {
        for (; done < s.tick; ++done)
            meter.tick();
        EXPECT_NEAR (meter.getLevel(), s.level, 1e-4f) << "tick " << s.tick;
        EXPECT_NEAR (meter.getPeak(), s.peak, 1e-4f) << "tick " << s.tick;
    }

    // At -100 neither bar nor peak is drawn: the track is empty.
    setFromHost ("gateThresh", -80.0f);
    const auto image = render (meter);
    EXPECT_EQ (pixelsDifferingFrom (image, { 20, 8, 360, 8 }, juce::Colour (0xff1d242d), 4), 0);

    // A new peak shows at once.
    status().setFloat (ChainStatus::gateLevelDb, -6.0f);
    meter.tick();
    EXPECT_EQ (meter.getLevel(), -6.0f);
    EXPECT_EQ (meter.getPeak(), -6.0f);
}

TEST_F (GatePanelTest, BadgeOpensOnMoreThanHalfTheBlock)
{
    GateBadge badge (*processor);
    badge.setSize (300, 26);
    const std::pair<float, bool> steps[] = { { 0.0f, false }, { 0.5f, false }, { 0.51f, true }, { 1.0f, true },
                                             { 0.5f, false }, { 0.75f, true } };
    for (auto [ratio, open] : steps)
    {
        status().setFloat (ChainStatus::gateOpenRatio, ratio);
        badge.tick();
        EXPECT_EQ (badge.isOpen(), open) << ratio;
    }

    // Its light: the accent when open, grey when closed (pill right-aligned: x0 = 218).
    EXPECT_EQ (render (badge).getPixelAt (218 + 13, 2 + 11), blockAccentColour (0));
    status().setFloat (ChainStatus::gateOpenRatio, 0.0f);
    badge.tick();
    EXPECT_EQ (render (badge).getPixelAt (218 + 13, 2 + 11), juce::Colour (0xff3a4552));
}

TEST_F (GatePanelTest, HistoryKeepsTheLastTicksAndShadesClosedOnes)
{
    GateHistory history (*processor);
    history.setSize (358, 80);

    // Fresh: the gated line lies on the bottom, the mic area is flat there.
    setFromHost ("gateThresh", -80.0f); // the dashed line out of the way, on the bottom too
    auto fresh = render (history);
    EXPECT_EQ (pixelsDifferingFrom (fresh, { 4, 4, 350, 60 }, Palette::well, 6), 0);

    // Gains of exactly -1 dB draw no stripe; -1.01 dB do.
    for (float gain : { -1.0f, -1.01f })
    {
        status().setFloat (ChainStatus::gateLevelDb, -95.0f);
        status().setFloat (ChainStatus::gateGainDb, gain);
        for (int i = 0; i < GateHistory::numEntries; ++i)
            history.tick();
        const auto image = render (history);
        const int shaded = pixelsDifferingFrom (image, { 4, 10, 350, 40 }, Palette::well, 3);
        EXPECT_EQ (shaded > 1000, gain < -1.0f) << gain << ": " << shaded;
    }

    // The newest entry is the last tick's.
    status().setFloat (ChainStatus::gateLevelDb, -12.0f);
    status().setFloat (ChainStatus::gateGainDb, -3.0f);
    history.tick();
    EXPECT_EQ (history.entryByAge (GateHistory::numEntries - 1).level, -12.0f);
    EXPECT_EQ (history.entryByAge (GateHistory::numEntries - 1).gain, -3.0f);
    EXPECT_EQ (history.entryByAge (0).gain, -1.01f);
}

TEST_F (GatePanelTest, PanelWithAVoiceRunning)
{
    setFromHost ("gateOn", 1.0f);
    setFromHost ("gateThresh", -45.0f);
    SignalFeed feed (*processor);
    GatePanel panel (*processor);
    panel.setSize (1208, 266);

    GateMeter* meter = nullptr;
    GateBadge* badge = nullptr;
    for (auto* c : panel.getChildren())
    {
        meter = meter != nullptr ? meter : dynamic_cast<GateMeter*> (c);
        badge = badge != nullptr ? badge : dynamic_cast<GateBadge*> (c);
    }
    ASSERT_NE (meter, nullptr);
    ASSERT_NE (badge, nullptr);

    // Live views sit in their sections: the meter in the first row of "Gate", the badge in the
    // title row of "Activity".
    EXPECT_EQ (meter->getBounds(), juce::Rectangle<int> (34, 103, panel.getSection (0).bounds.getWidth() - 28, 38));
    EXPECT_EQ (badge->getY(), 71);

    bool sawOpen = false, sawClosed = false;
    for (int i = 0; i < 60; ++i)
    {
        feed.runBlock();
        panel.tick();
        (badge->isOpen() ? sawOpen : sawClosed) = true;
    }
    EXPECT_TRUE (sawOpen && sawClosed) << "the badge follows the phrases";

    // Mid-phrase, then late in the pause: the meter and the history have moved between the two.
    feed.runUntil (0.25, [&] { panel.tick(); });
    feed.runBlock();
    panel.tick();
    const auto during = snapshot (panel, "panel-gate.png");
    const float levelDuring = meter->getLevel();
    EXPECT_GT (levelDuring, -45.0f);
    EXPECT_TRUE (badge->isOpen());

    feed.runUntil (1.1, [&] { panel.tick(); });
    const auto after = snapshot (panel, "panel-gate-pause.png");
    EXPECT_LT (meter->getLevel(), levelDuring - 20.0f);
    EXPECT_FALSE (badge->isOpen());

    const auto barColour = juce::Colour (0xff1d242d).overlaidWith (blockAccentColour (0).withAlpha ((juce::uint8) 204));
    const auto track = meter->getBounds().withTrimmedLeft (10).withY (meter->getY() + 8).withHeight (8);
    EXPECT_GT (pixelsNear (during, track, barColour, 12) - pixelsNear (after, track, barColour, 12), 8 * 100)
        << "the level bar is at least 100 px shorter in the pause";

    int changed = 0;
    const auto historyArea = panel.getSection (1).bounds.reduced (14, 40);
    for (int y = historyArea.getY(); y < historyArea.getBottom(); ++y)
        for (int x = historyArea.getX(); x < historyArea.getRight(); ++x)
            changed += during.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (changed, 500) << "the history has scrolled";

    // Header texts are drawn: the block name in the accent.
    EXPECT_GT (pixelsNear (during, { 20, 15, 60, 20 }, blockAccentColour (0), 40), 30);
}

} // namespace corvane::test
