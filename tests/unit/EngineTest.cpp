#include "dsp/engine/VocalChain.h"
#include "tests/dsp/SignalTools.h"
#include "tests/dsp/SpectrumTools.h"
#include "tests/dsp/VowelTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace corvane;

namespace
{
    ChainParams allOff()
    {
        ChainParams p;
        for (auto& on : p.blockOn)
            on = false;
        return p;
    }

    // A prepared engine, processed in blocks with the host tempo and MIDI of the caller.
    struct Engine
    {
        explicit Engine (double rate, bool lowLatency = false)
        {
            chain->prepare (rate, 512);
            chain->setLowLatency (lowLatency);
        }

        std::vector<std::vector<float>> run (const ChainParams& p, std::vector<float> left, std::vector<float> right,
                                             int blockSize = 512, const juce::MidiBuffer* midi = nullptr, double bpm = 120.0)
        {
            const int total = (int) left.size();
            juce::MidiBuffer none;
            for (int start = 0; start < total; start += blockSize)
            {
                const int n = std::min (blockSize, total - start);
                float* channels[2] = { left.data() + start, right.data() + start };
                chain->process (p, channels, 2, nullptr, 0, n, midi != nullptr && start == 0 ? *midi : none, bpm);
            }
            return { left, right };
        }

        std::unique_ptr<VocalChain> chain = std::make_unique<VocalChain>();
    };

    // The lag of y against the input one latency earlier over y[from, from + count): the best
    // normalised correlation within +-radius samples, refined by a parabola through its
    // neighbours; with that correlation. Positive when y comes late.
    struct Match
    {
        double lag, correlation;
    };
    Match matchInput (const std::vector<float>& in, const std::vector<float>& y, int latency, int from, int count, int radius)
    {
        auto at = [&] (int d)
        {
            double xy = 0.0, xx = 0.0, yy = 0.0;
            for (int i = from; i < from + count; ++i)
            {
                const double a = in[(size_t) (i - latency - d)], b = y[(size_t) i];
                xy += a * b;
                xx += a * a;
                yy += b * b;
            }
            return xy / std::sqrt (xx * yy + 1e-30);
        };
        int best = 0;
        double bestValue = -2.0;
        for (int d = -radius; d <= radius; ++d)
            if (const double v = at (d); v > bestValue)
            {
                bestValue = v;
                best = d;
            }
        const double a = at (best - 1), c = at (best + 1), den = a - 2.0 * bestValue + c;
        return { best + (std::abs (den) > 1e-12 ? 0.5 * (a - c) / den : 0.0), bestValue };
    }

    std::vector<float> impulseAt (int n, int at)
    {
        std::vector<float> x ((size_t) n, 0.0f);
        x[(size_t) at] = 1.0f;
        return x;
    }
}

struct LatencyCase
{
    double rate;
    bool low;
    int latency;
};

class EngineLatency : public ::testing::TestWithParam<LatencyCase> {};

