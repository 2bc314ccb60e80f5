#pragma once

// Test-only: a sung vowel built in code (a glottal source through formant resonators) and a
// measure of how much of a note's energy lies on the harmonics of the pitch it should have.

#include "SignalTools.h"

#include <cmath>
#include <complex>
#include <vector>

namespace corvane::test
{
namespace
{

struct Formant
{
    double hz, bandwidth, level;
};

// /u/ as in "oo": a low first formant whose bandwidth the caller chooses (60-80 Hz for real
// singers), then 870 and 2250 Hz, far weaker (12 and 30 dB below the first) as in a sung /u/.
inline std::vector<Formant> vowelU (double f1Bandwidth)
{
    return { { 300.0, f1Bandwidth, 1.0 }, { 870.0, 90.0, 0.25 }, { 2250.0, 120.0, 0.03 } };
}

// The sung pitch at sample i: hz with a sinusoidal vibrato of depthCents (peak) at rateHz.
inline double vibratoHz (double hz, double depthCents, double rateHz, double sampleRate, double i)
{
    return hz * std::pow (2.0, depthCents * std::sin (twoPi * rateHz * i / sampleRate) / 1200.0);
}

// A glottal source (after the lips' lift: the first two harmonics level, as in a firm voice,
// then 1/k up to 8 kHz; summed with a running phase so the vibrato bends every harmonic alike)
// through parallel two-pole band-passes at the formants, peak about `peak`.
inline std::vector<float> sungVowel (const std::vector<Formant>& formants, double hz, double depthCents, double rateHz,
                                     double sampleRate, int n, float peak = 0.5f)
{
    std::vector<double> x ((size_t) n, 0.0);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double f = vibratoHz (hz, depthCents, rateHz, sampleRate, i);
        double s = 0.0;
        for (int k = 1; k * f < std::min (8000.0, 0.45 * sampleRate); ++k)
            s += std::sin (k * phase) / (k == 1 ? 2.0 : (double) k);
        x[(size_t) i] = s;
        phase = std::fmod (phase + twoPi * f / sampleRate, twoPi * 1024.0);
    }

    // Parallel formant band-passes (constant peak gain, b0 = (1 - r) (x - x2)) at their levels, summed.
    std::vector<double> y ((size_t) n, 0.0);
    for (const auto& fm : formants)
    {
        const double r = std::exp (-0.5 * twoPi * fm.bandwidth / sampleRate);
        const double b1 = 2.0 * r * std::cos (twoPi * fm.hz / sampleRate), b2 = -r * r;
        double y1 = 0.0, y2 = 0.0, x1 = 0.0, x2 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double v = x[(size_t) i];
            const double o = (1.0 - r) * (v - x2) + b1 * y1 + b2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = o;
            y[(size_t) i] += fm.level * o;
        }
    }
    x = y;

    double top = 0.0;
    for (int i = n / 4; i < n; ++i)
        top = std::max (top, std::abs (x[(size_t) i]));
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
        out[(size_t) i] = (float) (peak * x[(size_t) i] / std::max (top, 1e-12));
    return out;
}

// Share of the energy of x[start .. start + 2048) (Hann window, 60 Hz .. 5 kHz) that lies within
// a quarter of the fundamental of a harmonic of hz. A note an octave off leaves its odd
// harmonics (or the ones between) empty, a rough one spreads between them.
inline double harmonicShare (const std::vector<float>& x, int start, double hz, double sampleRate)
{
    constexpr int size = 2048;
    double on = 0.0, all = 0.0;
    const int loBin = (int) std::ceil (60.0 * size / sampleRate), hiBin = (int) (5000.0 * size / sampleRate);
    std::vector<double> w ((size_t) size);
    std::vector<std::complex<double>> turn ((size_t) size);
    for (int i = 0; i < size; ++i)
    {
        w[(size_t) i] = (0.5 - 0.5 * std::cos (twoPi * i / size)) * x[(size_t) (start + i)];
        turn[(size_t) i] = std::polar (1.0, -twoPi * i / size);
    }
    for (int b = loBin; b <= hiBin; ++b)
    {
        std::complex<double> acc {};
        for (int i = 0; i < size; ++i)
            acc += w[(size_t) i] * turn[(size_t) ((b * i) & (size - 1))];
        const double power = std::norm (acc);
        const double f = b * sampleRate / size;
        const double k = std::round (f / hz);
        all += power;
        if (k >= 1.0 && std::abs (f - k * hz) <= 0.25 * hz)
            on += power;
    }
    return all > 0.0 ? on / all : 0.0;
}

} // namespace
} // namespace corvane::test
