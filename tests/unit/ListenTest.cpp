/*
 * Checks a listening run of the processor: from toggleListening, through the evidence gathered in
 * chain.keyDetector and chain.secondsHeard, to the end of the run, where key, scale, note switches
 * and status text are set or left alone. The early tests plant the evidence by hand between two
 * toggles, while listenTo plays rendered chords through processBlock. A run ends by a second
 * toggle or by timerCallback, which acts on the time heard and on the transportStopped flag raised
 * during a block. The last tests cover the gestures of the other setters and the reported latency.
 */
#include "ProcessorFixture.h"
#include "ProcessorTestSupport.h"
#include "dsp/engine/KeyDetector.h"
#include "tests/dsp/SignalTools.h"


using corvane::test::ProcessorHarness;

namespace
{
    // A melody sung in G major, as the tune stage would report it.
    void singInGMajor (corvane::KeyDetector& detector)
    {
        // Forty notes of 0.25 each. A round has G three times and F# once but no F, which is what
        // tells G major from C major.
        for (int round = 0; round < 4; ++round)
            for (float note : { 67.0f, 71.0f, 74.0f, 72.0f, 71.0f, 69.0f, 67.0f, 66.0f, 67.0f, 62.0f })
                detector.addConfidentPitch (note, 0.25);
    }

    // Stands in for the host's transport: a test flips playing between blocks. The processor keeps
    // only a pointer to it, so a test detaches it with setPlayHead (nullptr) before it goes out of
    // scope.
    struct TransportHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (playing);
            info.setBpm (100.0);
            return info;
        }

        bool playing = true;
    };
}

TEST (Listen, TooLittleHeardReportsFailureAndChangesNothing)
{
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    h.set ("key", 4.0f);
    h.processor->toggleListening();
    EXPECT_TRUE (h.processor->chain.listening.load());
    EXPECT_EQ (h.processor->listenStatus, "Listening... play the song, then stop (or press Listen again)");

    singInGMajor (h.processor->chain.keyDetector);
    // Just under the 2.0 that the next test accepts; the melody itself is clear enough, so only
    // the time heard can refuse it.
    h.processor->chain.secondsHeard = 1.99;
    // Attached after the key was set and the run started, so it counts the gestures of the stop
    // alone.
    corvane::test::HostRecorder gestures (*h.processor);
    h.processor->toggleListening();

    EXPECT_FALSE (h.processor->chain.listening.load());
    EXPECT_EQ (h.processor->listenStatus, "Didn't hear enough. Press Listen and play a bit more of the song.");
    EXPECT_EQ (gestures.totalBegins(), 0);
    EXPECT_EQ (h.get ("key"), 4.0f);
}

TEST (Listen, TwoSecondsHeardSetsKeyAndScaleWithOneGestureEachAndClearsTheSwitches)
{
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    h.set ("flip2", 1.0f);
    h.set ("flip7", 1.0f);
    h.set ("key", 7.0f); // already G: still one gesture

    h.processor->toggleListening();
    singInGMajor (h.processor->chain.keyDetector);
    h.processor->chain.secondsHeard = 2.0;

    corvane::test::HostRecorder gestures (*h.processor);
    const double before = juce::Time::getMillisecondCounterHiRes() * 0.001;
    h.processor->toggleListening();

    EXPECT_EQ (h.get ("key"), 7.0f);
    EXPECT_EQ (h.get ("scale"), 1.0f);
    EXPECT_TRUE (h.processor->listenStatus.startsWith ("Heard G major")) << h.processor->listenStatus;
    EXPECT_GE (h.processor->listenStatusTime, before);

    EXPECT_EQ (gestures.begins["key"], 1);
    EXPECT_EQ (gestures.ends["key"], 1);
    EXPECT_EQ (gestures.begins["scale"], 1);
    EXPECT_EQ (gestures.begins["flip2"], 1);
    EXPECT_EQ (gestures.begins["flip7"], 1);
    // Key, scale, flip2 and flip7 make four: the ten switches that were already off get no
    // gesture.
    EXPECT_EQ (gestures.totalBegins(), 4);
    for (int n = 0; n < 12; ++n)
        EXPECT_EQ (h.get (corvane::flipParamID (n)), 0.0f);
}

