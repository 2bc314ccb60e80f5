#pragma once

// Test-only: does a sung voice keep its octave through the shifted lead voice? A rig runs the
// tracker, the shifter input and one lead voice per mode (TUNE chromatic at Retune Speed 0,
// PITCH -12, -5, +5 and +12) as the engine runs its lead voice with every other block off
// (tests/unit/LeadVoiceRigTest.cpp holds the two together), and a measurement holds each output
// against the pitch it should have: the input's pitch one latency earlier, tuned or shifted as
// the mode says. A second rig lays its marks by the pitch the voice was sung at, a tracker that
// is never wrong: what the shifter gives by itself, for the cases where that falls short.
//
// The measurement warps each frame of the output onto the intended pitch (resampled so that
// every intended period spans the same number of points), so vibrato and glides stand still,
// and reads the power spectrum in harmonics of the intended pitch:
// - share: the energy within a quarter of the fundamental of the intended harmonics, against
//   all of it between 60 Hz and 5 kHz; a rough or half-pitched voice spreads between them;
// - a frame an octave or a fifth off: lines at the half-integer harmonics (an octave down, or a
//   fifth up) or at the thirds between them (a fifth down), above the noise floor around them.
//   A voice taken an octave up leaves no such lines, and its odd harmonics do not tell either:
//   from the tracker that is never wrong they already swing by 20 dB and more from frame to
//   frame (where the output's harmonics fall between the input's), and TUNE from marks at half
//   the period gives back the input itself. A shifted voice read at marks half a period apart
//   comes out rough: its share falls, and that is where an octave up shows.