TEST_P (EngineLatency, ImpulseComesOutAfterExactlyTheLatency)
{
    const auto c = GetParam();
    Engine e (c.rate, c.low);
    EXPECT_EQ (e.chain->latencySamples, c.latency);

    const int n = (int) c.rate;
    const int at = n / 2; // well after the 30 ms gain ramps
    auto p = allOff();

    // Wet (mix 100 %): both channels carry the mono average.
    const auto wet = e.run (p, impulseAt (n, at), std::vector<float> ((size_t) n, 0.0f));
    for (int i = 0; i < n; ++i)
    {
        const float expected = i == at + c.latency ? 0.5f : 0.0f;
        ASSERT_NEAR (wet[0][(size_t) i], expected, 1e-6f) << i;
        ASSERT_NEAR (wet[1][(size_t) i], expected, 1e-6f) << i;
    }

    // Dry (mix 0 %): each channel delayed on its own.
    Engine dryEngine (c.rate, c.low);
    p.mix = 0.0f;
    const auto dry = dryEngine.run (p, impulseAt (n, at), impulseAt (n, at + 7));
    EXPECT_EQ (dry[0][(size_t) (at + c.latency)], 1.0f);
    EXPECT_EQ (dry[1][(size_t) (at + 7 + c.latency)], 1.0f);
    EXPECT_EQ (dry[1][(size_t) (at + c.latency)], 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates, EngineLatency,
                          ::testing::Values (LatencyCase { 44100.0, false, 882 }, LatencyCase { 44100.0, true, 441 },
                                             LatencyCase { 48000.0, false, 960 }, LatencyCase { 48000.0, true, 480 },
                                             LatencyCase { 96000.0, false, 1920 }, LatencyCase { 96000.0, true, 960 }));

TEST (Engine, PrepareSizesTheLatencyLinesAndRampsTheGainsOver30ms)
{
    Engine e (48000.0);
    EXPECT_EQ (e.chain->dryDelays[0].mask, 1023);
    EXPECT_EQ (e.chain->leadDryDelay.delay, 960.0f);
    EXPECT_EQ ((int) e.chain->harmonyTimingDelays[0].buffer.size(), 4096);

    // After the first prepare the output gain ramps up from 0 over 1440 samples.
    auto p = allOff();
    p.mix = 0.0f;
    std::vector<float> ones ((size_t) 2000, 1.0f);
    const auto out = e.run (p, ones, ones, 2000);
    EXPECT_NEAR (out[0][960 + 0], 961.0f / 1440.0f, 1e-3f);
    EXPECT_NEAR (out[0][1439], 1.0f, 1e-6f);
    EXPECT_EQ (out[0][1500], 1.0f);
}

namespace
{
    // Gain of y against x delayed by d over [start, start + count): the least-squares factor.
    double gainAgainst (const std::vector<float>& y, const std::vector<float>& x, int d, int start, int count)
    {
        double xy = 0.0, xx = 0.0;
        for (int i = start; i < start + count; ++i)
        {
            xy += (double) y[(size_t) i] * x[(size_t) (i - d)];
            xx += (double) x[(size_t) (i - d)] * x[(size_t) (i - d)];
        }
        return xy / xx;
    }

    // Spectral centroid of the harmonics of f0 below 4 kHz.
    double harmonicCentroid (const std::vector<float>& y, double f0, double rate, int start, int count)
    {
        double weighted = 0.0, total = 0.0;
        for (int k = 1; k * f0 < 4000.0; ++k)
        {
            const double a = test::toneAmplitude (y, k * f0, rate, start, count);
            weighted += k * f0 * a * a;
            total += a * a;
        }
        return weighted / total;
    }
}

TEST (Engine, HarmonyVoiceIsMixedWithGain188AndTheEqualPowerPanLaw)
{
    // A unison harmony on a steady tone is the tone itself, one latency late, so each channel
    // is the dry voice plus the harmony at its pan gain.
    struct Case
    {
        float pan;
        double left, right; // harmony gain into each channel
    };
    for (const Case c : { Case { 0.0f, 1.88 * 0.70710678, 1.88 * 0.70710678 }, Case { -1.0f, 1.88, 0.0 },
                          Case { 1.0f, 0.0, 1.88 }, Case { -0.5f, 1.88 * 0.92387953, 1.88 * 0.38268343 } })
    {
        Engine e (48000.0);
        auto p = allOff();
        p.blockOn[blockHarmony] = true;
        p.harmFixed = true;
        p.h1FixedSemis = 0;
        p.h1Level = 1.0f;
        p.h2Level = 0.0f;
        p.h1Pan = c.pan;
        p.harmHuman = 0.0f;
        const auto tone = test::harmonicTone (220.0, 48000.0, 24000, 0.3f, 6);
        const auto out = e.run (p, tone, tone);
        EXPECT_NEAR (gainAgainst (out[0], tone, 960, 12000, 9600), 1.0 + c.left, 0.01) << "pan " << c.pan;
        EXPECT_NEAR (gainAgainst (out[1], tone, 960, 12000, 9600), 1.0 + c.right, 0.01) << "pan " << c.pan;
    }
}

TEST (Engine, OctaveVoicesSoundAnOctaveFromTheInputAtTheirLevels)
{
    // Each octave voice panned hard left: left minus right is that voice alone (gain 1.64 down,
    // 1.3 up), at its level, an octave from the 220 Hz input.
    struct Case
    {
        bool up;
        float level;
        double hz, mixGain;
    };
    const auto tone = test::harmonicTone (220.0, 48000.0, 24000, 0.3f, 6);
    const int start = 12000, count = 9600;
    for (const Case c : { Case { false, 1.0f, 110.0, 1.64 }, Case { false, 0.5f, 110.0, 1.64 },
                          Case { true, 1.0f, 440.0, 1.3 }, Case { true, 0.5f, 440.0, 1.3 } })
    {
        Engine e (48000.0);
        auto p = allOff();
        p.blockOn[blockPitch] = true;
        (c.up ? p.octUp : p.octDown) = c.level;
        (c.up ? p.octUpPan : p.octDownPan) = -1.0f;
        const auto out = e.run (p, tone, tone);
        std::vector<float> voice (tone.size());
        for (size_t i = 0; i < voice.size(); ++i)
            voice[i] = out[0][i] - out[1][i];

        const double hz = test::peakFrequency (voice, 48000.0, c.hz * 0.9, c.hz * 1.1, start, count);
        EXPECT_NEAR (test::centsBetween (hz, c.hz), 0.0, 3.0) << (c.up ? "up" : "down");
        const double levelDb = test::toDb (test::rms (voice, start, count) / (c.mixGain * c.level * test::rms (tone, start, count)));
        std::printf ("[ measured ] octave %s at level %.1f: %.2f dB against the input at its mix gain\n", c.up ? "up" : "down",
                     c.level, levelDb);
        // Up an octave this 1/k tone loses most of its fundamental's power to the kept formants.
        EXPECT_NEAR (levelDb, c.up ? -3.4 : -0.6, 1.0) << (c.up ? "up " : "down ") << c.level;
    }
}

TEST (Engine, LeadFormantMovesTheSpectrumAndNotThePitch)
{
    const auto tone = test::harmonicTone (220.0, 48000.0, 24000, 0.3f, 18);
    const int start = 12000, count = 9600;
    auto centroidAndPitch = [&] (float formant)
    {
        Engine e (48000.0);
        auto p = allOff();
        p.blockOn[blockTune] = true;
        p.scale = 0;
        p.speed = 0.0f;
        p.formant = formant;
        const auto out = e.run (p, tone, tone)[0];
        return std::pair { harmonicCentroid (out, 220.0, 48000.0, start, count),
                           test::peakFrequency (out, 48000.0, 200.0, 240.0, start, count) };
    };

    const auto plain = centroidAndPitch (0.0f), up = centroidAndPitch (4.0f), down = centroidAndPitch (-4.0f);
    EXPECT_GT (up.first / plain.first, 1.1);
    EXPECT_LT (down.first / plain.first, 0.92);
    for (const auto& r : { plain, up, down })
        EXPECT_NEAR (test::centsBetween (r.second, 220.0), 0.0, 3.0);
}

TEST (Engine, PitchShiftAloneTurnsTheLeadVoiceOn)
{
    Engine e (48000.0);
    auto p = allOff();
    p.blockOn[blockPitch] = true;
    p.shift = 3.0f;
    const auto tone = test::harmonicTone (220.0, 48000.0, 24000, 0.3f, 6);
    const auto out = e.run (p, tone, tone)[0];
    const double expected = 220.0 * std::pow (2.0, 3.0 / 12.0);
    const double hz = test::peakFrequency (out, 48000.0, 200.0, 300.0, 12000, 9600);
    EXPECT_NEAR (test::centsBetween (hz, expected), 0.0, 3.0);
}

TEST (Engine, AHarmonyVoiceSwitchedOnAgainStartsFromAnEmptyRing)
{
    // Switched off, a voice keeps whatever its last grains wrote ahead of the output. When it
    // comes back, nothing of that may remain: only grains placed since.
    Engine e (48000.0);
    auto p = allOff();
    p.blockOn[blockHarmony] = true;
    p.harmFixed = true;
    p.h1FixedSemis = 7;
    p.h1Level = 1.0f;
    p.h2Level = 0.0f;
    p.harmHuman = 0.0f;
    const auto tone = test::harmonicTone (220.0, 48000.0, 60000, 0.3f, 6);
    auto piece = [&] (int from, int n) { return std::vector<float> (tone.begin() + from, tone.begin() + from + n); };

    e.run (p, piece (0, 24000), piece (0, 24000));
    const auto& voice = e.chain->harmonyVoices[0];
    ASSERT_GT (test::peakAbs (voice.out), 0.01); // grains waiting ahead of the output

    p.h1Level = 0.0f;
    e.run (p, piece (24000, 4800), piece (24000, 4800));
    p.h1Level = 1.0f;
    e.run (p, piece (28800, 1), piece (28800, 1));

    const auto pos = e.chain->shifterInput.sampleCount - 1 - e.chain->latencySamples;
    // Beyond the reach of any grain placed since (a grain spans at most 2 x 600 samples here).
    for (int64_t at = (int64_t) voice.nextGrainPos + 1200; at <= pos + ShifterVoice::outSize; ++at)
    {
        ASSERT_EQ (voice.out[(size_t) (at & ShifterVoice::outMask)], 0.0f) << "position " << at - pos << " ahead";
    }
}

TEST (Engine, AHarmonyVoiceWithoutANoteIsSilent)
{
    // "MIDI Chord" with only the lead's own pitch class held: no note for the voice.
    Engine e (48000.0);
    auto p = allOff();
    p.blockOn[blockHarmony] = true;
    p.harmMidiChord = true;
    p.h1Level = 1.0f;
    p.h2Level = 1.0f;
    p.h1Pan = -1.0f;
    p.h2Pan = -1.0f;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 45, 0.8f), 0); // A, the tone's own pitch class
    const auto tone = test::harmonicTone (220.0, 48000.0, 24000, 0.3f, 6);
    const auto out = e.run (p, tone, tone, 512, &midi);
    EXPECT_EQ (e.chain->harmony.note[0], -1);
    std::vector<float> side (tone.size());
    for (size_t i = 0; i < side.size(); ++i)
        side[i] = out[0][i] - out[1][i];
    EXPECT_EQ (test::peakAbs (side), 0.0);
}

