// The STRIP panel: the reduction meters' ballistics and drawing, the EQ curve against the
// strip's own filters (measured with sines), the frequency labels over the curve's grid, and the
// panel drawn with a voice running.

#include "EditorFixture.h"
#include "SignalFeed.h"

#include "Strip.h"
#include "editor/Palette.h"
#include "editor/panels/EqCurve.h"
#include "editor/panels/FreqMarks.h"
#include "editor/panels/MeterStrip.h"
#include "editor/panels/StripPanel.h"

#include <cmath>

namespace corvane::test
{

namespace
{
    // The gain in dB of the engine's strip block (EQ only: no de-essing, no compression) for a
    // sine at `hz`, measured at 48 kHz once the filters have settled.
    double measuredStripGainDb (float lowCut, float body, float presence, float air, double hz)
    {
        StripBlock strip;
        strip.prepare (48000.0);
        strip.reset();
        strip.configure (lowCut, body, presence, air, 0.0f, 6000.0f, 0, 0.0f, 0.5f, 0.0f, false);

        const int settle = 24000;
        const int measure = 24000; // 0.5 s: whole cycles of every test frequency
        double in = 0.0, out = 0.0;
        for (int i = 0; i < settle + measure; ++i)
        {
            const double x = 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / 48000.0);
            const double y = strip.processSample ((float) x);
            if (i >= settle)
            {
                in += x * x;
                out += y * y;
            }
        }
        return 10.0 * std::log10 (out / in);
    }

    template <typename T>
    std::vector<T*> childrenOfType (juce::Component& parent)
    {
        std::vector<T*> found;
        for (auto* c : parent.getChildren())
            if (auto* t = dynamic_cast<T*> (c))
                found.push_back (t);
        return found;
    }
}

class StripPanelTest : public EditorFixture
{
};

TEST_F (StripPanelTest, MeterRisesAtOnceAndFallsAQuarterOfTheGapPerTick)
{
    float reduction = 0.0f;
    MeterStrip meter ("REDUCTION", blockAccentColour (1), 18.0f, [&] { return reduction; });

    const std::pair<float, float> steps[] = {
        { 6.0f, 6.0f },     // a jump up shows on the next tick
        { 2.0f, 5.0f },     // then a quarter of the gap per tick
        { 2.0f, 4.25f },
        { 10.0f, 10.0f },
        { 0.0f, 7.5f },
        { 0.0f, 5.625f },
    };
    for (auto [source, shown] : steps)
    {
        reduction = source;
        meter.tick();
        EXPECT_NEAR (meter.getValue(), shown, 1e-5f) << source;
    }

    // Towards zero it reads "0.0 dB" once below 0.05 dB.
    int ticks = 0;
    while (MeterStrip::readout (meter.getValue()) != "0.0 dB" && ticks < 100)
    {
        meter.tick();
        ++ticks;
    }
    EXPECT_EQ (ticks, 17) << "5.625 dB falls below 0.05 dB on the 17th tick";
}

TEST_F (StripPanelTest, MeterReadoutAndBar)
{
    const std::pair<float, const char*> readouts[] = {
        { 0.0f, "0.0 dB" }, { 0.049f, "0.0 dB" }, { 3.24f, "-3.2 dB" }, { 18.0f, "-18.0 dB" }, { 25.06f, "-25.1 dB" },
    };
    for (auto [db, text] : readouts)
        EXPECT_EQ (MeterStrip::readout (db), text) << db;

    // The bar grows from the right end; 18 dB or more fills it, under half a pixel draws none.
    const auto colour = blockAccentColour (1);
    struct Case
    {
        float reduction;
        int minColumns, maxColumns;
    };
    const Case cases[] = { { 18.0f, 150, 400 }, { 40.0f, 150, 400 }, { 9.0f, 60, 120 }, { 0.01f, 0, 0 } };
    int fullColumns = 0;
    for (const auto& c : cases)
    {
        float reduction = c.reduction;
        MeterStrip meter ("GAIN REDUCTION", colour, 18.0f, [&] { return reduction; });
        meter.setSize (360, 38);
        meter.tick();
        const auto image = render (meter);
        int columns = 0, rightmost = -1;
        for (int x = 0; x < 360; ++x)
            if (image.getPixelAt (x, 19) == colour)
            {
                ++columns;
                rightmost = x;
            }
        if (c.reduction == 18.0f)
            fullColumns = columns;
        if (c.reduction == 40.0f)
        {
            EXPECT_EQ (columns, fullColumns) << "clamped to full";
        }
        if (c.reduction == 9.0f)
        {
            EXPECT_NEAR (columns, fullColumns / 2, 2);
        }
        EXPECT_GE (columns, c.minColumns) << c.reduction;
        EXPECT_LE (columns, c.maxColumns) << c.reduction;
        if (columns > 0)
        {
            EXPECT_GT (rightmost, 270) << "anchored at the bar's right end, before the readout";
        }
    }
}

