#include "VoxSynth.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvane;
using namespace corvane::test;

namespace
{
constexpr double sr = 48000.0;

struct SynthSettings
{
    int wave = VoxSynth::saw;
    int octave = 0;
    float shape = 0.0f;
    float detune = 0.0f;
    float attackMs = 5.0f;
    float releaseMs = 120.0f;
    float glideMs = 0.0f;
};

void apply (VoxSynth& synth, const SynthSettings& s)
{
    synth.setSettings (s.wave, s.octave, s.shape, s.detune, s.attackMs, s.releaseMs, s.glideMs);
}

void prepare (VoxSynth& synth, const SynthSettings& s = {})
{
    synth.prepare (sr);
    apply (synth, s);
}

std::vector<float> render (VoxSynth& synth, int n)
{
    std::vector<float> out ((size_t) n);
    for (auto& y : out)
        y = synth.renderSample();
    return out;
}

void chord (VoxSynth& synth, std::initializer_list<float> notes)
{
    std::vector<float> n (notes);
    synth.setChord (n.data(), (int) n.size(), true);
}

// Level in dB of the tone at hz, relative to a full-scale sine.
double toneDb (const std::vector<float>& x, double hz, int start = 0, int count = -1)
{
    return toDb (toneAmplitude (x, hz, sr, start, count));
}
} // namespace

//==============================================================================
TEST (VoxSynth, PlaysEachNoteAtItsPitchAndFollowsTheSettingsFromBlockToBlock)
{
    struct Case
    {
        const char* name;
        SynthSettings settings;
        float note;
        double expectedHz;
        double toleranceCents = 3.0;
        // Where checked (ratio > 0): the component at ratio x expectedHz, in dB under the pitch.
        double ratio = 0.0, componentDb = 0.0;
    };

    // Shape 0.5 adds a square an octave down at 0.6 x 0.5 of a 0.8 square: -6.4 dB under the
    // saw's fundamental. A square narrowed to width 0.12 has a second harmonic 0.6 dB under its
    // first, where a square of width 0.5 has none.
    const Case cases[] = {
        { "saw, note 69", { VoxSynth::saw, 0 }, 69.0f, 440.0 },
        { "saw, octave -2", { VoxSynth::saw, -2 }, 69.0f, 110.0 },
        { "saw with its sub octave", { VoxSynth::saw, 0, 0.5f, 0.0f }, 57.0f, 220.0, 3.0, 0.5, -6.4 },
        { "square, octave +1", { VoxSynth::square, 1 }, 69.0f, 880.0 },
        { "square, narrow", { VoxSynth::square, -1, 1.0f }, 60.0f, 130.813, 3.0, 2.0, -0.6 },
        { "supersaw, saws within 3.5 cents", { VoxSynth::supersaw, 0 }, 60.0f, 261.626, 5.0 },
        { "pulse, octave -1", { VoxSynth::pulse, -1 }, 69.0f, 220.0 },
        { "fractional note", { VoxSynth::saw, 0 }, 69.5f, 452.893 },
    };

    // One synth through every row: ratios worked out per block must follow each new setting.
    VoxSynth synth;
    prepare (synth);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        apply (synth, c.settings);
        chord (synth, { c.note });
        const auto out = render (synth, 48000);

        const double hz = peakFrequency (out, sr, 0.8 * c.expectedHz, 1.2 * c.expectedHz, 9600, 19200);
        EXPECT_NEAR (centsBetween (hz, c.expectedHz), 0.0, c.toleranceCents);

        if (c.ratio > 0.0)
            EXPECT_NEAR (toneDb (out, c.ratio * c.expectedHz, 9600, 19200) - toneDb (out, c.expectedHz, 9600, 19200),
                         c.componentDb, 1.0);
    }
}

