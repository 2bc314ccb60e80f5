/*
 * Exercises pitch correction, key listening, MIDI note handling and the harmony voices at two
 * levels. The stage fixtures use no audio: they build pitch marks by hand, pass each to
 * computeTuneTarget and, for harmonies, then to computeHarmonyTarget, and turn the returned grain
 * period back into a note number. The engine keeps state from mark to mark, so the order of calls
 * inside a test matters, and table cases that must not affect one another start with reset().
 * TuneChain instead sends whole signals through process() in blocks, then measures the output and,
 * in some tests, checks it against the pitch frames the engine queued.
 */
#include "engine/VocalChain.h"
#include "tests/dsp/SignalTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvane
{
namespace
{
    using namespace corvane::test;

    constexpr double rate = 48000.0;
    // Bit k allows pitch class k, counted from C: 1 + 4 + 16 + 32 + 128 + 512 + 2048 sets bits 0,
    // 2, 4, 5, 7, 9 and 11, the notes C D E F G A B.
    constexpr int cMajor = 2741;

    // Periods are in samples, so the result depends on rate: 240 samples is 200 Hz, about note
    // 55.35. The period must be above zero, because a silent grain's period of 0 has no note.
    double periodToNote (double period)
    {
        return 69.0 + 12.0 * std::log2 (rate / period / 440.0);
    }

    // Inverse of periodToNote: note 69 gives 48000 / 440, about 109.1 samples.
    float noteToPeriod (double note)
    {
        return (float) (rate / noteToHz (note));
    }

    // Drives the tune stage's functions directly, with marks laid by hand 5 ms apart.
    struct TuneStage : public ::testing::Test
    {
        void SetUp() override
        {
            engine->prepare (rate, 512);
            // Full correction. The marks bypass process(), so the fade is set by hand; at 0 the
            // lead stays uncorrected, which one harmony test uses.
            engine->tuneFade = 1.0f;
            engine->tune.mask = cMajor;
            // Instant retune, so unless a test sets a speed the returned note is the goal itself
            // and not a point on the way to it.
            engine->tune.speed = 0.0f;
        }

        // Advances time by one spacing before filling the mark, so the first lies at 96240 and a
        // mark made but never passed to the engine still uses up 5 ms. Unvoiced marks carry note 0
        // and a nominal period of 240 samples.
        PitchMark mark (float note, bool isVoiced = true)
        {
            position += spacing;
            PitchMark m;
            m.position = position;
            m.voiced = isVoiced;
            m.note = isVoiced ? note : 0.0f;
            m.period = isVoiced ? noteToPeriod (note) : 240.0f;
            return m;
        }

        // The note the lead voice is asked to sing for a grain at this pitch.
        double sing (float note)
        {
            return periodToNote (engine->computeTuneTarget (mark (note)));
        }

        // Repeats the note on as many 5 ms marks as fit and returns only the last result: 0.02 s
        // is 4 marks, 0.005 s a single one. A time that rounds to no marks returns 0.
        double singFor (float note, double seconds)
        {
            double out = 0.0;
            for (int i = 0; i < (int) std::lround (seconds * rate / spacing); ++i)
                out = sing (note);
            return out;
        }

        // Time passes for the stage only through marks, so a gap has to be made of unvoiced ones;
        // merely moving position on would give a single large step instead.
        void silenceFor (double seconds)
        {
            for (int i = 0; i < (int) std::lround (seconds * rate / spacing); ++i)
                engine->computeTuneTarget (mark (0.0f, false));
        }

        // Reading consumes the frames, so a second call returns only newer ones. The scope object
        // must outlive the copying, since its destructor is what hands the slots back to the FIFO;
        // forEach also covers a range that wraps past the end of the buffer.
        std::vector<PitchFrame> drainFrames()
        {
            std::vector<PitchFrame> frames;
            const auto scope = engine->pitchFifo.read (engine->pitchFifo.getNumReady());
            scope.forEach ([&] (int index) { frames.push_back (engine->pitchFrames[(size_t) index]); });
            return frames;
        }

        // Builds fresh parameters for each message with only the carrier set, so engine->params is
        // neither read nor changed here. Tests that need other switches set them on engine->params
        // themselves.
        void midi (int b0, int b1, int b2, int carrier = 0)
        {
            ChainParams p;
            p.voxCarrier = carrier;
            engine->handleMidiEvent (juce::MidiMessage (b0, b1, b2), p);
        }

        // GoogleTest creates a new fixture for each test, so no engine state passes from one test
        // to the next.
        std::unique_ptr<VocalChain> engine = std::make_unique<VocalChain>();
        int64_t position = 96000;
        int64_t spacing = 240;
    };

    //==============================================================================
    TEST_F (TuneStage, HysteresisKeepsAHeldNoteUntilThePitchIsClearlyNearerTheNext)
    {
        struct Step { float pitch; int target; };
        // The steps form one continuous path with no reset, since each expectation depends on the
        // note already held. At 61.15 C is 1.15 away and D 0.85, a lead of 0.3 that is too small;
        // at 61.25 the lead is 0.5. The switch needs more than 0.4, which puts the rising limit at
        // 61.2 and the falling one at 60.8.
        const Step steps[] = {
            { 60.0f, 60 }, { 60.6f, 60 }, { 61.0f, 60 }, { 61.15f, 60 },  // rising from C
            { 61.25f, 62 },                                                 // switches above 61.2
            { 61.0f, 62 }, { 60.85f, 62 },                                  // falling from D
            { 60.75f, 60 },                                                 // switches below 60.8
        };

        for (const auto& s : steps)
        {
            const double out = sing (s.pitch);
            EXPECT_EQ (engine->targetNote, s.target) << "at " << s.pitch;
            EXPECT_NEAR (out, s.target, 1.0e-3) << "at " << s.pitch;
        }
    }

    TEST_F (TuneStage, HysteresisLetsGoOfANoteMoreThanTwoAndAHalfSemitonesAway)
    {
        // With only C and F allowed the neighbours are five semitones apart, wide enough for a
        // held note to get 2.5 away while the other is barely nearer. In C major D would take over
        // long before that.
        engine->tune.mask = (1 << 0) | (1 << 5); // C and F only

        sing (60.0f);
        sing (62.45f); // C still nearest
        EXPECT_EQ (engine->targetNote, 60);
        sing (62.55f); // F nearer by 0.1: within the 0.4 margin, but C is 2.55 away
        EXPECT_EQ (engine->targetNote, 65);
    }

    TEST_F (TuneStage, NoteHoldIgnoresSmallMovesForTheHoldTime)
    {
        // holdSteps counts steps of the allowed scale and not semitones: E to F is one step, E to
        // G two, although three semitones apart. A value of 0 puts no limit on the jump, so even E
        // to B is held.
        struct Case { const char* name; float holdMs; int holdSteps; float next; int expected; };
        const Case cases[] = {
            { "one step within one-step hold", 120.0f, 1, 65.0f, 64 },
            { "two steps exceed one-step hold", 120.0f, 1, 67.0f, 67 },
            { "two steps within two-step hold", 120.0f, 2, 67.0f, 64 },
            { "any jump held", 120.0f, 0, 71.0f, 64 },
            { "no hold", 0.0f, 1, 65.0f, 65 },
        };

        for (const auto& c : cases)
        {
            engine->reset();
            engine->tune.hold = c.holdMs;
            engine->tune.holdSteps = c.holdSteps;

            // Four marks, 20 ms on E: enough to establish the note and well inside the 120 ms hold
            // when the next pitch arrives. The cases rely on reset() leaving the C major mask in
            // place.
            singFor (64.0f, 0.02);
            sing (c.next);
            EXPECT_EQ (engine->targetNote, c.expected) << c.name;
        }
    }

    TEST_F (TuneStage, NoteHoldEndsAfterTheHoldTime)
    {
        engine->tune.hold = 120.0f;
        engine->tune.holdSteps = 1;

        sing (64.0f);
        int marksHeld = 0;
        // The comma operator sings one mark of F and then checks whether the target is still E, so
        // marksHeld counts the marks that were refused. The limit of 100 ends the loop if the hold
        // never does.
        while (marksHeld < 100 && (sing (65.0f), engine->targetNote == 64))
            ++marksHeld;

        // The first mark on E counts one period; each later one 5 ms.
        const double heldMs = 1000.0 * (noteToPeriod (64.0) + marksHeld * spacing) / rate;
        EXPECT_EQ (engine->targetNote, 65);
        // The period of E is about 3.0 ms, so 23 refused marks give 118.0 ms and 24 give 123.0 ms,
        // both accepted; 22 (113.0 ms) and 25 (128.0 ms) fall outside. The window is thus about
        // one mark either side of the 120 ms setting.
        EXPECT_GE (heldMs, 115.0);
        EXPECT_LE (heldMs, 126.0);
    }

    TEST_F (TuneStage, ShortGapsKeepTheHeldNoteAndLongOnesForgetIt)
    {
        struct Case { double gapSeconds; int expected; };
        // The two gaps bracket the time after which the held note is dropped. At 61.1 C is 1.1
        // away and D 0.9, a lead of 0.2: with C remembered the hysteresis keeps it, and with
        // nothing remembered the nearest note, D, wins.
        const Case cases[] = { { 0.1, 60 }, { 0.2, 62 } };

        for (const auto& c : cases)
        {
            engine->reset();
            singFor (60.0f, 0.05);
            silenceFor (c.gapSeconds);
            sing (61.1f); // nearer D, but within the hysteresis of a held C
            EXPECT_EQ (engine->targetNote, c.expected) << "gap " << c.gapSeconds;
        }
    }

    TEST_F (TuneStage, CorrectionFadesDuringUnvoicedMarks)
    {
        engine->tune.speed = 20.0f;
        // 0.3 s is fifteen times the 20 ms retune time, so the correction has settled at 60 - 60.3
        // = -0.3 before the gap begins.
        singFor (60.3f, 0.3);
        const float before = engine->tune.correction;
        EXPECT_NEAR (before, -0.3f, 0.01f);

        silenceFor (0.03);
        // Six unvoiced marks make 30 ms, and a ratio of 1/e (0.368) after that time means the
        // correction decays with a 30 ms time constant of its own, not with the retune speed of 20
        // ms.
        EXPECT_NEAR (engine->tune.correction / before, std::exp (-1.0), 0.02);
        EXPECT_FALSE (engine->voiced);
        EXPECT_EQ (engine->detectedNote, 0.0f);
    }

    TEST_F (TuneStage, FlexCorrectsNearNotesAndLetsWiderBendsThrough)
    {
        struct Case { float flex; float pitch; double expected; };
        // At flex 0.5 the error is fully corrected up to 0.25 and the share then falls in a
        // straight line to nothing at 0.45: at 0.35 half of it goes, 60.35 - 0.175 = 60.175. At
        // flex 1 the full zone has shrunk to zero, so an error of 0.2 loses 0.556 of itself and
        // gives about 60.089.
        const Case cases[] = {
            { 0.0f, 60.2f, 60.0 },
            { 0.0f, 60.44f, 60.0 },
            { 0.0f, 59.6f, 60.0 },
            { 1.0f, 60.2f, 60.2 - 0.2 * (1.0 - 0.2 / 0.45) },  // 56 % of the error
            { 1.0f, 60.45f, 60.45 },
            { 1.0f, 59.55f, 59.55 },
            { 0.5f, 60.2f, 60.0 },                              // inside the 0.25 zone
            { 0.5f, 60.35f, 60.175 },                           // halfway out of it
        };

        for (const auto& c : cases)
        {
            engine->reset();
            engine->tune.flex = c.flex;
            EXPECT_NEAR (sing (c.pitch), c.expected, 1.0e-3) << "flex " << c.flex << " at " << c.pitch;
            EXPECT_EQ (engine->targetNote, 60);
        }
    }

    TEST_F (TuneStage, SpeedAndHumanizeSetTheRetuneTime)
    {
        struct Case { float speed; float humanize; double expectedMs; };
        const Case cases[] = {
            { 20.0f, 0.0f, 20.0 },
            { 20.0f, 1.0f, 80.0 },   // fourfold once the note has been held 0.35 s
            { 20.0f, 0.5f, 50.0 },
            { 100.0f, 0.0f, 100.0 },
        };

        for (const auto& c : cases)
        {
            engine->reset();
            engine->tune.speed = c.speed;
            engine->tune.humanize = c.humanize;

            // Half a second on one note takes it past the 0.35 s at which humanize has its full
            // effect. Moving to 59.8 afterwards keeps C as the target, so the note counts as held
            // throughout while the goal of the correction jumps from -0.3 to +0.2.
            singFor (60.3f, 0.5);
            const double first = sing (59.8f) - 59.8;  // one 5 ms step towards the new goal
            for (int i = 0; i < 3; ++i)
                sing (59.8f);
            const double later = sing (59.8f) - 59.8;  // four steps after the first
            const double goal = 60.0 - 59.8;
            // For an exponential approach the distance left shrinks by exp(-t / tau), so two
            // readings 20 ms apart give tau without knowing where the move began. At tau = 20 ms
            // the ratio of the distances is exp(-1), at 80 ms exp(-0.25).
            const double tau = -(4.0 * (double) spacing / rate) / std::log ((goal - later) / (goal - first));

            EXPECT_NEAR (tau * 1000.0, c.expectedMs, c.expectedMs * 0.02) << "speed " << c.speed << " humanize " << c.humanize;
        }
    }

    TEST_F (TuneStage, SpeedZeroJumpsToTheTargetAtTheFirstMark)
    {
        EXPECT_NEAR (sing (69.35f), 69.0, 1.0e-4);
        EXPECT_NEAR (sing (64.8f), 65.0, 1.0e-4);
    }

    TEST_F (TuneStage, EmptyMaskLeavesTheVoiceUncorrected)
    {
        engine->tune.mask = 0;
        engine->tune.speed = 20.0f;
        singFor (60.3f, 0.1);
        EXPECT_NEAR (singFor (60.3f, 0.2), 60.3, 1.0e-3);
        // -1 stands for no target. The mark still counts as voiced, so having nothing to correct
        // to is kept apart from having no pitch.
        EXPECT_EQ (engine->targetNote, -1);
        EXPECT_TRUE (engine->voiced);
    }

    TEST_F (TuneStage, ShiftFollowsThePitchBlockWithA40MsGlide)
    {
        struct Case { bool pitchOn; double expectedShift; };
        const Case cases[] = { { true, 2.5 }, { false, 0.0 } };

        for (const auto& c : cases)
        {
            engine->reset();
            // Zeroed by hand so that each case glides from no shift, whatever the one before it
            // reached.
            engine->smoothedShift = 0.0f;
            engine->params.blockOn[blockPitch] = c.pitchOn;
            engine->params.shift = 2.0f;
            engine->params.shiftFine = 50.0f;

            const double early = sing (60.0f) - 60.0;
            // 5 ms of a 40 ms glide covers roughly an eighth of 2.5 semitones, about 0.3, so a
            // reading under 0.5 shows that the shift did not jump. shiftFine is in cents: 2
            // semitones and 50 cents make 2.5.
            EXPECT_LT (std::abs (early), 0.5);
            EXPECT_NEAR (singFor (60.0f, 0.4), 60.0 + c.expectedShift, 1.0e-3) << "pitch on " << c.pitchOn;
            EXPECT_NEAR (engine->appliedShift, c.expectedShift, 1.0e-3);
        }
    }

    TEST_F (TuneStage, PitchFramesRecordEveryMark)
    {
        engine->outputSeconds = 1.25;
        engine->levelDb = -12.0f;

        sing (69.35f);
        engine->computeTuneTarget (mark (0.0f, false));

        const auto frames = drainFrames();
        ASSERT_EQ (frames.size(), 2u);

        // The time and level are those the engine holds when the mark is processed; the fixture
        // sets them by hand because no audio runs here to update them.
        EXPECT_EQ (frames[0].time, 1.25);
        EXPECT_FLOAT_EQ (frames[0].detectedNote, 69.35f);
        EXPECT_NEAR (frames[0].outputNote, 69.0f, 1.0e-4f);
        EXPECT_EQ (frames[0].targetNote, 69);
        EXPECT_EQ (frames[0].levelDb, -12.0f);

        EXPECT_EQ (frames[1].detectedNote, 0.0f);
        EXPECT_EQ (frames[1].outputNote, 0.0f);
        // The frame reports no target for an unvoiced mark, although a gap this short does not
        // make the stage forget its held note.
        EXPECT_EQ (frames[1].targetNote, -1);
    }

    TEST_F (TuneStage, ListenCountsConfidentlySungNotes)
    {
        auto& detector = engine->keyDetector;
        detector.reset();
        engine->tracker.confidence = 0.95f;

        engine->listening = false;
        singFor (64.1f, 0.1);
        EXPECT_EQ (detector.secondsOfConfidentPitch, 0.0);

        engine->listening = true;
        singFor (64.1f, 0.2);
        // Forty marks of 5 ms, with a tolerance of little more than one mark because the first one
        // after a start may count for a different length.
        EXPECT_NEAR (detector.secondsOfConfidentPitch, 0.2, 0.006);
        EXPECT_NEAR (detector.pitchHistogram[4], 0.75 * detector.secondsOfConfidentPitch, 1.0e-5); // 0.1 off: 3/4
        EXPECT_NEAR (engine->secondsHeard.load(), detector.secondsOfConfidentPitch, 1.0e-9);

        engine->tracker.confidence = 0.9f;
        const double counted = detector.secondsOfConfidentPitch;
        singFor (64.1f, 0.1);
        // A confidence of 0.9 adds nothing while 0.95 counts, so the limit is not below 0.9. The
        // exact comparison shows that not even a fraction was added.
        EXPECT_EQ (detector.secondsOfConfidentPitch, counted);

        // A note below MIDI 0 still lands on its pitch class (B).
        engine->tracker.confidence = 0.95f;
        engine->tune.mask = 4095;
        // In C++ -1 % 12 is -1, which would index in front of the histogram; the pitch class has
        // to be wrapped round to 11.
        sing (-1.0f);
        EXPECT_GT (detector.pitchHistogram[11], 0.0);
    }

    //==============================================================================
    TEST_F (TuneStage, NoteMaskComesFromHeldNotesOnlyWhenAsked)
    {
        ChainParams p;
        p.key = 2;
        p.scale = 1;
        p.flipMask = 1 << 1;
        // D major is D E F# G A B C#, 2774; bit 1 of flipMask toggles C# off and leaves 2772. The
        // flip bits are counted from C and not from the key, or bit 1 would have added D# instead.
        const int dMajorWithoutCSharp = 2772;

        EXPECT_EQ (engine->computeNoteMask (p), dMajorWithoutCSharp);

        p.sourceMidi = true;
        EXPECT_EQ (engine->computeNoteMask (p), dMajorWithoutCSharp); // nothing held yet

        midi (0x90, 64, 100);
        midi (0x90, 67, 100);
        EXPECT_EQ (engine->computeNoteMask (p), (1 << 4) | (1 << 7)); // the switches do not apply

        p.sourceMidi = false;
        EXPECT_EQ (engine->computeNoteMask (p), dMajorWithoutCSharp);
    }

    // Held notes are stored by note number and the mask by pitch class, so releasing 60 cannot
    // simply clear bit 0: note 72 still needs it. The mask has to be rebuilt from the notes that
    // remain.
    TEST_F (TuneStage, MidiNotesMakeTheHeldMask)
    {
        midi (0x90, 60, 100);
        midi (0x91, 72, 100);   // another channel, same pitch class
        midi (0x90, 64, 90);
        EXPECT_EQ (engine->heldNoteMask.load(), (1 << 0) | (1 << 4));

        midi (0x80, 60, 0);
        EXPECT_EQ (engine->heldNoteMask.load(), (1 << 0) | (1 << 4)); // C5 still held
        EXPECT_FALSE (engine->heldNotes[60]);

        midi (0x90, 64, 0);     // velocity 0 releases
        EXPECT_EQ (engine->heldNoteMask.load(), 1 << 0);
        EXPECT_FALSE (engine->heldNotes[64]);
    }

    TEST_F (TuneStage, AllNotesOffAndAllSoundOffReleaseEverythingOnAnyChannel)
    {
        for (int status : { 0xB0, 0xB5, 0xBF })
        {
            // Controller 120 is All Sound Off and 123 All Notes Off. The notes are on channels 1
            // and 16 and the messages on 1, 6 and 16, so a release limited to the message's own
            // channel would leave a note behind.
            for (int controller : { 120, 123 })
            {
                midi (0x90, 60, 100);
                midi (0x9F, 67, 100);
                midi (status, controller, 0);
                EXPECT_EQ (engine->heldNoteMask.load(), 0) << "status " << status << " cc " << controller;
                EXPECT_FALSE (engine->heldNotes[60]);
                EXPECT_FALSE (engine->heldNotes[67]);
            }
        }
    }

    TEST_F (TuneStage, OtherMessagesChangeNothing)
    {
        midi (0x90, 62, 100);

        // A marker the held notes cannot produce: it stays only if nothing recomputes the mask.
        const int marker = 1 << 11;
        engine->heldNoteMask = marker;

        const int others[][3] = {
            { 0xE0, 0x00, 0x60 },  // pitch bend
            { 0xB0, 64, 127 },     // sustain pedal
            { 0xB0, 121, 0 },      // reset all controllers
            { 0xA0, 62, 50 },      // poly aftertouch
            { 0xE7, 0x7F, 0x7F },  // pitch bend on another channel
        };

        for (const auto& m : others)
        {
            midi (m[0], m[1], m[2]);
            EXPECT_EQ (engine->heldNoteMask.load(), marker) << "status " << m[0];
            EXPECT_TRUE (engine->heldNotes[62]) << "status " << m[0];
        }

        // Note 50 was not held, so nothing is released, yet the marker goes: the rebuilt mask has
        // bit 2 from note 62, which a clearing of pitch class 2 would have lost.
        midi (0x80, 50, 0); // any note event recomputes it from the held notes
        EXPECT_EQ (engine->heldNoteMask.load(), 1 << 2);
    }

    TEST_F (TuneStage, MalformedMidiStaysInsideTheHeldNotes)
    {
        // Data bytes with the top bit set are kept to seven bits.
        midi (0x90, 0xBC, 0xE4);
        // 0xBC loses its top bit and becomes 0x3C, note 60. The velocity 0xE4 becomes 0x64, or
        // 100, and so remains a note-on and not a velocity 0 release.
        EXPECT_TRUE (engine->heldNotes[0x3C]);
        EXPECT_EQ (engine->heldNoteMask.load(), 1 << 0);

        // Messages cut short before their second data byte are not applied.
        const uint8_t shortNoteOff[] = { 0x80, 0x3C };
        engine->handleMidiEvent (juce::MidiMessage (shortNoteOff, 2), ChainParams {});
        EXPECT_TRUE (engine->heldNotes[0x3C]);

        const uint8_t shortAllNotesOff[] = { 0xB0, 123 };
        engine->handleMidiEvent (juce::MidiMessage (shortAllNotesOff, 2), ChainParams {});
        EXPECT_TRUE (engine->heldNotes[0x3C]);
        EXPECT_EQ (engine->heldNoteMask.load(), 1 << 0);
    }

    TEST_F (TuneStage, MidiPlaysTheSynthOnlyWithTheMidiCarrier)
    {
        // Lists the notes of the active voices in voice order. No audio is processed between a
        // message and the check, so it sees what the message itself did to the voices.
        auto soundingNotes = [this]
        {
            std::vector<int> notes;
            for (int k = 0; k < VoxSynth::numVoices; ++k)
                if (engine->synth.getVoice (k).active)
                    notes.push_back (engine->synth.getVoice (k).note);
            return notes;
        };

        midi (0x90, 60, 100, 0);
        EXPECT_TRUE (soundingNotes().empty());

        midi (0x90, 64, 100, 1);
        midi (0x90, 67, 100, 1);
        EXPECT_EQ (soundingNotes().size(), 2u);

        midi (0x90, 64, 0, 1);
        EXPECT_EQ (soundingNotes(), std::vector<int> { 67 });

        midi (0xB3, 123, 0, 2); // whatever the carrier
        EXPECT_TRUE (soundingNotes().empty());
    }

    //==============================================================================
    struct HarmonyStage : public TuneStage
    {
        // Sings a steady lead note for a while and returns the note harmony voice k sings.
        double harmonyFor (int voice, float leadNote, double seconds = 0.6)
        {
            double out = 0.0;
            for (int i = 0; i < (int) std::lround (seconds * rate / spacing); ++i)
            {
                const PitchMark m = mark (leadNote);
                // The lead has to process the mark first, since the harmony takes the note and
                // correction from it; for a voiced mark the lead has not reached, the harmony is
                // silent. Both calls must get the same mark, because making another would move
                // time on.
                engine->computeTuneTarget (m);
                out = periodToNote (engine->computeHarmonyTarget (voice, m));
            }
            return out;
        }

        void SetUp() override
        {
            TuneStage::SetUp();
            // Without this the random drift would move each harmony off its exact note by a few
            // cents and break the tight tolerances.
            engine->params.harmHuman = 0.0f;
        }
    };

    TEST_F (HarmonyStage, ScaleIntervalsFollowTheTuneMask)
    {
        struct Case { int mask; int interval; int expected; };
        // A third is two steps through the mask: up from E by F to G (67), down by D to C (60).
        // With all twelve notes allowed there is no scale to count in, and the third is a fixed
        // four semitones, 68.
        const Case cases[] = {
            { cMajor, 6, 67 },   // 3rd above E in C major: G
            { 4095, 6, 68 },     // in Chromatic: four semitones
            { cMajor, 10, 76 },  // octave above
            { cMajor, 4, 60 },   // 3rd below
        };

        for (const auto& c : cases)
        {
            engine->reset();
            engine->harmony.interval[0] = 0.0f;
            engine->tune.mask = c.mask;
            engine->params.h1Interval = c.interval;

            EXPECT_NEAR (harmonyFor (0, 64.0f), c.expected, 1.0e-3) << "interval " << c.interval;
            EXPECT_EQ (engine->harmony.note[0], c.expected);
        }
    }

    TEST_F (HarmonyStage, FollowsTheSungPitchWithTheLeadsCorrection)
    {
        engine->tune.speed = 20.0f;
        engine->params.h1Interval = 6;

        // Sung 0.2 flat of E; once the correction has settled the harmony sits on G.
        EXPECT_NEAR (harmonyFor (0, 63.8f), 67.0, 1.0e-3);

        // Uncorrected (TUNE faded out): the harmony keeps the lead's 0.2 flat.
        engine->tuneFade = 0.0f;
        // The interval is measured between target notes, E to G or 3 semitones, and added to the
        // lead as it is actually sung. With the correction gone that is 63.8 + 3 = 66.8.
        EXPECT_NEAR (harmonyFor (0, 63.8f), 66.8, 1.0e-3);
    }

    TEST_F (HarmonyStage, SmallIntervalChangesGlideAndLeapsAreImmediate)
    {
        engine->params.h1Interval = 6;
        harmonyFor (0, 64.0f);

        engine->params.h1Interval = 7; // G to A: glides over 30 ms
        const double firstGlide = harmonyFor (0, 64.0f, 0.005);
        // The interval moves from 3 to 5 semitones, and one 5 ms mark covers about a sixth of
        // that, near 67.3. The bounds only exclude standing still and jumping.
        EXPECT_GT (firstGlide, 67.05);
        EXPECT_LT (firstGlide, 68.9);
        EXPECT_NEAR (harmonyFor (0, 64.0f), 69.0, 1.0e-3);

        engine->params.h1Interval = 1; // octave below: more than a fifth away, taken at once
        // From 5 semitones above to 12 below is a change of 17, so a single mark already gives 64
        // - 12 = 52.
        EXPECT_NEAR (harmonyFor (0, 64.0f, 0.005), 52.0, 1.0e-3);
    }

    TEST_F (HarmonyStage, MidiChordTakesTheNearestHeldNotesAboveAndBelow)
    {
        engine->params.harmMidiChord = true;
        midi (0x90, 60, 100);
        midi (0x90, 64, 100);
        midi (0x90, 67, 100);

        // Voice 0 looks above the lead and voice 1 below it. The held E is passed over although it
        // is nearest, since it would only double the lead.
        EXPECT_NEAR (harmonyFor (0, 64.0f), 67.0, 1.0e-3);
        EXPECT_NEAR (harmonyFor (1, 64.0f), 60.0, 1.0e-3);
        EXPECT_EQ (engine->harmony.note[0], 67);
        EXPECT_EQ (engine->harmony.note[1], 60);

        // Only the lead's own pitch class held: no note, and a silent grain.
        midi (0xB0, 123, 0);
        midi (0x90, 52, 100);
        for (int voice : { 0, 1 })
        {
            const PitchMark m = mark (64.0f);
            engine->computeTuneTarget (m);
            // A period of 0 tells the caller to leave the grain silent. Note 52 is an E an octave
            // lower, so it is left out by pitch class and not only when it equals the lead's own
            // note.
            EXPECT_EQ (engine->computeHarmonyTarget (voice, m), 0.0f);
            EXPECT_EQ (engine->harmony.note[voice], -1);
        }
    }

    TEST_F (HarmonyStage, FixedIntervalsIgnoreTheScale)
    {
        engine->params.harmFixed = true;
        engine->params.h1FixedSemis = -5;
        engine->params.h2FixedSemis = 3;

        EXPECT_NEAR (harmonyFor (0, 64.0f), 59.0, 1.0e-3);
        EXPECT_NEAR (harmonyFor (1, 64.0f), 67.0, 1.0e-3);
    }

    TEST_F (HarmonyStage, SilentUntilTheNoteOfThePhraseIsKnown)
    {
        engine->params.h1Interval = 6;

        // Before the lead has sung a mark there is no note: voiced and unvoiced grains are silent.
        EXPECT_EQ (engine->computeHarmonyTarget (0, mark (64.0f)), 0.0f);
        EXPECT_EQ (engine->computeHarmonyTarget (0, mark (0.0f, false)), 0.0f);
        EXPECT_EQ (engine->harmony.note[0], -1);

        harmonyFor (0, 64.0f);
        const float interval = engine->harmony.interval[0];

        // Within the phrase, a breath keeps the note: its grains pass unshifted, and a voiced
        // mark the lead has not reached yet is silent rather than the lead's own pitch.
        const PitchMark breath = mark (0.0f, false);
        EXPECT_EQ (engine->computeHarmonyTarget (0, breath), breath.period);
        engine->computeTuneTarget (breath);
        // The lead has processed the breath but not this mark, so its latest state is unvoiced.
        // The harmony returns silence and leaves its interval and note as they were, ready for the
        // lead to go on.
        EXPECT_EQ (engine->computeHarmonyTarget (0, mark (64.0f)), 0.0f);
        EXPECT_EQ (engine->harmony.interval[0], interval);
        EXPECT_EQ (engine->harmony.note[0], 67);

        // A gap longer than the tune stage's hold ends the phrase: the note is forgotten and
        // the next phrase starts on its own interval at once, not gliding from the last one.
        silenceFor (0.2);
        EXPECT_EQ (engine->harmony.note[0], -1);
        engine->params.h1Interval = 7; // a fourth above: A over E
        // One mark is enough to tell the two apart: a glide from the last phrase's 3 semitones
        // would read about 67.3, a fresh start reads 64 + 5 = 69.
        EXPECT_NEAR (harmonyFor (0, 64.0f, 0.005), 69.0, 1.0e-3); // its first mark
    }

    TEST_F (HarmonyStage, DriftSettlesOnItsRandomTargetScaledByHumanize)
    {
        struct Case { float human; double expected; };
        const Case cases[] = { { 1.0f, 67.14 }, { 0.5f, 67.07 }, { 0.0f, 67.0 } };

        for (const auto& c : cases)
        {
            engine->reset();
            // Set after reset() so the drift starts from zero towards a known target in place of a
            // random one. At full humanize a target of 1 is worth 0.14 semitone, and the 4 s of
            // marks give the slow movement time to arrive.
            engine->harmony.drift[0] = 0.0f;
            engine->harmony.randomTarget[0] = 1.0f;
            engine->params.harmHuman = c.human;
            engine->params.h1Interval = 6;

            EXPECT_NEAR (harmonyFor (0, 64.0f, 4.0), c.expected, 2.0e-3) << "humanize " << c.human;
        }
    }

    //==============================================================================
    // The whole engine: the tune stage as the chain calls it, measured on the output.
    struct TuneChain : public ::testing::Test
    {
        void SetUp() override
        {
            engine->prepare (rate, 512);
            params.blockOn[blockTune] = true;
            params.key = 0;
            params.scale = 1;
            params.speed = 0.0f;
        }

        // The engine works in place, so the input is copied into both channels and the left one
        // returned. MIDI goes to the first block only; passing it again would repeat the note-on
        // in each block. The last block may be short: 72000 samples end with one of 320. Engine
        // state carries over to the next call unless prepare() comes between.
        std::vector<float> run (const std::vector<float>& input, const juce::MidiBuffer& firstBlockMidi = {})
        {
            std::vector<float> left (input), right (input);
            const juce::MidiBuffer none;
            const int n = (int) input.size();

            for (int start = 0; start < n; start += 512)
            {
                float* channels[2] = { left.data() + start, right.data() + start };
                engine->process (params, channels, 2, nullptr, 0, std::min (512, n - start),
                                 start == 0 ? firstBlockMidi : none, 120.0);
            }

            return left;
        }

        // Takes every queued frame out of the FIFO and drops those before the given time, so a
        // second call in the same test finds only what was added since.
        std::vector<PitchFrame> framesFrom (double seconds)
        {
            std::vector<PitchFrame> frames;
            const auto scope = engine->pitchFifo.read (engine->pitchFifo.getNumReady());
            scope.forEach ([&] (int index)
            {
                if (engine->pitchFrames[(size_t) index].time >= seconds)
                    frames.push_back (engine->pitchFrames[(size_t) index]);
            });
            return frames;
        }

        // Peak-to-peak pitch movement in cents over short frames, measured on the signal.
        static double pitchSwingCents (const std::vector<float>& x, int start, int count, double lo, double hi)
        {
            double low = 1.0e9, high = -1.0e9;
            for (int at = start; at + 2400 <= start + count; at += 960)
            {
                const double cents = centsBetween (peakFrequency (x, rate, lo, hi, at, 2400), 440.0);
                low = std::min (low, cents);
                high = std::max (high, cents);
            }
            return high - low;
        }

        std::unique_ptr<VocalChain> engine = std::make_unique<VocalChain>();
        ChainParams params;
    };

    TEST_F (TuneChain, SharpToneComesOutInTuneAndTheHistoryAgrees)
    {
        const double sungHz = 440.0 * std::pow (2.0, 35.0 / 1200.0);
        const auto out = run (harmonicTone (sungHz, rate, (int) (1.5 * rate)));

        const double hz = peakFrequency (out, rate, 400.0, 480.0, (int) (1.0 * rate), (int) (0.5 * rate));
        EXPECT_NEAR (centsBetween (hz, 440.0), 0.0, 3.0);

        const auto frames = framesFrom (1.0);
        // Half a second of a 449 Hz tone holds about 224 periods. The check also keeps the loop
        // below from passing on an empty list.
        ASSERT_GT (frames.size(), 100u);
        for (const auto& f : frames)
        {
            EXPECT_NEAR (f.detectedNote, 69.35f, 0.05f);
            EXPECT_EQ (f.targetNote, 69);
            // Compares the note the engine reported with the pitch measured on the signal, both in
            // cents above A, so the history has to describe what is really heard and not just the
            // target.
            EXPECT_NEAR (100.0 * (f.outputNote - 69.0f), centsBetween (hz, 440.0), 3.0);
        }
    }

    TEST_F (TuneChain, SlowRetuneKeepsVibratoAndInstantRetuneRemovesIt)
    {
        const auto input = vibratoTone (440.0, rate, (int) (2.0 * rate), 30.0, 5.0, 0.5f, 6);
        const int start = (int) (1.0 * rate), count = (int) (1.0 * rate);
        const double sungSwing = pitchSwingCents (input, start, count, 380.0, 500.0);

        params.speed = 400.0f;
        const double slowSwing = pitchSwingCents (run (input), start, count, 380.0, 500.0);

        // Starts the second run from a fresh state, so that nothing left by the slow retune
        // colours it.
        engine->prepare (rate, 512);
        params.speed = 0.0f;
        const double instantSwing = pitchSwingCents (run (input), start, count, 380.0, 500.0);

        // What remains at speed 0 is the shifter's own wobble: its marks follow the tracker's
        // period, which lags a fast vibrato, so the grains' phase drifts by a few cents.
        EXPECT_GT (sungSwing, 45.0);
        // Both limits are relative to the swing of the input measured in the same way, so any
        // smoothing by the 50 ms windows affects all sides alike.
        EXPECT_GT (slowSwing, 0.8 * sungSwing);
        EXPECT_LT (instantSwing, 0.3 * sungSwing);
    }

    TEST_F (TuneChain, HeldMidiNoteReplacesTheScale)
    {
        params.sourceMidi = true;
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0);

        // 0.2 below F, so C major would pull it up to F while the held E alone pulls it down to
        // 64. The search range of 300 to 365 Hz holds both notes, so a correction to the wrong one
        // would be found and reported.
        const double sungHz = noteToHz (65.0 - 0.2);
        const auto out = run (harmonicTone (sungHz, rate, (int) (1.5 * rate)), midi);

        const double hz = peakFrequency (out, rate, 300.0, 365.0, (int) (1.0 * rate), (int) (0.5 * rate));
        EXPECT_NEAR (centsBetween (hz, noteToHz (64.0)), 0.0, 3.0);
        EXPECT_EQ (engine->allowedNoteMask.load(), 1 << 4);

        const auto frames = framesFrom (1.0);
        ASSERT_FALSE (frames.empty());
        EXPECT_EQ (frames.back().targetNote, 64);
        EXPECT_NEAR (frames.back().detectedNote, 64.8f, 0.05f);
    }

    TEST_F (TuneChain, HarmonyThirdAboveSingsTheScaleNote)
    {
        params.blockOn[blockHarmony] = true;
        params.h1Interval = 6;
        params.h1Level = 1.0f;
        params.h2Interval = 0;
        params.harmHuman = 0.0f;

        // A plain sine has no overtones, and the 370 to 420 Hz search leaves out the lead at about
        // 330 Hz, so the peak near 392 Hz is the harmony voice.
        const auto out = run (sine (noteToHz (64.0), rate, (int) (1.5 * rate)));
        const int start = (int) (1.0 * rate), count = (int) (0.5 * rate);

        const double hz = peakFrequency (out, rate, 370.0, 420.0, start, count);
        EXPECT_NEAR (centsBetween (hz, noteToHz (67.0)), 0.0, 3.0);
        EXPECT_GT (toneAmplitude (out, hz, rate, start, count), 0.2);
        EXPECT_EQ (engine->harmony.note[0], 67);
    }
}
} // namespace corvane
