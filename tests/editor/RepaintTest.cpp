// The editor's tick repaints a region only when what it shows changed: a still picture costs no
// drawing, and a change still reaches the screen within a tick (or three, for the slow regions).
// What a component is asked to repaint is caught by a stand-in for its cached image, which JUCE
// tells about every repaint of the component.

#include "EditorFixture.h"
#include "SignalFeed.h"

#include "editor/CorvaneEditor.h"
#include "editor/CorvaneView.h"
#include "editor/ShownContent.h"
#include "editor/panels/BandDisplay.h"
#include "editor/panels/Keyboard.h"
#include "editor/panels/SynthStatus.h"
#include "editor/panels/TrackerView.h"
#include "editor/panels/TunePanel.h"
#include "editor/panels/VoxPanel.h"
#include "processor/Parameters.h"

namespace corvane::test
{
namespace
{

// Records the areas a component is asked to repaint; the component owns it once installed.
class RepaintSpy : public juce::CachedComponentImage
{
public:
    static RepaintSpy& install (juce::Component& c)
    {
        auto* spy = new RepaintSpy();
        c.setCachedComponentImage (spy);
        spy->areas.clear(); // installing it repaints the component
        return *spy;
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override           { areas.add ({ 0, 0, 100000, 100000 }); return false; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return false; }
    void releaseResources() override {}

    bool covered (juce::Rectangle<int> area) const
    {
        juce::RectangleList<int> left (area);
        for (const auto& r : areas)
            left.subtract (r);
        return left.isEmpty();
    }

    juce::RectangleList<int> areas;
};

class Repaint : public EditorFixture
{
protected:
    void SetUp() override
    {
        juce::File::getSpecialLocation (juce::File::userHomeDirectory)
            .getChildFile ("Farrowdale Audio").getChildFile ("Corvane.settings").deleteFile();
        editor = std::make_unique<CorvaneEditor> (*processor);
    }

    void TearDown() override { editor.reset(); }

    CorvaneView& view() { return editor->getView(); }

    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            view().timerCallback();
    }

