// The TALK panel: which controls apply for each mode and carrier, the status box for each
// carrier as the engine reports it (no carrier yet, MIDI notes held, a sidechain silent and
// arriving), the band bars following the engine's band count and envelopes, and the panel
// drawn with each carrier while a voice runs.

#include "EditorFixture.h"
#include "SignalFeed.h"

#include "editor/CorvaneLook.h"
#include "editor/widgets/Knob.h"
#include "editor/Palette.h"
#include "editor/widgets/Segmented.h"
#include "editor/panels/BandDisplay.h"
#include "editor/panels/SynthStatus.h"
#include "editor/panels/VoxPanel.h"

#include <algorithm>
#include <cmath>

namespace corvane::test
{

namespace
{
    // Drives a processor with a buzzy voice on the main input, an optional chord on the sidechain
    // and MIDI note-ons in the first block, one 22 ms block at a time.
    class TalkFeed
    {
    public:
        static constexpr double sampleRate = 48000.0;
        static constexpr int blockSize = 1056;

        explicit TalkFeed (CorvaneProcessor& p) : processor (p)
        {
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
            buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), blockSize);
        }

        ~TalkFeed() { processor.releaseResources(); }

        void holdNotes (std::initializer_list<int> notes)
        {
            for (int n : notes)
                pendingMidi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);
        }

        void runBlocks (int count, bool voice, bool sidechainAudio)
        {
            for (int b = 0; b < count; ++b)
            {
                buffer.clear();
                for (int i = 0; i < blockSize; ++i, ++sample)
                {
                    const double t = (double) sample / sampleRate;
                    const double w = 2.0 * juce::MathConstants<double>::pi * t;
                    if (voice)
                    {
                        const auto v = (float) (0.4 * std::sin (220.0 * w) + 0.2 * std::sin (440.0 * w) + 0.1 * std::sin (660.0 * w));
                        buffer.setSample (0, i, v);
                        buffer.setSample (1, i, v);
                    }
                    if (sidechainAudio && buffer.getNumChannels() >= 4)
                    {
                        const auto c = (float) (0.2 * std::sin (130.8 * w) + 0.2 * std::sin (164.8 * w) + 0.2 * std::sin (196.0 * w));
                        buffer.setSample (2, i, c);
                        buffer.setSample (3, i, c);
                    }
                }
                juce::MidiBuffer midi;
                midi.swapWith (pendingMidi);
                processor.processBlock (buffer, midi);
            }
        }

    private:
        CorvaneProcessor& processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer pendingMidi;
        juce::int64 sample = 0;
    };
}

class TalkPanelTest : public EditorFixture
{
};

TEST_F (TalkPanelTest, ControlsThatDoNotApplyAreDisabledForEveryModeAndCarrier)
{
    VoxPanel panel (*processor);
    panel.setSize (1208, 266);

    struct Case
    {
        float mode, carrier;
        bool bands, mouth, synth;
    };
    const Case cases[] = {
        { 0, 0, true, false, true },  // Vocoder, Follow
        { 0, 1, true, false, true },  // Vocoder, MIDI Synth
        { 0, 2, true, false, false }, // Vocoder, Sidechain: no synth to set
        { 1, 0, false, true, true },  // Talk Box, Follow
        { 1, 1, false, true, true },
        { 1, 2, false, true, false },
        { 0, 0, true, false, true },  // and back: everything returns
    };
    for (const auto& c : cases)
    {
        setFromHost ("voxMode", c.mode);
        setFromHost ("voxCarrier", c.carrier);
        panel.tick();
        const auto where = "mode " + std::to_string ((int) c.mode) + ", carrier " + std::to_string ((int) c.carrier);
        EXPECT_EQ (panel.getBands().isEnabled(), c.bands) << where;
        EXPECT_EQ (panel.getMouth().isEnabled(), c.mouth) << where;
        EXPECT_EQ (panel.getWave().isEnabled(), c.synth) << where;
        EXPECT_EQ (panel.getOctave().isEnabled(), c.synth) << where;
        for (auto* k : panel.getSynthKnobs())
            EXPECT_EQ (k->isEnabled(), c.synth) << where << ", " << k->getLabel().getText();
    }

    // The synth knobs are the five the synth section names, in its order.
    juce::StringArray names;
    for (auto* k : panel.getSynthKnobs())
        names.add (k->getLabel().getText());
    EXPECT_EQ (names.joinIntoString (" "), "SHAPE DETUNE ATTACK RELEASE GLIDE");
    EXPECT_EQ (panel.getWave().iconWidth, 18.0f);
    EXPECT_EQ (panel.getBands().caption, "Bands");
    EXPECT_EQ (panel.getOctave().caption, "Octave");
}