TEST (Listen, WeakEstimatesAreMarkedForCheckingByEar)
{
    auto statusFor = [] (auto&& fill)
    {
        ProcessorHarness h;
        h.prepare (48000.0, 512);
        h.processor->toggleListening();
        fill (h.processor->chain.keyDetector);
        h.processor->chain.secondsHeard = 10.0;
        h.processor->toggleListening();

        int tonic = 0;
        bool minor = false;
        float confidence = 0.0f;
        // Repeats the estimate on the same detector to learn the confidence behind the text; this
        // needs the stop to leave the detector's contents in place.
        corvane::estimateKey (h.processor->chain.keyDetector, tonic, minor, confidence);
        return std::make_pair (h.processor->listenStatus, confidence);
    };

    const auto [clear, clearConfidence] = statusFor (singInGMajor);
    // An assertion, since the text check below means nothing if the melody falls on the other side
    // of 0.35.
    ASSERT_GE (clearConfidence, 0.35f);
    EXPECT_FALSE (clear.contains ("(not sure: check by ear)")) << clear;

    // A whole-tone melody fits no major or minor key well.
    const auto [vague, vagueConfidence] = statusFor ([] (corvane::KeyDetector& d)
    {
        for (int n = 60; n < 72; n += 2)
            d.addConfidentPitch ((float) n, 1.0);
    });
    ASSERT_LT (vagueConfidence, 0.35f);
    EXPECT_TRUE (vague.endsWith (" (not sure: check by ear)")) << vague;
}

TEST (Listen, TimerEndsTheRunAfterMoreThanNinetySecondsOrWhenTheTransportStops)
{
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    h.processor->toggleListening();

    // Exactly 90 seconds must not end the run; only more than that does, as with 90.01 below.
    h.processor->chain.secondsHeard = 90.0;
    h.processor->timerCallback();
    EXPECT_TRUE (h.processor->chain.listening.load());

    h.processor->chain.secondsHeard = 90.01;
    h.processor->timerCallback();
    EXPECT_FALSE (h.processor->chain.listening.load());

    // A stop of the host transport after playing, seen by the audio thread, ends it too.
    h.processor->toggleListening();
    TransportHead head;
    h.processor->setPlayHead (&head);
    std::vector<float> quiet ((size_t) 512, 0.0f);
    // A block with the transport running comes first, because the stop is recognised as a change
    // from playing to not playing.
    h.run (quiet, quiet, 512);
    h.processor->timerCallback();
    EXPECT_TRUE (h.processor->chain.listening.load());

    head.playing = false;
    h.run (quiet, quiet, 512);
    EXPECT_TRUE (h.processor->transportStopped.load());
    h.processor->timerCallback();
    EXPECT_FALSE (h.processor->chain.listening.load());
    EXPECT_FALSE (h.processor->transportStopped.load());
    // Locals are destroyed in reverse order, so head goes before h and the processor would be left
    // with a dangling pointer.
    h.processor->setPlayHead (nullptr);
}

TEST (Listen, StoppingWhileNotListeningLeavesTheTransportFlagAlone)
{
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    TransportHead head;
    h.processor->setPlayHead (&head);
    std::vector<float> quiet ((size_t) 512, 0.0f);
    h.run (quiet, quiet, 512);
    head.playing = false;
    h.run (quiet, quiet, 512);
    // The same change from playing to stopped raises no flag without a run, so no stale flag is
    // left to end the next run at its first timer call.
    EXPECT_FALSE (h.processor->transportStopped.load());
    h.processor->setPlayHead (nullptr);
}

namespace
{
    struct Heard
    {
        float key, scale;
        juce::String status;
    };

    // Plays a sequence of chords (one per second) on the sidechain with the transport running,
    // stops the transport and lets the timer end the run, as a host session would.
    Heard listenTo (const std::vector<std::vector<int>>& chords, bool rootOnTheVoice)
    {
        ProcessorHarness h;
        h.prepare (48000.0, 512);
        TransportHead head;
        h.processor->setPlayHead (&head);

        const double rate = 48000.0;
        std::vector<float> song, voice;
        for (const auto& chord : chords)
        {
            // One second per chord. The index restarts at 0, so the sines of each chord begin at
            // phase zero.
            for (int i = 0; i < (int) rate; ++i)
            {
                double s = 0.0;
                for (int note : chord)
                    s += std::sin (corvane::test::twoPi * corvane::test::noteToHz (note) * i / rate);
                song.push_back ((float) (0.15 * s));
                // The voice sings the chord's first note an octave up, for example 65 for { 53,
                // 57, 60 }.
                voice.push_back (rootOnTheVoice ? (float) (0.3 * std::sin (corvane::test::twoPi * corvane::test::noteToHz (chord[0] + 12) * i / rate))
                                                : 0.0f);
            }
        }

        h.processor->toggleListening();

        juce::AudioBuffer<float> buffer (4, 512);
        juce::MidiBuffer midi;
        // Whole blocks only: three chords are 144000 samples, so 281 blocks are played and the
        // last 128 samples are left out.
        for (size_t start = 0; start + 512 <= song.size(); start += 512)
        {
            for (int c = 0; c < 2; ++c)
            {
                // Channels 0 and 1 carry the voice, 2 and 3 the sidechain. They are refilled for
                // each block because processBlock writes its output into the same buffer.
                buffer.copyFrom (c, 0, voice.data() + start, 512);
                buffer.copyFrom (c + 2, 0, song.data() + start, 512);
            }
            h.processor->processBlock (buffer, midi);
        }

        // One more block has to run after this change, since the transport is read during
        // processing; the timer call then finds the flag.
        head.playing = false;
        buffer.clear();
        h.processor->processBlock (buffer, midi);
        h.processor->timerCallback();
        h.processor->setPlayHead (nullptr);

        EXPECT_FALSE (h.processor->chain.listening.load());
        return { h.get ("key"), h.get ("scale"), h.processor->listenStatus };
    }
}