TEST (Engine, MidiEventsApplyAtTheirSamplePositionAndNeverPastTheBlock)
{
    Engine e (48000.0);
    auto p = allOff();

    juce::MidiBuffer late;
    late.addEvent (juce::MidiMessage::noteOn (1, 64, 0.8f), 10);
    std::vector<float> silence ((size_t) 10, 0.0f);
    e.run (p, silence, silence, 10, &late);
    EXPECT_EQ (e.chain->heldNoteMask.load(), 0);

    juce::MidiBuffer due;
    due.addEvent (juce::MidiMessage::noteOn (1, 64, 0.8f), 9);
    e.run (p, silence, silence, 10, &due);
    EXPECT_EQ (e.chain->heldNoteMask.load(), 1 << 4);
    EXPECT_EQ (e.chain->status.getInt (ChainStatus::heldNote0), 64);
}

TEST (Engine, MidiSynthCarrierStartsOnTheSampleOfTheNoteOn)
{
    // Two engines fed alike; only one gets a note-on at sample 10 of a block.
    auto p = allOff();
    p.blockOn[blockTalk] = true;
    p.voxCarrier = 1;
    p.voxSibilance = 0.0f;

    Engine quiet (48000.0), played (48000.0);
    const auto tone = test::harmonicTone (220.0, 48000.0, 9600, 0.3f);
    quiet.run (p, tone, tone);
    played.run (p, tone, tone);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 57, 0.8f), 10);
    std::vector<float> block (tone.begin(), tone.begin() + 64);
    const auto without = quiet.run (p, block, block, 64);
    const auto with = played.run (p, block, block, 64, &midi);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ (with[0][(size_t) i], without[0][(size_t) i]) << i;
    EXPECT_NE (with[0][10], without[0][10]);
}

TEST (Engine, DelayTailRunsTwelveSecondsAfterTheSwitchGoesOffThenClears)
{
    const double rate = 16000.0; // the tail is counted in samples: a low rate keeps the test quick
    Engine e (rate);
    auto p = allOff();
    p.blockOn[blockDelay] = true;
    p.dlySync = false;
    p.dlyTime = 100.0f;
    p.dlyFeedback = 1.0f;
    p.dlyMix = 1.0f;
    p.dlyDuck = 0.0f;

    const int n = (int) rate;
    auto burst = test::sine (500.0, rate, n, 0.5f);
    std::fill (burst.begin() + 800, burst.end(), 0.0f);
    e.run (p, burst, burst);

    p.blockOn[blockDelay] = false;
    const int tail = (int) (12.0 * rate);
    const int total = tail + 2 * n;
    const std::vector<float> silence ((size_t) total, 0.0f);
    const auto out = e.run (p, silence, silence);

    // Still ringing (however quietly) just before the end of the tail, exactly silent after it.
    EXPECT_GT (test::peakAbs (out[0], tail - n, n - 1), 1e-12);
    EXPECT_EQ (test::peakAbs (out[0], tail + 1), 0.0);

    // Switched on again, it starts from a clean state.
    p.blockOn[blockDelay] = true;
    const auto again = e.run (p, std::vector<float> ((size_t) n, 0.0f), std::vector<float> ((size_t) n, 0.0f));
    EXPECT_EQ (test::peakAbs (again[0]), 0.0);
}

TEST (Engine, ResetForgetsHeldNotesAndTheirMask)
{
    Engine e (48000.0);
    auto p = allOff();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    std::vector<float> silence ((size_t) 64, 0.0f);
    e.run (p, silence, silence, 64, &midi);
    ASSERT_EQ (e.chain->heldNoteMask.load(), 1);

    e.chain->reset();
    EXPECT_EQ (e.chain->heldNoteMask.load(), 0);
    e.run (p, silence, silence, 64);
    EXPECT_EQ (e.chain->status.getInt (ChainStatus::heldNote0), -1);
}

TEST (Engine, TempoCellFollowsTheHostWithinItsLimits)
{
    struct Case { double bpm; float expected; };
    for (auto c : { Case { 12.0, 30.0f }, Case { 480.0, 300.0f }, Case { 0.0, 120.0f }, Case { -5.0, 120.0f },
                    Case { std::nan (""), 120.0f }, Case { 97.5, 97.5f } })
    {
        Engine e (48000.0);
        std::vector<float> silence ((size_t) 16, 0.0f);
        e.run (allOff(), silence, silence, 16, nullptr, c.bpm);
        EXPECT_EQ (e.chain->status.getFloat (ChainStatus::tempoBpm), c.expected) << c.bpm;
    }
}

TEST (Engine, AnyBlockSizeGivesTheSameOutput)
{
    auto p = allOff();
    p.blockOn[blockStrip] = true;
    p.blockOn[blockTune] = true;
    p.blockOn[blockDelay] = true;
    p.blockOn[blockReverb] = true;
    const auto tone = test::vibratoTone (220.0, 48000.0, 24000, 30.0, 5.0, 0.3f, 6);

    Engine reference (48000.0);
    const auto expected = reference.run (p, tone, tone, 512);

    for (int size : { 1, 37, 4096 })
    {
        Engine e (48000.0);
        const auto out = e.run (p, tone, tone, size);
        for (size_t i = 0; i < tone.size(); ++i)
            ASSERT_EQ (out[0][i], expected[0][i]) << "block " << size << " sample " << i;
    }
}

