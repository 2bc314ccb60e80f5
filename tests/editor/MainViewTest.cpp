// The main view on a real processor: its tick (meters, key spelling, LISTEN), the texts it
// derives, the fades, and snapshots of its main states with pixel checks at places the layout
// fixes. Snapshots land in build/screenshots/.

#include "EditorFixture.h"

#include "editor/CorvaneEditor.h"
#include "editor/Palette.h"

#include <cmath>

namespace corvane::test
{
namespace
{

// The fixture deletes this file before it builds the editor and again after destroying it, so no
// test starts from settings that an earlier one left.
juce::File settingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
               .getChildFile ("Farrowdale Audio").getChildFile ("Corvane.settings");
}

// A melody in G major with a few overtones, as a singer would feed Listen.
juce::AudioBuffer<float> melodyInGMajor (double sampleRate, double seconds)
{
    const int length = (int) (sampleRate * seconds);
    juce::AudioBuffer<float> buffer (2, length);
    // MIDI note numbers, so 69 is 440 Hz and 67 is the G below it, about 392 Hz. The 66 is the F
    // sharp that tells G major from C major.
    const float notes[] = { 67, 71, 74, 72, 71, 69, 67, 66, 67, 62 };
    // Counted in cycles and advanced sample by sample, so the waveform stays continuous when the
    // pitch changes. Computing it afresh as frequency times time would jump at note boundaries.
    double phase = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        // A note lasts 0.25 s and the ten repeat after 2.5 s: at t = 2.6 s the index is 10 % 10 =
        // 0, the first G again.
        const double hz = 440.0 * std::pow (2.0, (notes[(int) (t / 0.25) % 10] - 69.0) / 12.0);
        phase += hz / sampleRate;
        // The three partials add up to at most 0.45, so the signal stays well below full scale.
        const double s = 0.3 * std::sin (juce::MathConstants<double>::twoPi * phase)
                         + 0.1 * std::sin (2.0 * juce::MathConstants<double>::twoPi * phase)
                         + 0.05 * std::sin (3.0 * juce::MathConstants<double>::twoPi * phase);
        buffer.setSample (0, i, (float) s);
        buffer.setSample (1, i, (float) s);
    }

    return buffer;
}

// Gives a test its own editor on the processor from EditorFixture. Tests drive the view by calling
// timerCallback() themselves, so what they see depends on ticks they make and not on real time
// passing.
class MainView : public EditorFixture
{
protected:
    void SetUp() override
    {
        // This has to come before the editor is built, or the editor could start from an old file.
        settingsFile().deleteFile();
        editor = std::make_unique<CorvaneEditor> (*processor);
    }

    void TearDown() override
    {
        // The editor was built on a reference to the processor, so it goes first, while the
        // processor still exists. The file is deleted last, so that nothing the editor wrote up to
        // then is left behind.
        editor.reset();
        settingsFile().deleteFile();
    }

    CorvaneView& view() { return editor->getView(); }

    // Runs `seconds` of the buffer through the processor in 512-sample blocks, with the
    // view's tick every 22 ms of audio, as an open editor would see it.
    void play (const juce::AudioBuffer<float>& source, double sampleRate, double seconds)
    {
        // The channel count comes from the processor's input layout and must be at least 2,
        // because the loop below fills channels 0 and 1. Further input channels stay silent.
        juce::AudioBuffer<float> block (processor->getTotalNumInputChannels(), 512);
        juce::MidiBuffer midi;
        double sinceTick = 0.0;

        // Only whole blocks are played. For 2.6 s at 48 kHz that is 243 blocks, or 2.592 s of
        // audio.
        for (int start = 0; start + 512 <= (int) (seconds * sampleRate); start += 512)
        {
            // processBlock writes its output into the same buffer, so the previous block's result
            // is wiped before new input goes in.
            block.clear();
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, source, ch, start % (source.getNumSamples() - 512), 512);
            // The read position wraps at 512 samples before the source's end, so a full block can
            // always be copied. The source must therefore have two channels and more than 512
            // samples.
            processor->processBlock (block, midi);

            sinceTick += 512.0 / sampleRate;
            if (sinceTick >= 0.022)
            {
                // Subtracting the period instead of zeroing keeps the remainder, so ticks average
                // 22 ms. At 48 kHz a block is 10.67 ms: the third block reaches 32 ms and ticks,
                // leaving 10 ms, and the next tick comes two blocks later. One tick per block is
                // enough while a block is shorter than 22 ms.
                sinceTick -= 0.022;
                view().timerCallback();
            }
        }
    }

    std::unique_ptr<CorvaneEditor> editor;
};