TEST (VoxSynth, PulseWidthFollowsTheShapeAndSwingsWithItsLfo)
{
    struct Case
    {
        const char* name;
        float shape;
        double atSeconds;   // into the note, where the fourth harmonic is measured
        double minDb, maxDb; // fourth harmonic under the first
    };

    // A pulse of width w has harmonic k in proportion to sin(pi k w) / k: at width 0.25 the
    // fourth vanishes. Shape 0 starts at 0.25 and the 0.35 Hz LFO swings it to 0.415 a quarter
    // period (0.714 s) in (fourth at -12.9 dB); shape 1 starts at 0.09 (fourth at -1.8 dB).
    const Case cases[] = {
        { "shape 0, at the start", 0.0f, 0.0, -200.0, -25.0 },
        { "shape 0, a quarter LFO period in", 0.0f, 0.714, -14.0, -11.5 },
        { "shape 1, at the start", 1.0f, 0.0, -3.0, -0.5 },
    };

    const int window = 1920; // 40 ms: the width moves by under 0.01 within it

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoxSynth synth;
        prepare (synth, { VoxSynth::pulse, 0, c.shape });
        synth.noteOn (57); // 220 Hz
        const int start = (int) (c.atSeconds * sr) - window / 2;
        const auto out = render (synth, std::max (start, 0) + window);
        const int from = std::max (start, 0);
        EXPECT_GE (toneDb (out, 880.0, from, window) - toneDb (out, 220.0, from, window), c.minDb);
        EXPECT_LE (toneDb (out, 880.0, from, window) - toneDb (out, 220.0, from, window), c.maxDb);
    }
}

TEST (VoxSynth, DetunedOscillatorsSitAtTheirRatiosAndFollowTheSettings)
{
    struct Partial
    {
        double semitones, amplitude;
    };

    struct Case
    {
        const char* name;
        SynthSettings settings;
        std::vector<Partial> partials;
    };

    // Fundamental amplitude of a unit saw is 2 / pi; the supersaw mixes its five saws
    // 0.55 x (0.6, 0.45 x 4), the detuned saw sits 0.12 x detune semitones up at 0.45.
    const double saw = 2.0 / kPi;
    auto supersaw = [saw] (double shape, double detune) {
        const double spread = (2.0 * shape + 1.0) * (detune + 0.15);
        std::vector<Partial> p { { 0.0, 0.55 * 0.6 * saw } };
        for (double offset : { -0.11, 0.11, -0.23, 0.23 })
            p.push_back ({ spread * offset, 0.55 * 0.45 * saw });
        return p;
    };

    const Case cases[] = {
        { "supersaw, shape 1, detune 1", { VoxSynth::supersaw, 0, 1.0f, 1.0f }, supersaw (1.0, 1.0) },
        { "supersaw, shape 1, detune 0.4", { VoxSynth::supersaw, 0, 1.0f, 0.4f }, supersaw (1.0, 0.4) },
        { "supersaw, shape 0, detune 1", { VoxSynth::supersaw, 0, 0.0f, 1.0f }, supersaw (0.0, 1.0) },
        { "saw, detune 1", { VoxSynth::saw, 0, 0.0f, 1.0f }, { { 0.0, 0.65 * saw }, { 0.12, 0.45 * saw } } },
        { "saw, detune 0.5, octave +1", { VoxSynth::saw, 1, 0.0f, 0.5f }, { { 12.0, 0.65 * saw }, { 12.06, 0.45 * saw } } },
        { "saw, detune 0.01 is off", { VoxSynth::saw, 0, 0.0f, 0.01f }, { { 0.0, saw } } },
    };

    // One synth through every row: ratios worked out once per block must follow each setting.
    VoxSynth synth;
    prepare (synth);
    chord (synth, { 69.0f });
    const int settle = 4800, window = 4 * 48000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        apply (synth, c.settings);
        const auto out = render (synth, settle + window);

        for (const auto& p : c.partials)
        {
            const double hz = 440.0 * std::pow (2.0, p.semitones / 12.0);
            EXPECT_NEAR (toneDb (out, hz, settle), toDb (p.amplitude), 1.0) << p.semitones << " semitones";
        }

        // Halfway between neighbouring partials there is nothing.
        for (size_t i = 0; i + 1 < c.partials.size(); ++i)
            for (size_t j = 0; j < c.partials.size(); ++j)
            {
                const double lo = std::min (c.partials[i].semitones, c.partials[j].semitones);
                const double hi = std::max (c.partials[i].semitones, c.partials[j].semitones);
                bool neighbours = hi > lo;
                for (const auto& q : c.partials)
                    neighbours = neighbours && ! (q.semitones > lo && q.semitones < hi);
                if (neighbours)
                {
                    EXPECT_LT (toneDb (out, 440.0 * std::pow (2.0, 0.5 * (lo + hi) / 12.0), settle), toDb (saw) - 30.0)
                        << "between " << lo << " and " << hi;
                }
            }
    }
}

