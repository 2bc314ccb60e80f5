// The CHARACTER panel: the wave view's own character block (it draws the tone and the block's
// result, leaves the engine alone and renders only on a change), the cut filters' curve at and
// around the cut frequencies, the help line and thumbnails for every mode number, the legend,
// and the panel drawn in two modes with a voice running.

#include "EditorFixture.h"
#include "SignalFeed.h"

#include "editor/widgets/ModeTiles.h"
#include "editor/widgets/Note.h"
#include "editor/CorvaneLook.h"
#include "editor/Palette.h"
#include "editor/panels/CharFilter.h"
#include "editor/panels/CharWave.h"
#include "editor/panels/CharacterPanel.h"
#include "editor/panels/Legend.h"
#include "tests/dsp/SignalTools.h"

#include <cmath>

namespace corvane::test
{

namespace
{
    std::vector<float> toVector (const std::array<float, CharWave::shownLength>& a) { return { a.begin(), a.end() }; }
}

class CharacterPanelTest : public EditorFixture
{
};

TEST_F (CharacterPanelTest, WaveWithMixAtZeroIsTheToneItself)
{
    CharWave wave (*processor);
    for (float mode : { 1.0f, 4.0f, 7.0f })
    {
        setFromHost ("charMode", mode);
        setFromHost ("charMix", 0.0f);
        wave.tick();
        for (int i = 0; i < CharWave::shownLength; ++i)
        {
            ASSERT_EQ (wave.getWet()[(size_t) i], wave.getDry()[(size_t) i]) << "mode " << mode << ", sample " << i;
            ASSERT_EQ (wave.getDry()[(size_t) i], CharWave::testTone (CharWave::renderLength - CharWave::shownLength + i));
        }
    }

    // The tone is the voice-like mix it claims to be: 220 Hz over a quieter 660 Hz.
    const auto dry = toVector (wave.getDry());
    EXPECT_GT (toDb (toneAmplitude (dry, 220.0, 48000.0) / toneAmplitude (dry, 660.0, 48000.0)), 8.0);
}

TEST_F (CharacterPanelTest, WaveShowsWhatTheModeDoes)
{
    // Measured on the drawn samples: the telephone band takes the 220 Hz fundamental far down
    // against the 660 Hz partial, and full fuzz fills the spectrum above the tone's partials.
    CharWave wave (*processor);
    setFromHost ("charMix", 100.0f);

    setFromHost ("charMode", 2.0f); // Telephone
    wave.tick();
    const auto dry = toVector (wave.getDry());
    const auto phone = toVector (wave.getWet());
    const double dryTilt = toDb (toneAmplitude (dry, 220.0, 48000.0) / toneAmplitude (dry, 660.0, 48000.0));
    const double phoneTilt = toDb (toneAmplitude (phone, 220.0, 48000.0) / toneAmplitude (phone, 660.0, 48000.0));
    EXPECT_LT (phoneTilt, dryTilt - 10.0) << "telephone: 220 Hz against 660 Hz, " << dryTilt << " dB before";

    setFromHost ("charMode", 1.0f); // Fuzz
    setFromHost ("charAmount", 10.0f);
    wave.tick();
    const auto fuzz = toVector (wave.getWet());
    // Odd harmonics of 220 Hz that the tone does not have.
    auto upperHarmonicsDb = [] (const std::vector<float>& x)
    {
        double sum = 0.0;
        for (double hz : { 1100.0, 1540.0, 1980.0 })
            sum += toneAmplitude (x, hz, 48000.0);
        return toDb (sum / toneAmplitude (x, 220.0, 48000.0));
    };
    EXPECT_LT (upperHarmonicsDb (dry), -40.0);
    EXPECT_GT (upperHarmonicsDb (fuzz), -20.0);
}

TEST_F (CharacterPanelTest, WaveRendersOnceForEachChange)
{
    CharWave wave (*processor);
    wave.tick();
    EXPECT_EQ (wave.getRenderCount(), 1) << "the first tick always renders";
    wave.tick();
    wave.tick();
    EXPECT_EQ (wave.getRenderCount(), 1) << "nothing changed";

    const std::pair<const char*, float> changes[] = {
        { "charMode", 6.0f }, { "charAmount", 2.0f }, { "charTone", 8.0f }, { "charMix", 40.0f },
        { "charLowCut", 150.0f }, { "charHighCut", 4000.0f }, { "charGate", -20.0f },
    };
    int expected = 1;
    for (const auto& [id, value] : changes)
    {
        const auto before = wave.getWet();
        setFromHost (id, value);
        wave.tick();
        wave.tick();
        EXPECT_EQ (wave.getRenderCount(), ++expected) << id;
        EXPECT_NE (wave.getWet(), before) << id << " changes the picture";
    }

    // The same settings draw the same picture: the block starts from the same state each time.
    const auto last = wave.getWet();
    setFromHost ("charMode", 0.0f);
    wave.tick();
    setFromHost ("charMode", 6.0f);
    wave.tick();
    EXPECT_EQ (wave.getWet(), last);
}

TEST_F (CharacterPanelTest, WaveNeverTouchesTheEngine)
{
    // Two plug-in instances get the same voice and the same setting changes; one of them also has
    // a wave view rendering on every change. Their outputs must not differ by a single bit.
    auto other = std::make_unique<CorvaneProcessor>();
    CharWave wave (*processor);
    const int blockSize = 480;
    std::array<CorvaneProcessor*, 2> both { processor.get(), other.get() };
    for (auto* p : both)
    {
        p->setRateAndBufferSizeDetails (48000.0, blockSize);
        p->prepareToPlay (48000.0, blockSize);
        auto* on = p->parameters.getParameter ("charOn");
        on->setValueNotifyingHost (1.0f);
    }

    const auto voice = harmonicTone (196.0, 48000.0, blockSize * 60, 0.4f, 8);
    const float modes[] = { 0, 2, 4, 6, 7, 3 };
    juce::MidiBuffer midi;
    for (int b = 0; b < 60; ++b)
    {
        if (b % 10 == 0)
            for (auto* p : both)
            {
                auto* mode = p->parameters.getParameter ("charMode");
                mode->setValueNotifyingHost (mode->convertTo0to1 (modes[b / 10]));
            }
        wave.tick();

        std::array<juce::AudioBuffer<float>, 2> buffers;
        for (size_t k = 0; k < 2; ++k)
        {
            auto& buffer = buffers[k];
            buffer.setSize (both[k]->getTotalNumInputChannels(), blockSize);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.copyFrom (ch, 0, voice.data() + b * blockSize, blockSize);
            both[k]->processBlock (buffer, midi);
        }
        for (int ch = 0; ch < buffers[0].getNumChannels(); ++ch)
            ASSERT_EQ (std::memcmp (buffers[0].getReadPointer (ch), buffers[1].getReadPointer (ch), sizeof (float) * blockSize), 0)
                << "block " << b << ", channel " << ch;
    }
    EXPECT_EQ (wave.getRenderCount(), 6);
    for (auto* p : both)
        p->releaseResources();
}

TEST_F (CharacterPanelTest, FilterCurveAtTheCutFrequencies)
{
    struct Case
    {
        float lowCut, highCut;
        double hz, db, tolerance;
        const char* what;
    };
    const Case cases[] = {
        { 120, 20000, 120, -3.01, 0.05, "low cut at its frequency" },
        { 120, 20000, 60, -24.1, 0.5, "an octave below: 24 dB per octave" },
        { 120, 20000, 2000, 0.0, 0.05, "well above the low cut" },
        { 20, 6000, 6000, -3.01, 0.05, "high cut at its frequency" },
        { 20, 2000, 4000, -24.1, 1.0, "an octave above" },
        { 600, 20000, 20, -40.0, 0.0, "floored at -40 dB" },
        { 21, 19900, 21, 0.0, 0.0, "21 Hz and 19.9 kHz are off" },
        { 21, 19900, 19000, 0.0, 0.0, "21 Hz and 19.9 kHz are off" },
        { 22, 19890, 22, -3.01, 0.05, "just inside: on" },
        { 22, 19890, 19890, -3.01, 0.3, "just inside: on" },
        { 300, 3400, 1000, -0.1, 0.2, "a telephone band passes its middle" },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (CharFilter::responseDb (c.lowCut, c.highCut, c.hz), c.db, c.tolerance)
            << c.what << " (" << c.lowCut << " .. " << c.highCut << " Hz at " << c.hz << " Hz)";
}

TEST_F (CharacterPanelTest, FilterDrawsItsCurveAndRepaintsOnlyOnAChange)
{
    CharFilter filter (*processor);
    filter.setSize (400, 100); // 0 dB at y = 40
    const auto accent = blockAccentColour (5);

    // Both off: a flat line at 0 dB and the words that say so below it.
    setFromHost ("charLowCut", 20.0f);
    setFromHost ("charHighCut", 20000.0f);
    filter.tick();
    auto image = render (filter);
    for (int x : { 20, 200, 380 })
        EXPECT_GT (pixelsNear (image, { x, 39, 1, 3 }, accent, 40), 0) << "the line at x = " << x;
    EXPECT_GT (pixelsNear (image, { 100, 60, 200, 30 }, Palette::caption, 40), 20) << "\"Low Cut and High Cut off\"";

    // A 600 Hz low cut: the left end drops to the -40 dB floor (24 px below the 0 dB line), the
    // right end stays at 0 dB.
    setFromHost ("charLowCut", 600.0f);
    filter.tick();
    image = render (filter);
    EXPECT_GT (pixelsNear (image, { 2, 63, 4, 3 }, accent, 40), 0);
    EXPECT_EQ (pixelsNear (image, { 2, 36, 4, 8 }, accent, 40), 0);
    EXPECT_GT (pixelsNear (image, { 380, 39, 1, 3 }, accent, 40), 0);
    EXPECT_EQ (pixelsNear (image, { 100, 60, 200, 30 }, Palette::caption, 40), 0) << "no 'off' words with a cut on";

    const int repaints = filter.getRepaintCount();
    filter.tick();
    setFromHost ("charMode", 3.0f); // not a cut: no repaint
    filter.tick();
    EXPECT_EQ (filter.getRepaintCount(), repaints);
    setFromHost ("charHighCut", 5000.0f);
    filter.tick();
    filter.tick();
    EXPECT_EQ (filter.getRepaintCount(), repaints + 1);
}

TEST_F (CharacterPanelTest, HelpLineAndThumbnailForEveryModeNumber)
{
    CharacterPanel panel (*processor);
    const char* names[] = { "Distortion:", "Fuzz:", "Telephone:", "Megaphone:", "Lo-Fi:", "Radio:", "Robot:", "Industrial:" };
    for (int mode = 0; mode < 8; ++mode)
    {
        setFromHost ("charMode", (float) mode);
        panel.tick();
        EXPECT_TRUE (panel.getModeNote().getText().startsWith (names[mode])) << panel.getModeNote().getText();
        EXPECT_EQ (panel.getModeTiles().getSelected(), mode);
    }
    EXPECT_EQ (panel.getModeNote().getText(), "Industrial: hard, gated, all mids. Tone moves the bite from 1.1 to 3 kHz.");

    // Stored numbers beyond the eight modes take the nearest end.
    EXPECT_TRUE (CharacterPanel::helpText (-3).startsWith ("Distortion:"));
    EXPECT_TRUE (CharacterPanel::helpText (12).startsWith ("Industrial:"));

    // Every thumbnail stays in the tile's -1 .. 1; unknown modes draw Industrial's.
    for (int i = 0; i <= 46; ++i)
    {
        const float x = (float) i / 46.0f;
        for (int mode = 0; mode < 8; ++mode)
        {
            const float v = characterThumbnail (mode, x);
            EXPECT_TRUE (v >= -1.001f && v <= 1.001f) << "mode " << mode << " at " << x << ": " << v;
        }
        for (int mode : { -1, 8, 1000 })
            EXPECT_EQ (characterThumbnail (mode, x), characterThumbnail (7, x));
    }
}

TEST_F (CharacterPanelTest, LegendGivesWayOnTheLeft)
{
    Legend legend ("Grey: a test tone", "Red: what this setting does to it", blockAccentColour (5));
    const float right = measureText ("Red: what this setting does to it", 10.0f, juce::Font::plain, 0.0f) + 2.0f;
    for (int width : { 330, (int) right + 30, (int) right + 5, (int) right - 20, 0 })
    {
        legend.setSize (width, 26);
        const auto r = legend.rightArea();
        const auto l = legend.leftArea();
        EXPECT_FLOAT_EQ (r.getRight(), (float) width);
        EXPECT_FLOAT_EQ (r.getWidth(), juce::jmin ((float) width, right)) << "the coloured text keeps its width";
        EXPECT_LE (l.getRight(), juce::jmax (r.getX() - 10.0f, 0.0f)) << "10 px before the coloured text";
        EXPECT_GE (l.getWidth(), 0.0f);
    }
    legend.setSize ((int) right - 20, 26);
    EXPECT_EQ (legend.leftArea().getWidth(), 0.0f);
}

class CharacterPanelSnapshots : public CharacterPanelTest
{
protected:
    juce::Image runAndSnapshot (const juce::String& file)
    {
        setFromHost ("charOn", 1.0f);
        SignalFeed feed (*processor);
        CharacterPanel panel (*processor);
        panel.setLookAndFeel (&look);
        panel.setSize (1208, 266);
        feed.runUntil (0.3, [&] { panel.tick(); });
        feed.runBlock();
        panel.tick();
        waveArea = panel.getWave().getBounds();
        filterArea = panel.getFilter().getBounds();
        return snapshot (panel, file);
    }

    CorvaneLook look; // as the editor draws the panel
    juce::Rectangle<int> waveArea, filterArea;
};

TEST_F (CharacterPanelSnapshots, Distortion)
{
    setFromHost ("charMode", 0.0f);
    setFromHost ("charAmount", 7.0f);
    const auto image = runAndSnapshot ("panel-character.png");
    EXPECT_GT (pixelsNear (image, waveArea, blockAccentColour (5), 30), 200) << "the red result";
    EXPECT_GT (pixelsNear (image, waveArea, juce::Colour (0xff4a5562), 12), 100) << "the grey tone";
}

TEST_F (CharacterPanelSnapshots, TelephoneWithCuts)
{
    setFromHost ("charMode", 2.0f);
    setFromHost ("charLowCut", 250.0f);
    setFromHost ("charHighCut", 5000.0f);
    setFromHost ("charGate", -50.0f);
    const auto image = runAndSnapshot ("panel-character-telephone.png");
    EXPECT_GT (pixelsNear (image, waveArea, blockAccentColour (5), 30), 200);
    // Both cuts on: the curve reaches the floor near both ends of the filter view.
    const auto bottom = filterArea.withTop (filterArea.getBottom() - 4);
    EXPECT_GT (pixelsNear (image, bottom.withWidth (6), blockAccentColour (5), 60), 0);
    EXPECT_GT (pixelsNear (image, bottom.withTrimmedLeft (filterArea.getWidth() - 6), blockAccentColour (5), 60), 0);
}

} // namespace corvane::test