TEST_F (TalkPanelTest, StatusBoxSaysWhatTheEngineReportsForEachCarrier)
{
    struct Case
    {
        const char* what;
        bool talkOn;
        float carrier;
        std::vector<int> midiNotes;
        bool sidechainAudio;
        const char* title;
        const char* notes;
        const char* detail;
        bool light;
    };
    const Case cases[] = {
        { "talk off", false, 1, {}, false, "Talk is off", "", "Switch it on at the top right", false },
        { "Follow, nothing sung", true, 0, {}, false, "Follows your voice", "", "Sing and the synth plays your note", false },
        { "MIDI, no notes yet", true, 1, {}, false, "Waiting for MIDI notes", "", "Play the MIDI track routed to Corvane", false },
        { "MIDI, a chord held", true, 1, { 60, 64, 67 }, false, "Synth playing", "C4 \xc2\xb7 E4 \xc2\xb7 G4", "Playing your MIDI notes", true },
        { "sidechain, silent", true, 2, {}, false, "Using the sidechain", "",
          "Nothing arriving yet: set a track's output to Corvane's sidechain", false },
        { "sidechain, audio arriving", true, 2, {}, true, "Using the sidechain", "", "Audio is arriving", true },
    };
    for (const auto& c : cases)
    {
        // A fresh instance for each: the sidechain flag is never cleared while one lives.
        CorvaneProcessor p;
        auto set = [&p] (const char* id, float v)
        {
            auto* param = p.parameters.getParameter (id);
            param->setValueNotifyingHost (param->convertTo0to1 (v));
        };
        set ("voxOn", c.talkOn ? 1.0f : 0.0f);
        set ("voxCarrier", c.carrier);
        TalkFeed feed (p);
        for (int n : c.midiNotes)
            feed.holdNotes ({ n });
        feed.runBlocks (4, false, c.sidechainAudio);

        const auto shown = SynthStatus::describe (p);
        EXPECT_EQ (shown.title, juce::String (c.title)) << c.what;
        EXPECT_EQ (shown.notes, juce::String (juce::CharPointer_UTF8 (c.notes))) << c.what;
        EXPECT_EQ (shown.detail, juce::String (c.detail)) << c.what;
        EXPECT_EQ (shown.light, c.light) << c.what;

        // The light as drawn: teal when on, the unlit grey when off.
        SynthStatus box (p);
        box.setSize (220, 98);
        const auto image = render (box);
        const juce::Rectangle<int> light (14, 16, 4, 4); // the light's middle: 8 px at (12, 14)
        EXPECT_EQ (pixelsNear (image, light, Palette::teal, 20) == 16, c.light) << c.what;
        EXPECT_EQ (pixelsNear (image, light, juce::Colour (0xff3a4552), 20) == 16, ! c.light) << c.what;
        EXPECT_GT (pixelsDifferingFrom (image, { 12, 26, 200, 60 }, Palette::well), 40) << c.what << ": notes or detail drawn";
    }
}

TEST_F (TalkPanelTest, StatusBoxFollowingTheTunedVoice)
{
    // Status 2 under Follow: the synth sings what the engine published, without a note line when
    // it published none.
    auto& status = processor->chain.status;
    setFromHost ("voxCarrier", 0.0f);
    status.setInt (ChainStatus::talkStatus, 2);
    status.setInt (ChainStatus::carrierNote0, 57);
    status.setInt (ChainStatus::carrierNote0 + 1, 61);
    auto shown = SynthStatus::describe (*processor);
    EXPECT_EQ (shown.detail, "Following your tuned note and harmonies");
    EXPECT_EQ (shown.notes, juce::String (juce::CharPointer_UTF8 ("A3 \xc2\xb7 C#4")));

    for (int k = 0; k < 4; ++k)
        status.setInt (ChainStatus::carrierNote0 + k, -1);
    shown = SynthStatus::describe (*processor);
    EXPECT_EQ (shown.title, "Synth playing");
    EXPECT_EQ (shown.notes, "");

    status.setInt (ChainStatus::talkStatus, 7); // not a status the engine writes
    EXPECT_EQ (SynthStatus::describe (*processor).title, "Talk is off");
}

