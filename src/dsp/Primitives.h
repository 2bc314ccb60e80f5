#pragma once

// Small value types shared by every block of the engine, the processor's dry path
// and the editor's response curves. Nothing here allocates or locks.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvane
{

constexpr double kPi = 3.141592653589793;

// One-pole smoothing coefficient for a time constant in seconds.
inline float onePoleCoeff (double seconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (std::max (seconds, 0.00001) * sampleRate)));
}

// Topology-preserving one-pole low-pass coefficient: a = g / (1 + g), g = tan(pi f / sr).
inline float tptOnePoleCoeff (double frequency, double sampleRate) noexcept
{
    const double g = std::tan (kPi * frequency / sampleRate);
    return (float) (g / (1.0 + g));
}

// Frequency of a MIDI note number (69 = 440 Hz), fractional notes allowed.
inline double noteToFrequency (double note) noexcept
{
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

// Topology-preserving one-pole filter: low-pass output, and the high-pass as its complement.
struct TptOnePole
{
    double coeff = 0.0;
    double state = 0.0;

    // Coefficient for a corner frequency, limited to 0.45 of the sample rate.
    static double cornerCoeff (double frequency, double sampleRate) noexcept
    {
        const double g = std::tan (kPi * std::min (0.45 * sampleRate, frequency) / sampleRate);
        return g / (1.0 + g);
    }

    void setCorner (double frequency, double sampleRate) noexcept { coeff = cornerCoeff (frequency, sampleRate); }

    inline double lowPass (double x) noexcept
    {
        const double v = (x - state) * coeff;
        const double y = state + v;
        state = y + v;
        return y;
    }

    inline double highPass (double x) noexcept { return x - lowPass (x); }
};

// tanh for the per-sample saturators, at about half the cost of the library's, whose
// expm1 dominates them. Near zero a rational in x^2 avoids the cancellation of the
// exponential form; above 0.625 one exp gives 1 - 2 / (e^2|x| + 1). It stays within
// 2 ulp of std::tanh in double, so the float overload, which rounds it once, gives the
// library's double tanh rounded to float: within 2 ulp of std::tanh for floats, whose
// own error is up to 2 ulp. tanh(+-inf) = +-1, a NaN stays NaN and -0 stays -0.
inline double fastTanh (double x) noexcept
{
    const double a = std::abs (x);

    if (a < 0.625)
    {
        const double z = a * a;
        const double p = (-9.64399179425052238628e-1 * z - 9.92877231001918586564e1) * z - 1.61468768441708447952e3;
        const double q = ((z + 1.12811678491632931402e2) * z + 2.23548839060100448583e3) * z + 4.84406305325125486048e3;
        return std::copysign (a + a * z * (p / q), x);
    }

    // 1 - tanh is below half an ulp of 1 long before 22; beyond it exp could only overflow.
    if (! (a < 22.0))
        return a > 0.0 ? std::copysign (1.0, x) : x;

    return std::copysign (1.0 - 2.0 / (std::exp (2.0 * a) + 1.0), x);
}

inline float fastTanh (float x) noexcept
{
    return (float) fastTanh ((double) x);
}

// 32-bit xorshift noise (13, 17, 5) mapped to -1 .. 1 from its top 24 bits.
inline float xorshiftNoise (uint32_t& state) noexcept
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (float) (state >> 8) * (2.0f / 16777216.0f) - 1.0f;
}

//==============================================================================
// Second-order section, transposed direct form II, double precision.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0;
    double a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    inline double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void clearState() noexcept { z1 = z2 = 0.0; }
};

void designPeak (Biquad& bq, double sampleRate, double frequency, double q, double gainDb) noexcept;
void designHighShelf (Biquad& bq, double sampleRate, double frequency, double q, double gainDb) noexcept;
void designLowPass (Biquad& bq, double sampleRate, double frequency, double q) noexcept;
void designHighPass (Biquad& bq, double sampleRate, double frequency, double q) noexcept;

//==============================================================================
// Trapezoidal (zero-delay-feedback) state-variable filter.
struct SvfCoeffs
{
    double ic1eq = 0.0, ic2eq = 0.0;
    double g = 0.1, k = 1.0, a1 = 1.0, a2 = 0.0, a3 = 0.0;

