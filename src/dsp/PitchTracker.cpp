#include "PitchTracker.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane
{

namespace
{
    int32_t nextPowerOfTwo (int64_t atLeast) noexcept
    {
        int32_t n = 1;
        while (n < atLeast)
            n *= 2;
        return n;
    }

    int32_t roundToInt (double x) noexcept { return (int32_t) std::lround (x); }

    // Lag-range tables by voice (0 "High", 1 "Mid", 2 "Low"): lowest and highest frequency in Hz.
    constexpr double rangeNormal[3][2] = { { 150.0, 1100.0 }, { 75.0, 900.0 }, { 55.0, 520.0 } };
    constexpr double rangeLowLatency[3][2] = { { 150.0, 1100.0 }, { 90.0, 900.0 }, { 65.0, 520.0 } };
    constexpr double lowLatencyWindow[3] = { 0.008, 0.010, 0.014 };

    // Sum of squared differences of two float runs, in double. Four partial sums keep the
    // additions independent so that the loop pipelines; the result is the same sum in double.
    inline double squaredDifference (const float* a, const float* b, int32_t count) noexcept
    {
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        int32_t k = 0;
        for (; k + 4 <= count; k += 4)
        {
            const double d0 = (double) a[k] - (double) b[k];
            const double d1 = (double) a[k + 1] - (double) b[k + 1];
            const double d2 = (double) a[k + 2] - (double) b[k + 2];
            const double d3 = (double) a[k + 3] - (double) b[k + 3];
            s0 += d0 * d0;
            s1 += d1 * d1;
            s2 += d2 * d2;
            s3 += d3 * d3;
        }
        for (; k < count; ++k)
        {
            const double d = (double) a[k] - (double) b[k];
            s0 += d * d;
        }
        return (s0 + s1) + (s2 + s3);
    }
}

void PitchTracker::prepare (double sr)
{
    sampleRate = sr;
    decimation = std::max (1, roundToInt (sr / 16000.0));
    decimatedRate = sr / decimation;

    designLowPass (antiAlias[0], sr, 0.38 * decimatedRate, 0.5412);
    designLowPass (antiAlias[1], sr, 0.38 * decimatedRate, 1.3066);

    window = roundToInt (0.016 * decimatedRate);
    hop = std::max (16, roundToInt (0.004 * decimatedRate));
    const auto longestLag = (int32_t) std::ceil (decimatedRate / 45.0);

    decimatedRing.assign ((size_t) nextPowerOfTwo ((int64_t) window + hop + longestLag + 8), 0.0f);
    frame.assign ((size_t) (window + longestLag + 4), 0.0f);
    fullRing.assign ((size_t) nextPowerOfTwo ((int64_t) (window + longestLag + 4) * decimation + 16), 0.0f);
    diff.assign ((size_t) (longestLag + 4), 0.0f);

    minLag = std::max (2, (int32_t) std::floor (decimatedRate / 900.0));
    maxLag = std::min ((int32_t) std::ceil (decimatedRate / 80.0), longestLag + 4 - 2);

    reset();
}

void PitchTracker::reset() noexcept
{
    std::fill (fullRing.begin(), fullRing.end(), 0.0f);
    std::fill (decimatedRing.begin(), decimatedRing.end(), 0.0f);
    antiAlias[0].clearState();
    antiAlias[1].clearState();
    decimatedWritePos = decimationCounter = fullWritePos = hopCounter = 0;
    voiced = false;
    period = 0.0f;
    note = prevNote = prevNote2 = lastDecimated = 0.0f;
    decimatedTick = false;
}

void PitchTracker::setWindowSeconds (double seconds) noexcept
{
    const int32_t a = roundToInt (seconds * decimatedRate);
    window = a < 32 ? 32 : std::min (roundToInt (0.016 * decimatedRate), a);
}

void PitchTracker::setLagRangeForVoice (int voice, bool lowLatency) noexcept
{
    const int v = std::clamp (voice, 0, 2);
    const double* range = lowLatency ? rangeLowLatency[v] : rangeNormal[v];
    minLag = std::max (2, (int32_t) std::floor (decimatedRate / range[1]));
    maxLag = std::min ((int32_t) std::ceil (decimatedRate / range[0]), diffLength() - 2);
}

double PitchTracker::windowSecondsForVoice (int voice, bool lowLatency) noexcept
{
    return lowLatency ? lowLatencyWindow[std::clamp (voice, 0, 2)] : 0.016;
}

void PitchTracker::pushSample (float x) noexcept
{
    if (fullRing.empty())
        return; // not prepared

    const double y = antiAlias[1].process (antiAlias[0].process ((double) x));

    fullRing[(size_t) fullWritePos] = (float) y;
    fullWritePos = (fullWritePos + 1) & ((int32_t) fullRing.size() - 1);

    decimatedTick = false;
    if (++decimationCounter >= decimation)
    {
        decimationCounter = 0;
        lastDecimated = (float) y;
        decimatedTick = true;
        decimatedRing[(size_t) decimatedWritePos] = (float) y;
        decimatedWritePos = (decimatedWritePos + 1) & ((int32_t) decimatedRing.size() - 1);

        if (++hopCounter >= hop)
        {
            hopCounter = 0;
            analyse();
        }
    }
}

void PitchTracker::analyse() noexcept
{
    auto setUnvoiced = [this]
    {
        note = prevNote = prevNote2 = 0.0f;
        confidence = 0.0f;
        voiced = false;
    };

    const int32_t n = maxLag + window;
    if (decimatedRing.empty() || maxLag < 1 || maxLag > diffLength() - 2 || n > (int32_t) frame.size())
    {
        setUnvoiced();
        return;
    }

    // 1. Copy the newest n decimated samples, oldest first.
    const int32_t mask = (int32_t) decimatedRing.size() - 1;
    for (int32_t k = 0; k < n; ++k)
        frame[(size_t) k] = decimatedRing[(size_t) ((decimatedWritePos - n + k) & mask)];

    // 2. Level of the newest window.
    const int32_t base = n - window;
    double e = 0.0;
    for (int32_t k = base; k < n; ++k)
        e += (double) frame[(size_t) k] * frame[(size_t) k];
    levelDb = (float) (10.0 * std::log10 (e / window + 1e-12));

    // 3. Silence (or a level that is not a number) is unvoiced. A voice must rise above -58 dB
    // to be taken as sung, but once sung it is followed down to -75 dB: a fade-out or a quiet
    // singer keeps its shift and correction instead of jumping back to its own pitch.
    const float gateDb = voiced ? -75.0f : -58.0f;
    if (! (levelDb > gateDb) || minLag > maxLag)
    {
        setUnvoiced();
        return;
    }

    // 4. Cumulative-mean-normalised difference function.
    const float* current = frame.data() + base;
    diff[0] = 0.0f;
    double running = 0.0;
    for (int32_t tau = 1; tau <= maxLag; ++tau)
    {
        const double s = squaredDifference (current - tau, current, window);
        running += s;
        diff[(size_t) tau] = running > 0.0 ? (float) (tau * s / running) : 1.0f;
    }

    // 5. Absolute threshold, then walk down to the local minimum; else the global minimum.
    int32_t tau = -1;
    for (int32_t t = minLag; t <= maxLag; ++t)
    {
        if (diff[(size_t) t] < 0.15f)
        {
            tau = t;
            break;
        }
    }

    if (tau >= 0)
    {
        while (tau + 1 <= maxLag && diff[(size_t) tau] > diff[(size_t) tau + 1])
            ++tau;
    }
    else
    {
        tau = minLag;
        for (int32_t t = minLag + 1; t <= maxLag; ++t)
            if (diff[(size_t) t] < diff[(size_t) tau])
                tau = t;

        if (! (diff[(size_t) tau] <= 0.3f))
        {
            setUnvoiced();
            return;
        }
    }

    // 6. Confidence.
    confidence = 1.0f - diff[(size_t) tau];

    // 7. Parabolic interpolation.
    double p = tau;
    if (tau > 1 && tau < maxLag)
    {
        const double a = diff[(size_t) tau - 1], b = diff[(size_t) tau], c = diff[(size_t) tau + 1];
        const double d = a - 2.0 * b + c;
        if (std::abs (d) > 1e-9)
            p += std::clamp (0.5 * (a - c) / d, -0.5, 0.5);
    }

    // 8. Full-rate refinement.
    if (decimation > 1)
        p = refineLag ((float) (decimation * p));

    // 9. Note, median of three, period.
    prevNote2 = prevNote;
    prevNote = note;
    note = (float) (69.0 + 12.0 * std::log2 (std::max (sampleRate / p, 1.0) / 440.0));

    float m = note;
    if (prevNote > 0.0f && prevNote2 > 0.0f)
        m = std::max (std::min (prevNote, note), std::min (prevNote2, std::max (prevNote, note)));

    period = (float) (sampleRate / (440.0 * std::pow (2.0, (m - 69.0) / 12.0)));
    voiced = true;
}

float PitchTracker::refineLag (float fullRatePeriod) noexcept
{
    const float P = fullRatePeriod;
    if (! std::isfinite (P) || fullRing.empty())
        return P;

    const auto ringSize = (int32_t) fullRing.size();
    const int32_t mask = ringSize - 1;
    const int32_t W = decimation * window;
    const auto c = (int32_t) std::lround (P);
    const int32_t lo = std::max (2, c - decimation - 1);
    const int32_t hi = c + decimation;

    if ((int64_t) W + hi + 3 > ringSize)
        return P;

    const int32_t count = std::min (64, hi - lo + 2);
    if (count <= 0)
        return P;

    // E[k]: squared difference of the newest W full-rate samples against lag lo + k.
    std::array<float, 64> E {};
    const int32_t w = fullWritePos;
    for (int32_t k = 0; k < count; ++k)
    {
        const int32_t t = lo + k;
        double s0 = 0.0, s1 = 0.0;
        int32_t j = 0;
        for (; j + 2 <= W; j += 2)
        {
            const double d0 = (double) fullRing[(size_t) ((w - W + j) & mask)] - (double) fullRing[(size_t) ((w - t - W + j) & mask)];
            const double d1 = (double) fullRing[(size_t) ((w - W + j + 1) & mask)] - (double) fullRing[(size_t) ((w - t - W + j + 1) & mask)];
            s0 += d0 * d0;
            s1 += d1 * d1;
        }
        for (; j < W; ++j)
        {
            const double d = (double) fullRing[(size_t) ((w - W + j) & mask)] - (double) fullRing[(size_t) ((w - t - W + j) & mask)];
            s0 += d * d;
        }
        E[(size_t) k] = (float) (s0 + s1);
    }

    int32_t best = 0;
    for (int32_t k = 1; k < count; ++k)
        if (E[(size_t) k] < E[(size_t) best])
            best = k;

    const int32_t edge = (hi - lo + 2 < 64) ? hi - lo + 1 : 63;
    if (best <= 0 || best >= edge)
        return P;

    const double a = E[(size_t) best - 1], b = E[(size_t) best], cc = E[(size_t) best + 1];
    const double d = a - 2.0 * b + cc;
    const int32_t t = lo + best;
    if (d > 1e-12)
        return (float) (t + std::clamp (0.5 * (a - cc) / d, -0.5, 0.5));
    return (float) t;
}

} // namespace corvane