TEST (Engine, NonFiniteInputLeavesNoStateBehindAfterReset)
{
    auto p = allOff();
    for (auto& on : p.blockOn)
        on = true;
    p.harmFixed = true;

    Engine e (48000.0);
    auto tone = test::harmonicTone (220.0, 48000.0, 24000, 0.3f);
    tone[5000] = std::numeric_limits<float>::quiet_NaN();
    e.run (p, tone, tone);
    e.chain->reset();

    const auto clean = test::harmonicTone (220.0, 48000.0, 48000, 0.3f);
    const auto out = e.run (p, clean, clean);
    for (float v : out[0])
        ASSERT_TRUE (std::isfinite (v));
}

TEST (Engine, CountersThatOnlyCountUpBehaveTheSameAfterDaysOfPlayback)
{
    // Long past their tails, DELAY and REVERB stay skipped; the counters never overflow.
    Engine e (48000.0);
    auto p = allOff();
    e.chain->delayTailCounter = std::numeric_limits<int32_t>::max() - 10;
    e.chain->reverbTailCounter = std::numeric_limits<int32_t>::max() - 10;
    e.chain->harmony.counter = std::numeric_limits<int32_t>::max() - 10;

    const auto tone = test::harmonicTone (220.0, 48000.0, 4800, 0.3f);
    e.run (p, tone, tone);
    EXPECT_GE (e.chain->delayTailCounter, (int32_t) (12 * 48000));
    EXPECT_GE (e.chain->reverbTailCounter, (int32_t) (16 * 48000));
    EXPECT_GE (e.chain->harmony.counter, 0);
    EXPECT_LT (e.chain->harmony.counter, 4096);
}

TEST (Engine, GateStatusKeepsMovingWhileTheGateIsOff)
{
    Engine e (48000.0);
    auto p = allOff();
    const auto tone = test::sine (300.0, 48000.0, 9600, 0.5f);
    e.run (p, tone, tone);

    EXPECT_EQ (e.chain->status.getFloat (ChainStatus::gateGainDb), 0.0f);
    EXPECT_FLOAT_EQ (e.chain->status.getFloat (ChainStatus::gateOpenRatio), 1.0f);
    EXPECT_GT (e.chain->status.getFloat (ChainStatus::gateLevelDb), -10.0f);

    // Switched on with the voice gone quiet: the ratio falls and the applied gain shows the range.
    p.blockOn[blockGate] = true;
    p.gateRange = 40.0f;
    p.gateHold = 0.0f;
    p.gateRelease = 10.0f;
    const std::vector<float> silence ((size_t) 48000, 0.0f);
    e.run (p, silence, silence, 48000);
    EXPECT_NEAR (e.chain->status.getFloat (ChainStatus::gateOpenRatio), 0.17f, 0.02f); // the envelope's fall to -56 dB
    e.run (p, silence, silence, 48000);
    EXPECT_EQ (e.chain->status.getFloat (ChainStatus::gateOpenRatio), 0.0f);
    EXPECT_NEAR (e.chain->status.getFloat (ChainStatus::gateGainDb), -40.0f, 0.1f);
    EXPECT_EQ (e.chain->status.getFloat (ChainStatus::gateLevelDb), -100.0f);
}

TEST (Engine, ReverbDuckDepthIsPublished)
{
    Engine e (48000.0);
    auto p = allOff();
    p.blockOn[blockReverb] = true;
    p.revDuck = 1.0f;
    const auto loud = test::sine (300.0, 48000.0, 24000, 0.5f);
    e.run (p, loud, loud);
    // A voice at -20 dB or louder ducks the reverb fully: gain x 0.15.
    EXPECT_NEAR (e.chain->status.getFloat (ChainStatus::reverbDuckDb), -20.0f * std::log10 (0.15f), 0.01f);

    p.revDuck = 0.0f;
    e.run (p, loud, loud);
    EXPECT_EQ (e.chain->status.getFloat (ChainStatus::reverbDuckDb), 0.0f);
}

//==============================================================================
// Shifted voices and the dry path must line up: an in-tune voice through TUNE is the input
// one latency late, so partial mixes, fades and the bypass crossfade do not comb-filter it.
struct AlignedCase
{
    double hz;
    bool low;
    int voice; // "voice" range: a low singer picks "Low"
};

class EngineTunedVoiceAlignment : public ::testing::TestWithParam<AlignedCase> {};

TEST_P (EngineTunedVoiceAlignment, InTuneVoiceIsTheInputOneLatencyLate)
{
    const auto c = GetParam();
    const double rate = 48000.0;
    const auto tone = test::harmonicTone (c.hz, rate, (int) (0.55 * rate), 0.3f, 10);

    auto p = allOff();
    p.blockOn[blockTune] = true;
    p.speed = 0.0f;
    p.scale = 0;
    p.voice = c.voice;

    auto render = [&] (float mix)
    {
        auto q = p;
        q.mix = mix;
        Engine e (rate, c.low);
        return e.run (q, tone, tone)[0];
    };

    const auto lead = render (1.0f);
    const int latency = (int) std::lround ((c.low ? 0.01 : 0.02) * rate);
    const int start = (int) (0.2 * rate), count = (int) (0.3 * rate);

    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (int i = start; i < start + count; ++i)
    {
        const double a = tone[(size_t) (i - latency)], b = lead[(size_t) i];
        xy += a * b;
        xx += a * a;
        yy += b * b;
    }
    const double correlation = xy / std::sqrt (xx * yy);
    const double halfMixDb = test::toDb (test::rms (render (0.5f), start, count) / test::rms (render (0.0f), start, count));

    std::printf ("[ measured ] %.0f Hz%s: correlation %.4f at the latency, mix 50 %% %+.2f dB against 0 %%\n", c.hz,
                 c.low ? " (low latency)" : "", correlation, halfMixDb);
    EXPECT_GE (correlation, 0.99);
    EXPECT_NEAR (halfMixDb, 0.0, 0.5);
}

