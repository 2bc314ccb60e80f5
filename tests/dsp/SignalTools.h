#pragma once

// Signal generators and measurements shared by the DSP tests. Measurements here are
// independent of the engine's own analysis code.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvane::test
{

constexpr double twoPi = 6.283185307179586;

inline std::vector<float> sine (double hz, double sampleRate, int n, float amplitude = 0.5f, double phase = 0.0)
{
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (phase + twoPi * hz * i / sampleRate);
    return out;
}

// Harmonic-rich tone with 1/k amplitudes up to just below Nyquist, normalised to the given peak-ish level.
inline std::vector<float> harmonicTone (double hz, double sampleRate, int n, float amplitude = 0.5f, int maxHarmonics = 20)
{
    std::vector<float> out ((size_t) n, 0.0f);
    int harmonics = 0;
    for (int k = 1; k <= maxHarmonics && k * hz < 0.45 * sampleRate; ++k)
        ++harmonics;
    double norm = 0.0;
    for (int k = 1; k <= harmonics; ++k)
        norm += 1.0 / k;
    for (int i = 0; i < n; ++i)
    {
        double s = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            s += std::sin (twoPi * k * hz * i / sampleRate) / k;
        out[(size_t) i] = (float) (amplitude * s / norm * 1.6);
    }
    return out;
}

// Tone whose frequency follows hz * 2^(cents(t)/1200) with a sinusoidal vibrato.
inline std::vector<float> vibratoTone (double hz, double sampleRate, int n, double depthCents, double rateHz,
                                       float amplitude = 0.5f, int harmonics = 1)
{
    std::vector<float> out ((size_t) n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double cents = depthCents * std::sin (twoPi * rateHz * i / sampleRate);
        const double f = hz * std::pow (2.0, cents / 1200.0);
        double s = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            s += std::sin (k * phase) / k;
        out[(size_t) i] = amplitude * (float) s;
        phase += twoPi * f / sampleRate;
    }
    return out;
}

inline std::vector<float> whiteNoise (int n, float amplitude = 0.5f, uint32_t seed = 12345u)
{
    std::vector<float> out ((size_t) n);
    for (auto& v : out)
    {
        seed = seed * 1664525u + 1013904223u;
        v = amplitude * ((float) (seed >> 8) / 8388607.5f - 1.0f);
    }
    return out;
}

inline double rms (const float* x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (double) x[i] * x[i];
    return n > 0 ? std::sqrt (s / n) : 0.0;
}

inline double rms (const std::vector<float>& x, int start = 0, int count = -1)
{
    if (count < 0)
        count = (int) x.size() - start;
    return rms (x.data() + start, count);
}

inline double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1e-12)); }

inline double peakAbs (const std::vector<float>& x, int start = 0, int count = -1)
{
    if (count < 0)
        count = (int) x.size() - start;
    double p = 0.0;
    for (int i = start; i < start + count; ++i)
        p = std::max (p, (double) std::abs (x[(size_t) i]));
    return p;
}

// Amplitude of the component at hz over x[start .. start + count), Hann-windowed and
// normalised so a sine of amplitude A reads about A.
inline double toneAmplitude (const std::vector<float>& x, double hz, double sampleRate, int start = 0, int count = -1)
{
    if (count < 0)
        count = (int) x.size() - start;
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * i / count);
        const double ph = twoPi * hz * i / sampleRate;
        re += w * x[(size_t) (start + i)] * std::cos (ph);
        im += w * x[(size_t) (start + i)] * std::sin (ph);
        wsum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / wsum;
}

// Frequency of the strongest spectral peak between loHz and hiHz, refined by a golden-section
// search on the windowed DFT magnitude (accurate to well under a cent on a clean tone).
inline double peakFrequency (const std::vector<float>& x, double sampleRate, double loHz, double hiHz,
                             int start = 0, int count = -1)
{
    if (count < 0)
        count = (int) x.size() - start;
    const double binHz = sampleRate / count;
    double bestHz = loHz, best = -1.0;
    for (double f = loHz; f <= hiHz; f += binHz * 0.25)
    {
        const double a = toneAmplitude (x, f, sampleRate, start, count);
        if (a > best)
        {
            best = a;
            bestHz = f;
        }
    }
    double a = bestHz - binHz * 0.25, b = bestHz + binHz * 0.25;
    const double gr = 0.6180339887498949;
    for (int it = 0; it < 40; ++it)
    {
        const double c = b - gr * (b - a), d = a + gr * (b - a);
        if (toneAmplitude (x, c, sampleRate, start, count) > toneAmplitude (x, d, sampleRate, start, count))
            b = d;
        else
            a = c;
    }
    return 0.5 * (a + b);
}

// Reverberation time (to -60 dB) from the Schroeder backward integral, fitted from -5 to -35 dB;
// -1 when the response never falls that far.
inline double reverbTimeSeconds (const std::vector<float>& ir, double sampleRate)
{
    std::vector<double> energy (ir.size());
    double acc = 0.0;
    for (size_t i = ir.size(); i-- > 0;)
    {
        acc += (double) ir[i] * ir[i];
        energy[i] = acc;
    }

    int start = -1;
    for (size_t i = 0; i < energy.size(); ++i)
    {
        const double db = 10.0 * std::log10 (energy[i] / energy[0] + 1e-30);
        if (start < 0 && db <= -5.0)
            start = (int) i;
        if (db <= -35.0)
            return 2.0 * ((double) i - start) / sampleRate;
    }
    return -1.0;
}

inline double centsBetween (double hz, double referenceHz) { return 1200.0 * std::log2 (hz / referenceHz); }

inline double noteToHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

} // namespace corvane::test