TEST (Listen, HearsTheKeyOfWhatTheHostPlays)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<int>> chords;
        bool rootOnTheVoice;
        float key, scale;
    };

    // Scale 1 is major and 2 is minor. The last row uses just the notes that C major and A minor
    // share, so only how much each is heard can settle the key.
    const std::vector<Case> cases {
        { "C-E-G", { { 60, 64, 67 }, { 48, 60, 64, 67 }, { 60, 64, 67 } }, false, 0.0f, 1.0f },
        { "A-C-E", { { 57, 60, 64 }, { 45, 57, 60, 64 }, { 57, 60, 64 } }, false, 9.0f, 2.0f },
        { "D-F-A", { { 62, 65, 69 }, { 50, 62, 65, 69 }, { 62, 65, 69 } }, false, 2.0f, 2.0f },
        { "C major scale", { { 60 }, { 62 }, { 64 }, { 65 }, { 67 }, { 69 }, { 71 }, { 72 }, { 60, 64, 67 } }, false, 0.0f, 1.0f },
        { "Am-F-C-G-Am with the voice", { { 57, 60, 64 }, { 53, 57, 60 }, { 48, 52, 55 }, { 55, 59, 62 }, { 57, 60, 64 } }, true, 9.0f, 2.0f },
    };

    for (const auto& c : cases)
    {
        const auto heard = listenTo (c.chords, c.rootOnTheVoice);
        EXPECT_TRUE (heard.status.startsWith ("Heard ")) << c.name << ": " << heard.status;
        EXPECT_EQ (heard.key, c.key) << c.name << ": " << heard.status;
        EXPECT_EQ (heard.scale, c.scale) << c.name << ": " << heard.status;
    }
}

TEST (Gestures, ScaleNoteSwitchesAreOneGestureEachAndTheIndexIsClamped)
{
    ProcessorHarness h;
    corvane::test::HostRecorder gestures (*h.processor);

    h.processor->toggleScaleNote (-3);
    EXPECT_EQ (h.get ("flip0"), 1.0f);
    h.processor->toggleScaleNote (15);
    EXPECT_EQ (h.get ("flip11"), 1.0f);
    // Index -3 was clamped to switch 0, so this second toggle turns it off again and flip0 ends
    // with two gestures.
    h.processor->toggleScaleNote (0);
    EXPECT_EQ (h.get ("flip0"), 0.0f);
    EXPECT_EQ (gestures.begins["flip0"], 2);
    EXPECT_EQ (gestures.ends["flip11"], 1);

    h.processor->toggleScaleNote (2);
    h.processor->toggleScaleNote (7);
    gestures.begins.clear();
    h.processor->clearScaleFlips();
    EXPECT_EQ (gestures.totalBegins(), 3); // switches 2, 7 and 11 were on

    h.processor->setKeyAndScale (9, 2);
    EXPECT_EQ (h.get ("key"), 9.0f);
    EXPECT_EQ (h.get ("scale"), 2.0f);
}

// No prepare call and no block comes before the timer here. 960 samples are 20 ms at 48 kHz and
// 882 are 20 ms at 44.1 kHz; the low-latency switch halves them to 480 and 441.
TEST (Latency, TimerReportsTheLatencyOfTheSwitchEvenWithoutAudio)
{
    ProcessorHarness h;
    h.processor->timerCallback();
    EXPECT_EQ (h.processor->getLatencySamples(), 960);
    h.set ("lowLatency", 1.0f);
    h.processor->timerCallback();
    EXPECT_EQ (h.processor->getLatencySamples(), 480);

    h.processor->currentSampleRate = 44100.0;
    h.processor->timerCallback();
    EXPECT_EQ (h.processor->getLatencySamples(), 441);
    h.set ("lowLatency", 0.0f);
    h.processor->timerCallback();
    EXPECT_EQ (h.processor->getLatencySamples(), 882);
}