INSTANTIATE_TEST_SUITE_P (Voices, EngineTunedVoiceAlignment,
                          ::testing::Values (AlignedCase { 82.4069, false, 2 }, AlignedCase { 110.0, false, 2 },
                                             AlignedCase { 220.0, false, 1 }, AlignedCase { 440.0, false, 1 },
                                             AlignedCase { 880.0, false, 1 }, AlignedCase { 82.4069, true, 2 },
                                             AlignedCase { 110.0, true, 2 }, AlignedCase { 220.0, true, 1 },
                                             AlignedCase { 440.0, true, 1 }, AlignedCase { 880.0, true, 1 }));

//==============================================================================
// An in-tune voice through TUNE at speed 0 stays on the dry voice sample for sample, however
// long the note: the grains must land where the input's own periods lie, so a tracker period
// a hair off the waveform's may not add up over the periods. Any lag combs the two at Mix 50,
// first in the top octaves.
TEST (Engine, InTuneVoiceKeepsToTheDryOneThroughALongNote)
{
    const double rate = 48000.0;
    const int n = (int) (1.9 * rate), window = (int) (0.05 * rate);
    const int from = (int) (0.3 * rate), windows = (n - from) / window; // 32 windows over 1.6 s

    struct Case
    {
        double hz;
        int voice; // a low singer picks "Low"
    };
    const Case cases[] = { { 82.4069, 2 }, { 110.0, 2 }, { 220.0, 1 }, { 440.0, 1 }, { 880.0, 1 } };

    for (bool low : { false, true })
        for (const auto& c : cases)
        {
            // Harmonics up to 10 kHz.
            const auto tone = test::harmonicTone (c.hz, rate, n, 0.3f, (int) (10000.0 / c.hz));
            const int latency = (int) std::lround ((low ? 0.01 : 0.02) * rate);

            auto p = allOff();
            p.blockOn[blockTune] = true;
            p.speed = 0.0f;
            p.scale = 0;
            p.voice = c.voice;
            auto render = [&] (float mix)
            {
                auto q = p;
                q.mix = mix;
                Engine e (rate, low);
                return e.run (q, tone, tone)[0];
            };
            const auto wet = render (1.0f);

            std::vector<double> lags;
            for (int w = 0; w < windows; ++w)
                lags.push_back (matchInput (tone, wet, latency, from + w * window, window, 8).lag);
            double mean = 0.0;
            for (double lag : lags)
                mean += lag / (double) lags.size();
            const auto [lowest, highest] = std::minmax_element (lags.begin(), lags.end());

            // The top band at Mix 50 against Mix 0 (the dry voice alone).
            const int segments = (n - from) / 4096;
            const double topDb = 10.0 * std::log10 (test::powerBetween (test::powerSpectrum (render (0.5f), from, segments), rate, 4000.0, 10000.0)
                                                    / test::powerBetween (test::powerSpectrum (render (0.0f), from, segments), rate, 4000.0, 10000.0));

            std::printf ("[ measured ] %6.1f Hz%s: lag %+.3f .. %+.3f samples (mean %+.3f), 4-10 kHz at Mix 50 %+.2f dB\n", c.hz,
                         low ? " (low latency)" : "", *lowest, *highest, mean, topDb);
            const std::string name = std::to_string (c.hz) + (low ? " Hz, low latency" : " Hz");
            EXPECT_LE (std::max (std::abs (*lowest), std::abs (*highest)), 0.25) << name;
            EXPECT_LE (std::max (mean - *lowest, *highest - mean), 0.25) << name;
            EXPECT_NEAR (topDb, 0.0, 0.5) << name;
        }
}

//==============================================================================
// "oo" around D3: the second harmonic sits on a narrow first formant, so the voice is nearly a
// sine an octave up. Shifted or tuned, the output must still be the note it should be: nearly
// all of its energy on the harmonics of that pitch (a voice taken an octave high, or switching
// between the two, leaves the odd harmonics empty or smears energy between them).
TEST (Engine, SungOoKeepsItsOctaveThroughPitchAndTune)
{
    const double rate = 48000.0, vibratoRate = 5.5, depth = 20.0;
    const int n = (int) (0.6 * rate);
    const int latency = (int) std::lround (0.02 * rate);

    struct Mode
    {
        const char* name;
        float shift; // semitones through PITCH; 0 for TUNE at speed 0
    };
    const Mode modes[] = { { "PITCH +5", 5.0f }, { "PITCH -5", -5.0f }, { "TUNE", 0.0f } };

    for (const auto& mode : modes)
    {
        double worst = 1.0, worstHz = 0.0, worstBandwidth = 0.0;
        for (double bandwidth : { 60.0, 80.0 })
            for (double hz = 140.0; hz <= 157.0; hz += 1.0)
            {
                const auto voice = test::sungVowel (test::vowelU (bandwidth), hz, depth, vibratoRate, rate, n);

                auto p = allOff();
                p.voice = 1;
                if (mode.shift != 0.0f)
                {
                    p.blockOn[blockPitch] = true;
                    p.shift = mode.shift;
                }
                else
                {
                    p.blockOn[blockTune] = true;
                    p.speed = 0.0f;
                    p.scale = 0;
                }
                Engine e (rate);
                const auto out = e.run (p, voice, voice)[0];

                // The pitch each window should have: the input's, one latency earlier, shifted; or
                // the note TUNE holds, the one nearest the sung pitch.
                const double tuned = test::noteToHz (std::round (69.0 + 12.0 * std::log2 (hz / 440.0)));
                double on = 0.0;
                int windows = 0;
                for (int start = (int) (0.15 * rate); start + 2048 <= n; start += 4096, ++windows)
                {
                    const double sung = test::vibratoHz (hz, depth, vibratoRate, rate, start + 1024 - latency);
                    const double wanted = mode.shift != 0.0f ? sung * std::pow (2.0, mode.shift / 12.0) : tuned;
                    on += test::harmonicShare (out, start, wanted, rate);
                }
                const double share = on / windows;
                if (share < worst)
                {
                    worst = share;
                    worstHz = hz;
                    worstBandwidth = bandwidth;
                }
                EXPECT_GE (share, 0.90) << mode.name << " at " << hz << " Hz, F1 bandwidth " << bandwidth << " Hz";
            }
        std::printf ("[ measured ] %s: at least %.1f %% on the intended harmonics (lowest at %.0f Hz, bandwidth %.0f Hz)\n",
                     mode.name, 100.0 * worst, worstHz, worstBandwidth);
    }

    // The fixture itself: the sung input has its energy on its own harmonics.
    const auto voice = test::sungVowel (test::vowelU (60.0), 150.0, depth, vibratoRate, rate, n);
    EXPECT_GE (test::harmonicShare (voice, (int) (0.3 * rate), test::vibratoHz (150.0, depth, vibratoRate, rate, 0.3 * rate + 1024), rate), 0.98);
}

