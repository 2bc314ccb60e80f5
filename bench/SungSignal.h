#pragma once

// The sung-like test signal the engine benchmarks and the render check share.

#include "dsp/Primitives.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane::bench
{

// A voice-like test signal: a band-limited pulse train with vibrato through three formant
// resonances, phrased into notes with breaths between them.
inline std::vector<float> sungSignal (double sampleRate, int numSamples)
{
    std::vector<float> out ((size_t) numSamples);
    Biquad formants[3];
    designPeak (formants[0], sampleRate, 700.0, 4.0, 14.0);
    designPeak (formants[1], sampleRate, 1220.0, 5.0, 10.0);
    designPeak (formants[2], sampleRate, 2600.0, 6.0, 8.0);

    const double notes[] = { 57.0, 60.0, 62.0, 64.0, 62.0, 60.0 };
    double phase = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / sampleRate;
        const int noteIndex = (int) (t / 0.6) % 6;
        const double inNote = std::fmod (t, 0.6);
        const double envelope = inNote < 0.5 ? std::min (1.0, inNote / 0.03) * std::min (1.0, (0.5 - inNote) / 0.05) : 0.0;
        const double hz = 440.0 * std::pow (2.0, (notes[noteIndex] - 69.0 + 0.3 * std::sin (2.0 * kPi * 5.2 * t)) / 12.0);
        phase += hz / sampleRate;
        phase -= std::floor (phase);

        double s = 0.0;
        for (int k = 1; k * hz < 8000.0; ++k)
            s += std::sin (2.0 * kPi * k * phase) / k;

        double y = s * envelope * 0.2;
        for (auto& f : formants)
            y = f.process (y);
        out[(size_t) i] = (float) (y * 0.3);
    }

    return out;
}

} // namespace corvane::bench