TEST (VoxSynth, PolyBlepKeepsAliasesFarBelowTheHarmonics)
{
    // Note 100 (2637 Hz): its ninth harmonic is near Nyquist, so a naive saw folds strong
    // aliases back between the harmonics.
    VoxSynth synth;
    prepare (synth);
    synth.noteOn (100);
    const auto out = render (synth, 4800 + 8192);
    const double f0 = noteToHz (100.0);

    const double fundamentalDb = toneDb (out, f0, 4800, 8192);
    double worstAliasDb = -200.0;
    const double binHz = sr / 8192.0;

    for (double hz = 100.0; hz < 0.5 * sr - 200.0; hz += binHz)
    {
        const double harmonic = std::round (hz / f0) * f0;
        if (std::abs (hz - harmonic) < 8.0 * binHz)
            continue;
        worstAliasDb = std::max (worstAliasDb, toneDb (out, hz, 4800, 8192));
    }

    EXPECT_LT (worstAliasDb - fundamentalDb, -30.0);
}

//==============================================================================
TEST (VoxSynth, NinthNoteStealsTheOldestVoiceAndARestrikeKeepsItsVoice)
{
    VoxSynth synth;
    prepare (synth);

    for (int n = 60; n < 68; ++n)
        synth.noteOn (n);
    const auto eight = render (synth, 24000);

    synth.noteOn (68);
    const auto nine = render (synth, 24000);
    synth.noteOn (69);
    const auto ten = render (synth, 24000);

    const int start = 4800, count = 19200;
    EXPECT_GT (toneDb (eight, noteToHz (60), start, count), -25.0);
    EXPECT_LT (toneDb (eight, noteToHz (68), start, count), -70.0);

    // Note 60 was started first: the ninth note takes its voice, the tenth note 61's.
    EXPECT_LT (toneDb (nine, noteToHz (60), start, count), -70.0);
    EXPECT_GT (toneDb (nine, noteToHz (61), start, count), -25.0);
    EXPECT_GT (toneDb (nine, noteToHz (68), start, count), -25.0);
    EXPECT_LT (toneDb (ten, noteToHz (61), start, count), -70.0);
    EXPECT_GT (toneDb (ten, noteToHz (69), start, count), -25.0);
    EXPECT_GT (toneDb (ten, noteToHz (62), start, count), -25.0);

    // Striking a held note again neither takes another voice nor restarts the oscillator:
    // the output carries on sample for sample as if nothing had happened.
    VoxSynth restruck = synth;
    restruck.noteOn (64);
    const auto a = render (synth, 4800);
    const auto b = render (restruck, 4800);
    EXPECT_EQ (a, b);

    // ...and it makes 64 the youngest, so the next steal goes to 62.
    restruck.noteOn (70);
    const auto after = render (restruck, 24000);
    EXPECT_GT (toneDb (after, noteToHz (64), start, count), -25.0);
    EXPECT_LT (toneDb (after, noteToHz (62), start, count), -70.0);
}

