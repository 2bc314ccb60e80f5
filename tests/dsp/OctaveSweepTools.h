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
//   A fourth off puts its lines there too (a fourth up at the thirds, a fourth down at the
//   halves and quarters). A voice taken an octave up leaves no such lines (nor does a twelfth or
//   two octaves up: all their lines fall on intended harmonics), and its odd harmonics do not
//   tell either: from the tracker that is never wrong they already swing by 20 dB and more from
//   frame to frame (where the output's harmonics fall between the input's), and TUNE from marks
//   at half the period gives back the input itself. A shifted voice read at marks half a period
//   apart comes out rough: its share falls, and that is where an octave up shows. The tracker's
//   own check counts every interval, those included.
//
// The tracker is also held to the pitch alone: its analyses on the settled stretches of each
// note (more than 3 semitones off, whatever the interval), and at note onsets, where the notes
// of a take are sung one after another with silence between them (onsetTakes, measureTake).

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

#include <malloc.h>

namespace corvane::test
{
namespace
{

// Whether a test sings all it is built to sing: a Release build does; the sanitizer build, which
// is there for memory errors and runs the same paths many times slower, sings a sample of it.
#ifdef NDEBUG
inline constexpr bool kWholeSweep = true;
#else
inline constexpr bool kWholeSweep = false;
#endif

// The sweep allocates and frees several megabytes per item (the voice, the outputs, the
// frames' points). glibc hands freed memory above its trim threshold back to the system, and the
// next item faults it in again page by page: a third of the sweep's time on a virtual machine,
// where a page fault is dear. Keeping it (per process, once) changes nothing the sweep measures.
inline void keepFreedMemory()
{
    static const bool kept = [] { return mallopt (M_TRIM_THRESHOLD, 256 << 20) == 1 && mallopt (M_MMAP_THRESHOLD, 64 << 20) == 1; }();
    (void) kept;
}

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

// The latency modes: normal, and low latency (a shorter window and lag range).
struct LatencyMode
{
    const char* name;
    bool low;
};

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
    bool singsLeadIns = false;