TEST_F (TalkPanelTest, BarsFollowTheEnginesBandCount)
{
    // A 400 px view: the bars stand on the bottom of the well; counting the separate runs of
    // coloured pixels along their lowest row counts the bars drawn.
    auto countBars = [this] (BandDisplay& view)
    {
        const auto image = render (view);
        const int y = view.getHeight() - 6;
        int runs = 0;
        bool inBar = false;
        for (int x = 4; x < view.getWidth() - 4; ++x)
        {
            const bool drawn = pixelsDifferingFrom (image, { x, y, 1, 1 }, Palette::well, 24) > 0;
            runs += drawn && ! inBar ? 1 : 0;
            inBar = drawn;
        }
        return runs;
    };

    setFromHost ("voxOn", 1.0f);
    setFromHost ("voxMode", 0.0f);
    SignalFeed feed (*processor);
    BandDisplay view (*processor);
    view.setSize (400, 38);

    const std::pair<float, int> cases[] = { { 0, 8 }, { 1, 12 }, { 2, 16 }, { 3, 24 }, { 4, 32 }, { 0, 8 } };
    for (const auto& [index, bands] : cases)
    {
        setFromHost ("voxBands", index);
        for (int i = 0; i < 6; ++i)
        {
            feed.runBlock();
            view.tick();
        }
        EXPECT_EQ (processor->chain.status.getInt (ChainStatus::vocoderBandCount), bands);
        EXPECT_EQ (countBars (view), bands) << "\"voxBands\" " << index;
    }

    // After 32 bands, the 8 that remain: the others fall towards 0 by 0.85 a tick.
    for (int i = 0; i < 30; ++i)
        view.tick();
    for (int i = 8; i < 32; ++i)
        EXPECT_LT (view.getLevels()[(size_t) i], 0.01f) << "band " << i;

    // Talk box: no bars, only its sentence, centred.
    setFromHost ("voxMode", 1.0f);
    view.tick();
    EXPECT_EQ (countBars (view), 0);
    EXPECT_GT (pixelsNear (render (view), { 60, 8, 280, 22 }, Palette::caption, 40), 30);
}

TEST_F (TalkPanelTest, BarLevelsFromTheBandEnvelopes)
{
    auto& status = processor->chain.status;
    BandDisplay view (*processor);
    view.setSize (400, 70);

    struct Case
    {
        float envelope;
        float level;
        const char* what;
    };
    const Case cases[] = {
        { 0.5f, 1.0f, "above -10 dB: full" },
        { 0.3163f, 1.0f, "-10 dB: full" },
        { 0.01f, 0.5f, "-40 dB: half" },
        { 0.0003f, 0.0f, "below -70 dB: empty" },
        { 0.0f, 0.0f, "silence" },
        { -1.0f, 0.0f, "a negative envelope" },
        { std::nanf (""), 0.0f, "not a number" },
    };
    status.setInt (ChainStatus::vocoderBandCount, (int) std::size (cases));
    for (int i = 0; i < (int) std::size (cases); ++i)
        status.setFloat (ChainStatus::vocoderBand0 + i, cases[i].envelope);
    view.tick();
    for (int i = 0; i < (int) std::size (cases); ++i)
        EXPECT_NEAR (view.getLevels()[(size_t) i], cases[i].level, 0.001f) << cases[i].what;

    // Silence afterwards: each bar falls by 0.85 a tick, never at once.
    for (int i = 0; i < (int) std::size (cases); ++i)
        status.setFloat (ChainStatus::vocoderBand0 + i, 0.0f);
    view.tick();
    EXPECT_NEAR (view.getLevels()[0], 0.85f, 1e-6f);
    view.tick();
    EXPECT_NEAR (view.getLevels()[2], 0.5f * 0.85f * 0.85f, 1e-6f);

    // A count of 0 or below draws no bars at all.
    for (int count : { 0, -3 })
    {
        status.setInt (ChainStatus::vocoderBandCount, count);
        view.tick();
        EXPECT_EQ (pixelsDifferingFrom (render (view), { 8, 8, 384, 56 }, Palette::well), 0) << count;
    }
}