    void design (double sampleRate, double frequency, double q) noexcept;

    // Sets g from a frequency already limited by the caller, keeping k and the states.
    void setG (double newG) noexcept
    {
        g = newG;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }

    void clearState() noexcept { ic1eq = ic2eq = 0.0; }
};

// A state-variable filter together with its last three outputs.
struct SvfFilter
{
    SvfCoeffs svf;
    double low = 0.0, band = 0.0, high = 0.0;

    inline void process (double x) noexcept
    {
        const double d = x - svf.ic2eq;
        band = svf.a1 * svf.ic1eq + svf.a2 * d;
        low = svf.ic2eq + svf.a2 * svf.ic1eq + svf.a3 * d;
        svf.ic1eq = 2.0 * band - svf.ic1eq;
        svf.ic2eq = 2.0 * low - svf.ic2eq;
        high = x - svf.k * band - low;
    }

    void clearState() noexcept { svf.clearState(); low = band = high = 0.0; }
};

//==============================================================================
// Reads a float ring at a fractional position with linear interpolation; wraps both ways.
// A position that is not finite reads at 0.
float readInterpolatedWrapped (const std::vector<float>& ring, double position) noexcept;

// Every caller reads within one ring length behind its write index, so one conditional add
// replaces fmod on the audio path; it gives the same index and fraction fmod would (for
// -n <= position < 0, fmod returns the position itself). Anything further out takes the
// general path.
inline float readInterpolated (const std::vector<float>& ring, double position) noexcept
{
    const auto n = (int) ring.size();
    double a = position;
    if (a < 0.0)
        a += n;

    if (! (a >= 0.0 && a < (double) n))
        return readInterpolatedWrapped (ring, position);

    const int i = (int) a;
    const int next = i + 1 < n ? i + 1 : 0;
    return ring[(size_t) i] + (ring[(size_t) next] - ring[(size_t) i]) * (float) (a - i);
}

//==============================================================================
// A sine and cosine advanced by a fixed angle per sample by complex rotation instead of a
// sin call per sample. The owner resets it from the exact phase every resyncInterval
// samples, so rounding in the rotation never builds up past a few ulps.
struct Rotator
{
    static constexpr int resyncInterval = 256;

    double sine = 0.0, cosine = 1.0;
    double stepSine = 0.0, stepCosine = 1.0;

    void setStep (double radians) noexcept
    {
        stepSine = std::sin (radians);
        stepCosine = std::cos (radians);
    }

    void setAngle (double radians) noexcept
    {
        sine = std::sin (radians);
        cosine = std::cos (radians);
    }

    inline void advance() noexcept
    {
        const double s = sine * stepCosine + cosine * stepSine;
        cosine = cosine * stepCosine - sine * stepSine;
        sine = s;
    }
};

//==============================================================================
// Matches a processed signal's level to a reference, with an optional soft limit.
struct Leveller
{
    float refMeanSquare = 0.0f;
    float outMeanSquare = 0.0f;
    float meanSquareCoeff = 0.001f;
    float gain = 1.0f;
    float riseCoeff = 0.001f;
    float fallCoeff = 0.01f;
    float peak = 0.0f;
    float peakDecay = 0.999f;
    float maxGain = 4.0f;
    bool limit = false;

    void prepare (double sampleRate, double seconds) noexcept;
    void clearState() noexcept { refMeanSquare = outMeanSquare = 0.0f; peak = 0.0f; gain = 1.0f; }

    inline float process (float ref, float y) noexcept
    {
        refMeanSquare += (ref * ref - refMeanSquare) * meanSquareCoeff;
        outMeanSquare += (y * y - outMeanSquare) * meanSquareCoeff;

        if (refMeanSquare > 1e-7f && outMeanSquare > 1e-10f)
        {
            const float r = std::sqrt (refMeanSquare / outMeanSquare);
            const float target = std::max (0.0f, std::min (maxGain, r));
            gain += (target - gain) * (gain > target ? fallCoeff : riseCoeff);
        }

        float out = y * gain;

        if (limit)
        {
            peak = std::max (peak * peakDecay, std::abs (ref));
            const float d = 1.5f * peak + 0.0001f;
            out = fastTanh (out / d) * d;
        }

        return out;
    }
};

} // namespace corvane