TEST (VoxSynth, GlidesOnlyWhenGlideIsHalfAMillisecondOrMore)
{
    struct Case
    {
        const char* name;
        bool viaMidi;
        float glideMs;
        bool glides;
    };

    const Case cases[] = {
        { "chord, no glide", false, 0.0f, false },
        { "chord, 0.4 ms is no glide", false, 0.4f, false },
        { "chord, 100 ms", false, 100.0f, true },
        { "MIDI onto a fading voice, no glide", true, 0.0f, false },
        { "MIDI onto a fading voice, 100 ms", true, 100.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoxSynth synth;
        prepare (synth, { VoxSynth::saw, 0, 0.0f, 0.0f, 1.0f, 50.0f, c.glideMs });

        if (c.viaMidi)
        {
            // Eight released voices still fading (about -60 dB): the new note must take the
            // first of them, voice 0 at 110 Hz, and glide from there.
            for (int n = 45; n < 53; ++n)
                synth.noteOn (n);
            render (synth, 4800);
            synth.allNotesOff();
            render (synth, (int) (0.345 * sr));
            synth.noteOn (81);
        }
        else
        {
            chord (synth, { 45.0f });
            render (synth, 9600);
            chord (synth, { 81.0f });
        }

        const auto out = render (synth, 48000);
        const double early = peakFrequency (out, sr, 80.0, 1000.0, 480, 960);
        const double late = peakFrequency (out, sr, 800.0, 960.0, 38400, 9600);

        if (c.glides)
            EXPECT_LT (early, 600.0);
        else
            EXPECT_NEAR (centsBetween (early, 880.0), 0.0, 25.0);

        EXPECT_NEAR (centsBetween (late, 880.0), 0.0, 3.0);
    }
}

//==============================================================================
TEST (VoxSynth, VoicesAddInPowerSoAnyNumberSoundsAtOneVoicesLevel)
{
    const double oneVoice = [] {
        VoxSynth synth;
        prepare (synth);
        synth.noteOn (48);
        return rms (render (synth, 48000), 24000);
    }();

    EXPECT_NEAR (toDb (oneVoice), toDb (1.0 / std::sqrt (3.0)), 0.2); // a saw's RMS

    for (const int voices : { 2, 4, 8 })
    {
        SCOPED_TRACE (std::to_string (voices) + " voices");
        VoxSynth synth;
        prepare (synth);
        for (int k = 0; k < voices; ++k)
            synth.noteOn (48 + 5 * k);
        EXPECT_NEAR (toDb (rms (render (synth, 48000), 24000)), toDb (oneVoice), 0.5);
    }
}

// The same notes, each rendered by a synth of its own: one voice sounds at full level, so
// their sum is the chord before any voice-count gain.
std::vector<float> soloSum (const SynthSettings& settings, std::initializer_list<int> notes, int releaseAt, int n)
{
    std::vector<float> sum ((size_t) n, 0.0f);
    for (int note : notes)
    {
        VoxSynth solo;
        prepare (solo, settings);
        solo.noteOn (note);
        for (int i = 0; i < n; ++i)
        {
            if (i == releaseAt)
                solo.noteOff (note);
            sum[(size_t) i] += solo.renderSample();
        }
    }
    return sum;
}

TEST (VoxSynth, AChordAndItsReleaseTailComeOutDividedByTheRootOfTheVoiceCount)
{
    struct Case
    {
        const char* name;
        std::initializer_list<int> notes;
        double expectedDb;
    };

    // A chord is its solo voices summed and divided by sqrt(count) from the first sample to the
    // end of the release: four voices by 2, eight by 2.83.
    const Case cases[] = {
        { "one voice", { 57 }, 0.0 },
        { "four voices", { 48, 55, 60, 64 }, -6.0206 },
        { "eight voices", { 48, 52, 55, 60, 64, 67, 71, 74 }, -9.0309 },
    };

    const SynthSettings settings { VoxSynth::saw, 0, 0.0f, 0.0f, 5.0f, 40.0f };
    const int releaseAt = 4800, n = releaseAt + 14400; // 40 ms release: 300 ms falls 65 dB
    const int window = 480;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoxSynth synth;
        prepare (synth, settings);
        for (int note : c.notes)
            synth.noteOn (note);

        std::vector<float> out ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            if (i == releaseAt)
                synth.allNotesOff();
            out[(size_t) i] = synth.renderSample();
        }
        const auto sum = soloSum (settings, c.notes, releaseAt, n);

        // Steady: onset (the first millisecond) and the held chord.
        EXPECT_NEAR (toDb (rms (out, 0, 48)) - toDb (rms (sum, 0, 48)), c.expectedDb, 0.1) << "first ms";
        EXPECT_NEAR (toDb (rms (out, 960, releaseAt - 960)) - toDb (rms (sum, 960, releaseAt - 960)), c.expectedDb, 0.1);

        // The tail falls as the release envelope does, at the chord's level, down to -60 dB.
        for (int start = releaseAt; start + window <= n; start += window)
        {
            const double envelopeDb = toDb (rms (sum, start, window)) - toDb (rms (sum, releaseAt - 4 * window, 4 * window));
            if (envelopeDb < -60.0)
                break;
            EXPECT_NEAR (toDb (rms (out, start, window)) - toDb (rms (sum, start, window)), c.expectedDb, 0.5)
                << "tail at " << (start - releaseAt) / 48 << " ms, envelope " << envelopeDb << " dB";
        }
    }
}