    std::unique_ptr<CorvaneEditor> editor;
};

// The wells of the IN and OUT meters (the labels below them never change).
const juce::Rectangle<int> inWell { 1184, 104, 9, 210 };
const juce::Rectangle<int> outWell { 1205, 104, 9, 210 };
const juce::Rectangle<int> outLabel { 1199, 316, 21, 14 };
const juce::Rectangle<int> masterCard { 1074, 58, 150, 372 };
const juce::Rectangle<int> knobRow { 36, 322, 1026, 102 };

} // namespace

TEST (ShownContentTest, AsksForARepaintOnlyForNewContentAndAfterAPaintOfOtherContent)
{
    ShownContent<int> shown;
    EXPECT_TRUE (shown.changed (1)) << "nothing shown yet";
    EXPECT_FALSE (shown.changed (1));
    EXPECT_TRUE (shown.changed (2));

    shown.drawn (2);
    EXPECT_FALSE (shown.changed (2)) << "a paint of what was asked for changes nothing";

    // A paint drew 3 into part of the region between two ticks; the value went back to 2: the
    // whole region must be drawn again, or the part would keep showing 3.
    shown.drawn (3);
    EXPECT_TRUE (shown.changed (2));
}

TEST_F (Repaint, AStillMainViewRepaintsNothingAndEachRegionRepaintsWhenItsContentChanges)
{
    ticks (6);
    auto& spy = RepaintSpy::install (view());

    ticks (6);
    EXPECT_TRUE (spy.areas.isEmpty()) << "nothing changed, yet the tick repainted " << spy.areas.getBounds().toString();

    // A peak at the input: its meter shows it on the next tick, and only its well is repainted.
    spy.areas.clear();
    processor->inputPeak = 0.5f;
    ticks (1);
    EXPECT_TRUE (spy.covered (inWell));
    EXPECT_FALSE (spy.areas.intersects (outWell)) << spy.areas.getBounds().toString();
    EXPECT_FALSE (spy.areas.intersects (outLabel.withX (1178))) << "the IN label";
    EXPECT_FALSE (spy.areas.intersects (masterCard.withHeight (40))) << "the card's title";

    // Then the output.
    ticks (60); // the input's bar falls back to the floor
    spy.areas.clear();
    processor->outputPeak = 1.0f;
    ticks (1);
    EXPECT_TRUE (spy.covered (outWell));
    EXPECT_FALSE (spy.areas.intersects (inWell));

    // MIDI arrives: the MASTER card's light within three ticks.
    spy.areas.clear();
    processor->midiReceived = true;
    ticks (3);
    EXPECT_TRUE (spy.covered (masterCard));

    // The host moves the retune speed: the info card's value line follows within three ticks.
    spy.areas.clear();
    setFromHost (ParamIDs::speed, 80.0f);
    ticks (3);
    EXPECT_TRUE (spy.covered (knobRow));

    // A block switched from the host: the chain strip's tile follows within three ticks.
    auto& stripSpy = RepaintSpy::install (view().chainStrip);
    setFromHost (ParamIDs::dlyOn, 1.0f);
    ticks (3);
    EXPECT_TRUE (stripSpy.covered (view().chainStrip.getLocalBounds()));
}

TEST_F (Repaint, ThePitchViewRepaintsItsLanesWhenFramesArriveAndItsReadoutWhenTheKeyChanges)
{
    auto& pitchView = view().pitchView;
    ticks (3);
    auto& spy = RepaintSpy::install (pitchView);

    ticks (3);
    EXPECT_TRUE (spy.areas.isEmpty()) << "no frames, no change: no repaint";

    SignalFeed feed (*processor);
    feed.runBlock();
    ticks (1);
    EXPECT_TRUE (spy.covered (pitchView.getLaneArea().getUnion (pitchView.getKeyboardArea())));

    spy.areas.clear();
    setFromHost (ParamIDs::key, 7.0f); // G: the readout's title and the key labels change
    ticks (1);
    EXPECT_TRUE (spy.covered (pitchView.getLaneArea().getUnion (pitchView.getKeyboardArea())));
    const auto readout = pitchView.getReadoutArea();
    EXPECT_TRUE (spy.covered (readout.withTrimmedTop (10).withHeight (16))) << "the readout's title";
    EXPECT_FALSE (spy.areas.intersects (readout.withTrimmedTop (40).withHeight (40))) << "the big note did not change";
}

namespace
{

// A stand-in for the screen behind a component: it holds what was painted, and `refresh` paints
// the component again only where it was asked to repaint, as the window's repaint manager does
// (with the areas grown to whole device pixels), at a scale and a fractional device offset like
// those of a scaled window. It paints as the window does: the component, its children and what
// it draws over them. `paintArea` is a paint nobody asked for: the window system's, when a
// tooltip or another window uncovers part of the component.
class Screen
{
public:
    Screen (juce::Component& c, RepaintSpy& s, float scaleToUse, juce::Point<int> position)
        : component (c), spy (s), scale (scaleToUse),
          offset ((float) position.x * scale - std::floor ((float) position.x * scale),
                  (float) position.y * scale - std::floor ((float) position.y * scale)),
          image (juce::Image::ARGB, (int) std::ceil ((float) c.getWidth() * scale) + 1,
                 (int) std::ceil ((float) c.getHeight() * scale) + 1, true)
    {
        paintInto (image, image.getBounds());
        spy.areas.clear();
    }

    // Paints the areas asked for since the last refresh; returns them in the component's pixels.
    juce::RectangleList<int> refresh()
    {
        juce::RectangleList<int> device;
        for (const auto& r : spy.areas)
            device.add (toDevice (r));

        const auto asked = spy.areas;
        spy.areas.clear();
        paintInto (image, device);
        return asked;
    }

    // Paints an area (in the component's pixels) that no repaint asked for.
    void paintArea (juce::Rectangle<int> area)
    {
        paintInto (image, toDevice (area));
    }

