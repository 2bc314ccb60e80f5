// The REVERB panel: the decay in words for the values that read differently, the duck meter
// following the engine's duck cell (set directly and with a voice ducking a real reverb), the
// tail view's time span and reflections and its repaint only on a change, the type notes and
// tiles, and the panel drawn for two types with a voice running.

#include "EditorFixture.h"
#include "SignalFeed.h"

#include "editor/CorvaneLook.h"
#include "editor/widgets/ModeTiles.h"
#include "editor/widgets/Note.h"
#include "editor/Palette.h"
#include "editor/panels/DecayText.h"
#include "editor/panels/MeterStrip.h"
#include "editor/panels/ReverbPanel.h"
#include "editor/panels/TailView.h"

#include <cmath>

namespace corvane::test
{

class ReverbPanelTest : public EditorFixture
{
};

TEST_F (ReverbPanelTest, DecayInWords)
{
    struct Case
    {
        int mode;
        float decay;
        const char* text;
    };
    const Case cases[] = {
        { 1, 1.7f, "1.7 s" },         // below 10 s: tenths
        { 0, 0.2f, "0.2 s" },
        { 2, 9.94f, "9.9 s" },
        { 2, 12.5f, "12.5 s" },       // from 10 s: the shortest form, not rounded to a whole second
        { 1, 10.0f, "10 s" },
        { 3, 15.0f, "15 s" },
        { 5, 10.0f, "10 s" },         // the spring at its longest is not capped
        { 5, 10.5f, "about 10 s" },   // beyond that it rings 10 s at most
        { 5, 15.0f, "about 10 s" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (DecayText::valueText (c.mode, c.decay), juce::String (c.text)) << c.mode << ", " << c.decay << " s";

    // As drawn in the title row: the value in the accent at the right, the words before it.
    setFromHost ("revMode", 5.0f);
    setFromHost ("revDecay", 12.0f);
    DecayText text (*processor);
    text.setSize (160, 26);
    const auto image = render (text);
    const int vw = (int) std::ceil (measureText ("about 10 s", 12.0f, juce::Font::bold, 0.0f) + 2.0f);
    EXPECT_GT (pixelsNear (image, { 160 - vw, 0, vw, 26 }, blockAccentColour (9), 60), 20);
    EXPECT_EQ (pixelsNear (image, { 0, 0, 160 - vw - 6, 26 }, blockAccentColour (9), 60), 0);
    EXPECT_GT (pixelsNear (image, { 0, 0, 160 - vw - 6, 26 }, Palette::caption, 60), 20) << "\"Fades out over\"";
}

TEST_F (ReverbPanelTest, DuckMeterFollowsTheEnginesDuckCell)
{
    ReverbPanel panel (*processor);
    panel.setSize (1208, 266);
    auto& meter = panel.getDuckMeter();
    auto& status = processor->chain.status;

    // Other meters' cells hold other values: only the reverb's duck moves this one.
    status.setFloat (ChainStatus::deessReductionDb, 30.0f);
    status.setFloat (ChainStatus::compReductionDb, 25.0f);

    struct Step
    {
        float cell, shown;
    };
    const Step steps[] = {
        { 0.0f, 0.0f },
        { 12.0f, 12.0f },  // a rise shows at once
        { 0.0f, 9.0f },    // a fall closes a quarter of the gap per tick
        { 0.0f, 6.75f },
        { 40.0f, 40.0f },  // the engine's most
        { 6.0f, 31.5f },
    };
    for (const auto& s : steps)
    {
        status.setFloat (ChainStatus::reverbDuckDb, s.cell);
        panel.tick();
        EXPECT_NEAR (meter.getValue(), s.shown, 0.001f) << "cell " << s.cell;
    }

    // With a voice ducking a real reverb: the meter shows ducking while the phrase sounds and
    // lets go in the pause.
    setFromHost ("revOn", 1.0f);
    setFromHost ("revDuck", 100.0f);
    status.setFloat (ChainStatus::reverbDuckDb, 0.0f);
    for (int i = 0; i < 40; ++i)
        panel.tick();
    SignalFeed feed (*processor);
    float peak = 0.0f;
    auto eachTick = [&]
    {
        panel.tick();
        const float cell = status.getFloat (ChainStatus::reverbDuckDb);
        EXPECT_GE (meter.getValue(), cell - 0.001f) << "never less than the engine's duck";
        peak = juce::jmax (peak, meter.getValue());
    };
    feed.runUntil (0.45, eachTick);
    EXPECT_GT (status.getFloat (ChainStatus::reverbDuckDb), 3.0f) << "the engine ducks under the phrase";
    EXPECT_GT (meter.getValue(), 3.0f);
    EXPECT_NEAR (peak, -20.0f * std::log10 (1.0f - 0.85f), 0.01f) << "full ducking at 100 %";

    // Duck off: the engine stops ducking at once and the meter lets go over a few ticks.
    setFromHost ("revDuck", 0.0f);
    for (int i = 0; i < 16; ++i)
    {
        feed.runBlock();
        eachTick();
    }
    EXPECT_EQ (status.getFloat (ChainStatus::reverbDuckDb), 0.0f);
    EXPECT_LT (meter.getValue(), 0.2f);
}

TEST_F (ReverbPanelTest, TailSpanAndReflections)
{
    struct Case
    {
        float pre, decay;
        int mode;
        float span;
    };
    const Case cases[] = {
        { 0, 0.5f, 1, 1500 },      // short settings keep the 1.5 s floor
        { 20, 1.7f, 1, 2145 },
        { 200, 15.0f, 2, 16000 },  // capped
        { 100, 15.0f, 5, 12600 },  // the spring rings 10 s at most
        { 0, 4.0f, 0, 5000 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (TailView::spanMs (c.pre, c.decay, c.mode), c.span, 0.01f) << c.pre << " ms, " << c.decay << " s, type " << c.mode;

    // Rooms closest, halls and shimmer farthest; size stretches 0.6 .. 1.4 times.
    EXPECT_FLOAT_EQ (TailView::reflectionGapMs (0, 0.0f), 3.0f);
    EXPECT_FLOAT_EQ (TailView::reflectionGapMs (0, 100.0f), 7.0f);
    for (int mode : { 1, 4, 5 })
        EXPECT_FLOAT_EQ (TailView::reflectionGapMs (mode, 50.0f), 8.0f) << mode;
    for (int mode : { 2, 3 })
        EXPECT_FLOAT_EQ (TailView::reflectionGapMs (mode, 100.0f), 19.6f) << mode;

    // Without predelay the tail starts at x = 14, right after the dry hit.
    setFromHost ("revPre", 0.0f);
    setFromHost ("revDecay", 2.0f);
    TailView view (*processor);
    view.setSize (380, 38);
    view.tick();
    const auto image = render (view);
    EXPECT_GT (pixelsNear (image, { 14, 7, 2, 3 }, blockAccentColour (9), 60), 0) << "the curve's start";
    EXPECT_EQ (pixelsNear (image, { 20, 4, 340, 2 }, blockAccentColour (9), 60), 0) << "the curve only falls";
}

TEST_F (ReverbPanelTest, TailRepaintsOnlyWhenItsSettingsChange)
{
    TailView view (*processor);
    view.tick();
    EXPECT_EQ (view.getRepaintCount(), 1) << "the first tick always draws";
    view.tick();
    setFromHost ("revMix", 50.0f);   // not drawn
    setFromHost ("revWidth", 10.0f); // not drawn
    view.tick();
    EXPECT_EQ (view.getRepaintCount(), 1);

    int expected = 1;
    for (const auto& [id, value] : std::vector<std::pair<const char*, float>> {
             { "revPre", 80.0f }, { "revDecay", 5.0f }, { "revMode", 3.0f }, { "revSize", 90.0f } })
    {
        setFromHost (id, value);
        view.tick();
        view.tick();
        EXPECT_EQ (view.getRepaintCount(), ++expected) << id;
    }
}

TEST_F (ReverbPanelTest, TypeNotesAndTiles)
{
    ReverbPanel panel (*processor);
    panel.setSize (1208, 266);
    const char* starts[] = { "Room:", "Plate:", "Hall:", "Shimmer:", "Chamber:", "Spring:" };
    for (int mode = 0; mode < 6; ++mode)
    {
        setFromHost ("revMode", (float) mode);
        panel.tick();
        EXPECT_TRUE (panel.getModeNote().getText().startsWith (starts[mode])) << panel.getModeNote().getText();
    }
    EXPECT_TRUE (ReverbPanel::typeNote (-1).startsWith ("Room:"));
    EXPECT_TRUE (ReverbPanel::typeNote (9).startsWith ("Spring:"));

    // Small to large: Room, Chamber, Plate, then Hall, Spring, Shimmer.
    auto& tiles = panel.getModeTiles();
    const int values[] = { 0, 4, 1, 2, 5, 3 };
    for (int tile = 0; tile < 6; ++tile)
    {
        click (tiles, tiles.tileBounds (tile).getCentre());
        EXPECT_EQ (plain ("revMode"), (float) values[tile]) << "tile " << tile;
    }

    // Every thumbnail stays within the tile; unknown types draw Shimmer's.
    for (int i = 0; i <= 40; ++i)
    {
        const float x = (float) i / 40.0f;
        for (int mode = 0; mode < 6; ++mode)
        {
            const float v = reverbThumbnail (mode, x);
            EXPECT_TRUE (v >= -1.0f && v <= 1.0f) << mode << " at " << x;
        }
        EXPECT_EQ (reverbThumbnail (-2, x), reverbThumbnail (3, x));
        EXPECT_EQ (reverbThumbnail (6, x), reverbThumbnail (3, x));
    }
}

class ReverbPanelSnapshots : public ReverbPanelTest
{
protected:
    juce::Image runAndSnapshot (const juce::String& file)
    {
        setFromHost ("revOn", 1.0f);
        setFromHost ("revDuck", 70.0f);
        SignalFeed feed (*processor);
        ReverbPanel panel (*processor);
        panel.setLookAndFeel (&look);
        panel.setSize (1208, 266);
        feed.runUntil (0.45, [&] { panel.tick(); });
        panel.tick();
        tailArea = panel.getTailView().getBounds();
        meterArea = panel.getDuckMeter().getBounds();
        auto image = snapshot (panel, file);
        panel.setLookAndFeel (nullptr);
        return image;
    }

    CorvaneLook look;
    juce::Rectangle<int> tailArea, meterArea;
};

TEST_F (ReverbPanelSnapshots, PlateAndSpring)
{
    for (const auto& [mode, file] : std::vector<std::pair<float, const char*>> { { 1.0f, "panel-reverb.png" },
                                                                                { 5.0f, "panel-reverb-spring.png" } })
    {
        setFromHost ("revMode", mode);
        setFromHost ("revDecay", mode == 5.0f ? 12.0f : 2.4f);
        const auto image = runAndSnapshot (file);
        EXPECT_GT (pixelsNear (image, tailArea, blockAccentColour (9), 60), 100) << file << ": the tail";
        EXPECT_GT (pixelsNear (image, meterArea, blockAccentColour (9), 60), 10) << file << ": the duck bar";
    }
}

} // namespace corvane::test
