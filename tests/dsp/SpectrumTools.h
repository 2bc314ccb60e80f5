#pragma once

// A radix-2 FFT, and averaged power spectra for the TALK tests, where the signals are noise-like
// and a single tone measurement says little.

#include "SignalTools.h"

#include <cmath>
#include <complex>
#include <vector>

namespace corvane::test
{

// In-place radix-2 FFT (size a power of two); the inverse is unscaled.
inline void fftInPlace (std::vector<std::complex<double>>& a, bool inverse = false)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const auto step = std::polar (1.0, (inverse ? twoPi : -twoPi) / (double) len);
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// Mean power spectrum of x[start ..] over Hann-windowed segments of 4096 samples (radix-2 FFT).
inline std::vector<double> powerSpectrum (const std::vector<float>& x, int start, int segments)
{
    const size_t n = 4096;
    std::vector<double> power (n / 2, 0.0);
    std::vector<std::complex<double>> buf (n);

    for (int s = 0; s < segments; ++s)
    {
        const size_t offset = (size_t) (start + s * (int) n);
        for (size_t i = 0; i < n; ++i)
            buf[i] = (0.5 - 0.5 * std::cos (twoPi * (double) i / (double) n)) * (double) x[offset + i];

        fftInPlace (buf);

        for (size_t bin = 0; bin < n / 2; ++bin)
            power[bin] += std::norm (buf[bin]);
    }
    return power;
}

inline double powerBetween (const std::vector<double>& spectrum, double sampleRate, double loHz, double hiHz)
{
    const double binHz = sampleRate / 4096.0;
    double sum = 0.0;
    for (size_t bin = 0; bin < spectrum.size(); ++bin)
        if (bin * binHz >= loHz && bin * binHz < hiHz)
            sum += spectrum[bin];
    return sum;
}

// Frequency of the largest bin of a power spectrum between loHz and hiHz, after averaging
// each bin with its neighbours (smoothBins either side) to steady a noise-like spectrum.
inline double spectralPeakHz (const std::vector<double>& spectrum, double sampleRate, double loHz, double hiHz, int smoothBins)
{
    const double binHz = sampleRate / 4096.0;
    double best = -1.0, bestHz = loHz;
    for (int bin = (int) (loHz / binHz); bin <= (int) (hiHz / binHz); ++bin)
    {
        double sum = 0.0;
        for (int j = bin - smoothBins; j <= bin + smoothBins; ++j)
            if (j >= 0 && j < (int) spectrum.size())
                sum += spectrum[(size_t) j];
        if (sum > best)
        {
            best = sum;
            bestHz = bin * binHz;
        }
    }
    return bestHz;
}

} // namespace corvane::test