// Layout places whose colour is fixed (logical coordinates).
const juce::Point<int> leftMargin { 8, 300 };
// These places hold for the 1240 x 820 window. The scale test multiplies them by width / 1240, so
// a layout change has to be carried over here once for both sizes.
const juce::Point<int> tuneCardCorner { 1055, 75 };
const juce::Point<int> masterCardCorner { 1080, 70 };
const juce::Rectangle<int> titleArea { 22, 12, 150, 34 };
const juce::Rectangle<int> bypassButtonArea { 1194, 14, 30, 30 };
const juce::Rectangle<int> listenLineArea { 698, 82, 346, 28 };
// The band is wider than the message: the status test expects plain panel colour 4 pixels in from
// its right end, at (1200, 457), while a message is showing.
const juce::Rectangle<int> statusBand { 166, 446, 1038, 22 };
const juce::Rectangle<int> overlayCard { 450, 393, 340, 76 };

// Compares red, green and blue separately and ignores alpha. The tolerance is inclusive, so 0 asks
// for identical channels.
bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

} // namespace

//==============================================================================
TEST (MainViewTexts, StatusAndListenResultFadeByElapsedTime)
{
    struct Case { double seconds; float status, listenResult; };

    // The rows sit at the ends and the middle of each fade: 5.7 is halfway from 5.4 to 6.0 for the
    // status, and 9.25 is halfway from 8.5 to 10 for the Listen result.
    const Case cases[] = {
        { 0.0,  1.0f, 1.0f },
        { 5.4,  1.0f, 1.0f },
        { 5.7,  0.5f, 1.0f },
        { 6.0,  0.0f, 1.0f },
        { 8.5,  0.0f, 1.0f },
        { 9.25, 0.0f, 0.5f },
        { 10.0, 0.0f, 0.0f },
        { 100.0, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        EXPECT_NEAR (statusAlpha (c.seconds), c.status, 1e-5f);
        EXPECT_NEAR (listenResultAlpha (c.seconds), c.listenResult, 1e-5f);
    }

    // A view that never showed a status starts 100 s in the past: nothing shows.
    EXPECT_EQ (statusAlpha (100.0), 0.0f);
}

TEST (MainViewTexts, ListenLineShowsTheCountWhileRunningThenTheResult)
{
    // While running, the line is built from the count and the passed status text does not appear.
    // The count is cut to whole seconds, so 12.7 reads 12.
    const auto running = listenLineFor (true, 12.7, "Listening... play the song, then stop (or press Listen again)", 0.0);
    EXPECT_EQ (running.text, "Listening: 12 s heard. Stop the song (or press Listen) when done.");
    EXPECT_EQ (running.colour, Palette::orange);

    const auto result = listenLineFor (false, 12.7, "Heard A minor", 1.0);
    EXPECT_EQ (result.text, "Heard A minor");
    EXPECT_EQ (result.colour, Palette::text);

    // Half faded at 9.25 s. Once the fade has ended, or when there is no status at all, the text
    // itself is empty and not just transparent.
    EXPECT_EQ (listenLineFor (false, 12.7, "Heard A minor", 9.25).colour.getAlpha(), Palette::text.withAlpha (0.5f).getAlpha());
    EXPECT_TRUE (listenLineFor (false, 12.7, "Heard A minor", 10.0).text.isEmpty());
    EXPECT_TRUE (listenLineFor (false, 0.0, {}, 1.0).text.isEmpty());
}

TEST (MainViewTexts, LatencyReadout)
{
    struct Case { int samples; double rate; bool low; const char* text; };

    // With a sample count the text is samples / rate in milliseconds: 441 / 44100 gives 10 ms. The
    // low flag is varied only in the rows with no samples, where it decides between 10 and 20 ms.
    const Case cases[] = {
        { 960, 48000.0, false, "Latency 20 ms" },
        { 441, 44100.0, false, "Latency 10 ms" },
        { 1920, 96000.0, false, "Latency 20 ms" },
        { 5, 0.0, false, "Latency 5000 ms" },       // a rate of 0 reads as 1
        { 0, 48000.0, false, "Latency 20 ms" },     // never prepared: what the mode will give
        { 0, 48000.0, true, "Latency 10 ms" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (latencyText (c.samples, c.rate, c.low), c.text) << c.samples << " at " << c.rate;
}

TEST (MainViewTexts, TuneInfoCardValueLines)
{
    struct Case { int knob; float value; const char* title; const char* line; };

    // Several rows sit close to a change of wording: a speed of 0 is instant but 0.5 is already
    // fast, and a formant of 0.04 still counts as natural while -0.05 does not.
    const Case cases[] = {
        { 0, 0.0f,   "RETUNE SPEED", "Instant: the hard-tune effect" },
        { 0, 0.5f,   "RETUNE SPEED", "Fast: notes snap into place" },
        { 0, 15.0f,  "RETUNE SPEED", "Medium: tight but natural" },
        { 0, 60.0f,  "RETUNE SPEED", "Slow: gentle and hard to hear" },
        { 1, 0.5f,   "HUMANIZE", "Every note is corrected the same" },
        { 1, 40.0f,  "HUMANIZE", "Held notes are left loose and natural" },
        { 2, 49.0f,  "FLEX", "Close notes fixed, big slides mostly left alone" },
        { 3, 0.04f,  "FORMANT", "Your natural throat" },
        { 3, -0.05f, "FORMANT", "Bigger throat: deeper and darker" },
        { 3, 0.5f,   "FORMANT", "Smaller throat: younger and lighter" },
        { 4, 0.0f,   "NOTE HOLD", "Off: it can switch note straight away" },
        { 4, 120.0f, "NOTE HOLD", "Notes must last at least 120 ms" },
        { 7, 60.0f,  "RETUNE SPEED", "Slow: gentle and hard to hear" },   // out of range: speed
        { -1, 0.0f,  "RETUNE SPEED", "Instant: the hard-tune effect" },
    };

    for (const auto& c : cases)
    {
        // Title and value line must match to the letter. The help text only has to be present, so
        // it can be reworded without touching this table.
        const auto d = describeTuneKnobValue (c.knob, c.value);
        EXPECT_EQ (d.title, c.title) << c.knob << " at " << c.value;
        EXPECT_EQ (d.valueLine, c.line) << c.knob << " at " << c.value;
        EXPECT_TRUE (d.help.isNotEmpty());
    }
}

//==============================================================================
TEST_F (MainView, MetersFallTwelvePercentATickAndTurnRedAtFullScale)
{
    // The peaks are written straight into the processor, standing in for audio, so the levels that
    // follow are exact.
    processor->inputPeak = 0.5f;
    processor->outputPeak = 0.25f;
    view().timerCallback();
    EXPECT_FLOAT_EQ (view().getInputLevel(), 0.5f);
    EXPECT_FLOAT_EQ (view().getOutputLevel(), 0.25f);
    EXPECT_EQ (processor->inputPeak.load(), 0.0f) << "the tick takes the peak";

    view().timerCallback();
    // The previous tick left the peak at zero, so the level falls by its factor alone: 0.5 x 0.88
    // = 0.44.
    EXPECT_NEAR (view().getInputLevel(), 0.44f, 1e-6f);

    // With the fall above this makes 45 in all: 0.5 x 0.88^45 is about 0.0016. At 22 ms a tick
    // that is 0.99 s.
    for (int i = 1; i < 45; ++i)
        view().timerCallback();
    EXPECT_LT (view().getInputLevel(), 0.002f) << "a second later";

    // A new peak above the falling level takes over at once.
    processor->inputPeak = 0.3f;
    view().timerCallback();
    EXPECT_FLOAT_EQ (view().getInputLevel(), 0.3f);

    // The bar alone, in a well 9 x 226 (210 of bar, 16 of label): 0 dBFS reaches 60/66 of
    // the well, red; just under it, teal; nothing, no bar.
    struct Case { float level; juce::Colour colour; int topRow; };
    // The bar covers -60 to +6 dB, 66 dB over 210 rows, and topRow is the row where it should
    // begin. A level of 4.0 is about +12 dB and is held at the full height.
    const Case cases[] = {
        { 1.0f,  Palette::red,  20 },      // 210 - 210 x 60/66 = 19.1
        { 0.98f, Palette::teal, 20 },
        { 0.1f,  Palette::teal, 83 },      // -20 dB: 210 - 210 x 40/66 = 82.7
        { 4.0f,  Palette::red,  0 },       // above +6 dB: full
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        juce::Image image (juce::Image::ARGB, 9, 226, true);
        {
            // The inner scope ends the Graphics object before any pixel is read, so the drawing is
            // complete by then.
            juce::Graphics g (image);
            CorvaneView::drawLevelMeter (g, { 0.0f, 0.0f, 9.0f, 226.0f }, c.level, "IN");
        }
        // Sampled three rows inside the expected top, which leaves room for a soft or rounded
        // edge. The check near the bottom, at row 205, shows that a red bar is red there too and
        // not just at its tip.
        EXPECT_TRUE (near (image.getPixelAt (4, c.topRow + 3), c.colour));
        EXPECT_TRUE (near (image.getPixelAt (4, 205), c.colour));
        // A full bar has no well above it, and topRow - 3 would lie outside the image.
        if (c.topRow > 4)
        {
            EXPECT_TRUE (near (image.getPixelAt (4, c.topRow - 3), Palette::border));
        }
    }

    juce::Image empty (juce::Image::ARGB, 9, 226, true);
    {
        juce::Graphics g (empty);
        CorvaneView::drawLevelMeter (g, { 0.0f, 0.0f, 9.0f, 226.0f }, 0.0f, "IN");
    }
    EXPECT_TRUE (near (empty.getPixelAt (4, 205), Palette::border));
}

TEST_F (MainView, KeyNamesAreSpelledForTheScale)
{
    auto& keyBox = view().keyBox;
    // Joining the items into one string lets a single comparison check their number, order and
    // spelling.
    auto keyNames = [&]
    {
        juce::StringArray names;
        for (int i = 0; i < keyBox.getNumItems(); ++i)
            names.add (keyBox.getItemText (i));
        return names.joinIntoString (" ");
    };

    struct Case { int scale; const char* names; };
    // The expected names use the spelling whose scale needs fewer sharps or flats: C# minor has 4
    // sharps where Db minor would need 8 flats, and Gb Lydian has 5 flats where F# Lydian would
    // need 7 sharps. At six against six the sharp name is expected, as with F# major and D# minor.
    // Chromatic is spelled like major.
    const Case cases[] = {
        { 1,  "C Db D Eb E F F# G Ab A Bb B" },     // Major
        { 2,  "C C# D D# E F F# G G# A Bb B" },     // Minor: Db becomes C#, Bb stays
        { 0,  "C Db D Eb E F F# G Ab A Bb B" },     // Chromatic
        { 7,  "C C# D Eb E F F# G G# A Bb B" },     // Dorian
        { 8,  "C C# D Eb E F F# G Ab A Bb B" },     // Mixolydian
        { 9,  "C C# D D# E F F# G G# A A# B" },     // Phrygian
        { 10, "C Db D Eb E F Gb G Ab A Bb B" },     // Lydian
    };

    // Key 1 is the one selected because its own name switches between Db and C# across these rows,
    // so the closed box has to be refreshed as well as the list.
    setFromHost ("key", 1.0f);
    for (const auto& c : cases)
    {
        setFromHost ("scale", (float) c.scale);
        view().timerCallback();
        EXPECT_EQ (keyNames(), c.names) << "scale " << c.scale;
        EXPECT_EQ (view().scaleBox.getSelectedItemIndex(), c.scale);
        EXPECT_EQ (keyBox.getSelectedItemIndex(), 1);
        EXPECT_EQ (keyBox.getText(), keyBox.getItemText (1)) << "the box shows the new spelling";
    }
}

TEST_F (MainView, ChoosingAKeyIsOneHostChangeAndTheTickMakesNoSecond)
{
    setFromHost ("scale", 2.0f);
    // This tick brings the boxes in line with the host before the counters exist, so only the
    // choice below is counted.
    view().timerCallback();

    GestureCounter key (param ("key"));
    GestureCounter scale (param ("scale"));
    // The synchronous notification runs the box's change handler before this call returns, so the
    // parameters can be checked without pumping messages.
    view().keyBox.setSelectedItemIndex (9, juce::sendNotificationSync);

    EXPECT_EQ (plain ("key"), 9.0f);
    EXPECT_EQ (plain ("scale"), 2.0f);
    EXPECT_TRUE (key.exactlyOneGesture());
    EXPECT_EQ (scale.begins, 1) << "the scale is set again alongside, as one gesture";

    // A tick also copies parameters into the boxes. If that copying notified like a user's choice,
    // the new key would go back to the host as a second gesture.
    view().timerCallback();
    view().timerCallback();
    EXPECT_EQ (key.begins, 1);
    EXPECT_EQ (view().keyBox.getText(), "A");
}

TEST_F (MainView, ListenButtonAndLineThroughAWholeRun)
{
    // The processor has to know its layout, rate and block size before play() sends it any audio.
    processor->setPlayConfigDetails (2, 2, 48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    view().timerCallback();
    EXPECT_EQ (view().listenButton.getButtonText(), "LISTEN");
    EXPECT_FALSE (view().listenButton.getToggleState());

    // triggerClick() posts the click as a message, so nothing happens until the queue is pumped.
    view().listenButton.triggerClick();
    pumpMessages (50);
    ASSERT_TRUE (processor->chain.listening.load());

    const auto song = melodyInGMajor (48000.0, 4.0);
    // The 2.592 s actually played lies well between two whole seconds, so the count reads 2
    // without hanging on a single block.
    play (song, 48000.0, 2.6);
    EXPECT_EQ (view().listenButton.getButtonText(), "STOP");
    EXPECT_TRUE (view().listenButton.getToggleState());
    EXPECT_EQ (view().currentListenLine().text, "Listening: 2 s heard. Stop the song (or press Listen) when done.");

    auto image = snapshot (*editor, "listen-running.png");
    EXPECT_GT (pixelsNear (image, listenLineArea, Palette::orange, 40), 40) << "the count in orange";
    EXPECT_GT (pixelsNear (image, view().listenButton.getBounds(), Palette::orange, 30), 200) << "the button lit";

    view().listenButton.triggerClick();
    pumpMessages (50);
    EXPECT_FALSE (processor->chain.listening.load());
    // Listening has already stopped at this point, but the button's text and lit state change on
    // the tick.
    view().timerCallback();

    EXPECT_EQ (view().listenButton.getButtonText(), "LISTEN");
    EXPECT_FALSE (view().listenButton.getToggleState());
    // Only the start of the result is fixed. Which key was heard is left open, and the boxes are
    // compared with the parameters instead.
    EXPECT_TRUE (processor->listenStatus.startsWith ("Heard ")) << processor->listenStatus;
    EXPECT_EQ (view().currentListenLine().text, processor->listenStatus);

    // The boxes follow the key and scale that Listen set.
    EXPECT_EQ (view().keyBox.getSelectedItemIndex(), (int) plain ("key"));
    EXPECT_EQ (view().scaleBox.getSelectedItemIndex(), (int) plain ("scale"));

    image = render (*editor);
    EXPECT_GT (pixelsNear (image, listenLineArea, Palette::text, 40), 40) << "the result in the text colour";
    EXPECT_EQ (pixelsNear (image, listenLineArea, Palette::orange, 40), 0);
}

TEST_F (MainView, ABypassFromTheHostShowsTheOverlayWithinOneTick)
{
    auto image = snapshot (*editor, "main-default.png");
    EXPECT_EQ (image.getWidth(), 1240);
    EXPECT_EQ (image.getHeight(), 820);

    EXPECT_EQ (image.getPixelAt (leftMargin.x, leftMargin.y), Palette::background);
    EXPECT_EQ (image.getPixelAt (tuneCardCorner.x, tuneCardCorner.y), Palette::panel);
    EXPECT_EQ (image.getPixelAt (masterCardCorner.x, masterCardCorner.y), Palette::panel);
    EXPECT_GT (pixelsDifferingFrom (image, titleArea, Palette::background), 150) << "the title needs a font";
    EXPECT_GT (pixelsNear (image, bypassButtonArea, Palette::teal, 30), 15) << "the power symbol is teal";
    // The top 14 rows of a knob's bounds hold its label, so pixels there that differ from the
    // panel show that text was drawn.
    for (const auto* knob : { &view().speedKnob, &view().holdKnob, &view().mixKnob })
        EXPECT_GT (pixelsDifferingFrom (image, knob->getBounds().withHeight (14), Palette::panel), 20) << "knob label";
    EXPECT_GT (pixelsDifferingFrom (image, { 604, 330, 438, 16 }, Palette::panel), 20) << "info card title";
    EXPECT_GT (pixelsDifferingFrom (image, { 1086, 404, 126, 18 }, Palette::panel), 20) << "latency readout";

    setFromHost ("bypass", 1.0f);
    view().timerCallback();
    image = snapshot (*editor, "bypassed.png");

    // With a tolerance of 0 any change of colour counts as dimming, so the strength of the overlay
    // can be altered freely.
    EXPECT_FALSE (near (image.getPixelAt (tuneCardCorner.x, tuneCardCorner.y), Palette::panel, 0)) << "the card is dimmed";
    EXPECT_EQ (image.getPixelAt (leftMargin.x, 30), Palette::background) << "the header is not covered";
    EXPECT_EQ (pixelsNear (image, bypassButtonArea, Palette::teal, 30), 0) << "the power symbol goes grey";
    EXPECT_GT (pixelsNear (image, overlayCard.withTrimmedTop (8).withHeight (42), Palette::text, 40), 100) << "BYPASSED";

    setFromHost ("bypass", 0.0f);
    view().timerCallback();
    // Leaving bypass must bring back the exact panel colour, with no trace of the overlay.
    image = render (*editor);
    EXPECT_EQ (image.getPixelAt (tuneCardCorner.x, tuneCardCorner.y), Palette::panel);
}

TEST_F (MainView, AStatusMessageShowsOverTheStripTitleRow)
{
    // The band is checked without a message first, so the orange found later can only come from
    // the status text.
    auto image = render (*editor);
    EXPECT_EQ (pixelsNear (image, statusBand, Palette::orange, 40), 0);

    view().showStatus ("Saved \"My preset\"");
    image = snapshot (*editor, "status-message.png");
    EXPECT_GT (pixelsNear (image, statusBand, Palette::orange, 40), 40);
    EXPECT_EQ (image.getPixelAt (statusBand.getRight() - 4, statusBand.getCentreY()), Palette::panel);
}

TEST_F (MainView, TheWindowLooksTheSameAtEveryScale)
{
    struct Case { int width, height; const char* file; };

    // Both sizes keep the 1240 x 820 proportions, at factors 0.6 and 1.6, so one factor serves for
    // x and y.
    for (const auto c : { Case { 744, 492, "scale-0.6.png" }, Case { 1984, 1312, "scale-1.6.png" } })
    {
        SCOPED_TRACE (c.file);
        editor->setSize (c.width, c.height);
        const float s = (float) c.width / 1240.0f;

        auto image = snapshot (*editor, c.file);
        ASSERT_EQ (image.getWidth(), c.width);
        ASSERT_EQ (image.getHeight(), c.height);

        // Turns a layout place into a pixel of the resized window: at 1.6, (1055, 75) becomes
        // (1688, 120).
        auto at = [&] (juce::Point<int> p) { return image.getPixelAt ((int) (p.x * s), (int) (p.y * s)); };
        EXPECT_EQ (at (leftMargin), Palette::background);
        EXPECT_EQ (at (tuneCardCorner), Palette::panel);
        EXPECT_EQ (at (masterCardCorner), Palette::panel);
        // Pixel counts grow with area, so the minimum is scaled by s squared: 150 becomes 54 at
        // 0.6 and 384 at 1.6.
        EXPECT_GT (pixelsDifferingFrom (image, (titleArea.toFloat() * s).toNearestInt(), Palette::background),
                   (int) (150 * s * s));
        EXPECT_GT (pixelsNear (image, (bypassButtonArea.toFloat() * s).toNearestInt(), Palette::teal, 30), (int) (15 * s * s));
    }
}

TEST_F (MainView, TheInfoCardFollowsTheTuneKnobUnderTheMouse)
{
    EXPECT_EQ (view().getHoveredKnob(), 0);

    auto enter = [&] (juce::Component& c)
    {
        // The view's handler is called directly, with the entered component as the event's
        // component, so no real mouse is needed.
        view().mouseEnter (mouseEvent (c, {}, {}, {}).getEventRelativeTo (&c));
    };

    enter (view().formantKnob.slider);
    EXPECT_EQ (view().getHoveredKnob(), 3);

    enter (view().pitchView);
    EXPECT_EQ (view().getHoveredKnob(), 3) << "leaving a knob keeps the card";

    // Calls the slider's callback as a drag would. Starting a drag switches the card even though
    // the mouse never entered this knob in the test.
    view().humanizeKnob.slider.onDragStart();
    EXPECT_EQ (view().getHoveredKnob(), 1);
}

//==============================================================================
// Needs a real window: keyboard focus only moves between components on screen.
TEST_F (MainView, AClickInsideAnOpenValueEditorKeepsItOpen)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    editor->toFront (true);

    // The window manager maps and focuses the window in its own time (seconds on a loaded
    // machine); the focus moves below only within a focused window.
    const auto focused = [this] { auto* peer = editor->getPeer(); return peer != nullptr && peer->isFocused(); };
    // Waits at most 400 x 50 ms, about 20 s, and stops as soon as the window has focus.
    for (int i = 0; i < 400 && ! focused(); ++i)
        pumpMessages (50);
    ASSERT_TRUE (focused());

    auto& slider = view().speedKnob.slider;
    slider.showTextBox();
    pumpMessages (50);

    // The slider's text box is one of its child components, a Label, so it is looked up by type.
    // The label has a text editor only while a value is being edited.
    auto* label = dynamic_cast<juce::Label*> ([&]() -> juce::Component*
    {
        for (auto* child : slider.getChildren())
            if (dynamic_cast<juce::Label*> (child) != nullptr)
                return child;
        return nullptr;
    }());
    ASSERT_NE (label, nullptr);
    auto* textEditor = label->getCurrentTextEditor();
    ASSERT_NE (textEditor, nullptr);
    textEditor->grabKeyboardFocus();
    pumpMessages (50);

    auto clickOn = [&] (juce::Component& c)
    {
        const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier);
        // The event goes to the view's own handler, carrying the clicked component. Pumping
        // afterwards lets any resulting focus change take effect before the check.
        view().mouseDown (mouseEvent (c, { 3.0f, 3.0f }, { 3.0f, 3.0f }, down));
        pumpMessages (30);
    };

    clickOn (*textEditor);
    EXPECT_NE (label->getCurrentTextEditor(), nullptr) << "a click inside the editor keeps it open";

    // Closing the value editor destroys it, so textEditor must not be used after this click. The
    // check asks the label instead.
    clickOn (view());
    EXPECT_EQ (label->getCurrentTextEditor(), nullptr) << "a click elsewhere takes the focus and closes it";

    editor->removeFromDesktop();
}

} // namespace corvane::test