//==============================================================================
// Unvoiced sound (breath, consonants) comes out of a shifted voice with the dry path, in both
// latency modes: in low latency its 5 ms marks would not be laid and read whole in time.
TEST (Engine, UnvoicedSoundKeepsToTheLatency)
{
    const double rate = 48000.0;
    const auto noise = test::whiteNoise ((int) (0.4 * rate), 0.3f, 777u);

    struct Case
    {
        const char* name;
        bool low, pitch;
    };
    const Case cases[] = { { "TUNE", false, false }, { "TUNE, low latency", true, false },
                           { "PITCH -3, low latency", true, true }, { "PITCH -3", false, true } };

    for (const auto& c : cases)
    {
        auto p = allOff();
        p.voice = 1;
        if (c.pitch)
        {
            p.blockOn[blockPitch] = true;
            p.shift = -3.0f;
        }
        else
        {
            p.blockOn[blockTune] = true;
            p.speed = 0.0f;
            p.scale = 0;
        }
        const int latency = (int) std::lround ((c.low ? 0.01 : 0.02) * rate);

        Engine e (rate, c.low);
        const auto out = e.run (p, noise, noise)[0];
        // Searched over +-600 samples: a mark's fall-back would show as a lag of hundreds.
        const auto [noiseLag, noiseMatch] = matchInput (noise, out, latency, (int) (0.1 * rate), (int) (0.25 * rate), 600);
        std::printf ("[ measured ] %s: noise comes out %+.2f samples from the dry path (correlation %.3f)\n", c.name,
                     noiseLag, noiseMatch);
        EXPECT_NEAR (noiseLag, 0.0, 1.0) << c.name;
        EXPECT_GT (noiseMatch, 0.99) << c.name;
    }
}

//==============================================================================
// Vowels and consonants in turn (a tone and noise, 0.3 s each): at every boundary the shifted
// voice goes on without repeating or dropping a stretch. An in-tune voice stays on the dry one
// right through the boundaries; a voice shifted down 3 semitones carries its own offset into
// the noise and closes it there gradually, then keeps to the dry path.
// (Lags by interpolated cross-correlation in 10 ms windows against the input at the latency.)
TEST (Engine, VoicedAndUnvoicedBoundariesNeitherRepeatNorDropSound)
{
    const double rate = 48000.0;
    const int segment = (int) (0.3 * rate), segments = 6;
    const int window = (int) (0.01 * rate), step = window / 2;
    const auto tone = test::harmonicTone (220.0, rate, segments * segment, 0.3f, 45);
    const auto noise = test::whiteNoise (segments * segment, 0.15f, 99u);
    std::vector<float> x ((size_t) (segments * segment));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (i / (size_t) segment) % 2 == 0 ? tone[i] : noise[i];

    for (bool low : { false, true })
    {
        const int latency = (int) std::lround ((low ? 0.01 : 0.02) * rate);
        const char* mode = low ? " (low latency)" : "";

        // TUNE at speed 0 on the in-tune tone: every window from 40 ms before each boundary to
        // 40 ms after it, noise and tone alike, is the input at the latency.
        {
            auto p = allOff();
            p.blockOn[blockTune] = true;
            p.speed = 0.0f;
            p.scale = 0;
            p.voice = 1;
            Engine e (rate, low);
            const auto y = e.run (p, x, x)[0];

            double worstLag = 0.0, worstMatch = 1.0;
            for (int b = 1; b < segments; ++b)
                for (int at = b * segment - 4 * window; at <= b * segment + 4 * window; at += step)
                {
                    const auto m = matchInput (x, y, latency, at + latency - window / 2, window, 100);
                    worstLag = std::max (worstLag, std::abs (m.lag));
                    worstMatch = std::min (worstMatch, m.correlation);
                }
            std::printf ("[ measured ] TUNE%s across the boundaries: lag within %.3f samples, correlation at least %.4f\n",
                         mode, worstLag, worstMatch);
            EXPECT_LE (worstLag, 0.25) << mode;
            EXPECT_GE (worstMatch, 0.99) << mode;
        }

        // PITCH -3: after each vowel the noise comes out with the voice's offset, which shrinks
        // smoothly (a stretch skipped or said twice would make the lag jump between windows) and
        // is gone 100 ms into the noise.
        {
            auto p = allOff();
            p.blockOn[blockPitch] = true;
            p.shift = -3.0f;
            p.voice = 1;
            Engine e (rate, low);
            const auto y = e.run (p, x, x)[0];

            double largestStep = 0.0, worstSettledLag = 0.0, worstSettledMatch = 1.0;
            for (int b = 1; b < segments; b += 2) // tone -> noise
            {
                // Lags of windows one window apart. The offset closes by a few percent of the time
                // passed (the grains come a little closer together); a stretch skipped or said
                // twice would jump by a large part of a period or grain. (The search and the output stay in range.)
                std::vector<double> lags;
                for (int at = b * segment + window; at + window + latency + 601 < (b + 1) * segment; at += step)
                {
                    const auto m = matchInput (x, y, latency, at + latency, window, 600);
                    lags.push_back (m.lag);
                    if (lags.size() > 2)
                        largestStep = std::max (largestStep, std::abs (m.lag - lags[lags.size() - 3]));
                    if (at >= b * segment + (int) (0.1 * rate))
                    {
                        worstSettledLag = std::max (worstSettledLag, std::abs (m.lag));
                        worstSettledMatch = std::min (worstSettledMatch, m.correlation);
                    }
                }
            }
            std::printf ("[ measured ] PITCH -3%s into the noise: lag moves at most %.1f samples per %d, then within %.3f "
                         "samples, correlation at least %.4f\n",
                         mode, largestStep, window, worstSettledLag, worstSettledMatch);
            EXPECT_LE (largestStep, 0.1 * window) << mode;
            EXPECT_LE (worstSettledLag, 1.0) << mode;
            EXPECT_GE (worstSettledMatch, 0.99) << mode;
        }
    }
}