    // The component painted whole, from scratch.
    juce::Image fresh() const
    {
        juce::Image whole (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
        paintInto (whole, whole.getBounds());
        return whole;
    }

    // The same, painted only around an area (in the component's pixels), cheaper when only that
    // area is held against the screen: the clip ends a few device pixels outside it, so that the
    // area's pixels are those of a whole paint.
    juce::Image fresh (juce::Rectangle<int> area) const
    {
        juce::Image part (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
        paintInto (part, deviceArea (area).expanded (4));
        return part;
    }

    // An area of the component in the screen's pixels.
    juce::Rectangle<int> deviceArea (juce::Rectangle<int> area) const { return toDevice (area); }

    const juce::Image& shown() const { return image; }

private:
    juce::Rectangle<int> toDevice (juce::Rectangle<int> area) const
    {
        return area.toFloat().transformedBy (transform()).getSmallestIntegerContainer();
    }

    juce::AffineTransform transform() const
    {
        return juce::AffineTransform::scale (scale).translated (offset.x, offset.y);
    }

    void paintInto (juce::Image& target, const juce::RectangleList<int>& deviceClip) const
    {
        juce::Graphics g (target);
        g.reduceClipRegion (deviceClip);
        g.addTransform (transform());
        component.paintEntireComponent (g, true);
    }

    juce::Component& component;
    RepaintSpy& spy;
    float scale;
    juce::Point<float> offset;
    juce::Image image;
};

// Pixels that differ by more than one level in a channel. JUCE's gradient fill comes out a level
// apart in a column or two when the clip is cut differently, which no eye sees; a part left
// showing old content differs by far more.
// Only the pixels within `area` count, when one is given.
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area = {})
{
    // Byte by byte (a channel each), so that holding a whole window stays cheap in a debug build.
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    area = area.isEmpty() ? a.getBounds() : area.getIntersection (a.getBounds());
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        const auto* p = da.getPixelPointer (area.getX(), y);
        const auto* q = db.getPixelPointer (area.getX(), y);
        for (int x = area.getX(); x < area.getRight(); ++x, p += da.pixelStride, q += db.pixelStride)
        {
            for (int c = 0; c < da.pixelStride; ++c)
            {
                if (std::abs ((int) p[c] - (int) q[c]) > 1)
                {
                    ++n;
                    break;
                }
            }
        }
    }
    return n;
}

} // namespace

// A tick repaints only the parts of the pitch view whose content changed; what the screen then
// shows must be what a whole paint shows, through a voice, its traces scrolling out in silence,
// the grid scrolling on alone, the hint appearing and the voice coming back, at a scale with
// fractional device pixels too.
TEST_F (Repaint, ThePitchViewOnScreenMatchesAWholePaintThroughVoiceAndSilence)
{
    auto& pitchView = view().pitchView;

    SignalFeed feed (*processor);
    juce::AudioBuffer<float> silence (processor->getTotalNumInputChannels(), SignalFeed::blockSize);
    juce::MidiBuffer midi;

    for (const float scale : { 1.0f, 1.6f })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));

        for (int i = 0; i < 50; ++i)
        {
            feed.runBlock();
            ticks (1);
        }
        ASSERT_FALSE (pitchView.getHistory().empty());

        auto& spy = RepaintSpy::install (pitchView);
        Screen screen (pitchView, spy, scale, pitchView.getPosition());

        // Silence: the traces scroll out, the hint comes, and then only the grid moves with the
        // engine's clock, so only its lines' columns are repainted.
        const double clockBefore = pitchView.getHistory().back().time;
        int columnTicks = 0;
        for (int i = 0; i < 400; ++i)
        {
            silence.clear();
            processor->processBlock (silence, midi);
            ticks (1);
            const auto asked = screen.refresh();

            if (i >= 300 && ! asked.isEmpty())
            {
                ++columnTicks;
                for (const auto& r : asked)
                    EXPECT_LE (r.getWidth(), 12) << "tick " << i << " repainted " << r.toString(); // a line's two places
            }
        }
        EXPECT_GT (pitchView.getHistory().back().time, clockBefore + 8.0) << "the clock ran on in silence";
        EXPECT_GT (columnTicks, 90) << "the grid scrolled in silence";
        EXPECT_EQ (differingPixels (screen.shown(), screen.fresh()), 0) << "after the silence";

        for (int i = 0; i < 30; ++i)
        {
            feed.runBlock();
            ticks (1);
            screen.refresh();
        }
        EXPECT_EQ (differingPixels (screen.shown(), screen.fresh()), 0) << "with the voice back";
        pitchView.setCachedComponentImage (nullptr);
    }
}

