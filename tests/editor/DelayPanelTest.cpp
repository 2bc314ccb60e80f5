// The DELAY panel: the time knob that gives its place to a note-value knob under Sync, the echo
// positions drawn for a tempo and a division (worked out with the engine's own tempo and time
// functions from the tempo the engine published), host tempos that make no sense arriving
// clamped, and a view that never draws outside itself whatever its size.

#include "EditorFixture.h"
#include "SignalFeed.h"

#include "Delay.h"
#include "editor/CorvaneLook.h"
#include "editor/widgets/Knob.h"
#include "editor/Palette.h"
#include "editor/widgets/Segmented.h"
#include "editor/widgets/Toggle.h"
#include "editor/panels/DelayPanel.h"
#include "editor/panels/EchoView.h"

#include <cmath>
#include <limits>

namespace corvane::test
{

namespace
{
    // A host whose tempo the test sets; the transport is stopped.
    struct TempoHead : juce::AudioPlayHead
    {
        // Fills in the tempo and leaves the other position fields at their defaults. The result is
        // not empty, so the processor sees a host that does report a position.
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            return info;
        }

        double bpm = 120.0;
    };
}

class DelayPanelTest : public EditorFixture
{
protected:
    // One block through the processor with the host at `bpm`, so the engine publishes its tempo.
    void runWithHostTempo (double bpm)
    {
        // Lives on this function's stack, so the processor must drop its pointer before the
        // function returns.
        TempoHead head;
        head.bpm = bpm;
        processor->setPlayHead (&head);
        // prepareToPlay() does not store the rate and block size in the JUCE base class; this call
        // does, so both are given the same figures.
        processor->setRateAndBufferSizeDetails (48000.0, 256);
        processor->prepareToPlay (48000.0, 256);
        // At least two channels, and more if the processor has more inputs. The length matches the
        // block size announced above.
        juce::AudioBuffer<float> buffer (juce::jmax (processor->getTotalNumInputChannels(), 2), 256);
        // A new AudioBuffer holds undefined samples, so it is cleared to feed silence.
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        // Taken away before head goes out of scope; otherwise the processor would keep a dangling
        // pointer.
        processor->setPlayHead (nullptr);
        processor->releaseResources();
    }
};

TEST_F (DelayPanelTest, SyncSwapsTheTimeKnobForTheNoteValueKnob)
{
    DelayPanel panel (*processor);
    panel.setSize (1208, 266);
    // Two empty rectangles would also compare equal, so this has to hold before the next check
    // means anything.
    ASSERT_FALSE (panel.getTimeKnob().getBounds().isEmpty());
    EXPECT_EQ (panel.getDivisionKnob().getBounds(), panel.getTimeKnob().getBounds()) << "one place for both";

    // Goes back and forth twice, so switching on again after switching off is covered as well.
    for (bool synced : { true, false, true, false })
    {
        setFromHost ("dlySync", synced ? 1.0f : 0.0f);
        // The test ticks the panel by hand after each host change and then reads what is shown.
        panel.tick();
        EXPECT_EQ (panel.getSync().isOn(), synced);
        EXPECT_EQ (panel.getDivision().isEnabled(), synced) << "sync " << synced;
        EXPECT_EQ (panel.getDivisionKnob().isVisible(), synced) << "sync " << synced;
        EXPECT_EQ (panel.getTimeKnob().isVisible(), ! synced) << "sync " << synced;
    }

    // The note-value knob steps through the divisions and names them; the other sets ms.
    auto& division = panel.getDivisionKnob().slider;
    EXPECT_EQ (division.getMinimum(), 0.0);
    EXPECT_EQ (division.getMaximum(), 7.0);
    EXPECT_EQ (division.getTextFromValue (4.0), "1/8 D");
    setFromHost ("dlyDiv", 6.0f);
    // The loop left Sync off, so the note-value knob is hidden here and must still follow the
    // host. No tick() comes between the change and this check.
    EXPECT_EQ (division.getValue(), 6.0);
    EXPECT_EQ (panel.getDivision().getSelected(), 6);
    EXPECT_EQ (panel.getTimeKnob().slider.getMaximum(), 1500.0);

    // A resize keeps them together.
    panel.setSize (1000, 240);
    EXPECT_EQ (panel.getDivisionKnob().getBounds(), panel.getTimeKnob().getBounds());

    // The tooltip says the delay follows the host, in general words.
    EXPECT_EQ (panel.getSync().getTooltip(), "Sync: the delay follows the host's tempo in note values. Off: set it in milliseconds.");
}