TEST_F (TalkPanelTest, ASteadyBandDrawsASteadyBar)
{
    // The same envelope on every tick: the bar stands still at its level, tick after tick.
    auto& status = processor->chain.status;
    BandDisplay view (*processor);
    view.setSize (400, 70);
    status.setInt (ChainStatus::vocoderBandCount, 2);
    status.setFloat (ChainStatus::vocoderBand0, 0.01f);   // -40 dB: half
    status.setFloat (ChainStatus::vocoderBand0 + 1, 0.1f); // -20 dB: five sixths
    for (int tick = 0; tick < 6; ++tick)
    {
        view.tick();
        EXPECT_NEAR (view.getLevels()[0], 0.5f, 1e-5f) << "tick " << tick;
        EXPECT_NEAR (view.getLevels()[1], 50.0f / 60.0f, 1e-5f) << "tick " << tick;
    }

    // An envelope a little under the bar: the bar falls to it and stays, never below it.
    status.setFloat (ChainStatus::vocoderBand0, 0.0089125f); // -41 dB
    for (int tick = 0; tick < 4; ++tick)
    {
        view.tick();
        EXPECT_NEAR (view.getLevels()[0], 29.0f / 60.0f, 1e-4f) << "tick " << tick;
    }
}

TEST_F (TalkPanelTest, BarsFallToNothingOnceTalkIsOff)
{
    // TALK switched off mid-phrase: the engine no longer reports the vocoder's last envelopes,
    // so the bars fall away beside "Talk is off" instead of standing frozen.
    setFromHost ("voxOn", 1.0f);
    setFromHost ("voxMode", 0.0f);
    SignalFeed feed (*processor);
    BandDisplay view (*processor);
    view.setSize (400, 38);
    feed.runUntil (0.25, [&] { view.tick(); });
    const auto& levels = view.getLevels();
    EXPECT_GT (*std::max_element (levels.begin(), levels.end()), 0.5f) << "a voice shows in the bands";

    setFromHost ("voxOn", 0.0f);
    for (int i = 0; i < 40; ++i)
    {
        feed.runBlock();
        view.tick();
    }
    auto& status = processor->chain.status;
    for (int i = 0; i < BandDisplay::maxBands; ++i)
    {
        EXPECT_EQ (status.getFloat (ChainStatus::vocoderBand0 + i), 0.0f) << "band " << i;
        EXPECT_LT (levels[(size_t) i], 0.01f) << "band " << i;
    }
    EXPECT_EQ (status.getInt (ChainStatus::talkStatus), 0);
}

class TalkPanelSnapshots : public TalkPanelTest
{
protected:
    juce::Image snapshotWith (float carrier, float mode, const juce::String& file, std::initializer_list<int> notes, bool sidechain)
    {
        setFromHost ("voxOn", 1.0f);
        setFromHost ("voxCarrier", carrier);
        setFromHost ("voxMode", mode);
        TalkFeed feed (*processor);
        VoxPanel panel (*processor);
        panel.setLookAndFeel (&look);
        panel.setSize (1208, 266);
        feed.holdNotes (notes);
        for (int i = 0; i < 20; ++i)
        {
            feed.runBlocks (1, true, sidechain);
            panel.tick();
        }
        statusArea = panel.getStatus().getBounds();
        auto image = snapshot (panel, file);
        panel.setLookAndFeel (nullptr);
        return image;
    }

    CorvaneLook look;
    juce::Rectangle<int> statusArea;
};

TEST_F (TalkPanelSnapshots, EachCarrierWithAVoiceRunning)
{
    struct Case
    {
        float carrier, mode;
        const char* file;
        std::initializer_list<int> notes;
        bool sidechain;
        bool lit;
    };
    const Case cases[] = {
        { 0, 0, "panel-talk.png", {}, false, true },                    // Follow: the sung note
        { 1, 0, "panel-talk-midi.png", { 57, 60, 64 }, false, true },    // a held chord
        { 2, 0, "panel-talk-sidechain-silent.png", {}, false, false },  // nothing routed yet
        { 2, 0, "panel-talk-sidechain.png", {}, true, true },           // audio arriving (the flag stays set)
        { 0, 1, "panel-talk-box.png", {}, false, true },                // the talk box
    };
    for (const auto& c : cases)
    {
        const auto image = snapshotWith (c.carrier, c.mode, c.file, c.notes, c.sidechain);
        const auto light = juce::Rectangle<int> (statusArea.getX() + 14, statusArea.getY() + 16, 4, 4);
        EXPECT_EQ (pixelsNear (image, light, Palette::teal, 20) == 16, c.lit) << c.file;
        // The panel's name in TALK's accent.
        EXPECT_GT (pixelsNear (image, { 20, 15, 60, 20 }, blockAccentColour (6), 40), 30) << c.file;
    }
}

} // namespace corvane::test