TEST (VoxSynth, AFifthVoiceEasesTheOthersToTheirNewLevel)
{
    // Four voices hold; a fifth starts at a whole number of milliseconds. The output is fitted,
    // one millisecond at a time, as g x (the four alone) + h x (the fifth alone): g is the level
    // the four are given, whatever the fifth does.
    const SynthSettings settings { VoxSynth::saw, 0, 0.0f, 0.0f, 1.0f, 120.0f };
    const int start = 4800, n = start + 2400, ms = 48;

    VoxSynth chordSynth, fourSynth, fifthSynth;
    for (auto* s : { &chordSynth, &fourSynth, &fifthSynth })
        prepare (*s, settings);
    for (int note : { 48, 55, 60, 64 })
    {
        chordSynth.noteOn (note);
        fourSynth.noteOn (note);
    }

    std::vector<float> out ((size_t) n), four ((size_t) n), fifth ((size_t) n, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        if (i == start)
        {
            chordSynth.noteOn (100);
            fifthSynth.noteOn (100);
        }
        out[(size_t) i] = chordSynth.renderSample();
        four[(size_t) i] = 2.0f * fourSynth.renderSample(); // the four at full level
        fifth[(size_t) i] = i >= start ? fifthSynth.renderSample() : 0.0f;
    }

    std::vector<double> othersDb;
    for (int w = 0; w + ms <= n; w += ms / 4)
    {
        double ff = 0.0, fv = 0.0, vv = 0.0, fy = 0.0, vy = 0.0;
        for (int i = w; i < w + ms; ++i)
        {
            const double f = four[(size_t) i], v = fifth[(size_t) i], y = out[(size_t) i];
            ff += f * f;
            fv += f * v;
            vv += v * v;
            fy += f * y;
            vy += v * y;
        }
        const double det = ff * vv - fv * fv;
        othersDb.push_back (toDb (vv > 1e-9 ? (fy * vv - vy * fv) / det : fy / ff));
    }

    EXPECT_NEAR (othersDb[(size_t) (start / (ms / 4)) - 8], -6.0206, 0.1) << "four voices";
    EXPECT_NEAR (othersDb.back(), toDb (1.0 / std::sqrt (5.0)), 0.1) << "five voices";
    double worstStep = 0.0;
    for (size_t k = 4; k < othersDb.size(); ++k)
        worstStep = std::max (worstStep, std::abs (othersDb[k] - othersDb[k - 4]));
    EXPECT_LE (worstStep, 0.5) << "largest move of the four within 1 ms, dB";
}