//==============================================================================
// A harmony voice sings only once it knows its note for the phrase: never the lead's own
// pitch at a phrase start, the first phrase included.
TEST (Engine, HarmonyNeverSingsTheLeadsPitchAtAPhraseStart)
{
    // The lead at 440 Hz keeps its fifth 4.4 analysis bins away, so the fifth's own onset does not
    // read as the lead's pitch in a 20 ms window.
    const double rate = 48000.0, hz = 440.0, fifthHz = hz * std::pow (2.0, 7.0 / 12.0);
    const int phrase = (int) (0.4 * rate), gap = (int) (0.3 * rate);
    std::vector<float> input;
    std::vector<int> starts;
    for (int k = 0; k < 3; ++k)
    {
        input.insert (input.end(), (size_t) gap, 0.0f);
        starts.push_back ((int) input.size());
        // Sung 30 ms onsets: while the level changes, a shifted pure tone keeps a little of
        // its own frequency (0.06 of the harmony's level for a 20 ms onset), which is not the
        // fault looked for here (a unison at up to 0.7 of it).
        auto tone = test::sine (hz, rate, phrase, 0.3f);
        const int edge = (int) (0.03 * rate);
        for (int i = 0; i < edge; ++i)
        {
            const float g = 0.5f - 0.5f * (float) std::cos (0.5 * test::twoPi * i / edge);
            tone[(size_t) i] *= g;
            tone[(size_t) (phrase - 1 - i)] *= g;
        }
        input.insert (input.end(), tone.begin(), tone.end());
    }
    input.insert (input.end(), (size_t) gap, 0.0f);

    auto p = allOff();
    p.blockOn[blockHarmony] = true;
    p.harmFixed = true;
    p.h1FixedSemis = 7;
    p.h1Level = 1.0f;
    p.h1Pan = -1.0f;
    p.h2Level = 0.0f;
    p.harmHuman = 0.0f;

    for (bool low : { false, true })
    {
        Engine e (rate, low);
        const auto out = e.run (p, input, input);
        const int latency = e.chain->latencySamples;
        std::vector<float> harmonyAlone (input.size());
        for (size_t i = 0; i < input.size(); ++i)
            harmonyAlone[i] = out[0][i] - out[1][i]; // the lead is in both channels alike

        const int window = (int) (0.02 * rate);
        const double steady = test::toneAmplitude (harmonyAlone, fifthHz, rate, starts[0] + latency + phrase / 2, window);
        ASSERT_GT (steady, 0.3);

        double worst = 0.0;
        for (int s : starts)
            for (int at = s + latency - window; at <= s + latency + 2 * window; at += window / 8)
                worst = std::max (worst, test::toneAmplitude (harmonyAlone, hz, rate, at, window) / steady);

        std::printf ("[ measured ] %s: lead's pitch in the harmony around phrase starts at most %.4f of its steady level\n",
                     low ? "low latency" : "normal latency", worst);
        EXPECT_LT (worst, 0.05) << (low ? "low latency" : "normal");
    }
}

//==============================================================================
// A fading note keeps its shift and its correction as long as it is clearly audible.
class EngineFadingVoice : public ::testing::TestWithParam<bool> {};

TEST_P (EngineFadingVoice, KeepsItsShiftAndCorrectionDownToMinus75Db)
{
    const bool low = GetParam();
    const double rate = 48000.0, sungHz = 220.0 * std::pow (2.0, 30.0 / 1200.0);
    const double expectedHz = 220.0 * std::pow (2.0, -7.0 / 12.0); // A3 tuned, then down a fifth
    const int n = (int) (4.0 * rate);

    // From -20 dB RMS, falling 15 dB a second.
    auto tone = test::harmonicTone (sungHz, rate, n, 0.3f, 10);
    const double startGain = std::pow (10.0, -20.0 / 20.0) / test::rms (tone, 0, (int) rate);
    for (int i = 0; i < n; ++i)
        tone[(size_t) i] *= (float) (startGain * std::pow (10.0, -15.0 * i / rate / 20.0));

    auto p = allOff();
    p.blockOn[blockTune] = true;
    p.blockOn[blockPitch] = true;
    p.speed = 0.0f;
    p.scale = 0;
    p.shift = -7.0f;

    Engine e (rate, low);
    const auto out = e.run (p, tone, tone)[0];
    const int latency = e.chain->latencySamples, window = (int) (0.04 * rate);

    double worstCents = 0.0, lowestDb = 0.0;
    for (int at = (int) (0.3 * rate); at + window < n; at += (int) (0.05 * rate))
    {
        const double levelDb = test::toDb (test::rms (tone, at - latency, window));
        if (levelDb < -74.5) // the gate itself is at -75 dB of the tracker's shorter, later window
            break;
        const double hz = test::peakFrequency (out, rate, 100.0, 260.0, at, window);
        worstCents = std::max (worstCents, std::abs (test::centsBetween (hz, expectedHz)));
        lowestDb = levelDb;
        EXPECT_NEAR (test::centsBetween (hz, expectedHz), 0.0, 10.0) << "at " << levelDb << " dB";
    }
    std::printf ("[ measured ] %s: within %.1f cents of the tuned and shifted note down to %.1f dB\n",
                 low ? "low latency" : "normal latency", worstCents, lowestDb);
    EXPECT_LT (lowestDb, -73.8);
}

INSTANTIATE_TEST_SUITE_P (LatencyModes, EngineFadingVoice, ::testing::Values (false, true));

//==============================================================================
// TUNE never clicks where the voice starts, stops or turns to noise: a band-limited input
// (nothing above 14 kHz) stays band-limited through the lead voice, at every voicing change.
namespace
{
    // Windowed-sinc low-pass (Blackman, 255 taps): about -74 dB a kilohertz past the cutoff.
    std::vector<double> lowPassKernel (double cutoffHz, double rate)
    {
        constexpr int taps = 255, mid = taps / 2;
        std::vector<double> h ((size_t) taps);
        double sum = 0.0;
        for (int i = 0; i < taps; ++i)
        {
            const double x = i - mid, fc = cutoffHz / rate;
            const double sinc = x == 0 ? 2.0 * fc : std::sin (test::twoPi * fc * x) / ((0.5 * test::twoPi * x));
            const double w = 0.42 - 0.5 * std::cos (test::twoPi * i / (taps - 1)) + 0.08 * std::cos (2.0 * test::twoPi * i / (taps - 1));
            sum += h[(size_t) i] = sinc * w;
        }
        for (auto& v : h)
            v /= sum;
        return h;
    }