TEST_F (StripPanelTest, CurveMatchesTheStripsOwnFilters)
{
    EqCurve curve (*processor);
    struct Case
    {
        float lowCut, body, presence, air;
        std::vector<double> frequencies;
    };
    const Case cases[] = {
        { 20.0f, 0.0f, 0.0f, 0.0f, { 30.0, 1000.0, 15000.0 } },
        { 80.0f, 6.0f, -4.0f, 8.0f, { 50.0, 100.0, 250.0, 3200.0, 12000.0 } },
        { 250.0f, -12.0f, 18.0f, -6.0f, { 120.0, 250.0, 3200.0, 16000.0 } },
    };
    for (const auto& c : cases)
    {
        setFromHost ("lowCut", c.lowCut);
        setFromHost ("body", c.body);
        setFromHost ("presence", c.presence);
        setFromHost ("air", c.air);
        curve.tick();
        for (double hz : c.frequencies)
            EXPECT_NEAR (curve.responseDb (hz), measuredStripGainDb (c.lowCut, c.body, c.presence, c.air, hz), 0.1)
                << hz << " Hz, low cut " << c.lowCut;
    }
}

TEST_F (StripPanelTest, CurveIsDrawnAtOnePointThreePixelsPerDb)
{
    EqCurve curve (*processor);
    curve.setSize (400, 80);
    const auto accent = blockAccentColour (1);
    const juce::Rectangle<float> area (0.0f, 0.0f, 400.0f, 80.0f);
    const float mid = 40.0f;

    auto curveRowAt = [&] (const juce::Image& image, double hz)
    {
        const int x = juce::roundToInt (frequencyToX (hz, area));
        int best = -1, bestDistance = 1 << 30;
        for (int y = 0; y < 80; ++y)
        {
            const auto p = image.getPixelAt (x, y);
            const int d = std::abs (p.getRed() - accent.getRed()) + std::abs (p.getGreen() - accent.getGreen())
                          + std::abs (p.getBlue() - accent.getBlue());
            if (d < bestDistance)
            {
                bestDistance = d;
                best = y;
            }
        }
        return best;
    };

    // Flat: on the 0 dB line.
    setFromHost ("lowCut", 20.0f);
    for (auto* id : { "body", "presence", "air" })
        setFromHost (id, 0.0f);
    curve.tick();
    EXPECT_NEAR (curveRowAt (render (curve), 1000.0), mid, 1.0);

    // +18 dB at the presence peak: 23.4 px above the line.
    setFromHost ("presence", 18.0f);
    curve.tick();
    ASSERT_NEAR (curve.responseDb (3200.0), 18.0, 0.1);
    EXPECT_NEAR (curveRowAt (render (curve), 3200.0), mid - 23.4f, 1.5);

    // A deep low cut is held at the bottom limit, H - 2.
    setFromHost ("presence", 0.0f);
    setFromHost ("lowCut", 400.0f);
    curve.tick();
    EXPECT_NEAR (curveRowAt (render (curve), 25.0), 78.0, 1.5);
}