#include "PitchTracker.h"
#include "Primitives.h"
#include "Shifter.h"
#include "SungVoiceTools.h"
#include "Tune.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace corvane::test
{
namespace
{

//==============================================================================
// The modes: TUNE chromatic at Retune Speed 0, or PITCH by a number of semitones.
struct SweepMode
{
    const char* name;
    bool tune;
    float shift;
};

constexpr SweepMode sweepModes[] = {
    { "TUNE", true, 0.0f }, { "PITCH -12", false, -12.0f }, { "PITCH -5", false, -5.0f },
    { "PITCH +5", false, 5.0f }, { "PITCH +12", false, 12.0f },
};
constexpr int sweepModeCount = 5;

// The lead voice's target as the engine's tune stage computes it with TUNE on (chromatic, Retune
// Speed 0, no flex, hold or humanize) or with only PITCH on: the held note with its 0.4-semitone
// hysteresis (a held note survives gaps under 0.15 s), the shift gliding over 40 ms from 0.
struct LeadTarget
{
    double sampleRate = 48000.0;
    bool tune = true;
    float shift = 0.0f;

    float smoothedShift = 0.0f;
    int heldTarget = -1;
    double unvoicedTime = 1.0;
    int64_t lastMarkPosition = 0;

    float operator() (const PitchMark& mk)
    {
        double dt = (double) (mk.position - lastMarkPosition) / sampleRate;
        lastMarkPosition = mk.position;
        if (dt < 0.0 || dt > 0.1)
            dt = mk.period / sampleRate;

        const float goalShift = tune ? 0.0f : shift;
        smoothedShift += (goalShift - smoothedShift) * (float) (1.0 - std::exp (-dt / 0.04));

        if (! mk.voiced)
        {
            unvoicedTime += dt;
            if (unvoicedTime > 0.15)
                heldTarget = -1;
            return mk.period;
        }

        const float f = mk.note;
        unvoicedTime = 0.0;
        const int nearest = nearestScaleNote (f, 4095);
        const bool keep = heldTarget >= 0
                       && (nearest == heldTarget
                           || (std::abs ((float) heldTarget - f) <= 2.5f
                               && std::abs (f - (float) heldTarget) <= std::abs (f - (float) nearest) + 0.4f));
        if (! keep)
            heldTarget = nearest;

        const float correction = tune ? (float) heldTarget - f : 0.0f;
        return (float) (sampleRate / noteToFrequency (f + correction + smoothedShift));
    }
};

// The tracker, the shifter input and one lead voice per mode, prepared and fed as the engine
// prepares and feeds them at normal latency with "voice" on "Mid".
struct SweepRig
{
    double sampleRate = 48000.0;
    int latency = 960;
    PitchTracker tracker;
    ShifterInput input;
    ShifterVoice voices[sweepModeCount];
    LeadTarget targets[sweepModeCount];

    explicit SweepRig (double sr)
    {
        sampleRate = sr;
        latency = (int) std::lround (0.02 * sr);
        tracker.prepare (sr);
        input.prepare (sr, tracker);
        tracker.setWindowSeconds (0.016);
        input.lookAhead = ShifterInput::lookAheadFor (tracker, false, 0.65f);
        input.fitUnvoicedSpacing (latency);
        tracker.setLagRangeForVoice (1, false);
        tracker.setWindowSeconds (0.016);
        for (int m = 0; m < sweepModeCount; ++m)
        {
            voices[m].reset();
            targets[m] = LeadTarget { sr, sweepModes[m].tune, sweepModes[m].shift };
        }
    }

    // One analysis of the tracker: when it ran, and the note it found (0 when unvoiced).
    struct Analysis
    {
        int sample;
        float note;
    };

    // Runs x through; outputs[m] is mode m's lead voice, one latency late (zeros before). With
    // sungHz, the marks are laid by the pitch the voice was sung at where they fall (a tracker
    // that is never wrong), for what the shifter gives by itself.
    void run (const std::vector<float>& x, std::vector<float> (&outputs)[sweepModeCount], std::vector<Analysis>* analyses = nullptr,
              const std::vector<double>* sungHz = nullptr)
    {
        for (auto& o : outputs)
            o.assign (x.size(), 0.0f);
        for (size_t i = 0; i < x.size(); ++i)
        {
            if (sungHz == nullptr)
                tracker.pushSample (x[i]);
            if (sungHz != nullptr)
            {
                const auto at = (size_t) std::max<int64_t> (0, (int64_t) i - input.lookAhead);
                input.pushSample (x[i], true, (float) (sampleRate / (*sungHz)[at]));
            }
            else
            {
                input.pushSample (x[i], tracker);
            }
            if (analyses != nullptr && tracker.decimatedTick && tracker.hopCounter == 0)
                analyses->push_back ({ (int) i, tracker.voiced ? tracker.note : 0.0f });
            const int64_t pos = input.sampleCount - 1 - latency;
            if (pos < 0)
                continue;
            for (int m = 0; m < sweepModeCount; ++m)
                outputs[m][(size_t) pos + (size_t) latency] = voices[m].renderLead (input, pos, 1.0, targets[m]);
        }
    }
};

//==============================================================================
// The measurement.

// What one frame showed.
enum class FrameVerdict
{
    onPitch,
    octaveDownOrFifthUp, // lines at the half-integer harmonics
    fifthDown            // lines at the thirds between the harmonics
};

struct NoteMeasure
{
    double share = 1.0; // energy within a quarter of the fundamental of the intended harmonics
    int frames = 0;
    int off[3] = { 0, 0, 0 }; // frames by verdict
    double worstHalf = 0.0, worstThird = 0.0; // the extreme frames, for calibrating

    int offFrames() const { return off[1] + off[2]; }
    double offShare() const { return frames > 0 ? (double) offFrames() / frames : 0.0; }
};

// Frames span 16 intended periods of 256 points each, and start every 4 periods, or every 10 ms
// where that is more (a high voice's periods are short).
constexpr int framePeriods = 16, pointsPerPeriod = 256, frameSize = framePeriods * pointsPerPeriod;

// A frame is off when the lines at the half-integer harmonics, or at the thirds, typically stand
// at a quarter of their neighbouring harmonics or more. Sung inputs measured against their own
// pitch stay under that in all but a few frames of the breathiest (the noise through a narrow
// first formant makes a line of its own), voices an octave or a fifth off reach 0.5 to 4.
constexpr double offHalf = 0.25, offThird = 0.25;

struct SweepMeasurer
{
    std::vector<std::complex<double>> buffer = std::vector<std::complex<double>> ((size_t) frameSize);
    std::vector<double> window = std::vector<double> ((size_t) frameSize);
    std::vector<double> power = std::vector<double> ((size_t) frameSize / 2);

    SweepMeasurer()
    {
        for (int i = 0; i < frameSize; ++i)
            window[(size_t) i] = 0.5 - 0.5 * std::cos (twoPi * i / frameSize);
    }

    // y: the output, aligned with the input (sample i of y belongs with input sample i -
    // latency). intendedHz[i]: the pitch y should have at sample i; counted[i]: whether sample i
    // may be held against it.
    NoteMeasure measure (const std::vector<float>& yIn, const std::vector<double>& intendedHz, const std::vector<bool>& counted,
                         double sampleRate)
    {
        // Everything above 6 kHz out first, so the warped points (as few as 21 kHz' worth for
        // an 82 Hz voice) fold nothing into the band.
        std::vector<float> y (yIn);
        Biquad lp[2];
        designLowPass (lp[0], sampleRate, 6000.0, 0.5412);
        designLowPass (lp[1], sampleRate, 6000.0, 1.3066);
        for (auto& v : y)
            v = (float) lp[1].process (lp[0].process ((double) v));

        const int n = (int) y.size();
        std::vector<double> phase ((size_t) n + 1, 0.0); // intended periods before sample i
        for (int i = 0; i < n; ++i)
            phase[(size_t) i + 1] = phase[(size_t) i] + intendedHz[(size_t) i] / sampleRate;

        NoteMeasure result;
        double on = 0.0, all = 0.0;
        int i0 = 0;
        for (double start = std::ceil (phase[0]);; start += std::max ((double) framePeriods / 4, std::ceil (0.01 * intendedHz[(size_t) std::min (i0, n - 1)])))
        {
            // The frame's points: where the intended phase reaches start + m / pointsPerPeriod.
            while (i0 < n && phase[(size_t) i0 + 1] < start)
                ++i0;
            if (i0 + 2 >= n || phase[(size_t) n] <= start + framePeriods + 0.01)
                break;

            bool inside = true;
            int i = i0;
            double meanHz = 0.0;
            for (int m = 0; m < frameSize && inside; ++m)
            {
                const double target = start + (double) m / pointsPerPeriod;
                while (i + 1 < n && phase[(size_t) i + 1] < target)
                    ++i;
                inside = counted[(size_t) i];
                const double step = phase[(size_t) i + 1] - phase[(size_t) i];
                const double t = i + (step > 0.0 ? (target - phase[(size_t) i]) / step : 0.0);
                meanHz += intendedHz[(size_t) i] / frameSize;
                buffer[(size_t) m] = window[(size_t) m] * readCubic (y, t);
            }
            if (! inside)
                continue;

            fftInPlace (buffer);
            for (int b = 0; b < frameSize / 2; ++b)
                power[(size_t) b] = std::norm (buffer[(size_t) b]);

            const auto frame = measureFrame (meanHz);

            on += frame.on;
            all += frame.all;
            ++result.frames;
            ++result.off[(int) frame.verdict];
            result.worstHalf = std::max (result.worstHalf, frame.half);
            result.worstThird = std::max (result.worstThird, frame.third);
        }
        result.share = all > 0.0 ? on / all : 0.0;
        return result;
    }

    struct Frame
    {
        double on = 0.0, all = 0.0;
        double half = 0.0, third = 0.0;
        FrameVerdict verdict = FrameVerdict::onPitch;
    };

    // Bins are sixteenths of the intended fundamental: harmonic h at bin 16 h, the half-integer
    // harmonics at 16 h + 8, the thirds between them near 16 h + 5 and 16 h + 11. What stands at
    // a place is the power of its three bins above the local floor, the lowest quarter of the 16
    // bins around it (noise shaped by the formants is not flat across the band). Each place is
    // held against the harmonics beside it and the median over the band decides, so the one
    // line that noise through a narrow formant can make does not: a voice an octave or a fifth
    // off has its lines at every such place.
    Frame measureFrame (double hz) const
    {
        Frame f;
        const int lo = std::max (6, (int) std::ceil (60.0 / hz * framePeriods));
        const int hi = std::min (frameSize / 2 - 10, (int) std::floor (5000.0 / hz * framePeriods));
        for (int b = lo; b <= hi; ++b)
        {
            const double p = power[(size_t) b];
            f.all += p;
            const int o = b % framePeriods;
            if (b >= framePeriods - 4 && std::min (o, framePeriods - o) <= 4)
                f.on += p;
        }

        // What stands at a place above its floor, and that floor (over the three bins).
        struct Standing
        {
            double excess, floor;
        };
        auto standing = [&] (int centre)
        {
            std::array<double, framePeriods> around {};
            for (int k = 0; k < framePeriods; ++k)
                around[(size_t) k] = power[(size_t) std::clamp (centre - framePeriods / 2 + k, 1, frameSize / 2 - 1)];
            std::nth_element (around.begin(), around.begin() + framePeriods / 4, around.end());
            const double floor = around[framePeriods / 4];
            double s = 0.0;
            for (int b = centre - 1; b <= centre + 1; ++b)
                s += std::max (0.0, power[(size_t) b] - floor);
            return Standing { s, 3.0 * floor };
        };

        // Harmonics 1 .. top (and one more above the band, as a neighbour).
        constexpr int most = frameSize / (2 * framePeriods) - 1;
        const int top = std::min (most - 1, hi / framePeriods);
        std::array<double, most + 1> harmonic {}, harmonicFloor {};
        for (int h = 1; h <= top + 1; ++h)
        {
            const auto st = standing (h * framePeriods);
            harmonic[(size_t) h] = st.excess;
            harmonicFloor[(size_t) h] = st.floor;
        }

        // Only places where a line stands clear of the noise (15 dB), between the harmonics or on
        // them beside it, say anything: where the voice is buried in its breath, what stands
        // between harmonics is noise.
        constexpr double clear = 30.0;
        // What stands at the half-integer places and at the thirds, against what stands on the
        // intended harmonics, over the band. The largest single line at those places is left
        // out: breath through a narrow formant can make one, a voice an octave or a fifth off
        // makes several.
        double onHarmonics = 0.0, atHalves = 0.0, largestHalf = 0.0, atThirds = 0.0, largestThird = 0.0;
        for (int h = 0; h <= top; ++h)
        {
            const int base = h * framePeriods;
            if (h >= 1 && base >= lo && harmonic[(size_t) h] > clear * harmonicFloor[(size_t) h])
                onHarmonics += harmonic[(size_t) h];
            if (base + 8 >= lo && base + 8 <= hi)
            {
                const auto st = standing (base + 8);
                if (st.excess > clear * st.floor)
                {
                    atHalves += st.excess;
                    largestHalf = std::max (largestHalf, st.excess);
                }
            }
            for (int c : { base + 5, base + 11 })
                if (c >= lo && c <= hi)
                {
                    const auto st = standing (c);
                    if (st.excess > clear * st.floor)
                    {
                        atThirds += st.excess;
                        largestThird = std::max (largestThird, st.excess);
                    }
                }
        }

        if (! (onHarmonics > 0.0))
        {
            f.verdict = FrameVerdict::octaveDownOrFifthUp; // nothing stands on the intended harmonics
            return f;
        }
        f.half = (atHalves - largestHalf) / onHarmonics;
        f.third = (atThirds - largestThird) / onHarmonics;

        if (f.half > offHalf)
            f.verdict = FrameVerdict::octaveDownOrFifthUp;
        else if (f.third > offThird)
            f.verdict = FrameVerdict::fifthDown;
        return f;
    }

    static double readCubic (const std::vector<float>& y, double t)
    {
        const auto k = (int) std::floor (t);
        const double u = t - k;
        auto at = [&] (int j) { return (double) y[(size_t) std::clamp (j, 0, (int) y.size() - 1)]; };
        const double a = at (k - 1), b = at (k), c = at (k + 1), d = at (k + 2);
        return b + 0.5 * u * (c - a + u * (2.0 * a - 5.0 * b + 4.0 * c - d + u * (3.0 * (b - c) + d - a)));
    }
};

//==============================================================================
// One note of the sweep, or one line.
struct SweepItem
{
    std::string name;
    VoiceSpec voice;
    bool isLine = false;
    NoteSpec note;                // notes
    std::vector<LineNote> line;   // lines
    double glideSeconds = 0.03;
    uint32_t lineSeed = 1;

    SungSignal render (double sampleRate) const
    {
        return isLine ? sungLine (voice, line, glideSeconds, sampleRate, lineSeed) : sungNote (voice, note, sampleRate);
    }
};

// The notes of one voice type and sex: every vowel, from the lowest note to the highest in steps
// of `step` semitones (each vowel starting one semitone further on, so that with a step of 2 the
// vowels together still cover every semitone).
inline std::vector<SweepItem> sweepNotes (VoiceType type, Sex sex, int step = 1)
{
    const int lowest = sex == Sex::male ? 40 : 53;  // 82 Hz, 175 Hz
    const int highest = sex == Sex::male ? 67 : 81; // 392 Hz, 880 Hz
    std::vector<SweepItem> items;
    for (Vowel v : allVowels)
        for (int note = lowest + (step > 1 ? (int) v % step : 0); note <= highest; note += step)
        {
            SweepItem it;
            it.voice = sweepVoice (type, sex, v, note);
            it.note = sweepPerformance (type, sex, v, note);
            char name[96];
            std::snprintf (name, sizeof name, "%s %s %s %.0f Hz", nameOf (type), nameOf (sex), nameOf (v), midiToHz (note));
            it.name = name;
            items.push_back (it);
        }
    return items;
}

// Lines with octave leaps: one held at 0.3 s a note and one fast, for each sex.
inline std::vector<SweepItem> sweepLines (VoiceType type, Sex sex)
{
    std::vector<SweepItem> items;
    const Vowel slowVowel = type == VoiceType::modal ? Vowel::i : (type == VoiceType::breathy ? Vowel::u : Vowel::e);
    const Vowel fastVowel = type == VoiceType::weakOdd ? Vowel::o : Vowel::a;
    for (int fast = 0; fast < 2; ++fast)
    {
        SweepItem it;
        it.isLine = true;
        const Vowel v = fast ? fastVowel : slowVowel;
        it.voice = { type, sex, v, itemSeed (type, sex, v, 500 + fast) };
        it.lineSeed = itemSeed (type, sex, v, 600 + fast);
        if (sex == Sex::male)
            it.line = fast ? std::vector<LineNote> { { 50, 0.22 }, { 62, 0.22 }, { 50, 0.22 }, { 62, 0.22 }, { 55, 0.22 },
                                                     { 67, 0.22 }, { 55, 0.22 }, { 50, 0.3 } }
                           : std::vector<LineNote> { { 45, 0.3 }, { 57, 0.3 }, { 52, 0.3 }, { 64, 0.3 }, { 57, 0.3 }, { 45, 0.35 } };
        else
            it.line = fast ? std::vector<LineNote> { { 62, 0.16 }, { 74, 0.16 }, { 62, 0.16 }, { 74, 0.16 }, { 67, 0.16 },
                                                     { 79, 0.16 }, { 67, 0.16 }, { 55, 0.3 } }
                           : std::vector<LineNote> { { 57, 0.3 }, { 69, 0.3 }, { 64, 0.3 }, { 76, 0.3 }, { 69, 0.3 },
                                                     { 81, 0.3 }, { 69, 0.3 }, { 57, 0.35 } };
        char name[96];
        std::snprintf (name, sizeof name, "%s %s %s line, %s octave leaps", nameOf (type), nameOf (sex), nameOf (v),
                       fast ? "fast" : "held");
        it.name = name;
        items.push_back (it);
    }
    return items;
}

// What a sweep item gave in each mode, with the tracker and with a tracker that is never wrong
// (the marks laid by the sung pitch: what the shifter gives by itself), and what the tracker
// made of the sung pitch.
struct ItemResult
{
    NoteMeasure modes[sweepModeCount];
    NoteMeasure reference[sweepModeCount];
    NoteMeasure input;        // the input against its own pitch: what the fixture itself scores
    double trackerOff = 0.0;  // share of settled analyses more than 300 cents off the sung pitch
    double trackerHigh = 0.0; // ... of them above it

    // The reference at its worst with its marks laid at the sung pitch or a few cents either
    // side (see runItem): the lowest share and the most frames off.
    double referenceShare[sweepModeCount] = {};
    double referenceOff[sweepModeCount] = {};
    bool referenceMoved = false; // the marks a few cents off were tried
};

// The goal of a note in a mode: at least 90 % of its energy on the intended harmonics and at most
// 2 % of its frames an octave or a fifth off. Where the shifter cannot give that even from a
// tracker that is never wrong (an 880 Hz voice raised an octave keeps little but its breath on
// the harmonics of 1760 Hz, its formants staying where they were), the tracked voice is held to
// what the shifter gives: within 2 points of the reference's share, and no more off frames
// than the reference has plus 2 % of them.
constexpr double minShare = 0.90, maxOffShare = 0.02, slack = 0.02;

inline bool fails (const NoteMeasure& m) { return m.share < minShare || m.offShare() > maxOffShare; }

inline bool fails (const NoteMeasure& m, double referenceShare, double referenceOff)
{
    const double share = std::min (minShare, referenceShare - slack);
    const double off = std::max (maxOffShare, referenceOff + slack);
    return m.share < share || m.offShare() > off;
}

inline bool fails (const NoteMeasure& m, const NoteMeasure& reference) { return fails (m, reference.share, reference.offShare()); }

// The tracked voice against the reference at its worst within a few cents of the sung pitch.
inline bool failsAgainstReference (const ItemResult& r, int mode)
{
    return fails (r.modes[mode], r.referenceShare[mode], r.referenceOff[mode]);
}

// How far the reference's marks are moved to see how much of what it gives hangs on them: 4 cents,
// under half the cycle-to-cycle jitter of the steadiest voice in the sweep (0.5 %, 9 cents), so
// within what no tracker can tell from one period to the next. An octave up leaves the input's
// own fundamental in the output where its period and the marks' differ (ShifterTest: an octave up
// is the input plus itself half a period on), and on a breathy voice raised an octave, the frames
// where that stands out above the breath come and go with such a move: from the sung pitch
// 12.5 % of frames off, 4 cents lower 18.1 %.
constexpr double referenceMoveCents = 4.0;

// What each mode's output should be: the sung pitch one latency earlier, tuned or shifted, and
// where it is settled.
struct IntendedOutput
{
    std::vector<double> hz[sweepModeCount];
    std::vector<bool> held;

    IntendedOutput (const SungSignal& sung, int latency)
    {
        const int n = (int) sung.samples.size();
        held.assign ((size_t) n, false);
        for (int i = latency; i < n; ++i)
            held[(size_t) i] = sung.settled[(size_t) (i - latency)];
        for (int m = 0; m < sweepModeCount; ++m)
        {
            hz[m].assign ((size_t) n, 0.0);
            const double ratio = std::pow (2.0, sweepModes[m].shift / 12.0);
            for (int i = latency; i < n; ++i)
            {
                const auto j = (size_t) (i - latency);
                hz[m][(size_t) i] = sweepModes[m].tune ? midiToHz (sung.note[j]) : sung.hz[j] * ratio;
            }
            for (int i = 0; i < std::min (latency, n); ++i)
                hz[m][(size_t) i] = n > latency ? hz[m][(size_t) latency] : 0.0;
        }
    }
};

inline ItemResult runItem (const SweepItem& item, double sampleRate, SweepMeasurer& measurer)
{
    const auto sung = item.render (sampleRate);
    SweepRig rig (sampleRate), never (sampleRate);
    std::vector<float> outputs[sweepModeCount], referenceOutputs[sweepModeCount];
    std::vector<SweepRig::Analysis> analyses;
    rig.run (sung.samples, outputs, &analyses);
    never.run (sung.samples, referenceOutputs, nullptr, &sung.hz);

    ItemResult r;
    r.input = measurer.measure (sung.samples, sung.hz, sung.settled, sampleRate);

    const IntendedOutput intended (sung, rig.latency);
    const auto& hz = intended.hz;
    const auto& held = intended.held;
    bool shortOfReference = false;
    for (int m = 0; m < sweepModeCount; ++m)
    {
        r.reference[m] = measurer.measure (referenceOutputs[m], hz[m], held, sampleRate);
        r.modes[m] = measurer.measure (outputs[m], hz[m], held, sampleRate);
        r.referenceShare[m] = r.reference[m].share;
        r.referenceOff[m] = r.reference[m].offShare();
        shortOfReference = shortOfReference || fails (r.modes[m], r.reference[m]);
    }

    // Where the tracked voice falls short of the reference, the reference with its marks a few
    // cents either side of the sung pitch: how much of what it gives hangs on that.
    if (shortOfReference)
    {
        r.referenceMoved = true;
        for (double cents : { -referenceMoveCents, referenceMoveCents })
        {
            std::vector<double> movedHz (sung.hz);
            for (auto& f : movedHz)
                f *= std::pow (2.0, cents / 1200.0);
            SweepRig moved (sampleRate);
            moved.run (sung.samples, referenceOutputs, nullptr, &movedHz);
            for (int m = 0; m < sweepModeCount; ++m)
            {
                const auto mm = measurer.measure (referenceOutputs[m], hz[m], held, sampleRate);
                r.referenceShare[m] = std::min (r.referenceShare[m], mm.share);
                r.referenceOff[m] = std::max (r.referenceOff[m], mm.offShare());
            }
        }
    }

    // The tracker: an analysis describes its window, whose centre lies half a window back.
    const int half = rig.tracker.window * rig.tracker.decimation / 2;
    int counted = 0, off = 0, high = 0;
    for (const auto& a : analyses)
    {
        const int at = a.sample - half;
        if (at < 0 || ! sung.settled[(size_t) at])
            continue;
        ++counted;
        const double cents = a.note > 0.0f ? 100.0 * (a.note - (69.0 + 12.0 * std::log2 (sung.hz[(size_t) at] / 440.0))) : 0.0;
        if (std::abs (cents) > 300.0)
        {
            ++off;
            high += cents > 0.0 ? 1 : 0;
        }
    }
    r.trackerOff = counted > 0 ? (double) off / counted : 0.0;
    r.trackerHigh = counted > 0 ? (double) high / counted : 0.0;
    return r;
}

// Each mode's measure with the marks laid by the rate of each glottal cycle, jitter and all: a
// tracker that follows the voice exactly, cycle by cycle. Set beside the reference (marks at the
// sung pitch, which is the cycles' rate over many of them) it tells how much of a shortfall is
// the marks following the cycles rather than the pitch.
inline std::array<NoteMeasure, sweepModeCount> measureWithCycleMarks (const SweepItem& item, double sampleRate,
                                                                      SweepMeasurer& measurer)
{
    const auto sung = item.render (sampleRate);
    SweepRig rig (sampleRate);
    std::vector<float> outputs[sweepModeCount];
    rig.run (sung.samples, outputs, nullptr, &sung.cycleHz);
    const IntendedOutput intended (sung, rig.latency);
    std::array<NoteMeasure, sweepModeCount> measures {};
    for (int m = 0; m < sweepModeCount; ++m)
        measures[(size_t) m] = measurer.measure (outputs[m], intended.hz[m], intended.held, sampleRate);
    return measures;
}

} // namespace
} // namespace corvane::test
