#pragma once

// Test-only helpers for the pitch tracker and shifter tests: a small rig that drives the
// tracker, the shifter input and one voice exactly as the engine's lifecycle
// and per-sample chain do, and a few extra signal generators and measurements.
// Everything sits in an anonymous namespace so each test file has its own copy.

#include "SignalTools.h"
#include "PitchTracker.h"
#include "Shifter.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace corvane::test
{
namespace
{

// Latency in samples as the engine sets it.
inline int latencyFor (double sampleRate, bool lowLatency)
{
    return (int) std::lround ((lowLatency ? 0.01 : 0.02) * sampleRate);
}

// Tracker + shifter input + one voice, driven as VocalChain drives the lead voice.
struct ShifterRig
{
    static constexpr float lookAheadFactor = 0.65f;

    double sampleRate = 48000.0;
    bool lowLatency = false;
    int voiceRange = 1; // "Mid"
    int latency = 960;

    PitchTracker tracker;
    ShifterInput input;
    ShifterVoice voice;

    // VocalChain::prepare (the tracker, input and voice steps), then setLowLatency, the
    // per-block set-up steps 2 to 4, and reset.
    void prepare (double sr, bool low, int range = 1)
    {
        sampleRate = sr;
        voiceRange = range;
        latency = latencyFor (sr, false);
        lowLatency = false;
        tracker.prepare (sr);
        input.prepare (sr, tracker);
        voice.reset();
        if (low)
            setLowLatency (true);
        configureBlock();
        reset();
    }

    // VocalChain::setLowLatency, the tracker and shifter parts.
    void setLowLatency (bool on)
    {
        if (on == lowLatency)
            return;
        lowLatency = on;
        latency = latencyFor (sampleRate, on);
        tracker.setWindowSeconds (on ? 0.010 : 0.016);
        input.lookAhead = ShifterInput::lookAheadFor (tracker, on, lookAheadFactor);
        input.fitUnvoicedSpacing (latency);
        voice.clear();
    }

    // The engine's per-block tracker and look-ahead set-up.
    void configureBlock()
    {
        tracker.setLagRangeForVoice (voiceRange, lowLatency);
        tracker.setWindowSeconds (PitchTracker::windowSecondsForVoice (voiceRange, lowLatency));
        if (lowLatency)
        {
            input.lookAhead = ShifterInput::lookAheadFor (tracker, true, lookAheadFactor);
            input.fitUnvoicedSpacing (latency);
        }
    }

    // VocalChain::reset, the tracker and shifter parts.
    void reset()
    {
        tracker.reset();
        input.reset();
        voice.clear();
    }

    // One sample of the engine's tracker feed, input ring and lead voice (without the dry crossfade).
    template <typename Target>
    float process (float m, Target&& target, double formantRatio = 1.0)
    {
        tracker.pushSample (m);
        input.pushSample (m, tracker);
        const int64_t pos = input.sampleCount - 1 - latency;
        if (pos < 0)
            return 0.0f;
        return voice.renderLead (input, pos, formantRatio, target);
    }

    // Runs a whole signal through, re-running the per-block set-up every 64 samples.
    template <typename Target>
    std::vector<float> run (const std::vector<float>& x, Target&& target, double formantRatio = 1.0)
    {
        std::vector<float> y (x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            if (i % 64 == 0)
                configureBlock();
            y[i] = process (x[i], target, formantRatio);
        }
        return y;
    }
};

// A target that keeps the input period (identity).
struct IdentityTarget
{
    float operator() (const PitchMark& mk) const { return mk.period; }
};

// A target that shifts by a fixed number of semitones.
struct SemitoneTarget
{
    double semitones = 0.0;
    float operator() (const PitchMark& mk) const { return (float) (mk.period * std::pow (2.0, -semitones / 12.0)); }
};

// Normalised correlation of y[start + i] with x[start + i - delay] over count samples.
inline double correlationAtDelay (const std::vector<float>& x, const std::vector<float>& y, int delay, int start, int count)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (int i = start; i < start + count; ++i)
    {
        const double a = x[(size_t) (i - delay)], b = y[(size_t) i];
        xy += a * b;
        xx += a * a;
        yy += b * b;
    }
    return (xx > 0.0 && yy > 0.0) ? xy / std::sqrt (xx * yy) : 0.0;
}

// Square wave of the given peak amplitude.
inline std::vector<float> squareWave (double hz, double sampleRate, int n, float amplitude)
{
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double ph = std::fmod (hz * i / sampleRate, 1.0);
        out[(size_t) i] = ph < 0.5 ? amplitude : -amplitude;
    }
    return out;
}

// Band-limited pulse train (sum of equal cosines up to 0.45 x sampleRate), peak about amplitude.
inline std::vector<float> pulseTrain (double hz, double sampleRate, int n, float amplitude)
{
    std::vector<float> out ((size_t) n, 0.0f);
    int harmonics = 0;
    while ((harmonics + 1) * hz < 0.45 * sampleRate)
        ++harmonics;
    for (int i = 0; i < n; ++i)
    {
        double s = 0.0;
        const double ph = twoPi * hz * i / sampleRate;
        for (int k = 1; k <= harmonics; ++k)
            s += std::cos (k * ph);
        out[(size_t) i] = (float) (amplitude * s / harmonics);
    }
    return out;
}

// A fixed two-pole resonator (constant-peak-gain band-pass) at hz with the given Q.
inline std::vector<float> resonate (const std::vector<float>& x, double hz, double q, double sampleRate)
{
    const double w0 = twoPi * hz / sampleRate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w0) / a0, a2 = (1.0 - alpha) / a0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double v = b0 * x[i] + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x[i];
        y2 = y1;
        y1 = v;
        y[i] = (float) v;
    }
    return y;
}

inline bool allFinite (const std::vector<float>& x)
{
    for (float v : x)
        if (! std::isfinite (v))
            return false;
    return true;
}

} // namespace
} // namespace corvane::test