    float operator() (const PitchMark& mk)
    {
        double dt = (double) (mk.position - lastMarkPosition) / sampleRate;
        lastMarkPosition = mk.position;
        if (dt < 0.0 || dt > 0.1)
            dt = mk.period / sampleRate;

        const float goalShift = tune ? 0.0f : shift;
        smoothedShift += (goalShift - smoothedShift) * (float) (1.0 - std::exp (-dt / 0.04));

        // A harmony voice sings the lead-in marks onto a note at its interval from their note, as
        // the engine's harmony target does, before any voiced mark sets the tune state.
        if (singsLeadIns && ! mk.voiced && mk.leadIn && mk.note > 0.0f)
            return (float) (sampleRate / noteToFrequency (mk.note + smoothedShift));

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

// How many samples later than at the start the marks begin (the sweep tool's --grid-delay): how
// much a figure hangs on where the mark grid falls in the voice's cycles. It moves a sound that
// starts the input; one after silence lays its grid from where it rose.
inline double sweepGridDelay = 0.0;

// A voice the rig renders in place of its modes (SweepRig::runVoices): the lead voice at a PITCH
// shift (held from the start), a harmony voice a fixed interval from the input (the harmony's
// render is the lead's; the engine's harmony target takes its interval from the key, here it is
// fixed), or an octave voice following a lead voice at shift 0.
struct RigVoice
{
    enum class Kind
    {
        lead,
        harmony,
        octaveDown,
        octaveUp
    };
    Kind kind = Kind::lead;
    float shift = 0.0f; // semitones (lead and harmony)

    std::string name() const
    {
        if (kind == Kind::octaveDown || kind == Kind::octaveUp)
            return kind == Kind::octaveDown ? "octave down" : "octave up";
        char s[32];
        std::snprintf (s, sizeof s, shift == 0.0f ? "%s 0" : "%s %+g", kind == Kind::lead ? "lead" : "harmony", (double) shift);
        return s;
    }
};

// The tracker, the shifter input and one lead voice per mode, prepared and fed as the engine
// prepares and feeds them with "voice" on "Mid", at normal latency or in low latency
// (VocalChain::setLowLatency, then the per-block set-up, which in low latency sets the
// look-ahead and the unvoiced spacing again for the voice's lag range). runVoices renders a list
// of other voices from the same tracker and input in place of the modes.
struct SweepRig
{
    double sampleRate = 48000.0;
    bool lowLatency = false;
    int latency = 960;
    PitchTracker tracker;
    ShifterInput input;
    ShifterVoice voices[sweepModeCount];
    LeadTarget targets[sweepModeCount];

    explicit SweepRig (double sr, bool low = false)
    {
        constexpr float lookAheadFactor = 0.65f; // VocalChain's
        sampleRate = sr;
        lowLatency = low;
        latency = (int) std::lround ((low ? 0.01 : 0.02) * sr);
        tracker.prepare (sr);
        input.prepare (sr, tracker);
        tracker.setWindowSeconds (low ? 0.010 : 0.016);
        input.lookAhead = ShifterInput::lookAheadFor (tracker, low, lookAheadFactor);
        input.fitUnvoicedSpacing (latency);
        input.nextMarkTime = sweepGridDelay;
        tracker.setLagRangeForVoice (1, low);
        tracker.setWindowSeconds (low ? PitchTracker::windowSecondsForVoice (1, true) : 0.016);
        if (low)
        {
            input.lookAhead = ShifterInput::lookAheadFor (tracker, true, lookAheadFactor);
            input.fitUnvoicedSpacing (latency);
        }
        for (int m = 0; m < sweepModeCount; ++m)
        {
            voices[m].reset();
            targets[m] = LeadTarget { sr, sweepModes[m].tune, sweepModes[m].shift };
        }
    }

    // Each mode's shift where the mode holds it from the start, as it is once a take's first note
    // has passed (the engine's glide onto it from 0 would leave a first note a few cents short).
    void holdShifts()
    {
        for (auto& t : targets)
            t.smoothedShift = t.tune ? 0.0f : t.shift;
    }

    // One analysis of the tracker: when it ran, and the note it found (0 when unvoiced).
    struct Analysis
    {
        int sample;
        float note;
    };

    // Feeds input sample i of x to the tracker and the shifter input (with sungHz, the marks laid
    // by the pitch sung where they fall, the tracker left out) and returns the output position the
    // voices render now: one latency behind, negative before the first latency has passed.
    int64_t feed (const std::vector<float>& x, size_t i, const std::vector<double>* sungHz = nullptr)
    {
        if (sungHz == nullptr)
        {
            tracker.pushSample (x[i]);
            input.pushSample (x[i], tracker);
        }
        else
        {
            const auto at = (size_t) std::max<int64_t> (0, (int64_t) i - input.lookAhead);
            input.pushSample (x[i], true, (float) (sampleRate / (*sungHz)[at]));
        }
        return input.sampleCount - 1 - latency;
    }

    // Runs x through; outputs[m] is mode m's lead voice, one latency late (zeros before). With
    // sungHz, the marks are laid by the pitch the voice was sung at where they fall (a tracker
    // that is never wrong), for what the shifter gives by itself. With marks, every mark laid.
    void run (const std::vector<float>& x, std::vector<float> (&outputs)[sweepModeCount], std::vector<Analysis>* analyses = nullptr,
              const std::vector<double>* sungHz = nullptr, std::vector<PitchMark>* marks = nullptr)
    {
        for (auto& o : outputs)
            o.assign (x.size(), 0.0f);
        for (size_t i = 0; i < x.size(); ++i)
        {
            const int64_t pos = feed (x, i, sungHz);
            if (analyses != nullptr && tracker.decimatedTick && tracker.hopCounter == 0)
                analyses->push_back ({ (int) i, tracker.voiced ? tracker.note : 0.0f });
            while (marks != nullptr && (int64_t) marks->size() < input.markCount)
                marks->push_back (input.mark ((int64_t) marks->size()));
            if (pos < 0)
                continue;
            for (int m = 0; m < sweepModeCount; ++m)
                outputs[m][(size_t) pos + (size_t) latency] = voices[m].renderLead (input, pos, 1.0, targets[m]);
        }
    }

    // Runs x through the voices of `list` in place of the modes; outputs[v] is voice v, one
    // latency late (zeros before), as run gives the modes.
    void runVoices (const std::vector<float>& x, const std::vector<RigVoice>& list, std::vector<std::vector<float>>& outputs)
    {
        std::vector<ShifterVoice> rendered (list.size());
        std::vector<LeadTarget> leads (list.size());
        for (size_t v = 0; v < list.size(); ++v)
        {
            rendered[v].reset();
            leads[v] = LeadTarget { sampleRate, false, list[v].shift };
            leads[v].smoothedShift = list[v].shift;
            leads[v].singsLeadIns = list[v].kind == RigVoice::Kind::harmony;
        }
        outputs.assign (list.size(), std::vector<float> (x.size(), 0.0f));
        for (size_t i = 0; i < x.size(); ++i)
        {
            const int64_t pos = feed (x, i);
            if (pos < 0)
                continue;
            for (size_t v = 0; v < list.size(); ++v)
            {
                float& y = outputs[v][(size_t) pos + (size_t) latency];
                switch (list[v].kind)
                {
                    case RigVoice::Kind::lead: y = rendered[v].renderLead (input, pos, 1.0, leads[v]); break;
                    case RigVoice::Kind::harmony: y = rendered[v].renderHarmony (input, pos, 1.0, leads[v]); break;
                    case RigVoice::Kind::octaveDown:
                    case RigVoice::Kind::octaveUp:
                    {
                        const OctaveTarget target { list[v].kind == RigVoice::Kind::octaveUp ? 1 : 0, 0.0f, 0.0f, sampleRate };
                        y = rendered[v].renderOctave (input, pos, 1.0, target);
                        break;
                    }
                }
            }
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
    NoteMeasure measure (const std::vector<float>& y, const std::vector<double>& intendedHz, const std::vector<bool>& counted,
                         double sampleRate)
    {
        NoteMeasure result;
        measureEach (&y, nullptr, intendedHz, counted, sampleRate, result, result);
        return result;
    }

    // Two outputs held against the same pitch (a mode's tracked voice and its reference): their
    // frames lie at the same points, so each pair of frames is read in one transform, the first
    // as its real part and the second as its imaginary part (the two spectra come apart by
    // symmetry). The figures are those of measure() to the last few bits.
    void measurePair (const std::vector<float>& a, const std::vector<float>& b, const std::vector<double>& intendedHz,
                      const std::vector<bool>& counted, double sampleRate, NoteMeasure& resultA, NoteMeasure& resultB)
    {
        measureEach (&a, &b, intendedHz, counted, sampleRate, resultA, resultB);
    }

    void measureEach (const std::vector<float>* a, const std::vector<float>* b, const std::vector<double>& intendedHz,
                      const std::vector<bool>& counted, double sampleRate, NoteMeasure& resultA, NoteMeasure& resultB)
    {
        // Everything above 6 kHz out first, so the warped points (as few as 21 kHz' worth for
        // an 82 Hz voice) fold nothing into the band.
        auto lowPassed = [&] (const std::vector<float>& in)
        {
            std::vector<float> y (in);
            Biquad lp[2];
            designLowPass (lp[0], sampleRate, 6000.0, 0.5412);
            designLowPass (lp[1], sampleRate, 6000.0, 1.3066);
            for (auto& v : y)
                v = (float) lp[1].process (lp[0].process ((double) v));
            return y;
        };
        const auto ya = lowPassed (*a);
        const auto yb = b != nullptr ? lowPassed (*b) : std::vector<float>();

        const int n = (int) ya.size();
        std::vector<double> phase ((size_t) n + 1, 0.0); // intended periods before sample i
        for (int i = 0; i < n; ++i)
            phase[(size_t) i + 1] = phase[(size_t) i] + intendedHz[(size_t) i] / sampleRate;

        resultA = NoteMeasure {};
        resultB = NoteMeasure {};
        double on[2] = {}, all[2] = {};
        auto take = [&] (NoteMeasure& result, int which, double meanHz)
        {
            const auto frame = measureFrame (meanHz);
            on[which] += frame.on;
            all[which] += frame.all;
            ++result.frames;
            ++result.off[(int) frame.verdict];
            result.worstHalf = std::max (result.worstHalf, frame.half);
            result.worstThird = std::max (result.worstThird, frame.third);
        };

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
                buffer[(size_t) m] = window[(size_t) m]
                                   * (b != nullptr ? std::complex<double> (readCubic (ya, t), readCubic (yb, t)) : readCubic (ya, t));
            }
            if (! inside)
                continue;

            fftInPlace (buffer);
            if (b == nullptr)
            {
                for (int k = 0; k < frameSize / 2; ++k)
                    power[(size_t) k] = std::norm (buffer[(size_t) k]);
                take (resultA, 0, meanHz);
                continue;
            }
            for (int which = 0; which < 2; ++which)
            {
                for (int k = 0; k < frameSize / 2; ++k)
                {
                    const auto x = buffer[(size_t) k], mirrored = std::conj (buffer[(size_t) ((frameSize - k) & (frameSize - 1))]);
                    power[(size_t) k] = 0.25 * std::norm (which == 0 ? x + mirrored : x - mirrored);
                }
                take (which == 0 ? resultA : resultB, which, meanHz);
            }
        }
        resultA.share = all[0] > 0.0 ? on[0] / all[0] : 0.0;
        if (b != nullptr)
            resultB.share = all[1] > 0.0 ? on[1] / all[1] : 0.0;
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

//==============================================================================
// The tracker against the sung pitch. An analysis is off when it is voiced more than 3
// semitones from the pitch sung at its window's centre, whatever the interval: an octave, a
// fifth, a fourth, a twelfth or two octaves.
constexpr double offSemitones = 3.0;

inline double hzToMidi (double hz) { return 69.0 + 12.0 * std::log2 (hz / 440.0); }

// How far an analysis's note lies from a sung pitch, in semitones; 0 when it is unvoiced.
inline double semitonesOff (float note, double sungHz) { return note > 0.0f ? note - hzToMidi (sungHz) : 0.0; }

// The tracker alone, set as the engine sets it for "voice" on "Mid" in normal or in low latency
// (VocalChain::setLowLatency, then the per-block set-up). In normal latency it is the tracker
// of SweepRig.
inline void prepareSweepTracker (PitchTracker& t, double sampleRate, bool lowLatency)
{
    t.prepare (sampleRate);
    t.setWindowSeconds (lowLatency ? 0.010 : 0.016);
    t.setLagRangeForVoice (1, lowLatency);
    t.setWindowSeconds (PitchTracker::windowSecondsForVoice (1, lowLatency));
}

// Feeds x and returns every analysis.
inline std::vector<SweepRig::Analysis> trackerAnalyses (PitchTracker& t, const std::vector<float>& x)
{
    std::vector<SweepRig::Analysis> analyses;
    analyses.reserve (x.size() / (size_t) std::max (1, t.hop * t.decimation) + 1);
    for (size_t i = 0; i < x.size(); ++i)
    {
        t.pushSample (x[i]);
        if (t.decimatedTick && t.hopCounter == 0)
            analyses.push_back ({ (int) i, t.voiced ? t.note : 0.0f });
    }
    return analyses;
}

// The analyses whose window centres on a settled stretch of a sung signal, and those off.
struct TrackerCount
{
    int counted = 0, off = 0, high = 0;
    std::vector<float> offBy; // semitones, of each analysis off

    double offShare() const { return counted > 0 ? (double) off / counted : 0.0; }
    double highShare() const { return counted > 0 ? (double) high / counted : 0.0; }
    // The middle of what the analyses off were off by (semitones, rounded): 12 an octave up,
    // 5 a fourth up, -7 a fifth down; 0 when none was.
    int typicalInterval() const
    {
        if (offBy.empty())
            return 0;
        std::vector<float> v (offBy);
        std::nth_element (v.begin(), v.begin() + (ptrdiff_t) (v.size() / 2), v.end());
        return (int) std::lround (v[v.size() / 2]);
    }
};

inline TrackerCount countTrackerOff (const std::vector<SweepRig::Analysis>& analyses, const SungSignal& sung, const PitchTracker& t)
{
    const int half = t.window * t.decimation / 2; // an analysis describes its window's centre
    TrackerCount c;
    for (const auto& a : analyses)
    {
        const int at = a.sample - half;
        if (at < 0 || ! sung.settled[(size_t) at])
            continue;
        ++c.counted;
        const double off = semitonesOff (a.note, sung.hz[(size_t) at]);
        if (std::abs (off) > offSemitones)
        {
            ++c.off;
            c.high += off > 0.0 ? 1 : 0;
            c.offBy.push_back ((float) off);
        }
    }
    return c;
}

// What a sweep item gave in each mode, with the tracker and with a tracker that is never wrong
// (the marks laid by the sung pitch: what the shifter gives by itself), and what the tracker
// made of the sung pitch.
struct ItemResult
{
    NoteMeasure modes[sweepModeCount];
    NoteMeasure reference[sweepModeCount];
    NoteMeasure input;        // the input against its own pitch: what the fixture itself scores
    double trackerOff = 0.0;  // share of settled analyses more than 3 semitones off the sung pitch
    double trackerHigh = 0.0; // ... of them above it
    int trackerInterval = 0;  // what those were typically off by (TrackerCount::typicalInterval)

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

    IntendedOutput (const SungSignal& sung, int latency) : IntendedOutput (sung.hz, sung.note, sung.settled, latency) {}

    // The same from the sung pitch (Hz), its note and where it is settled, sample by sample.
    IntendedOutput (const std::vector<double>& sungHz, const std::vector<float>& sungNote, const std::vector<bool>& settled,
                    int latency)
    {
        const int n = (int) sungHz.size();
        held.assign ((size_t) n, false);
        for (int i = latency; i < n; ++i)
            held[(size_t) i] = settled[(size_t) (i - latency)];
        for (int m = 0; m < sweepModeCount; ++m)
        {
            hz[m].assign ((size_t) n, 0.0);
            const double ratio = std::pow (2.0, sweepModes[m].shift / 12.0);
            for (int i = latency; i < n; ++i)
            {
                const auto j = (size_t) (i - latency);
                hz[m][(size_t) i] = sweepModes[m].tune ? midiToHz (sungNote[j]) : sungHz[j] * ratio;
            }
            for (int i = 0; i < std::min (latency, n); ++i)
                hz[m][(size_t) i] = n > latency ? hz[m][(size_t) latency] : 0.0;
        }
    }
};

// What runItem measures: everything; the outputs and the tracker (not the input against its
// own pitch, which only the tool prints); or the tracker alone.
enum class ItemScope
{
    all,
    outputs,
    tracker
};

inline ItemResult runItem (const SweepItem& item, double sampleRate, SweepMeasurer& measurer, ItemScope scope = ItemScope::all)
{
    const auto sung = item.render (sampleRate);
    ItemResult r;
    if (scope == ItemScope::tracker)
    {
        PitchTracker t;
        prepareSweepTracker (t, sampleRate, false);
        const auto c = countTrackerOff (trackerAnalyses (t, sung.samples), sung, t);
        r.trackerOff = c.offShare();
        r.trackerHigh = c.highShare();
        r.trackerInterval = c.typicalInterval();
        return r;
    }

    SweepRig rig (sampleRate), never (sampleRate);
    std::vector<float> outputs[sweepModeCount], referenceOutputs[sweepModeCount];
    std::vector<SweepRig::Analysis> analyses;
    rig.run (sung.samples, outputs, &analyses);
    never.run (sung.samples, referenceOutputs, nullptr, &sung.hz);

    if (scope == ItemScope::all)
        r.input = measurer.measure (sung.samples, sung.hz, sung.settled, sampleRate);

    const IntendedOutput intended (sung, rig.latency);
    const auto& hz = intended.hz;
    const auto& held = intended.held;
    bool shortOfReference = false;
    for (int m = 0; m < sweepModeCount; ++m)
    {
        measurer.measurePair (outputs[m], referenceOutputs[m], hz[m], held, sampleRate, r.modes[m], r.reference[m]);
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

    const auto c = countTrackerOff (analyses, sung, rig.tracker);
    r.trackerOff = c.offShare();
    r.trackerHigh = c.highShare();
    r.trackerInterval = c.typicalInterval();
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

//==============================================================================
// Onsets. The notes of one voice type, sex and vowel are sung one after another in one take,
// from the lowest to the highest, each after 0.2 s of silence, and the tracker is fed directly
// (no shifter), in normal or in low latency. A note's onset is its first 150 ms, counted from
// the first analysis whose window lies wholly within the note (from its first sample, fade-in
// included); it is off when 3 or more analyses in a row there are off (one alone is what the
// median of three takes out, and a wrong period held for 8 ms is heard as a chirp). A tracker
// carries state from one note to the next across the silence, so a take tells what a note
// after silence meets, and it is one tracker per take, as in a session.
//
// The takes sing every semitone of the modal voices, every second one of the breathy voices and
// every third one of the weak-odd voices: the selection the tracker before its octave decision
// was measured on (onsetsBefore), so that the figures compare.
constexpr double takeGapSeconds = 0.2, takeNoteSeconds = 1.0, onsetSeconds = 0.15;
constexpr int onsetRunOff = 3;

// The onset goal: at most 3 % of a voice type's notes off at their onset, and no more than the
// tracker before its octave decision had off.
constexpr double onsetGoalShare = 0.03;

constexpr LatencyMode latencyModes[] = { { "normal latency", false }, { "low latency", true } };

inline int onsetStepOf (VoiceType t) { return t == VoiceType::modal ? 1 : (t == VoiceType::breathy ? 2 : 3); }

// The semitones of a take.
struct OnsetTake
{
    VoiceType type = VoiceType::modal;
    Sex sex = Sex::male;
    Vowel vowel = Vowel::a;
    std::vector<int> midiNotes;
};

// The takes of one voice type: each sex and vowel, every `step` semitones from the lowest note
// (0: the type's own step, onsetStepOf).
inline std::vector<OnsetTake> onsetTakes (VoiceType type, int step = 0)
{
    if (step <= 0)
        step = onsetStepOf (type);
    std::vector<OnsetTake> takes;
    for (Sex sex : { Sex::male, Sex::female })
        for (Vowel v : allVowels)
        {
            OnsetTake take { type, sex, v, {} };
            for (int note = sex == Sex::male ? 40 : 53; note <= (sex == Sex::male ? 67 : 81); note += step)
                take.midiNotes.push_back (note);
            takes.push_back (take);
        }
    return takes;
}

// A note of a take as the tools and tests name it: "modal male /a/ 196 Hz".
inline std::string takeNoteName (const OnsetTake& take, int midiNote)
{
    char name[96];
    std::snprintf (name, sizeof name, "%s %s %s %.0f Hz", nameOf (take.type), nameOf (take.sex), nameOf (take.vowel), midiToHz (midiNote));
    return name;
}

// A take as sung: each note as the sweep sings it alone (sweepNote), after a gap (0.2 s unless
// given); the pitch is 0 in the gaps.
struct RenderedTake
{
    std::vector<float> samples;
    std::vector<double> hz;
    std::vector<float> note;    // the note each sample is sung at (0 in the gaps)
    std::vector<bool> settled;  // where the pitch is settled (never in the gaps)
    std::vector<int> starts;    // where each note begins
    int noteLength = 0;
};

// The take `samples` later: silence put before it.
inline void delayTake (RenderedTake& r, int samples)
{
    r.samples.insert (r.samples.begin(), (size_t) samples, 0.0f);
    r.hz.insert (r.hz.begin(), (size_t) samples, 0.0);
    r.note.insert (r.note.begin(), (size_t) samples, 0.0f);
    r.settled.insert (r.settled.begin(), (size_t) samples, false);
    for (auto& start : r.starts)
        start += samples;
}

inline RenderedTake renderTake (const OnsetTake& take, double sampleRate, double gapSeconds = takeGapSeconds)
{
    RenderedTake r;
    const auto gap = (size_t) std::lround (gapSeconds * sampleRate);
    for (int note : take.midiNotes)
    {
        r.samples.resize (r.samples.size() + gap, 0.0f);
        r.hz.resize (r.hz.size() + gap, 0.0);
        r.note.resize (r.note.size() + gap, 0.0f);
        r.settled.resize (r.settled.size() + gap, false);
        const auto sung = sweepNote (take.type, take.sex, take.vowel, note, sampleRate, takeNoteSeconds);
        r.starts.push_back ((int) r.samples.size());
        r.noteLength = (int) sung.samples.size();
        r.samples.insert (r.samples.end(), sung.samples.begin(), sung.samples.end());
        r.hz.insert (r.hz.end(), sung.hz.begin(), sung.hz.end());
        r.note.insert (r.note.end(), sung.note.begin(), sung.note.end());
        r.settled.insert (r.settled.end(), sung.settled.begin(), sung.settled.end());
    }
    r.samples.resize (r.samples.size() + gap, 0.0f);
    r.hz.resize (r.hz.size() + gap, 0.0);
    r.note.resize (r.note.size() + gap, 0.0f);
    r.settled.resize (r.settled.size() + gap, false);
    return r;
}

// Whether the tracker's lag range holds every pitch a sweep note may be sung at: its semitone
// with the most detune and vibrato a performance draws (25 and 30 cents) either side. In low
// latency the range ends at 90 Hz and the male notes up to 92 Hz are left out of the count
// (they are still sung, so the next note meets what they leave).
inline bool rangeHolds (const PitchTracker& t, int midiNote)
{
    return midiToHz (midiNote - 0.55) >= t.decimatedRate / t.maxLag && midiToHz (midiNote + 0.55) <= t.decimatedRate / t.minLag;
}

// One analysis of a note's onset: ms after the first analysis whose window lies within the note,
// and how far it is off (semitones; 0 when unvoiced).
struct OnsetAnalysis
{
    float ms, off;
};

// What the tracker made of one note of a take.
struct OnsetNote
{
    std::string name;
    int midiNote = 0;
    bool counted = false; // the lag range holds the note
    int start = 0;        // the input sample it begins at
    std::vector<OnsetAnalysis> onset;
    int longestRun = 0;   // analyses off in a row within the onset
    int sustainedCounted = 0, sustainedOff = 0; // from 150 ms into the note to 50 ms before its end

    bool offAtOnset() const { return longestRun >= onsetRunOff; }
};

inline std::vector<OnsetNote> measureTake (const OnsetTake& take, const RenderedTake& sung, double sampleRate, bool lowLatency)
{
    PitchTracker t;
    prepareSweepTracker (t, sampleRate, lowLatency);
    const auto analyses = trackerAnalyses (t, sung.samples);
    const int fullWindow = t.window * t.decimation;
    const int onsetLength = (int) std::lround (onsetSeconds * sampleRate);
    const int sustainFrom = (int) std::lround (0.15 * sampleRate), sustainTo = sung.noteLength - (int) std::lround (0.05 * sampleRate);

    std::vector<OnsetNote> notes;
    size_t a = 0;
    for (size_t k = 0; k < take.midiNotes.size(); ++k)
    {
        OnsetNote n;
        n.midiNote = take.midiNotes[k];
        n.name = takeNoteName (take, n.midiNote);
        n.counted = rangeHolds (t, n.midiNote);

        const int start = n.start = sung.starts[k], end = start + sung.noteLength;
        int first = -1, run = 0;
        for (; a < analyses.size() && analyses[a].sample < end; ++a)
        {
            const int i = analyses[a].sample;
            if (i - fullWindow + 1 < start)
                continue;
            const int centre = i - fullWindow / 2;
            const auto off = (float) semitonesOff (analyses[a].note, sung.hz[(size_t) centre]);
            const bool isOff = std::abs (off) > offSemitones;
            if (first < 0)
                first = i;
            if (i - first < onsetLength)
            {
                n.onset.push_back ({ (float) (1000.0 * (i - first) / sampleRate), off });
                run = isOff ? run + 1 : 0;
                n.longestRun = std::max (n.longestRun, run);
            }
            if (centre - start >= sustainFrom && centre - start <= sustainTo)
            {
                ++n.sustainedCounted;
                n.sustainedOff += isOff ? 1 : 0;
            }
        }
        notes.push_back (std::move (n));
    }
    return notes;
}

// A voice type's onsets in one latency mode, over the notes the lag range holds.
struct OnsetRow
{
    int notes = 0, offAtOnset = 0;
    int sustainedCounted = 0, sustainedOff = 0;
    std::vector<OnsetNote> offNotes; // the notes off at their onset

    void add (const OnsetNote& n)
    {
        if (! n.counted)
            return;
        ++notes;
        sustainedCounted += n.sustainedCounted;
        sustainedOff += n.sustainedOff;
        if (n.offAtOnset())
        {
            ++offAtOnset;
            offNotes.push_back (n);
        }
    }
    double sustainedShare() const { return sustainedCounted > 0 ? (double) sustainedOff / sustainedCounted : 0.0; }
};

// Each take sung once and tracked in both latency modes (latencyModes' order).
inline std::array<OnsetRow, 2> measureOnsets (const std::vector<OnsetTake>& takes, double sampleRate)
{
    std::array<OnsetRow, 2> rows;
    for (const auto& take : takes)
    {
        const auto sung = renderTake (take, sampleRate);
        for (int m = 0; m < 2; ++m)
            for (const auto& n : measureTake (take, sung, sampleRate, latencyModes[m].low))
                rows[(size_t) m].add (n);
    }
    return rows;
}

// The output for input samples from..from+n-1 (one latency later), low-passed at 6 kHz as
// SweepMeasurer::measure does, from `lead` samples before so the low-pass has settled.
inline std::vector<float> lowPassedOutput (const std::vector<float>& output, int latency, int from, int n, int lead, double sampleRate)
{
    Biquad lp[2];
    designLowPass (lp[0], sampleRate, 6000.0, 0.5412);
    designLowPass (lp[1], sampleRate, 6000.0, 1.3066);
    std::vector<float> y ((size_t) n);
    for (int i = -lead; i < n; ++i)
    {
        const auto v = (float) lp[1].process (lp[0].process ((double) output[(size_t) (from + i + latency)]));
        if (i >= 0)
            y[(size_t) i] = v;
    }
    return y;
}

// One frame of y warped onto the intended pitch: `buffer` (points per intended period) filled
// with y read where the intended phase (phase, per sample of y) runs from `start` on, under a
// Hann. Returns the mean intended frequency over the frame (intendedHz from sample `from`).
inline double warpFrame (const std::vector<float>& y, const std::vector<double>& phase, int n, double start, int points,
                         const std::vector<double>& intendedHz, int from, std::vector<std::complex<double>>& buffer)
{
    const int size = (int) buffer.size();
    double meanHz = 0.0;
    for (int m = 0, i = 0; m < size; ++m)
    {
        const double target = start + (double) m / points;
        while (i + 1 < n && phase[(size_t) i + 1] < target)
            ++i;
        const double step = phase[(size_t) i + 1] - phase[(size_t) i];
        const double t = i + (step > 0.0 ? (target - phase[(size_t) i]) / step : 0.0);
        meanHz += intendedHz[(size_t) (from + i)] / size;
        buffer[(size_t) m] = (0.5 - 0.5 * std::cos (twoPi * m / size)) * SweepMeasurer::readCubic (y, t);
    }
    return meanHz;
}

// A warped frame of `periods` intended periods at `hz`: its energy from 60 Hz to 5 kHz added to
// `all`, and the part within a quarter of a harmonic of the intended ones to `on`.
inline void addHarmonicShare (std::vector<std::complex<double>>& buffer, int periods, double hz, double& on, double& all)
{
    fftInPlace (buffer);
    const int size = (int) buffer.size();
    const int lo = std::max (periods / 2, (int) std::ceil (60.0 / hz * periods));
    const int hi = std::min (size / 2 - 1, (int) std::floor (5000.0 / hz * periods));
    for (int b = lo; b <= hi; ++b)
    {
        const double p = std::norm (buffer[(size_t) b]);
        all += p;
        const int o = b % periods;
        if (std::min (o, periods - o) <= periods / 4)
            on += p;
    }
}

// The lead voice at a note's onset: the share of its energy (60 Hz to 5 kHz) that lies more than
// a quarter of the fundamental from every harmonic of the pitch it should have, over the first
// 50 ms from `from` (the input sample the note begins at; the output is one latency later), or
// 8 intended periods where that is longer. The output is warped onto the intended pitch as
// SweepMeasurer does it, in frames of 8 periods (the Hann window's main lobe then ends a quarter
// of the fundamental from each harmonic) every 4 periods. The first few milliseconds are the
// input itself (the marks are laid unvoiced until the tracker hears the note), so even a note
// whose tracker starts right has a little there: at PITCH -5, 0.4 % (the breathy notes 2 %) as a
// rule, at most 14 %; one whose tracker starts an octave or two off, 10 % as a rule, up to 45 %.
inline double onsetShareBetween (const std::vector<float>& output, int latency, const std::vector<double>& intendedHz, int from,
                                 double sampleRate)
{
    constexpr int periods = 8, points = 256, size = periods * points;
    const int span = std::max ((int) std::lround (0.05 * sampleRate), (int) std::ceil (periods * sampleRate / intendedHz[(size_t) from]));
    const int lead = (int) std::lround (0.005 * sampleRate); // the low-pass settles over it
    const int n = std::min ((int) intendedHz.size() - from, span + (int) std::ceil (2 * periods * sampleRate / intendedHz[(size_t) from]));
    if (n <= 2 || from - lead + latency < 0 || from + n + latency > (int) output.size())
        return 0.0;

    const std::vector<float> y = lowPassedOutput (output, latency, from, n, lead, sampleRate);
    std::vector<double> phase ((size_t) n + 1, 0.0);
    for (int i = 0; i < n; ++i)
        phase[(size_t) i + 1] = phase[(size_t) i] + intendedHz[(size_t) (from + i)] / sampleRate;

    std::vector<std::complex<double>> buffer ((size_t) size);
    double on = 0.0, all = 0.0;
    const double spanPeriods = std::max ((double) periods, phase[(size_t) std::min (n, span)]);
    for (double start = 0.0; start + periods <= spanPeriods + 1e-9 && start + periods < phase[(size_t) n]; start += periods / 2)
    {
        const double meanHz = warpFrame (y, phase, n, start, points, intendedHz, from, buffer);
        addHarmonicShare (buffer, periods, meanHz, on, all);
    }
    return all > 0.0 ? 1.0 - on / all : 0.0;
}

// The same share at one moment of a note: over a Hann of a power of two of intended periods,
// four at least and 20 ms at least, centred on input sample `centre` (its output one latency
// later). What a grain or two at the wrong pitch in the middle of a note leaves there stands out
// of a steady voice's few percent. -1 where the window does not fit.
inline double shareBetweenAround (const std::vector<float>& output, int latency, const std::vector<double>& intendedHz, double centre,
                                  double sampleRate)
{
    const auto at = (size_t) centre;
    if (at >= intendedHz.size() || ! (intendedHz[at] > 0.0))
        return -1.0;
    const double f = intendedHz[at];
    int periods = 4;
    while (periods < 0.02 * f)
        periods *= 2;
    constexpr int points = 256;
    const int size = periods * points;
    const int reach = (int) std::ceil (periods * sampleRate / f) + 8, lead = (int) std::lround (0.005 * sampleRate);
    const int from = (int) at - reach, n = 2 * reach;
    if (from - lead + latency < 0 || from + n + latency >= (int) output.size() || from + n >= (int) intendedHz.size())
        return -1.0;

    const std::vector<float> y = lowPassedOutput (output, latency, from, n, lead, sampleRate);
    std::vector<double> phase ((size_t) n + 1, 0.0);
    for (int i = 0; i < n; ++i)
        phase[(size_t) i + 1] = phase[(size_t) i] + std::max (1.0, intendedHz[(size_t) (from + i)]) / sampleRate;
    const double start = phase[(size_t) reach] + (centre - std::floor (centre)) * f / sampleRate - 0.5 * periods;

    std::vector<std::complex<double>> buffer ((size_t) size);
    warpFrame (y, phase, n, start, points, intendedHz, from, buffer);
    double on = 0.0, all = 0.0;
    addHarmonicShare (buffer, periods, f, on, all);
    return all > 0.0 ? 1.0 - on / all : -1.0;
}

// Notes off at their onset with the tracker before its octave decision (commit ab801d6), on the
// takes above (each type's own step), by voice type, latency mode and rate, of the notes the lag
// range holds; -1 where it was not measured.
inline int onsetsBefore (VoiceType type, bool lowLatency, double sampleRate)
{
    struct Before
    {
        double rate;
        int offAtOnset[3][2]; // modal, breathy, weak odd; normal, low latency
    };
    static const Before before[] = {
        { 44100.0, { { 13, 17 }, { 41, 46 }, { 29, 25 } } },
        { 48000.0, { { 13, 14 }, { 44, 42 }, { 27, 26 } } },
        { 96000.0, { { 13, 19 }, { 40, 35 }, { 26, 24 } } },
    };
    for (const auto& b : before)
        if (b.rate == sampleRate)
            return b.offAtOnset[(int) type][lowLatency ? 1 : 0];
    return -1;
}

// The most notes of a row that may be off at their onset.
inline int onsetGoal (int notes, int before)
{
    const auto share = (int) std::floor (onsetGoalShare * notes + 1e-9);
    return before >= 0 ? std::min (share, before) : share;
}

//==============================================================================
// A note in a take against the same note sung alone. The lead voice carries state from one note
// to the next across the gaps (its marks, its grain clock, the tracker), and a note sung after
// others must come out as it does alone. What tells is an octave up: the output's fundamental
// 6 dB or more under its second harmonic, which the sweep's measure does not see (an octave up
// leaves nothing between the intended harmonics). PITCH -12 is left out: its fundamental is only
// what the alternation of its grains builds under the input's, and nearly every note has it 6 dB
// under its second harmonic, in a take and alone alike. A note alone is sung as a take of one
// note, with the gap before and after it, the gap before lengthened by the few samples that put
// the note on the same phase of the tracker's hop as in the take: a note falls anywhere on that
// grid in a real take, and where it falls moves the analysis that first calls it voiced, and with
// it the note's first voiced mark, whatever was sung before; what the notes before leave behind
// is the question here. The shift is held where the mode puts it from the start, as it is once a
// take's first note has passed (the engine's glide onto it from 0 would leave a note alone a few
// cents short at its start).
constexpr double octaveUpDb = -6.0;

// Per frame of the output from `from` to `to` (output samples, aligned as SweepRig::run gives
// them), how far its fundamental stands above its second harmonic, in dB. Frames as the sweep's
// (16 intended periods warped onto 256 points each, every 4 periods or 10 ms, whichever is
// more), over held samples only; the harmonics' power is that of their bin and the two beside it.
inline std::vector<double> fundamentalOverSecond (const std::vector<float>& y, const std::vector<double>& intendedHz,
                                                  const std::vector<bool>& held, int from, int to, double sampleRate)
{
    to = std::min (to, (int) y.size());
    const int n = to - from;
    std::vector<double> result;
    if (n <= 2)
        return result;
    std::vector<double> phase ((size_t) n + 1, 0.0);
    for (int i = 0; i < n; ++i)
        phase[(size_t) i + 1] = phase[(size_t) i] + intendedHz[(size_t) (from + i)] / sampleRate;

    std::vector<std::complex<double>> buffer ((size_t) frameSize);
    int i0 = 0;
    for (double start = 0.0;; start += std::max ((double) framePeriods / 4, std::ceil (0.01 * intendedHz[(size_t) (from + std::min (i0, n - 1))])))
    {
        while (i0 < n && phase[(size_t) i0 + 1] < start)
            ++i0;
        if (i0 + 2 >= n || phase[(size_t) n] <= start + framePeriods + 0.01)
            break;
        bool inside = true;
        for (int m = 0, i = i0; m < frameSize && inside; ++m)
        {
            const double target = start + (double) m / pointsPerPeriod;
            while (i + 1 < n && phase[(size_t) i + 1] < target)
                ++i;
            inside = held[(size_t) (from + i)];
            const double step = phase[(size_t) i + 1] - phase[(size_t) i];
            const double t = from + i + (step > 0.0 ? (target - phase[(size_t) i]) / step : 0.0);
            buffer[(size_t) m] = (0.5 - 0.5 * std::cos (twoPi * m / frameSize)) * SweepMeasurer::readCubic (y, t);
        }
        if (! inside)
            continue;
        fftInPlace (buffer);
        auto power = [&] (int bin)
        { return std::norm (buffer[(size_t) bin - 1]) + std::norm (buffer[(size_t) bin]) + std::norm (buffer[(size_t) bin + 1]); };
        result.push_back (10.0 * std::log10 ((power (framePeriods) + 1e-30) / (power (2 * framePeriods) + 1e-30)));
    }
    return result;
}

inline int octaveUpFrames (const std::vector<double>& db)
{
    return (int) std::count_if (db.begin(), db.end(), [] (double d) { return d <= octaveUpDb; });
}

// One note of a take in one mode, and the same note alone.
inline bool heldToItsAloneSelf (int mode) { return ! (! sweepModes[mode].tune && sweepModes[mode].shift == -12.0f); }

struct TakeNoteMode
{
    int frames = 0;
    int inTake = 0;      // frames heard an octave up in the take
    int alone = -1;      // ... alone (-1: not measured alone: PITCH -12, or no mode held to it had such frames in the take)
    double takeDb = 0.0, aloneDb = 0.0; // the fundamental over the second harmonic, mean over the frames

    bool isPair() const { return inTake > 0 && alone == 0; }
};

struct TakeNote
{
    std::string name;
    int midiNote = 0;
    TakeNoteMode modes[sweepModeCount];
    int trackerOffInTake = 0, trackerOffAlone = 0; // analyses off (3 semitones) within the note
};

// The lead voice of each mode through a take, and each note whose output in the take has frames
// heard an octave up in any mode sung alone as well (a note with none there cannot make a pair,
// which keeps the cost near one pass over the take); with everyNote, every note, so that each
// note's mean balance in the take can be held against its balance alone.
inline std::vector<TakeNote> takeAgainstAlone (const OnsetTake& take, double sampleRate, bool everyNote = false)
{
    struct Pass
    {
        std::vector<float> outputs[sweepModeCount];
        std::vector<SweepRig::Analysis> analyses;
        int latency = 0, half = 0;
        int hop = 1; // the tracker's hop in input samples
    };
    auto run = [&] (const RenderedTake& sung, Pass& pass)
    {
        SweepRig rig (sampleRate);
        rig.holdShifts();
        rig.run (sung.samples, pass.outputs, &pass.analyses);
        pass.latency = rig.latency;
        pass.half = rig.tracker.window * rig.tracker.decimation / 2;
        pass.hop = rig.tracker.hop * rig.tracker.decimation;
    };
    auto measureNote = [&] (const RenderedTake& sung, const Pass& pass, int k, std::vector<double> (&db)[sweepModeCount], int& trackerOff)
    {
        const IntendedOutput intended (sung.hz, sung.note, sung.settled, pass.latency);
        const int from = sung.starts[(size_t) k] + pass.latency;
        for (int m = 0; m < sweepModeCount; ++m)
            db[m] = fundamentalOverSecond (pass.outputs[m], intended.hz[m], intended.held, from, from + sung.noteLength, sampleRate);
        trackerOff = 0;
        for (const auto& a : pass.analyses)
        {
            const int at = a.sample - pass.half;
            if (at >= sung.starts[(size_t) k] && at < sung.starts[(size_t) k] + sung.noteLength && sung.settled[(size_t) at])
                trackerOff += std::abs (semitonesOff (a.note, sung.hz[(size_t) at])) > offSemitones ? 1 : 0;
        }
    };
    auto mean = [] (const std::vector<double>& v)
    {
        double sum = 0.0;
        for (double d : v)
            sum += d;
        return v.empty() ? 0.0 : sum / (double) v.size();
    };

    const auto sung = renderTake (take, sampleRate);
    Pass pass;
    run (sung, pass);

    std::vector<TakeNote> notes;
    for (size_t k = 0; k < take.midiNotes.size(); ++k)
    {
        TakeNote n;
        n.midiNote = take.midiNotes[k];
        n.name = takeNoteName (take, n.midiNote);

        std::vector<double> db[sweepModeCount];
        measureNote (sung, pass, (int) k, db, n.trackerOffInTake);
        bool any = false;
        for (int m = 0; m < sweepModeCount; ++m)
        {
            auto& r = n.modes[m];
            r.frames = (int) db[m].size();
            r.inTake = octaveUpFrames (db[m]);
            r.takeDb = mean (db[m]);
            any = any || (r.inTake > 0 && heldToItsAloneSelf (m));
        }
        if (any || everyNote)
        {
            OnsetTake one = take;
            one.midiNotes = { n.midiNote };
            auto alone = renderTake (one, sampleRate);
            delayTake (alone, (sung.starts[k] - alone.starts[0]) % pass.hop);
            Pass onePass;
            run (alone, onePass);
            measureNote (alone, onePass, 0, db, n.trackerOffAlone);
            for (int m = 0; m < sweepModeCount; ++m)
            {
                if (! heldToItsAloneSelf (m))
                    continue;
                n.modes[m].alone = octaveUpFrames (db[m]);
                n.modes[m].aloneDb = mean (db[m]);
            }
        }
        notes.push_back (std::move (n));
    }
    return notes;
}

} // namespace
} // namespace corvane::test