// The whole window as the screen shows it (the main view, every child in it and what the view
// draws over them) while the meters move on every tick; the cards, the strip's tiles, the pitch
// view and the block panel change now and then; the TALK panel comes and goes; the bypass overlay
// and a status message show; the mouse crosses the strip; and, once a round, a paint nobody asked
// for (a tooltip going) lands while the host passes the retune speed or the bypass through another
// value. Three ticks after each such paint the screen, painted only where something asked, must
// show what a whole paint shows, at a fractional device offset too.
TEST_F (Repaint, TheWindowOnScreenMatchesAWholePaintAsEverythingInItChanges)
{
    auto& v = view();
    auto& strip = v.chainStrip;
    auto onTile = [&strip] (int block) { return strip.getTile (block).getCentre().toFloat().translated (-20.0f, 10.0f); };

    // Where the paints nobody asked for land: across the knob row and the strip's tiles, as a
    // tall tooltip would, and over the meters.
    const juce::Rectangle<int> uncovered[] = { { 200, 400, 420, 110 }, { 1150, 240, 74, 250 } };

    for (const float scale : { 1.0f, 1.6f })
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        ticks (3);
        auto& spy = RepaintSpy::install (v);
        Screen screen (v, spy, scale, { 1, 1 });

        // Rounds of nine ticks; in each, what changes comes first, the passing value after it.
        for (int i = 0; i < 14 * 9; ++i)
        {
            const int round = i / 9, step = i % 9;

            processor->inputPeak = (float) ((i * 37) % 100) / 90.0f;
            if (i % 3 == 0)
                processor->outputPeak = (float) ((i * 53) % 100) / 95.0f;

            if (step == 0)
                processor->midiReceived = round % 4 < 2;
            if (step == 0 && round % 3 == 0)
                setFromHost (ParamIDs::speed, (float) ((round * 37) % 100));
            if (step == 0 && round % 3 == 1)
                setFromHost (ParamIDs::dlyOn, (round / 3) % 2 == 0 ? 1.0f : 0.0f);
            if (step == 0 && round % 3 == 2)
                setFromHost (ParamIDs::key, (float) ((round * 5) % 12));
            if (step == 1)
                strip.mouseMove (mouseEvent (strip, onTile (round % 10), {}, {}));
            if (step == 2 && (round == 4 || round == 8))
                click (strip, onTile (round == 4 ? 6 : 2)); // TALK's panel, then TUNE's again
            if (step == 2 && (round == 6 || round == 7))
                setFromHost (ParamIDs::bypass, round == 6 ? 1.0f : 0.0f);
            if (step == 2 && round == 12)
                v.showStatus ("Saved as \"Test\" in your presets");

            if (step == 4)
            {
                const auto& id = round % 3 == 2 ? ParamIDs::bypass : ParamIDs::speed;
                const float steady = plain (id);
                setFromHost (id, id == ParamIDs::bypass ? 1.0f - steady : steady + 7.3f);
                screen.paintArea (uncovered[round % 2]);
                setFromHost (id, steady);
            }

            ticks (1);
            screen.refresh();

            if (step == 6)
            {
                EXPECT_EQ (differingPixels (screen.shown(), screen.fresh()), 0) << "round " << round;
            }
        }

        // The status message would fade during the next pass, on the clock and not the ticks.
        v.showStatus ({});
        strip.mouseExit (mouseEvent (strip, {}, {}, {}));
        v.setCachedComponentImage (nullptr);
    }
}