TEST_F (DelayPanelTest, EchoPositionsForATempoAndDivision)
{
    constexpr float W = 600.0f, H = 38.0f;
    // With sync on, timeMs should have no effect, and with sync off the same goes for division.
    // spacingMs and echoes are the expected results.
    struct Case
    {
        double bpm;
        bool sync;
        float division;
        float timeMs;
        float feedback; // %
        double spacingMs;
        int echoes;
        const char* what;
    };
    const Case cases[] = {
        { 120, true, 4, 350, 30, 375.0, 4, "120 BPM, 1/8 D: every 375 ms" },
        { 120, true, 2, 350, 30, 500.0, 4, "120 BPM, 1/4" },
        { 90, true, 5, 350, 30, 333.333, 4, "90 BPM, 1/8" },
        { 150, true, 7, 350, 50, 100.0, 6, "150 BPM, 1/16: the span stays 2000 ms" },
        { 30, true, 0, 350, 30, 2500.0, 4, "30 BPM, 1/2 is 4 s: the engine plays 2.5 s" },
        { 120, false, 4, 250, 30, 250.0, 4, "free, 250 ms" },
        { 120, false, 4, 1500, 30, 1500.0, 4, "free, 1500 ms: the span grows to 9750 ms" },
        { 120, false, 4, 250, 0, 250.0, 1, "no feedback: one echo" },
        { 120, false, 4, 250, 4, 250.0, 2, "4 %: falls by the 0.05 floor, two echoes" },
        { 120, false, 4, 250, 100, 250.0, 8, "100 %: never fades, the view's end stops it" },
    };
    for (const auto& c : cases)
    {
        setFromHost ("dlySync", c.sync ? 1.0f : 0.0f);
        setFromHost ("dlyDiv", c.division);
        setFromHost ("dlyTime", c.timeMs);
        setFromHost ("dlyFeedback", c.feedback);
        // Runs after the parameters are set, since echoTimeMs() relies on the tempo the engine
        // publishes while processing a block.
        runWithHostTempo (c.bpm);

        const double t = EchoView::echoTimeMs (*processor);
        EXPECT_NEAR (t, c.spacingMs, 0.01) << c.what;
        // Checks against the engine's own functions as well as the table, so the view cannot drift
        // from the sound. At 120 BPM a dotted eighth is 0.75 x 500 = 375 ms.
        EXPECT_NEAR (t, delayTimeMs (c.sync, (int) c.division, c.timeMs, delayTempo (c.bpm)), 1e-3) << c.what << ": as the engine plays it";

        // The parameter is in percent while layout() takes a fraction, so 30 becomes 0.3.
        const auto echoes = EchoView::layout (W, H, t, c.feedback * 0.01f, false);
        EXPECT_EQ ((int) echoes.size(), c.echoes) << c.what;
        // The time the view's width stands for: 2000 ms, or 6.5 spacings if that is longer. The
        // second takes over above about 308 ms, so 1500 ms gives 9750.
        const double span = std::max (2000.0, 6.5 * c.spacingMs);
        for (size_t i = 0; i < echoes.size(); ++i)
        {
            // Time runs between margins of 12 px. For 250 ms at full feedback the step is 250 x
            // 576 / 2000 = 72 px: the eighth bar starts at 588, inside the limit of 592, and a
            // ninth would start at 660.
            const double x = 12.0 + (double) (i + 1) * c.spacingMs * (W - 24.0) / span;
            EXPECT_NEAR (echoes[i].bar.getX(), x, 0.05) << c.what << ", echo " << i + 1;
            EXPECT_LT (echoes[i].bar.getX(), W - 8.0f) << c.what;
        }
        if (echoes.size() >= 2)
        {
            // The small allowance lets equal heights pass, as with 100 % feedback, where the
            // echoes do not fade.
            EXPECT_GT (echoes[0].bar.getHeight(), echoes[1].bar.getHeight() - 0.001f) << c.what << ": later echoes no taller";
            EXPECT_GE (echoes[0].alpha, echoes[1].alpha) << c.what;
        }
    }

    // The picture: each echo as drawn at its place, nothing drawn between two of them.
    setFromHost ("dlySync", 1.0f);
    setFromHost ("dlyDiv", 2.0f);
    setFromHost ("dlyFeedback", 60.0f);
    runWithHostTempo (120.0);
    EchoView view (*processor);
    view.setSize ((int) W, (int) H);
    const auto image = render (view);
    // Same figures as the parameters above: a quarter note at 120 BPM is 500 ms, and 60 % is 0.6.
    const auto echoes = EchoView::layout (W, H, 500.0, 0.6f, false);
    ASSERT_GE (echoes.size(), 3u);
    for (size_t i = 0; i + 1 < echoes.size(); ++i)
    {
        const auto bar = echoes[i].bar.toNearestInt();
        // A strip one pixel wide and three high through the bar's centre, around mid-height, where
        // even a short bar should leave a mark.
        EXPECT_GT (pixelsDifferingFrom (image, { bar.getCentreX(), 16, 1, 3 }, Palette::well), 0) << "echo " << i + 1;
        const int between = (int) ((echoes[i].bar.getRight() + echoes[i + 1].bar.getX()) / 2.0f);
        // Looks at rows 4 to 15, above the middle line at 19, so that the line itself is not
        // counted. The bars start about 89 px apart, which leaves room for this 4 px gap check.
        EXPECT_EQ (pixelsDifferingFrom (image, { between - 2, 4, 4, 12 }, Palette::well), 0) << "after echo " << i + 1;
    }
}