//==============================================================================
TEST (VoxSynth, FollowVoiceBuildsTheChordFromTheLeadAndTheSoundingHarmonies)
{
    struct Case
    {
        const char* name;
        bool voiced;
        float levelDb;
        bool harmonyOn;
        int note1, note2;
        float level1, level2;
        bool lead, third, fifth;
    };

    // Lead output note 69 (440 Hz); harmony intervals +4 and +7 semitones.
    const Case cases[] = {
        { "lead only", true, -20.0f, false, 73, 76, 1.0f, 1.0f, true, false, false },
        { "lead and both harmonies", true, -20.0f, true, 73, 76, 1.0f, 0.5f, true, true, true },
        { "harmony 1 without a note", true, -20.0f, true, -1, 76, 1.0f, 1.0f, true, false, true },
        { "harmony 1 at level 0", true, -20.0f, true, 73, 76, 0.0f, 1.0f, true, false, true },
        { "unvoiced", false, -20.0f, true, 73, 76, 1.0f, 1.0f, false, false, false },
        { "below -55 dB", true, -56.0f, true, 73, 76, 1.0f, 1.0f, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoxSynth synth;
        prepare (synth);

        FollowVoiceInput in;
        in.outputNote = 69.0f;
        in.voiced = c.voiced;
        in.levelDb = c.levelDb;
        in.harmonyOn = c.harmonyOn;
        in.harmonyNotes[0] = c.note1;
        in.harmonyNotes[1] = c.note2;
        in.harmonyLevels[0] = c.level1;
        in.harmonyLevels[1] = c.level2;
        in.harmonyIntervals[0] = 4.0f;
        in.harmonyIntervals[1] = 7.0f;

        int32_t counter = 0;
        std::vector<float> out;
        for (int i = 0; i < 24000; ++i)
        {
            synth.followVoice (counter, in);
            out.push_back (synth.renderSample());
        }

        auto sounds = [&] (double note) { return toneDb (out, noteToHz (note), 9600, 14400) > -30.0; };
        EXPECT_EQ (sounds (69.0), c.lead);
        EXPECT_EQ (sounds (73.0), c.third);
        EXPECT_EQ (sounds (76.0), c.fifth);
    }
}

TEST (VoxSynth, FollowVoiceUpdatesTheChordEvery32Samples)
{
    VoxSynth synth;
    prepare (synth);
    FollowVoiceInput in;
    in.voiced = true;
    in.levelDb = -20.0f;
    in.outputNote = 69.0f;

    int32_t counter = 0;
    for (int i = 0; i < 100; ++i)
    {
        synth.followVoice (counter, in);
        synth.renderSample();
    }

    // Updates fell on samples 0, 32, 64 and 96; the next is on sample 128.
    in.outputNote = 81.0f;
    for (int i = 100; i < 128; ++i)
    {
        synth.followVoice (counter, in);
        ASSERT_DOUBLE_EQ (synth.getVoice (0).targetFrequency, 440.0) << "sample " << i;
    }
    synth.followVoice (counter, in);
    EXPECT_DOUBLE_EQ (synth.getVoice (0).targetFrequency, 880.0);
}

TEST (VoxSynth, ReleasesFadeToSilenceAndStopCounting)
{
    struct Case
    {
        const char* name;
        void (*release) (VoxSynth&);
    };

    const Case cases[] = {
        { "note off", [] (VoxSynth& s) { s.noteOff (60); s.noteOff (64); } },
        { "all notes off", [] (VoxSynth& s) { s.allNotesOff(); } },
        { "chord gate off", [] (VoxSynth& s) { const float n[2] = { 60.0f, 64.0f }; s.setChord (n, 2, false); } },
        { "carrier change", [] (VoxSynth& s) { s.restartCarrier (false, nullptr); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoxSynth synth;
        prepare (synth, { VoxSynth::saw, 0, 0.0f, 0.0f, 5.0f, 20.0f });
        synth.noteOn (60);
        synth.noteOn (64);
        render (synth, 4800);
        c.release (synth);

        const auto out = render (synth, 48000);
        EXPECT_GT (rms (out, 0, 480), 0.1);
        EXPECT_EQ (peakAbs (out, 24000), 0.0); // 20 ms release, long finished
    }
}

TEST (VoxSynth, ACarrierChangeToMidiStartsTheHeldNotesLowestFirst)
{
    bool held[128] = {};
    for (int n : { 72, 48, 55, 60, 64, 67, 52, 76, 79 })
        held[n] = true;

    VoxSynth synth;
    prepare (synth);
    synth.noteOn (97);
    synth.restartCarrier (true, held);

    // Nine held notes for eight voices: the ninth (79) steals the oldest, 48.
    const auto out = render (synth, 24000);
    EXPECT_LT (toneDb (out, noteToHz (48), 4800, 19200), -70.0);
    EXPECT_LT (toneDb (out, noteToHz (97), 4800, 19200), -70.0);
    for (int n : { 52, 55, 60, 64, 67, 72, 76, 79 })
        EXPECT_GT (toneDb (out, noteToHz (n), 4800, 19200), -30.0) << n;
}

TEST (VoxSynth, ResetSilencesAndRestartsTheNoise)
{
    VoxSynth synth;
    prepare (synth);
    const float first = synth.nextNoise();
    synth.noteOn (60);
    render (synth, 100);
    synth.nextNoise();

    synth.reset();
    EXPECT_EQ (synth.nextNoise(), first);
    EXPECT_EQ (peakAbs (render (synth, 480)), 0.0);

    // The noise is uniform in -1..1.
    double sum = 0.0, sumSquares = 0.0, peak = 0.0;
    for (int i = 0; i < 100000; ++i)
    {
        const double x = synth.nextNoise();
        sum += x;
        sumSquares += x * x;
        peak = std::max (peak, std::abs (x));
    }
    EXPECT_NEAR (sum / 100000, 0.0, 0.01);
    EXPECT_NEAR (sumSquares / 100000, 1.0 / 3.0, 0.01);
    EXPECT_LE (peak, 1.0);
}

TEST (VoxSynth, NotesWithoutAFiniteFrequencyDoNotSound)
{
    VoxSynth synth;
    prepare (synth);
    const float notes[3] = { std::numeric_limits<float>::quiet_NaN(), 1.0e6f, 69.0f };
    synth.setChord (notes, 3, true);

    const auto out = render (synth, 24000);
    for (float y : out)
        ASSERT_TRUE (std::isfinite (y));
    EXPECT_FALSE (synth.getVoice (0).active);
    EXPECT_FALSE (synth.getVoice (1).active);
    EXPECT_GT (toneDb (out, 440.0, 4800, 19200), -25.0);
}