// A paint nobody asked for (the window system's, when a tooltip or another window uncovers part of
// the editor) can land while the host moves a parameter, or the engine a value, through a passing
// value that is gone again before the tick's next check. Whatever it drew must be painted again
// within three ticks, so that the screen shows what a whole paint shows: for the chain strip, the
// bypass overlay and every region that repaints only when what it shows changed.
TEST_F (Repaint, APaintThatCatchesAPassingValueIsPaintedOverWithinThreeTicks)
{
    auto& v = view();
    auto& status = processor->chain.status;
    auto* tunePanel = dynamic_cast<TunePanel*> (v.blockPanels.getPanel (2));
    auto* talkPanel = dynamic_cast<VoxPanel*> (v.blockPanels.getPanel (6));
    ASSERT_TRUE (tunePanel != nullptr && talkPanel != nullptr);

    auto inView = [&v] (juce::Component& c, juce::Rectangle<int> area) { return v.getLocalArea (&c, area); };
    auto whole = [&inView] (juce::Component& c) { return inView (c, c.getLocalBounds()); };
    auto tile = [&v] (int block) { return v.chainStrip.getTile (block) + v.chainStrip.getPosition(); };

    // How a passing value comes and goes: set (true) and back to what it was (false).
    using Pass = std::function<void (bool)>;
    auto fromHost = [this] (const juce::String& id, float passing) -> Pass
    {
        return [this, id, passing, steady = plain (id)] (bool on) { setFromHost (id, on ? passing : steady); };
    };
    auto flag = [] (std::atomic<bool>& f) -> Pass { return [&f] (bool on) { f = on; }; };
    auto cell = [&status] (int c, float passing) -> Pass
    {
        return [&status, c, passing, steady = status.getFloat (c)] (bool on) { status.setFloat (c, on ? passing : steady); };
    };
    auto intCell = [&status] (int c, int passing) -> Pass
    {
        return [&status, c, passing, steady = status.getInt (c)] (bool on) { status.setInt (c, on ? passing : steady); };
    };

    struct Case
    {
        const char* region;
        int panel;                                   // the block panel that shows
        std::function<juce::Rectangle<int>()> area;  // where the paint lands, in the view
        Pass pass;
    };
    const Case cases[] = {
        { "strip: TUNE's summary", 2, [&] { return tile (2); }, fromHost (ParamIDs::speed, 27.3f) },
        { "strip: DELAY's light", 2, [&] { return tile (8); }, fromHost (ParamIDs::dlyOn, 1.0f) },
        { "bypass overlay", 2, [&] { return tile (4).getUnion (tile (5)); }, fromHost (ParamIDs::bypass, 1.0f) },
        { "Listen line", 2, [&] { return v.getListenLineArea(); }, flag (processor->chain.listening) },
        { "tune info card", 2, [&] { return knobRow.withTrimmedLeft (568); }, fromHost (ParamIDs::speed, 80.0f) },
        { "MASTER card's lights", 2, [&] { return masterCard.withTrimmedTop (312); }, flag (processor->sidechainActive) },
        { "pitch view's lanes", 2, [&] { return inView (v.pitchView, v.pitchView.getKeyboardArea()); }, fromHost (ParamIDs::key, 3.0f) },
        { "pitch view's readout", 2, [&] { return inView (v.pitchView, v.pitchView.getReadoutArea()); }, fromHost (ParamIDs::key, 3.0f) },
        { "TUNE's keyboard", 2, [&] { return whole (tunePanel->getKeyboard()); }, fromHost (flipParamID (4), 1.0f) },
        { "TUNE's tracker", 2, [&] { return whole (tunePanel->getTrackerView()); }, cell (ChainStatus::detectedNote, 64.3f) },
        { "TALK's synth status", 6, [&] { return whole (talkPanel->getStatus()); }, intCell (ChainStatus::talkStatus, 1) },
        { "TALK's bands", 6, [&] { return whole (talkPanel->getBandDisplay()); }, fromHost (ParamIDs::voxMode, 1.0f) },
    };

    ticks (6);
    auto& spy = RepaintSpy::install (v);
    Screen screen (v, spy, 1.0f, {});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.region);
        v.chainStrip.onSelect (c.panel);
        ticks (6);
        screen.refresh();

        // Only the area the paint reached can show the passing value.
        const auto area = c.area();
        c.pass (true);
        screen.paintArea (area);
        c.pass (false);
        EXPECT_GT (differingPixels (screen.shown(), screen.fresh (area), screen.deviceArea (area)), 0)
            << "the passing value never reached the screen";

        for (int i = 0; i < 3; ++i)
        {
            ticks (1);
            screen.refresh();
        }
        EXPECT_EQ (differingPixels (screen.shown(), screen.fresh (area), screen.deviceArea (area)), 0);
    }
    v.setCachedComponentImage (nullptr);
}

TEST_F (Repaint, TalksBandsRepaintWhenABarMovesOrTheModeChangesAndNotWhileTheyStandStill)
{
    auto& status = processor->chain.status;
    BandDisplay bands (*processor);
    bands.setSize (400, 70);
    bands.setVisible (true);
    auto& spy = RepaintSpy::install (bands);

    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool repaints;
    };
    const Step steps[] = {
        { "two bands appear", [&] { status.setInt (ChainStatus::vocoderBandCount, 2);
                                    status.setFloat (ChainStatus::vocoderBand0, 0.01f); }, true },
        { "the same envelope again", [] {}, false },
        { "a band rises", [&] { status.setFloat (ChainStatus::vocoderBand0 + 1, 0.1f); }, true },
        { "still", [] {}, false },
        { "a band drops: its bar falls", [&] { status.setFloat (ChainStatus::vocoderBand0, 0.0f); }, true },
        { "the talk box", [&] { setFromHost (ParamIDs::voxMode, 1.0f); }, true },
        { "still, as a talk box", [] {}, false },
    };

    for (const auto& step : steps)
    {
        step.change();
        spy.areas.clear();
        bands.tick();
        EXPECT_EQ (! spy.areas.isEmpty(), step.repaints) << step.what;
    }

    // A bar that fell comes to rest at its floor: from then on the ticks repaint nothing.
    setFromHost (ParamIDs::voxMode, 0.0f);
    for (int i = 0; i < 100; ++i)
        bands.tick();
    spy.areas.clear();
    bands.tick();
    EXPECT_TRUE (spy.areas.isEmpty()) << "a fallen bar stands still";
}

} // namespace corvane::test