TEST_F (DelayPanelTest, PingPongPutsLeftEchoesAboveTheLineAndRightOnesBelow)
{
    const auto echoes = EchoView::layout (600.0f, 38.0f, 250.0, 0.5f, true);
    // Four echoes give two on each side. The line lies at half the height, 38 / 2 = 19.
    ASSERT_GE (echoes.size(), 4u);
    for (size_t i = 0; i < echoes.size(); ++i)
    {
        if (i % 2 == 0)
            EXPECT_EQ (echoes[i].bar.getBottom(), 19.0f) << "echo " << i + 1 << " (left) ends on the line";
        else
            EXPECT_EQ (echoes[i].bar.getY(), 19.0f) << "echo " << i + 1 << " (right) starts on the line";
    }
}

TEST_F (DelayPanelTest, HostTempoArrivesClampedAsTheEngineUsesIt)
{
    setFromHost ("dlySync", 1.0f);
    setFromHost ("dlyDiv", 2.0f); // 1/4: one beat
    const double inf = std::numeric_limits<double>::infinity();
    // Zero, negative, NaN and minus infinity fall back to 120. Positive tempos are clamped to 30
    // to 300, so plus infinity becomes 300 although minus infinity becomes 120.
    const std::pair<double, float> cases[] = {
        { 0.0, 120.0f }, { -80.0, 120.0f }, { std::nan (""), 120.0f }, { -inf, 120.0f },
        { 12.0, 30.0f }, { 999.5, 300.0f }, { 1.0e9, 300.0f }, { inf, 300.0f }, { 96.0, 96.0f },
    };
    for (const auto& [host, engine] : cases)
    {
        runWithHostTempo (host);
        EXPECT_EQ (processor->chain.status.getFloat (ChainStatus::tempoBpm), engine) << "host " << host;
        // One beat lasts 60000 / tempo: a host at 12 BPM is clamped to 30 and gives 2000 ms, and
        // 96 BPM gives 625 ms.
        EXPECT_NEAR (EchoView::echoTimeMs (*processor), 60000.0 / engine, 0.01) << "host " << host;
    }

    // Whatever lies in the cell, the view divides by a tempo the engine could have used.
    for (float cell : { 0.0f, -1.0f, std::nanf (""), std::numeric_limits<float>::infinity(), 1.0e30f, 1.0e-30f })
    {
        // Overwrites the published tempo directly. No block runs afterwards, so the view has to
        // cope with this very value.
        processor->chain.status.setFloat (ChainStatus::tempoBpm, cell);
        const double t = EchoView::echoTimeMs (*processor);
        // The limits are one beat at 300 BPM and one at 30 BPM: 200 and 2000 ms.
        EXPECT_TRUE (std::isfinite (t) && t >= 200.0 && t <= 2000.0) << "cell " << cell << ": " << t;
    }
}