    // Zero-phase: the kernel is centred on each sample.
    std::vector<float> convolve (const std::vector<float>& x, const std::vector<double>& h)
    {
        const int n = (int) x.size(), mid = (int) h.size() / 2;
        std::vector<float> y ((size_t) n, 0.0f);
        for (int i = 0; i < n; ++i)
        {
            double s = 0.0;
            for (int k = 0; k < (int) h.size(); ++k)
                if (const int at = i + mid - k; at >= 0 && at < n)
                    s += h[(size_t) k] * x[(size_t) at];
            y[(size_t) i] = (float) s;
        }
        return y;
    }

    enum class Sound { vowel, noise, silence };

    struct Segment
    {
        Sound sound;
        int ms;
        double hz;  // vowel pitch
        bool soft;  // 5 ms raised-cosine ends, else hard ends
    };

    // A sung vowel: harmonics shaped by three formant peaks, with 5.5 Hz vibrato of 40 cents.
    std::vector<float> vowel (double hz, double rate, int n, uint32_t seed)
    {
        const double formants[3][2] = { { 700.0, 1.0 }, { 1200.0, 0.6 }, { 2600.0, 0.3 } };
        std::vector<float> out ((size_t) n);
        double phase = 0.1 * (seed % 7);
        for (int i = 0; i < n; ++i)
        {
            const double f = hz * std::pow (2.0, 40.0 * std::sin (test::twoPi * 5.5 * i / rate) / 1200.0);
            double s = 0.0;
            for (int k = 1; k * f < 9000.0; ++k)
            {
                double a = 0.0;
                for (const auto& fm : formants)
                    a += fm[1] / (1.0 + std::pow ((k * f - fm[0]) / 120.0, 2.0));
                s += (a + 0.02) * std::sin (k * phase);
            }
            out[(size_t) i] = (float) (0.08 * s);
            phase += test::twoPi * f / rate;
        }
        return out;
    }

    std::vector<float> sequence (const std::vector<Segment>& segments, double rate, std::vector<int>& edges)
    {
        std::vector<float> x;
        uint32_t seed = 99u;
        for (const auto& s : segments)
        {
            const int n = (int) (s.ms * rate / 1000.0);
            edges.push_back ((int) x.size());
            std::vector<float> part ((size_t) n, 0.0f);
            if (s.sound == Sound::vowel)
                part = vowel (s.hz, rate, n, ++seed);
            else if (s.sound == Sound::noise)
                part = test::whiteNoise (n, 0.15f, ++seed);

            const int ramp = s.soft ? (int) (0.005 * rate) : 0;
            for (int i = 0; i < ramp; ++i)
            {
                const auto g = (float) (0.5 - 0.5 * std::cos (0.5 * test::twoPi * i / ramp));
                part[(size_t) i] *= g;
                part[(size_t) (n - 1 - i)] *= g;
            }
            x.insert (x.end(), part.begin(), part.end());
        }
        edges.push_back ((int) x.size());
        return x;
    }
}

TEST (Engine, TunedVoiceAddsNoClicksAtVoicingChanges)
{
    const double rate = 48000.0;
    // Every kind of edge: into and out of vowels, noise and silence, hard and over 5 ms,
    // vowels in and off the scale (A3 is in C major, 233 Hz and 160 Hz are not).
    const std::vector<Segment> segments {
        { Sound::silence, 200, 0.0, false }, { Sound::vowel, 250, 220.0, false }, { Sound::noise, 120, 0.0, false },
        { Sound::vowel, 200, 440.0, false }, { Sound::silence, 150, 0.0, false }, { Sound::vowel, 300, 160.0, true },
        { Sound::noise, 100, 0.0, true },    { Sound::vowel, 150, 392.0, true },  { Sound::noise, 120, 0.0, false },
        { Sound::vowel, 200, 466.0, false }, { Sound::noise, 150, 0.0, false },   { Sound::vowel, 250, 330.0, false },
        { Sound::silence, 150, 0.0, true },  { Sound::noise, 100, 0.0, true },    { Sound::vowel, 200, 523.0, true },
        { Sound::noise, 120, 0.0, false },   { Sound::vowel, 200, 150.0, false }, { Sound::silence, 200, 0.0, false },
    };
    std::vector<int> edges;
    const auto input = convolve (sequence (segments, rate, edges), lowPassKernel (10000.0, rate));

    const auto highPass = [&] (const std::vector<float>& x)
    {
        auto low = convolve (x, lowPassKernel (14000.0, rate));
        for (size_t i = 0; i < x.size(); ++i)
            low[i] = x[i] - low[i];
        return low;
    };
    // The input itself holds nothing above 14 kHz.
    ASSERT_LT (test::toDb (test::peakAbs (highPass (input))), -70.0);

    auto p = allOff();
    p.blockOn[blockTune] = true;
    p.speed = 0.0f;
    p.key = 0;
    p.scale = 0;

    for (bool low : { false, true })
    {
        Engine e (rate, low);
        const auto out = e.run (p, input, input)[0];
        const auto high = highPass (out);
        const int latency = e.chain->latencySamples, window = (int) (0.002 * rate), local = (int) (0.02 * rate);

        // A grain cut where it stands shows as a band 45-58 dB under the local level at
        // one 2 ms window; the clean voice keeps it under -100 dBFS. The margin asked is wide
        // of both, so the rounding of another build cannot move it.
        constexpr double marginDb = 60.0;
        int offending = 0, atEdges = 0;
        double worstDb = -100.0 - test::toDb (test::rms (out)); // when no window holds anything
        for (int at = local; at + local < (int) out.size(); at += window / 2)
        {
            const double localDb = test::toDb (test::rms (out, at + window / 2 - local / 2, local));
            const double highDb = test::toDb (test::rms (high, at, window));
            if (highDb < -100.0)
                continue; // nothing there, not even rounding
            worstDb = std::max (worstDb, highDb - localDb);
            if (highDb > localDb - marginDb)
            {
                ++offending;
                const int t = at - latency;
                bool nearEdge = false;
                for (int edge : edges)
                    nearEdge = nearEdge || std::abs (t - edge) < (int) (0.03 * rate);
                atEdges += nearEdge ? 1 : 0;
                ADD_FAILURE() << (low ? "low latency" : "normal latency") << ": band above 14 kHz " << localDb - highDb
                              << " dB under the local level at " << 1000.0 * t / rate << " ms of the input"
                              << (nearEdge ? " (at an edge)" : "");
            }
        }
        std::printf ("[ measured ] %s: %d windows with a click (%d at edges), band above 14 kHz at least %.1f dB under the local level\n",
                     low ? "low latency" : "normal latency", offending, atEdges, -worstDb);
    }
}
