#pragma once

// Test-only: sung voices built in code, for measuring how the pitch tracker and the shifted
// voices hold their octave. A glottal pulse (opening and closing phase per voice type) with
// per-cycle jitter and shimmer, aspiration noise pulsed by the glottal flow, five formants per
// vowel in cascade (male and female values), vibrato and detune. Three voice types: modal,
// breathy, and one whose odd harmonics sit 9 dB below their neighbours. Notes and lines (with
// octave leaps) come with the pitch they were sung at, sample by sample, and every random draw
// comes from a seed, so a fixture is the same on every run and every machine.

#include "SignalTools.h"
#include "SpectrumTools.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::test
{
namespace
{

enum class VoiceType
{
    modal,
    breathy,
    weakOdd
};

enum class Sex
{
    male,
    female
};

enum class Vowel
{
    a,
    e,
    i,
    o,
    u
};

constexpr VoiceType allVoiceTypes[] = { VoiceType::modal, VoiceType::breathy, VoiceType::weakOdd };
constexpr Vowel allVowels[] = { Vowel::a, Vowel::e, Vowel::i, Vowel::o, Vowel::u };

inline const char* nameOf (VoiceType t)
{
    return t == VoiceType::modal ? "modal" : (t == VoiceType::breathy ? "breathy" : "weak odd");
}
inline const char* nameOf (Sex s) { return s == Sex::male ? "male" : "female"; }
inline const char* nameOf (Vowel v)
{
    static const char* names[] = { "/a/", "/e/", "/i/", "/o/", "/u/" };
    return names[(int) v];
}

// Five formants: centre and bandwidth (Hz), as sung by a tenor (male) and a soprano (female).
struct FormantSet
{
    double hz[5], bandwidth[5];
};

inline const FormantSet& formantsOf (Sex sex, Vowel vowel)
{
    static const FormantSet male[] = {
        { { 650, 1080, 2650, 2900, 3250 }, { 80, 90, 120, 130, 140 } },
        { { 400, 1700, 2600, 3200, 3580 }, { 70, 80, 100, 120, 120 } },
        { { 290, 1870, 2800, 3250, 3540 }, { 40, 90, 100, 120, 120 } },
        { { 400, 800, 2600, 2800, 3000 }, { 40, 80, 100, 120, 120 } },
        { { 350, 600, 2700, 2900, 3300 }, { 40, 60, 100, 120, 120 } },
    };
    static const FormantSet female[] = {
        { { 800, 1150, 2900, 3900, 4950 }, { 80, 90, 120, 130, 140 } },
        { { 350, 2000, 2800, 3600, 4950 }, { 60, 100, 120, 150, 200 } },
        { { 270, 2140, 2950, 3900, 4950 }, { 60, 90, 100, 120, 120 } },
        { { 450, 800, 2830, 3800, 4950 }, { 70, 80, 100, 130, 135 } },
        { { 325, 700, 2700, 3800, 4950 }, { 50, 60, 170, 180, 200 } },
    };
    return sex == Sex::male ? male[(int) vowel] : female[(int) vowel];
}

// What a voice type does at the glottis. The pulse opens over `opening` of the period, closes
// over `closing` and stays shut for the rest; jitter and shimmer are the standard deviations of
// a cycle's period and amplitude (drawn between the two figures per note); the aspiration sits
// that many dB below the voiced sound (male, female).
struct VoiceTypeSpec
{
    double opening, closing;
    double jitter[2], shimmer[2];
    double aspirationDb[2];
    double oddHarmonicsDb;
};

inline VoiceTypeSpec specOf (VoiceType t)
{
    switch (t)
    {
        case VoiceType::breathy: return { 0.55, 0.30, { 0.010, 0.010 }, { 0.06, 0.06 }, { -14.0, -12.0 }, 0.0 };
        case VoiceType::weakOdd: return { 0.40, 0.16, { 0.005, 0.007 }, { 0.03, 0.04 }, { -30.0, -24.0 }, -9.0 };
        case VoiceType::modal: break;
    }
    return { 0.40, 0.16, { 0.005, 0.007 }, { 0.03, 0.04 }, { -30.0, -24.0 }, 0.0 };
}

// A small deterministic generator: xorshift32, uniform in [0, 1) and roughly normal draws.
struct Draw
{
    uint32_t state;

    explicit Draw (uint32_t seed) : state (seed == 0 ? 0x9e3779b9u : seed) {}

    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double uniform() { return (next() >> 8) * (1.0 / 16777216.0); }
    double between (double lo, double hi) { return lo + (hi - lo) * uniform(); }
    double normal() // sum of four uniforms, scaled to unit variance
    {
        return (uniform() + uniform() + uniform() + uniform() - 2.0) * std::sqrt (3.0);
    }
};

inline uint32_t mixSeed (uint32_t a, uint32_t b)
{
    uint32_t h = a * 0x85ebca6bu ^ (b + 0x9e3779b9u + (a << 6) + (a >> 2));
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    return h == 0 ? 1u : h;
}

constexpr double sungPi = 3.141592653589793;

// The seed of a voice (or, with note + 1000, of how it sings a note) in the sweep.
inline uint32_t itemSeed (VoiceType t, Sex s, Vowel v, int note)
{
    return mixSeed (mixSeed (mixSeed ((uint32_t) t + 11u, (uint32_t) s + 23u), (uint32_t) v + 37u), (uint32_t) note);
}

// One period of the glottal flow (0..1) at phase ph in [0, 1).
inline double glottalFlow (double ph, double opening, double closing)
{
    if (ph < opening)
        return 0.5 - 0.5 * std::cos (sungPi * ph / opening);
    if (ph < opening + closing)
        return std::cos (0.5 * sungPi * (ph - opening) / closing);
    return 0.0;
}

// Band-limited tables of one period, built from the flow's first `harmonics` harmonics: the
// radiated pulse (the flow's derivative, with the odd harmonics lowered for the weak-odd voice)
// and the flow itself (0..1), which pulses the aspiration.
struct GlottalTables
{
    static constexpr int size = 4096;
    std::vector<double> pulse, flow;

    GlottalTables (const VoiceTypeSpec& spec, int harmonics)
    {
        std::vector<std::complex<double>> shape ((size_t) size);
        for (int i = 0; i < size; ++i)
            shape[(size_t) i] = glottalFlow ((double) i / size, spec.opening, spec.closing);
        fftInPlace (shape);

        const double odd = std::pow (10.0, spec.oddHarmonicsDb / 20.0);
        std::vector<std::complex<double>> p ((size_t) size), f ((size_t) size);
        f[0] = shape[0];
        for (int k = 1; k <= std::min (harmonics, size / 2 - 1); ++k)
        {
            f[(size_t) k] = shape[(size_t) k];
            f[(size_t) (size - k)] = std::conj (shape[(size_t) k]);
            const auto d = std::complex<double> (0.0, (double) k) * shape[(size_t) k] * ((k % 2 == 1) ? odd : 1.0);
            p[(size_t) k] = d;
            p[(size_t) (size - k)] = std::conj (d);
        }
        fftInPlace (p, true);
        fftInPlace (f, true);

        pulse.resize ((size_t) size);
        flow.resize ((size_t) size);
        double top = 1e-12;
        for (int i = 0; i < size; ++i)
        {
            pulse[(size_t) i] = p[(size_t) i].real() / size;
            flow[(size_t) i] = std::max (0.0, f[(size_t) i].real() / size);
            top = std::max (top, flow[(size_t) i]);
        }
        for (auto& v : flow)
            v /= top;
    }

    static double read (const std::vector<double>& t, double ph)
    {
        const double x = ph * size;
        const auto i = (int) x;
        const double f = x - i;
        return t[(size_t) (i & (size - 1))] * (1.0 - f) + t[(size_t) ((i + 1) & (size - 1))] * f;
    }
};

// A voice and how it is sung: voice type, sex, vowel and the random draws that make it one
// performance (jitter and shimmer within the type's range, the aspiration noise); formants, when
// given, in place of the vowel's (a singer whose formants sit elsewhere).
struct VoiceSpec
{
    VoiceType type = VoiceType::modal;
    Sex sex = Sex::male;
    Vowel vowel = Vowel::a;
    uint32_t seed = 1;
    const FormantSet* formants = nullptr;
};

// A sung signal with the pitch it was sung at. hz[i] is the pitch at sample i (vibrato and
// detune included, jitter not: jitter is the cycle-to-cycle scatter around it); note[i] the
// semitone (MIDI note) the singer aims at; settled[i] is false while a note starts or a leap
// glides, where no pitch can be held against the output.
struct SungSignal
{
    double sampleRate = 48000.0;
    std::vector<float> samples;
    std::vector<double> hz;
    std::vector<float> note;
    std::vector<bool> settled;
    std::vector<double> cycleHz; // the rate of the glottal cycle each sample lies in: hz with its jitter
};

// Renders a voice along a pitch curve (Hz per sample): pulses whose periods follow the curve
// with jitter and whose amplitudes scatter by the shimmer, aspiration pulsed by the glottal
// flow at the type's level, both through the vowel's five formants in cascade; peak about
// `peak`, with 15 ms fades at both ends. The breath sits at the type's level under the voice
// of each note (noteStarts: where each note after the first begins, its level reached over
// `rampSamples`), not under the whole: a vowel loses tens of dB where its fundamental climbs
// past the first formant, and breath held at one level across a line would drown its top
// notes. cycleHz, when given, receives the rate of the cycle each sample lies in.
inline std::vector<float> renderVoice (const VoiceSpec& voice, const std::vector<double>& hzCurve, double sampleRate,
                                       float peak = 0.5f, const std::vector<int>& noteStarts = {}, int rampSamples = 0,
                                       std::vector<double>* cycleHz = nullptr)
{
    const int n = (int) hzCurve.size();
    const auto spec = specOf (voice.type);
    const int sexIndex = voice.sex == Sex::male ? 0 : 1;
    Draw draw (voice.seed);
    const double jitter = draw.between (spec.jitter[0], spec.jitter[1]);
    const double shimmer = draw.between (spec.shimmer[0], spec.shimmer[1]);

    double highest = 0.0;
    for (double f : hzCurve)
        highest = std::max (highest, f);
    const int harmonics = std::max (1, (int) (std::min (0.45 * sampleRate, 10000.0) / (highest * 1.06)));
    const GlottalTables tables (spec, harmonics);

    // The pulses keep to the sung pitch (the phase ph runs with the curve) and each one lands
    // off its place by a random fraction of the period, so a cycle's length scatters by
    // `jitter` (standard deviation) while the pitch over many cycles stays the sung one.
    std::vector<double> voiced ((size_t) n), breath ((size_t) n);
    if (cycleHz != nullptr)
        cycleHz->assign ((size_t) n, 0.0);
    const double displacement = jitter / std::sqrt (2.0);
    double ph = 0.0; // periods sung so far
    double offFrom = 0.0, offTo = std::clamp (displacement * draw.normal(), -0.1, 0.1);
    double ampFrom = 1.0, ampTo = 1.0 + shimmer * draw.normal();
    for (int i = 0; i < n; ++i)
    {
        const double within = ph - std::floor (ph);
        const double at = within - (offFrom + (offTo - offFrom) * within);
        const double cycle = at - std::floor (at);
        const double amp = ampFrom + (ampTo - ampFrom) * within;
        voiced[(size_t) i] = amp * GlottalTables::read (tables.pulse, cycle);
        const double noise = 2.0 * draw.uniform() - 1.0;
        breath[(size_t) i] = amp * noise * (0.15 + 0.85 * GlottalTables::read (tables.flow, cycle));

        // This cycle runs from its pulse, offFrom of a period late, to the next, offTo late.
        if (cycleHz != nullptr)
            (*cycleHz)[(size_t) i] = hzCurve[(size_t) i] / (1.0 + offTo - offFrom);

        const double next = ph + hzCurve[(size_t) i] / sampleRate;
        if (std::floor (next) > std::floor (ph))
        {
            offFrom = offTo;
            offTo = std::clamp (displacement * draw.normal(), -0.1, 0.1);
            ampFrom = ampTo;
            ampTo = std::max (0.5, 1.0 + shimmer * draw.normal());
        }
        ph = next;
    }

    // The vocal tract: the vowel's five formants as two-pole resonators in cascade, each with
    // unity gain at 0 Hz, so the formants' levels follow from their frequencies and bandwidths
    // as in a real tract (and a low fundamental is not pushed down below the first formant).
    const auto& fs = voice.formants != nullptr ? *voice.formants : formantsOf (voice.sex, voice.vowel);
    auto formants = [&] (std::vector<double> y)
    {
        for (int k = 0; k < 5; ++k)
        {
            if (fs.hz[k] >= 0.45 * sampleRate)
                continue;
            const double r = std::exp (-0.5 * twoPi * fs.bandwidth[k] / sampleRate);
            const double a1 = 2.0 * r * std::cos (twoPi * fs.hz[k] / sampleRate), a2 = -r * r;
            const double b0 = 1.0 - a1 - a2;
            double y1 = 0.0, y2 = 0.0;
            for (auto& v : y)
            {
                const double o = b0 * v + a1 * y1 + a2 * y2;
                y2 = y1;
                y1 = o;
                v = o;
            }
        }
        return y;
    };
    const auto v = formants (voiced);
    const auto b = formants (breath);

    const double aspiration = std::pow (10.0, spec.aspirationDb[sexIndex] / 20.0);
    auto gainOver = [&] (int from, int to)
    {
        double ev = 0.0, eb = 0.0;
        for (int i = from; i < to; ++i)
        {
            ev += v[(size_t) i] * v[(size_t) i];
            eb += b[(size_t) i] * b[(size_t) i];
        }
        return std::sqrt (ev / std::max (eb, 1e-30)) * aspiration;
    };
    std::vector<int> starts { 0 };
    for (int at : noteStarts)
        if (at > starts.back() && at < n)
            starts.push_back (at);
    starts.push_back (n);
    std::vector<double> breathGain ((size_t) n);
    double previous = 0.0;
    for (size_t k = 0; k + 1 < starts.size(); ++k)
    {
        const double g = gainOver (starts[k], starts[k + 1]);
        for (int i = starts[k]; i < starts[k + 1]; ++i)
        {
            const int into = i - starts[k];
            breathGain[(size_t) i] = k > 0 && into < rampSamples ? previous * std::pow (g / previous, (double) into / rampSamples) : g;
        }
        previous = g;
    }

    std::vector<double> y ((size_t) n);
    double top = 1e-12;
    const int fade = (int) (0.015 * sampleRate);
    for (int i = 0; i < n; ++i)
    {
        const double edge = std::min ({ 1.0, (double) i / fade, (double) (n - 1 - i) / fade });
        y[(size_t) i] = (v[(size_t) i] + breathGain[(size_t) i] * b[(size_t) i]) * (0.5 - 0.5 * std::cos (sungPi * std::max (0.0, edge)));
        top = std::max (top, std::abs (y[(size_t) i]));
    }
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
        out[(size_t) i] = (float) (peak * y[(size_t) i] / top);
    return out;
}

inline double midiToHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

// How one note is sung: its semitone, how far off the singer is (cents), and the vibrato.
struct NoteSpec
{
    int midiNote = 57;
    double detuneCents = 0.0;
    double vibratoCents = 20.0; // peak
    double vibratoHz = 5.5;
};

// A note's performance drawn from a seed: detune within +-25 cents, vibrato 15-30 cents at 5-6 Hz.
inline NoteSpec drawNote (int midiNote, uint32_t seed)
{
    Draw draw (seed);
    NoteSpec s;
    s.midiNote = midiNote;
    s.detuneCents = draw.between (-25.0, 25.0);
    s.vibratoCents = draw.between (15.0, 30.0);
    s.vibratoHz = draw.between (5.0, 6.0);
    return s;
}

// One held note of `seconds`. The vibrato starts at its centre, so the first pitch the tracker
// hears is the detuned note; the first 150 ms are not counted (the onset, the fade in, the
// tracker's and the shifter's start).
inline SungSignal sungNote (const VoiceSpec& voice, const NoteSpec& note, double sampleRate, double seconds = 1.0)
{
    const int n = (int) (seconds * sampleRate);
    SungSignal s;
    s.sampleRate = sampleRate;
    s.hz.resize ((size_t) n);
    s.note.assign ((size_t) n, (float) note.midiNote);
    s.settled.assign ((size_t) n, false);
    const double base = midiToHz (note.midiNote + note.detuneCents / 100.0);
    for (int i = 0; i < n; ++i)
    {
        s.hz[(size_t) i] = base * std::pow (2.0, note.vibratoCents * std::sin (twoPi * note.vibratoHz * i / sampleRate) / 1200.0);
        s.settled[(size_t) i] = i >= (int) (0.15 * sampleRate) && i < n - (int) (0.02 * sampleRate);
    }
    s.samples = renderVoice (voice, s.hz, sampleRate, 0.5f, {}, 0, &s.cycleHz);
    return s;
}

// A note of the octave sweep: its voice and its performance drawn from the item's own seeds, so
// that the sweep, the tracker's tests and the benchmark hear the same note.
inline VoiceSpec sweepVoice (VoiceType t, Sex s, Vowel v, int midiNote) { return { t, s, v, itemSeed (t, s, v, midiNote) }; }
inline NoteSpec sweepPerformance (VoiceType t, Sex s, Vowel v, int midiNote) { return drawNote (midiNote, itemSeed (t, s, v, midiNote + 1000)); }

inline SungSignal sweepNote (VoiceType t, Sex s, Vowel v, int midiNote, double sampleRate, double seconds = 1.0)
{
    return sungNote (sweepVoice (t, s, v, midiNote), sweepPerformance (t, s, v, midiNote), sampleRate, seconds);
}

// A sung line: notes of the given lengths, joined by glides of `glideSeconds` (the pitch moves
// along a raised cosine in semitones), with one vibrato running through and a detune for the
// whole line. Each note counts from 60 ms after its glide ends (the tracker's window and median
// must first hear the new note) to the start of the next glide.
struct LineNote
{
    int midiNote;
    double seconds;
};

inline SungSignal sungLine (const VoiceSpec& voice, const std::vector<LineNote>& notes, double glideSeconds, double sampleRate,
                            uint32_t seed)
{
    Draw draw (seed);
    const double detune = draw.between (-25.0, 25.0), depth = draw.between (15.0, 30.0), rate = draw.between (5.0, 6.0);

    int n = 0;
    for (const auto& nt : notes)
        n += (int) (nt.seconds * sampleRate);

    SungSignal s;
    s.sampleRate = sampleRate;
    s.hz.resize ((size_t) n);
    s.note.resize ((size_t) n);
    s.settled.assign ((size_t) n, false);
    const int glide = (int) (glideSeconds * sampleRate), settle = (int) (0.06 * sampleRate);
    int start = 0;
    std::vector<int> noteStarts;
    for (size_t k = 0; k < notes.size(); ++k)
    {
        const int len = (int) (notes[k].seconds * sampleRate);
        if (k > 0)
            noteStarts.push_back (start);
        const double from = k > 0 ? notes[k - 1].midiNote : notes[k].midiNote;
        for (int j = 0; j < len; ++j)
        {
            const int i = start + j;
            const double x = j < glide ? 0.5 - 0.5 * std::cos (sungPi * j / glide) : 1.0;
            const double semis = from + (notes[k].midiNote - from) * x + detune / 100.0;
            const double vib = depth * std::sin (twoPi * rate * i / sampleRate) / 1200.0;
            s.hz[(size_t) i] = midiToHz (semis) * std::pow (2.0, vib);
            s.note[(size_t) i] = (float) notes[k].midiNote;
            s.settled[(size_t) i] = j >= glide + settle && (k + 1 == notes.size() ? j < len - (int) (0.02 * sampleRate)
                                                                                 : j < len);
        }
        start += len;
    }
    s.samples = renderVoice (voice, s.hz, sampleRate, 0.5f, noteStarts, std::max (1, glide), &s.cycleHz);
    return s;
}

} // namespace
} // namespace corvane::test