TEST_F (StripPanelTest, FrequencyLabelsStayOverTheGrid)
{
    for (int width : { 1208, 900 })
    {
        StripPanel panel (*processor);
        panel.setSize (width, 266);
        auto* curve = childrenOfType<EqCurve> (panel).at (0);
        auto* marks = childrenOfType<FreqMarks> (panel).at (0);
        EXPECT_EQ (marks->getY(), 71) << "in the EQ section's title row";
        const auto image = render (panel);

        for (double hz : { 100.0, 1000.0, 10000.0 })
        {
            // The grid line in panel coordinates, and the ink of its label in the title row.
            const float gridX = (float) curve->getX() + frequencyToX (hz, curve->getLocalBounds().toFloat());
            int left = 1 << 30, right = -1;
            for (int x = (int) gridX - 30; x < (int) gridX + 30; ++x)
                for (int y = marks->getY(); y < marks->getBottom(); ++y)
                    if (pixelsDifferingFrom (image, { x, y, 1, 1 }, Palette::section, 40) > 0)
                    {
                        left = juce::jmin (left, x);
                        right = juce::jmax (right, x);
                    }
            ASSERT_GE (right, left) << hz << " Hz label not drawn at width " << width;
            EXPECT_NEAR ((left + right) / 2.0f, gridX, 2.5f) << hz << " Hz at width " << width;
        }
    }
}

TEST_F (StripPanelTest, PanelWithAVoiceRunning)
{
    const std::pair<const char*, float> settings[] = {
        { "stripOn", 1.0f }, { "comp", 7.0f }, { "deess", 8.0f }, { "deessFreq", 5000.0f }, { "lowCut", 100.0f },
        { "body", -3.0f }, { "presence", 4.0f }, { "air", 6.0f },
    };
    for (const auto& [id, v] : settings)
        setFromHost (id, v);

    SignalFeed feed (*processor);
    StripPanel panel (*processor);
    panel.setSize (1208, 266);
    const auto meters = childrenOfType<MeterStrip> (panel);
    ASSERT_EQ (meters.size(), 2u);
    auto* deess = meters[0];
    auto* comp = meters[1];
    EXPECT_EQ (deess->getBounds().getHeight(), 38);

    // In the sibilant end of a phrase both meters show reduction.
    feed.runUntil (0.42, [&] { panel.tick(); });
    feed.runBlock();
    panel.tick();
    EXPECT_GT (deess->getValue(), 0.5f);
    EXPECT_GT (comp->getValue(), 0.5f);
    const float compDuring = comp->getValue();
    const auto first = snapshot (panel, "panel-strip.png");

    // Late in the pause, with the EQ turned: the meters have fallen and the curve has moved.
    setFromHost ("presence", -8.0f);
    setFromHost ("lowCut", 250.0f);
    feed.runUntil (1.0, [&] { panel.tick(); });
    const auto second = snapshot (panel, "panel-strip-pause.png");
    EXPECT_LT (comp->getValue(), compDuring);

    auto changedPixels = [&] (juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += first.getPixelAt (x, y) != second.getPixelAt (x, y) ? 1 : 0;
        return n;
    };
    EXPECT_GT (changedPixels (deess->getBounds()), 50) << "de-esser meter";
    EXPECT_GT (changedPixels (comp->getBounds()), 50) << "compressor meter";
    EXPECT_GT (changedPixels (childrenOfType<EqCurve> (panel).at (0)->getBounds()), 300) << "EQ curve";

    // With STRIP off the engine reports no reduction, and the meters fall to "0.0 dB".
    setFromHost ("stripOn", 0.0f);
    feed.runUntil (0.42, [&] { panel.tick(); });
    for (int i = 0; i < 40; ++i)
    {
        feed.runBlock();
        panel.tick();
    }
    EXPECT_EQ (MeterStrip::readout (deess->getValue()), "0.0 dB");
    EXPECT_EQ (MeterStrip::readout (comp->getValue()), "0.0 dB");
}

} // namespace corvane::test