TEST_F (DelayPanelTest, EchoViewNeverDrawsOutsideItself)
{
    // The view paints into a larger image at an offset; every pixel outside its own rectangle
    // must keep the colour underneath, at any size and with the longest-lasting echoes.
    const juce::Colour under (0xffff00ff);
    setFromHost ("dlyFeedback", 100.0f);
    // The sizes include an empty view, one of 23 px that is narrower than its two 12 px margins
    // together, and some just around the smallest width that holds an echo.
    for (const auto& [w, h] : std::vector<std::pair<int, int>> { { 0, 0 }, { 4, 4 }, { 20, 10 }, { 23, 60 }, { 29, 14 },
                                                                 { 30, 13 }, { 40, 20 }, { 600, 38 }, { 2000, 400 } })
        for (bool ping : { false, true })
            for (float time : { 20.0f, 1500.0f })
            {
                setFromHost ("dlySync", 0.0f);
                setFromHost ("dlyTime", time);
                setFromHost ("dlyPing", ping ? 1.0f : 0.0f);
                EchoView view (*processor);
                view.setSize (w, h);
                // Leaves a border of 20 px on each side, so even the 0 x 0 view has pixels around
                // it to check.
                juce::Image image (juce::Image::ARGB, w + 40, h + 40, true);
                {
                    juce::Graphics g (image);
                    g.fillAll (under);
                    // Moves the origin without setting a clip. Since paint() is called directly,
                    // nothing cuts off stray drawing at the view's edge, and it would show up in
                    // the border.
                    g.setOrigin (20, 20);
                    view.paint (g);
                }
                const auto where = std::to_string (w) + " x " + std::to_string (h) + (ping ? " ping" : "") + ", " + std::to_string ((int) time) + " ms";
                const int outside = (w + 40) * (h + 40) - w * h;
                // Counts exact matches in the whole image and takes off those inside the view,
                // which may leave some of its own area unpainted. For 20 x 10 the border has 60 x
                // 50 - 200 = 2800 pixels.
                const int untouched = pixelsNear (image, image.getBounds(), under, 0) - pixelsNear (image, { 20, 20, w, h }, under, 0);
                EXPECT_EQ (untouched, outside) << where;

                // Sync is off, so the set time is the spacing, and 1.0 stands for the 100 %
                // feedback set at the top.
                const auto echoes = EchoView::layout ((float) w, (float) h, time, 1.0f, ping);
                EXPECT_LE ((int) echoes.size(), EchoView::maxEchoes) << where;
                for (const auto& e : echoes)
                    EXPECT_TRUE (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h).contains (e.bar)) << where;
            }

    // Too narrow for an echo beside the dry hit, or no time to place one at: no echoes.
    EXPECT_TRUE (EchoView::layout (28.0f, 38.0f, 2500.0, 0.5f, false).empty());
    // One pixel wider than the case above is enough for an echo, and without feedback there is
    // just the first.
    EXPECT_EQ (EchoView::layout (29.0f, 38.0f, 2500.0, 0.0f, false).size(), 1u);
    EXPECT_TRUE (EchoView::layout (600.0f, 38.0f, std::nan (""), 0.5f, false).empty());
    // With no spacing and full feedback, neither distance nor fading would ever end the row.
    EXPECT_TRUE (EchoView::layout (600.0f, 38.0f, 0.0, 1.0f, false).empty());
}

class DelayPanelSnapshots : public DelayPanelTest
{
protected:
    // Builds a new feed and panel for each picture from the parameters set beforehand, and leaves
    // the areas of the echo view and time knob in the members for the caller to check.
    juce::Image runAndSnapshot (const juce::String& file)
    {
        setFromHost ("dlyOn", 1.0f);
        SignalFeed feed (*processor);
        DelayPanel panel (*processor);
        panel.setLookAndFeel (&look);
        panel.setSize (1208, 266);
        feed.runUntil (0.6, [&] { panel.tick(); });
        // One more tick after the feed has stopped, so the picture shows the final state.
        panel.tick();
        // Copied out because the panel is gone once this function returns.
        echoArea = panel.getEchoView().getBounds();
        timeArea = panel.getTimeKnob().getBounds();
        auto image = snapshot (panel, file);
        // The look belongs to the fixture and outlives the panel; it is detached here before the
        // panel is destroyed.
        panel.setLookAndFeel (nullptr);
        return image;
    }

    CorvaneLook look;
    // Empty until runAndSnapshot() has run, and overwritten by each call, so check them before
    // taking the next picture.
    juce::Rectangle<int> echoArea, timeArea;
};

TEST_F (DelayPanelSnapshots, SyncOnAndOff)
{
    setFromHost ("dlySync", 1.0f);
    setFromHost ("dlyDiv", 4.0f);
    setFromHost ("dlyPing", 1.0f);
    auto image = runAndSnapshot ("panel-delay.png");
    EXPECT_GT (pixelsNear (image, echoArea, blockAccentColour (8), 90), 40) << "echoes";

    // The division set above stays in place but has no effect once Sync is off.
    setFromHost ("dlySync", 0.0f);
    setFromHost ("dlyTime", 620.0f);
    setFromHost ("dlyPing", 0.0f);
    image = runAndSnapshot ("panel-delay-free.png");
    EXPECT_GT (pixelsNear (image, echoArea, blockAccentColour (8), 90), 40);
    // Both knobs share this place, so the area is checked in the free-running picture, where the
    // time knob is the one showing.
    EXPECT_GT (pixelsDifferingFrom (image, timeArea, Palette::section), 100) << "the millisecond knob";
}

} // namespace corvane::test
