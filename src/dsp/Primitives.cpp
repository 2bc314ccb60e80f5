/*
 * Turns sample rate, frequency and Q into filter coefficients, and holds the ring reader's general
 * path and the leveller's time constants. The biquad designs share one step, the cosine and alpha
 * of the limited frequency, and divide by a0 so that Biquad::process can leave it out. They write
 * coefficients but never z1 or z2, so a running filter keeps its state through a redesign and a
 * fresh start needs clearState too.
 */
#include "Primitives.h"

namespace corvane
{

namespace
{
    struct Angles
    {
        double cosW0, alpha;
    };

    // The upper limit keeps w0 at 0.9 pi or less, short of Nyquist: at 48000, a request for 30000
    // becomes 21600. q is a divisor and is not limited here, so it must not be 0.
    Angles anglesFor (double sampleRate, double frequency, double q) noexcept
    {
        const double f = frequency < 1.0 ? 1.0 : std::min (frequency, 0.45 * sampleRate);
        const double w0 = 2.0 * kPi * f / sampleRate;
        return { std::cos (w0), std::sin (w0) / (2.0 * q) };
    }

    void setIdentity (Biquad& bq) noexcept
    {
        // With these values, what is left in z1 and z2 drains out within two samples.
        bq.b0 = 1.0;
        bq.b1 = bq.b2 = bq.a1 = bq.a2 = 0.0;
    }
}

void designPeak (Biquad& bq, double sampleRate, double frequency, double q, double gainDb) noexcept
{
    if (std::abs (gainDb) < 0.0001)
    {
        setIdentity (bq);
        return;
    }

    const auto [cosW0, alpha] = anglesFor (sampleRate, frequency, q);
    // A is the square root of the linear gain, which reaches A * A at the centre: 12 dB gives A =
    // 1.995 and a gain of 3.98.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double a0 = 1.0 + alpha / A;
    bq.b0 = (1.0 + alpha * A) / a0;
    bq.b1 = -2.0 * cosW0 / a0;
    bq.b2 = (1.0 - alpha * A) / a0;
    bq.a1 = -2.0 * cosW0 / a0;
    bq.a2 = (1.0 - alpha / A) / a0;
}

void designHighShelf (Biquad& bq, double sampleRate, double frequency, double q, double gainDb) noexcept
{
    if (std::abs (gainDb) < 0.0001)
    {
        setIdentity (bq);
        return;
    }

    const auto [cosW0, alpha] = anglesFor (sampleRate, frequency, q);
    const double A = std::pow (10.0, gainDb / 40.0);
    const double s = 2.0 * std::sqrt (A) * alpha;
    const double a0 = (A + 1.0) - (A - 1.0) * cosW0 + s;
    bq.b0 = A * ((A + 1.0) + (A - 1.0) * cosW0 + s) / a0;
    bq.b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW0) / a0;
    bq.b2 = A * ((A + 1.0) + (A - 1.0) * cosW0 - s) / a0;
    bq.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosW0) / a0;
    bq.a2 = ((A + 1.0) - (A - 1.0) * cosW0 - s) / a0;
}

void designLowPass (Biquad& bq, double sampleRate, double frequency, double q) noexcept
{
    const auto [cosW0, alpha] = anglesFor (sampleRate, frequency, q);
    const double a0 = 1.0 + alpha;
    bq.b0 = bq.b2 = (1.0 - cosW0) / 2.0 / a0;
    bq.b1 = (1.0 - cosW0) / a0;
    bq.a1 = -2.0 * cosW0 / a0;
    bq.a2 = (1.0 - alpha) / a0;
}

void designHighPass (Biquad& bq, double sampleRate, double frequency, double q) noexcept
{
    const auto [cosW0, alpha] = anglesFor (sampleRate, frequency, q);
    const double a0 = 1.0 + alpha;
    bq.b0 = bq.b2 = (1.0 + cosW0) / 2.0 / a0;
    bq.b1 = -(1.0 + cosW0) / a0;
    bq.a1 = -2.0 * cosW0 / a0;
    bq.a2 = (1.0 - alpha) / a0;
}

void SvfCoeffs::design (double sampleRate, double frequency, double q) noexcept
{
    const double f = frequency < 10.0 ? 10.0 : std::min (frequency, 0.42 * sampleRate);
    // Set before setG, which works k into a1 to a3; the floor on q holds k to 3.33 at most.
    k = 1.0 / std::max (q, 0.3);
    setG (std::tan (kPi * f / sampleRate));
}

float readInterpolatedWrapped (const std::vector<float>& ring, double position) noexcept
{
    const auto n = (int) ring.size();
    if (n == 0)
        return 0.0f;

    // fmod of an infinity is NaN, and casting that to int is undefined.
    if (! std::isfinite (position))
        position = 0.0;

    // For n = 8, position -2.25 becomes 5.75: three quarters of the way from ring[5] to ring[6].
    double a = std::fmod (position, (double) n);
    if (a < 0.0)
        a += n;

    // fmod of a tiny negative value plus n can round up to exactly n.
    int i = (int) a;
    if (i >= n)
    {
        i = 0;
        a = 0.0;
    }

    const int next = i + 1 < n ? i + 1 : 0;
    return ring[(size_t) i] + (ring[(size_t) next] - ring[(size_t) i]) * (float) (a - i);
}

void Leveller::prepare (double sampleRate, double seconds) noexcept
{
    meanSquareCoeff = onePoleCoeff (seconds, sampleRate);
    // The gain rises over twice the given time and falls over 0.15 of it, about 13 times faster.
    riseCoeff = onePoleCoeff (2.0 * seconds, sampleRate);
    fallCoeff = onePoleCoeff (0.15 * seconds, sampleRate);
    // The peak's decay time is a fixed 150 ms, whatever seconds is.
    const double c = std::exp (-1.0 / (0.15 * sampleRate));
    peakDecay = (float) (1.0 - (1.0 - c));
    refMeanSquare = outMeanSquare = 0.0f;
    gain = 1.0f;
    peak = 0.0f;
}

} // namespace corvane
