#include "PitchTracker.h"
#include "LagSums.h"
#include "VectorPath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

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

    // The nearest whole lag to a positive lag, without a call into the maths library (the octave
    // evidence asks for thousands of them a second).
    int32_t nearestLag (double lag) noexcept { return (int32_t) (lag + 0.5); }

    // How far the dip searches look either side of a lag: dipNear within this share of it and
    // at least this many lags, rawDipNear (on the raw difference, past the lag range too)
    // within half that.
    constexpr double dipSearchShare = 0.02;
    constexpr int32_t dipSearchLags = 2;
    constexpr double rawDipSearchShare = 0.01;
    constexpr int32_t rawDipSearchLags = 1;

    // dipsNear looks within this share of a lag and at least this many lags.
    constexpr double anyDipShare = 0.04;
    constexpr double anyDipLags = 1.0;

    // Lanczos (a = 4) weights for reading a band-limited sequence a quarter, a half and three
    // quarters of the way from one sample to the next: taps at -3 .. +4 from the sample before.
    struct QuarterLagTaps
    {
        static constexpr size_t before = 3, taps = 8;
        double w[4][taps] {};
        QuarterLagTaps()
        {
            constexpr double pi = 3.141592653589793;
            for (int q = 0; q < 4; ++q)
                for (size_t i = 0; i < taps; ++i)
                {
                    const double x = q / 4.0 - ((double) i - (double) before);
                    w[q][i] = std::abs (x) < 1e-12 ? 1.0 : 4.0 * std::sin (pi * x) * std::sin (pi * x / 4.0) / (pi * pi * x * x);
                }
        }
    };
    const QuarterLagTaps quarterLagTaps;

    // Lag-range tables by voice (0 "High", 1 "Mid", 2 "Low"): lowest and highest frequency in Hz.
    constexpr double rangeNormal[3][2] = { { 150.0, 1100.0 }, { 75.0, 900.0 }, { 55.0, 520.0 } };
    constexpr double rangeLowLatency[3][2] = { { 150.0, 1100.0 }, { 90.0, 900.0 }, { 65.0, 520.0 } };
    constexpr double lowLatencyWindow[3] = { 0.008, 0.010, 0.014 };

    int64_t floorDiv (int64_t a, int64_t b) noexcept
    {
        const int64_t q = a / b;
        return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
    }

    // The least ratio (N00 + 2 b N01 + b^2 N11) / (M00 + 2 b M01 + b^2 M11) for b within lo..hi:
    // at either end or where its derivative vanishes (a quadratic in b).
    double leastLineRatio (const double (&N)[2][2], const double (&M)[2][2], double lo, double hi) noexcept
    {
        const double A = N[0][0], B = N[0][1], C = N[1][1], P = M[0][0], Q = M[0][1], S = M[1][1];
        double least = A / P;
        auto consider = [&] (double b)
        {
            const double den = P + 2.0 * b * Q + b * b * S;
            if (b >= lo && b <= hi && den > 0.0)
                least = std::min (least, (A + 2.0 * b * B + b * b * C) / den);
        };
        consider (lo);
        consider (hi);
        const double qa = C * Q - B * S, qb = C * P - A * S, qc = B * P - A * Q;
        if (qa != 0.0)
        {
            const double disc = qb * qb - 4.0 * qa * qc;
            if (disc >= 0.0)
            {
                consider ((-qb + std::sqrt (disc)) / (2.0 * qa));
                consider ((-qb - std::sqrt (disc)) / (2.0 * qa));
            }
        }
        else if (qb != 0.0)
        {
            consider (-qc / qb);
        }
        return least;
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

    decimatedRing.assign (nextPowerOfTwo ((int64_t) window + hop + longestLag + 8));
    fullRing.assign (nextPowerOfTwo ((int64_t) (window + longestLag + 4) * decimation + 16));
    diff.assign ((size_t) (longestLag + 4), 0.0f);
    plainDiff.assign (diff.size(), 0.0f);

    // A window of whole hops plus part of one more, for the longest window there can be.
    const int32_t longestWindow = std::max (32, window);
    chunkSlots.assign ((size_t) (longestWindow / hop + 1), ChunkSlot {});
    headSums.assign (chunkSlots.size() * diff.size(), 0.0);
    tailSums.assign (chunkSlots.size() * diff.size(), 0.0);
    windowSums.assign (diff.size(), 0.0);
    risePrefix.assign ((decimatedRing.size() + 1) * (size_t) riseMomentCount, 0.0);
    riseFirst.assign (diff.size(), 0.0);
    riseSecond.assign (diff.size(), 0.0);
    risePlaced.assign (2 * (size_t) std::max (32, window), 0.0);
    farSums.assign (decimatedRing.size(), 0.0);
    farSummedIn.assign (decimatedRing.size(), -1);
    farStride = decimatedRing.size();
    farHeadSums.assign (chunkSlots.size() * farStride, 0.0);
    farTailSums.assign (chunkSlots.size() * farStride, 0.0);
    farHeadPieces.assign (chunkSlots.size() * farStride, -1);
    farTailPieces.assign (chunkSlots.size() * farStride, -1);

    quietBlock = std::max (8, roundToInt (0.002 * decimatedRate));
    minLag = std::max (2, (int32_t) std::floor (decimatedRate / 900.0));
    maxLag = std::min ((int32_t) std::ceil (decimatedRate / 80.0), longestLag + 4 - 2);

    reset();
}

void PitchTracker::reset() noexcept
{
    fullRing.clear();
    decimatedRing.clear();
    antiAlias[0].clearState();
    antiAlias[1].clearState();
    decimatedWritePos = decimationCounter = fullWritePos = hopCounter = 0;
    decimatedCount = 0;
    std::fill (chunkSlots.begin(), chunkSlots.end(), ChunkSlot {});
    std::fill (farSummedIn.begin(), farSummedIn.end(), -1);
    std::fill (farHeadPieces.begin(), farHeadPieces.end(), -1);
    std::fill (farTailPieces.begin(), farTailPieces.end(), -1);
    octave.reset();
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

    // The rings hold the filtered signal as float, the precision the analysis works at.
    const auto sample = (double) (float) y;
    fullRing.write (fullWritePos, sample);
    fullWritePos = (fullWritePos + 1) & fullRing.mask();

    decimatedTick = false;
    if (++decimationCounter >= decimation)
    {
        decimationCounter = 0;
        lastDecimated = (float) y;
        decimatedTick = true;
        decimatedRing.write (decimatedWritePos, sample);
        decimatedWritePos = (decimatedWritePos + 1) & decimatedRing.mask();
        ++decimatedCount;

        if (++hopCounter >= hop)
        {
            hopCounter = 0;
            analyse();
        }
    }
}

PitchTracker::WindowPieces PitchTracker::windowPieces() const noexcept
{
    const int32_t whole = window / hop;
    const int32_t rest = window - whole * hop;
    return { whole, rest, hop - rest, whole + (rest > 0 ? 1 : 0) };
}

size_t PitchTracker::chunkSlotOf (int64_t end) const noexcept
{
    const auto slotCount = (int64_t) chunkSlots.size();
    return (size_t) (((floorDiv (end, hop) % slotCount) + slotCount) % slotCount);
}

void PitchTracker::setUnvoiced() noexcept
{
    octave.noteUnvoiced();
    note = prevNote = prevNote2 = 0.0f;
    confidence = 0.0f;
    voiced = false;
}

void PitchTracker::analyse() noexcept
{
    const int32_t n = maxLag + window;
    if (decimatedRing.empty() || maxLag < 1 || maxLag > diffLength() - 2 || n > (int32_t) decimatedRing.size())
    {
        setUnvoiced();
        return;
    }

    // 1. The newest n decimated samples, oldest first: one run of the ring, read in place.
    const double* frame = decimatedRing.run (decimatedWritePos - n);

    // 2. Level of the newest window.
    levelDb = (float) windowLevelDb (frame + (n - window));

    // 3. Silence (or a level that is not a number) is unvoiced. A voice must rise above -58 dB
    // to be taken as sung, but once sung it is followed down to -75 dB: a fade-out or a quiet
    // singer keeps its shift and correction instead of jumping back to its own pitch.
    const float gateDb = voiced ? -75.0f : -58.0f;
    if (! (levelDb > gateDb) || minLag > maxLag)
    {
        octave.noteSilence();
        setUnvoiced();
        return;
    }
    if (! octave.sounding)
        octave.noteSounding (soundBeginning());

    // 4. Cumulative-mean-normalised difference function, from the kept chunks.
    if (! sumWindow (frame, n))
    {
        setUnvoiced();
        return;
    }

    // 4b. While the sound is young, its rising level modelled in each lag's comparison; whether
    // the analysis is voiced stays the verdict of the difference without the model, and that
    // difference is what diff holds once the analysis is done.
    PlainDifferenceAfterwards plainAfterwards { *this };
    if (! modelYoungSound (frame, n, plainAfterwards))
    {
        setUnvoiced();
        return;
    }

    // 5 to 9. From the threshold's dip to the published period.
    readPeriod (normaliseDifference());
}

bool PitchTracker::modelYoungSound (const double* frame, int32_t n, PlainDifferenceAfterwards& plainAfterwards) noexcept
{
    const int32_t reach = youngLags();
    if (reach <= 0)
        return true;

    // The verdict on voicing is the plain difference's, read before the model lowers it.
    normaliseDifference();
    if (thresholdLag() < 0)
        return false;
    std::copy (diff.begin(), diff.begin() + maxLag + 1, plainDiff.begin());
    plainAfterwards.last = maxLag;
    modelRise (frame, n, reach);
    // The tract's ring-up lasts a few milliseconds: once the window begins more than the
    // longest lag after the onset, what lies under its level is the rise the line models.
    if (octave.soundingLags (*this) < maxLag)
        modelQuietStart (frame, n, reach);
    return true;
}

void PitchTracker::readPeriod (double running) noexcept
{
    // 5. Absolute threshold, then walk down to the local minimum; else the global minimum.
    int32_t tau = thresholdLag();
    if (tau < 0)
    {
        setUnvoiced();
        return;
    }

    // 5b. The octave: which of the dips at multiples of one another is the period.
    meanDifference = running / maxLag;
    tau = octave.settle (*this, tau);

    // 6. Confidence.
    confidence = 1.0f - diff[(size_t) tau];

    // 7. Parabolic interpolation; the held period follows it.
    double p = interpolatedLag (tau);
    octave.noteVoicedLag (*this, p);

    // 8. Full-rate refinement.
    if (decimation > 1)
        p = refineLag ((float) (decimation * p));

    // 9. Note, median of three, period.
    publishPeriod (p);
}

double PitchTracker::windowLevelDb (const double* newest) const noexcept
{
    // In four sums that do not wait on one another.
    double e0 = 0.0, e1 = 0.0, e2 = 0.0, e3 = 0.0;
    int32_t k = 0;
    for (; k + 4 <= window; k += 4)
    {
        e0 += newest[k] * newest[k];
        e1 += newest[k + 1] * newest[k + 1];
        e2 += newest[k + 2] * newest[k + 2];
        e3 += newest[k + 3] * newest[k + 3];
    }
    for (; k < window; ++k)
        e0 += newest[k] * newest[k];
    const double e = (e0 + e1) + (e2 + e3);
    return 10.0 * std::log10 (e / window + 1e-12);
}

bool PitchTracker::sumWindow (const double* frame, int32_t n) noexcept
{
    // The window [now - window, now) is `whole` chunks ending at now, now - hop, ... and, when
    // window is not a multiple of hop, the tail (its last `rest` samples) of the chunk before
    // them.
    const int64_t now = decimatedCount;
    const int64_t frameStart = now - n; // absolute index of frame[0]
    const auto [whole, rest, split, used] = windowPieces();
    if (used > (int32_t) chunkSlots.size())
        return false;

    const bool wide = cpuHasAvx() && ! forceBaselinePath;
    const auto stride = (size_t) diffLength();
    double* sums = windowSums.data();

    // Oldest first, so that every lag is summed in the same order whichever chunks were kept.
    for (int32_t j = used - 1; j >= 0; --j)
    {
        const int64_t end = now - (int64_t) j * hop;
        const auto slot = chunkSlotOf (end);
        auto& kept = chunkSlots[slot];
        if (kept.end != end || kept.split != split)
        {
            kept.end = end;
            kept.split = split;
            kept.headLags = kept.tailLags = 0;
        }

        double* head = headSums.data() + slot * stride;
        double* tail = tailSums.data() + slot * stride;
        const bool headInWindow = j < whole;

        if (headInWindow && kept.headLags < maxLag)
        {
            lagSums (wide, frame + (end - hop - frameStart), split, kept.headLags + 1, maxLag, head);
            kept.headLags = maxLag;
        }
        if (rest > 0 && kept.tailLags < maxLag)
        {
            lagSums (wide, frame + (end - rest - frameStart), rest, kept.tailLags + 1, maxLag, tail);
            kept.tailLags = maxLag;
        }

        if (j == used - 1)
        {
            // The oldest piece is a whole chunk only when there is no remainder.
            const double* oldest = rest > 0 ? tail : head;
            std::copy (oldest + 1, oldest + maxLag + 1, sums + 1);
        }
        else
        {
            for (int32_t tau = 1; tau <= maxLag; ++tau)
                sums[tau] += head[tau];
            if (rest > 0)
                for (int32_t tau = 1; tau <= maxLag; ++tau)
                    sums[tau] += tail[tau];
        }
    }
    return true;
}

int64_t PitchTracker::soundBeginning() const noexcept
{
    // The gate opens on a window's mean level, late in a note's rise: the voice began to sound
    // some milliseconds before, quiet and rising, and those samples are in the ring. Walking back
    // from the newest sample in blocks, the sound began after the first block that lies far under
    // the loudest one after it (the silence or the floor the voice rose out of) or that lies near
    // the quietest block the ring holds (a room's noise floor: a note over it begins where the
    // voice rises out of it, not where the noise began). Counted from a block grid that ends at
    // the newest sample, so a note dates alike whatever lay in the ring before the quiet.
    const auto blocks = (int32_t) (decimatedRing.size() / (size_t) quietBlock) - 1;
    const int64_t now = decimatedCount;
    auto power = [&] (int32_t j) // the mean square of the j-th block back from the newest
    {
        const double* x = decimatedRing.run (decimatedWritePos - (j + 1) * quietBlock);
        double e = 0.0;
        for (int32_t i = 0; i < quietBlock; ++i)
            e += x[i] * x[i];
        return e / quietBlock;
    };
    double floor = std::numeric_limits<double>::infinity();
    for (int32_t j = 0; j < blocks; ++j)
        floor = std::min (floor, power (j));
    const double overFloor = floor * std::pow (10.0, soundOverFloorDb / 10.0);
    const double underPeak = std::pow (10.0, -soundUnderPeakDb / 10.0);
    double peak = 0.0;
    for (int32_t j = 0; j < blocks; ++j)
    {
        const double e = power (j);
        if (j > 0 && (e < peak * underPeak || e < overFloor))
            return now - (int64_t) j * quietBlock;
        peak = std::max (peak, e);
    }
    return now - (int64_t) blocks * quietBlock;
}

int32_t PitchTracker::youngLags() const noexcept
{
    // Young until the analysis no longer reads the sound's first half window: a voice rises to
    // its level over some tens of milliseconds (a soft attack longer than the window), so the
    // level still climbs through the window after the longest lag has come to lie within the
    // sound, the most in the analyses that still read the sound's first milliseconds.
    const int32_t sounding = octave.soundingLags (*this);
    return sounding > 0 && sounding < maxLag + window / 2 ? std::min (sounding, maxLag) : 0;
}

void PitchTracker::sumRiseMoments (const double* w, int32_t reach, double first, double dt) noexcept
{
    // Running sums of t^m w^2 from w[-reach] on, so that any run of `window` samples has them at
    // once.
    constexpr int32_t moments = riseMomentCount;
    double* running = risePrefix.data();
    std::fill (running, running + moments, 0.0);
    for (int32_t p = 0; p < reach + window; ++p)
    {
        const double x = w[p - reach], t = first + (p - reach) * dt;
        double term = x * x;
        for (int32_t m = 0; m < moments; ++m)
        {
            running[(p + 1) * moments + m] = running[p * moments + m] + term;
            term *= t;
        }
    }

    // The window's samples weighed by their place and its square, then their products with the
    // partners.
    double* placed = risePlaced.data();
    double* placedTwice = placed + window;
    for (int32_t k = 0; k < window; ++k)
    {
        const double t = first + k * dt;
        placed[k] = w[k] * t;
        placedTwice[k] = placed[k] * t;
    }
    placedProductSums (cpuHasAvx() && ! forceBaselinePath, w, placed, placedTwice, window, 1, reach, riseFirst.data(), riseSecond.data());
}

void PitchTracker::modelRise (const double* frame, int32_t n, int32_t reach) noexcept
{
    // Places run over the frame in windows: t = (k - c) / window for the window's k-th sample, c
    // its centre. The envelope alpha(t) = 1 + b t weighs the window's sample x = w[k] by
    // alpha(t_k - delta), its partner's place (delta = tau / window), and the partner y =
    // w[k - tau] by alpha(t_k), so that a voice scaled by alpha leaves nothing; the residual is
    // q' N q over the weighed energy q' M q, q = (1, b), both from sums of t^m x^2, t^m y^2 and
    // t^m x y (m = 0..2). The plain difference gives the sum of x y: (x^2 + y^2 - d) / 2.
    constexpr int32_t moments = riseMomentCount;
    const double* w = frame + (n - window);
    const double c = 0.5 * (window - 1), dt = 1.0 / window;
    const double first = -c * dt, last = (window - 1 - c) * dt;

    sumRiseMoments (w, reach, first, dt);
    const double* running = risePrefix.data();
    auto windowMoments = [&] (int32_t from, double (&out)[moments])
    {
        const double* a = running + (size_t) (from + reach) * moments;
        const double* b = a + (size_t) window * moments;
        for (int32_t m = 0; m < moments; ++m)
            out[m] = b[m] - a[m];
    };

    double U[moments];
    windowMoments (0, U);
    for (int32_t tau = 1; tau <= reach; ++tau)
    {
        const double delta = tau * dt, d = windowSums[(size_t) tau];
        double V[moments];
        windowMoments (-tau, V);

        // x^2 at its partner's places (t - delta), y^2 at the window's (its own t + delta).
        const double X[moments] = { U[0], U[1] - delta * U[0], U[2] - 2.0 * delta * U[1] + delta * delta * U[0] };
        const double Y[moments] = { V[0], V[1] + delta * V[0], V[2] + 2.0 * delta * V[1] + delta * delta * V[0] };
        const double Z[moments] = { 0.5 * (X[0] + Y[0] - d), riseFirst[(size_t) tau], riseSecond[(size_t) tau] };

        // N = M - C - C', C[a][b] the sum of (t - delta)^a t^b x y.
        const double M[2][2] = { { X[0] + Y[0], X[1] + Y[1] }, { X[1] + Y[1], X[2] + Y[2] } };
        const double C[2][2] = { { Z[0], Z[1] }, { Z[1] - delta * Z[0], Z[2] - delta * Z[1] } };
        const double N[2][2] = { { M[0][0] - 2.0 * C[0][0], M[0][1] - C[0][1] - C[1][0] },
                                 { M[1][0] - C[1][0] - C[0][1], M[1][1] - 2.0 * C[1][1] } };
        if (! (M[0][0] > 0.0 && M[0][0] < std::numeric_limits<double>::infinity()))
            continue;

        // alpha stays positive over the places it weighs (first - delta to last): its root is
        // kept just outside them.
        const double ratio = leastLineRatio (N, M, -0.999 / last, 0.999 / (delta - first));
        const double modelled = std::max (0.0, ratio) * M[0][0];
        if (std::isfinite (ratio) && modelled < d)
            windowSums[(size_t) tau] = modelled;
    }
}

void PitchTracker::modelQuietStart (const double* frame, int32_t n, int32_t reach) noexcept
{
    // Where the young sound is still well below the window's level, its cycles are a poor copy
    // of the window's: a voice's vibration builds up over its first cycles, and the tract's
    // resonances ring up from rest (a narrow first formant for 5 to 8 ms), so their shape is
    // not yet the steady one, which no level envelope accounts for. A lag whose partners reach
    // back into that stretch reads the onset's shape more than its period, and the more of its
    // partners lie there the longer the lag, so the period reads worse than half of it. Those
    // lags are also compared over only the window's samples whose partners lie past the quiet
    // stretch (at least half the window), their difference scaled to the whole window's energy,
    // and taken where lower. risePrefix holds the running sums of w^2 from w[-reach] on (modelRise
    // has just filled it).
    const double* w = frame + (n - window);
    const double* running = risePrefix.data();
    auto energy = [&] (int32_t from, int32_t to) // the sum of w^2 over from..to-1
    { return running[(size_t) (to + reach) * riseMomentCount] - running[(size_t) (from + reach) * riseMomentCount]; };

    // The quiet stretch ends with the last block more than quietStartDb under the window's mean
    // (settled: the first sample after it).
    const double windowMean = energy (0, window) / window;
    const double under = windowMean * std::pow (10.0, -quietStartDb / 10.0);
    int32_t settled = -reach;
    for (int32_t b = -reach; b < window; b += quietBlock)
    {
        const int32_t e = std::min (b + quietBlock, window);
        if (energy (b, e) < under * (e - b))
            settled = e;
    }
    if (settled <= -reach || ! (windowMean > 0.0 && windowMean < std::numeric_limits<double>::infinity()))
        return;

    const double whole = energy (0, window);
    for (int32_t tau = std::max (1, 1 - settled); tau <= reach; ++tau)
    {
        const int32_t from = tau + settled; // the first window sample whose partner lies past it
        if (from > window - window / 2)
            break;
        double c0 = 0.0, c1 = 0.0;
        int32_t i = from;
        for (; i + 2 <= window; i += 2)
        {
            c0 += w[i] * w[i - tau];
            c1 += w[i + 1] * w[i + 1 - tau];
        }
        if (i < window)
            c0 += w[i] * w[i - tau];
        const double weighed = energy (from, window) + energy (from - tau, window - tau);
        if (! (weighed > 0.0))
            continue;
        const double modelled = (weighed - 2.0 * (c0 + c1)) / weighed * (whole + energy (-tau, window - tau));
        if (std::isfinite (modelled) && modelled < windowSums[(size_t) tau])
            windowSums[(size_t) tau] = std::max (0.0, modelled);
    }
}

double PitchTracker::normaliseDifference() noexcept
{
    diff[0] = 0.0f;
    double running = 0.0;
    for (int32_t tau = 1; tau <= maxLag; ++tau)
    {
        const double s = windowSums[(size_t) tau];
        running += s;
        diff[(size_t) tau] = running > 0.0 ? (float) (tau * s / running) : 1.0f;
    }
    return running;
}

int32_t PitchTracker::thresholdLag() const noexcept
{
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
        return tau;
    }

    tau = minLag;
    for (int32_t t = minLag + 1; t <= maxLag; ++t)
        if (diff[(size_t) t] < diff[(size_t) tau])
            tau = t;
    return diff[(size_t) tau] <= 0.3f ? tau : -1;
}

double PitchTracker::interpolatedLag (int32_t tau) const noexcept
{
    double p = tau;
    if (tau > 1 && tau < maxLag)
    {
        const double a = diff[(size_t) tau - 1], b = diff[(size_t) tau], c = diff[(size_t) tau + 1];
        const double d = a - 2.0 * b + c;
        if (std::abs (d) > 1e-9)
            p += std::clamp (0.5 * (a - c) / d, -0.5, 0.5);
    }
    return p;
}

void PitchTracker::publishPeriod (double p) noexcept
{
    prevNote2 = prevNote;
    prevNote = note;
    note = (float) (69.0 + 12.0 * std::log2 (std::max (sampleRate / p, 1.0) / 440.0));

    float m = note;
    if (prevNote > 0.0f && prevNote2 > 0.0f)
        m = std::max (std::min (prevNote, note), std::min (prevNote2, std::max (prevNote, note)));

    period = (float) (sampleRate / (440.0 * std::pow (2.0, (m - 69.0) / 12.0)));
    voiced = true;
}

void PitchTracker::sumBeyondKept (int32_t from, int32_t to) noexcept
{
    // The lags from..to past maxLag that this analysis has not summed yet, and those next to
    // them up to whole groups of four (the wide loops carry four lags for about the price of
    // one; a lag alone costs what four do). Summed as the kept sums are: per piece of the
    // window, each kept with its chunk so that the next analyses, whose windows share three of
    // their four chunks, sum only the newest; the pieces added oldest first.
    const int32_t reach = reachableLag();
    const int64_t decision = octave.decisionCount;
    from = std::max (from, maxLag + 1);
    to = std::min (to, reach);
    while (from <= to && farSummedIn[(size_t) from] == decision)
        ++from;
    while (to >= from && farSummedIn[(size_t) to] == decision)
        --to;
    if (from > to)
        return;
    // The groups of four lie at multiples of four, so that the next analyses, asking for
    // nearly the same lags, find them kept for the older chunks.
    from = std::max (maxLag + 1, from & ~3);
    to = std::min (reach, to | 3);

    // The window and every lag it reaches before it, in one run of the mirrored ring.
    const int64_t now = decimatedCount;
    const double* x = decimatedRing.run (decimatedWritePos - window - reach) + reach; // x[0]: the window's oldest sample
    auto at = [&] (int64_t position) { return x + (position - (now - window)); };

    const auto [whole, rest, split, used] = windowPieces();
    const bool wide = cpuHasAvx() && ! forceBaselinePath;
    const auto stride = farStride;

    for (int32_t j = used - 1; j >= 0; --j)
    {
        const int64_t end = now - (int64_t) j * hop;
        const auto slot = chunkSlotOf (end);
        double* head = farHeadSums.data() + slot * stride;
        double* tail = farTailSums.data() + slot * stride;
        const int64_t key = pieceKey (end, split);
        if (j < whole)
            sumFarPiece (head, farHeadPieces.data() + slot * stride, key, at (end - hop), split, from, to, wide);
        if (rest > 0)
            sumFarPiece (tail, farTailPieces.data() + slot * stride, key, at (end - rest), rest, from, to, wide);

        for (int32_t t = from; t <= to; ++t)
        {
            if (j == used - 1)
                farSums[(size_t) t] = rest > 0 ? tail[t] : head[t];
            else
                farSums[(size_t) t] += rest > 0 ? head[t] + tail[t] : head[t];
        }
    }
    for (int32_t t = from; t <= to; ++t)
        farSummedIn[(size_t) t] = decision;
}

void PitchTracker::sumFarPiece (double* sums, int64_t* pieces, int64_t key, const double* start, int32_t len, int32_t from, int32_t to,
                                bool wide) noexcept
{
    // One piece (head or tail of a kept chunk): its sums for the lags from..to it lacks, each
    // run of them in one call.
    int32_t t = from;
    while (t <= to)
    {
        if (pieces[t] == key)
        {
            ++t;
            continue;
        }
        int32_t last = t;
        while (last + 1 <= to && pieces[last + 1] != key)
            ++last;
        lagSums (wide, start, len, t, last, sums);
        for (int32_t u = t; u <= last; ++u)
            pieces[u] = key;
        t = last + 1;
    }
}

double PitchTracker::rawDifference (int32_t lag) noexcept
{
    if (lag <= maxLag)
        return lag <= 0 ? 0.0 : windowSums[(size_t) lag];

    // Beyond the range the kept sums cover: summed per kept chunk, once per analysis.
    if (farSummedIn[(size_t) lag] != octave.decisionCount)
        sumBeyondKept (lag, lag);
    return farSums[(size_t) lag];
}

int32_t PitchTracker::reachableLag() const noexcept
{
    return std::min ((int32_t) farSums.size() - 1, (int32_t) decimatedRing.size() - window - 1);
}

double PitchTracker::rawDipNear (double lag) noexcept
{
    if (lag <= 0.5)
        return 0.0;
    // Within the lags the ring reaches (one spare for the parabola's far neighbour).
    const auto centre = nearestLag (lag);
    const int32_t radius = std::max (rawDipSearchLags, nearestLag (rawDipSearchShare * lag));
    const int32_t last = std::min (centre + radius, reachableLag() - 1);
    const int32_t first = std::max (1, std::min (centre - radius, last));
    // Downhill from the nearest lag, within the range: the dip is one valley there.
    int32_t best = std::clamp (centre, first, last);
    sumBeyondKept (best - 1, best + 1);
    double bestValue = rawDifference (best);
    while (best > first && rawDifference (best - 1) < bestValue)
        bestValue = rawDifference (--best);
    while (best < last && rawDifference (best + 1) < bestValue)
        bestValue = rawDifference (++best);

    // The vertex of the parabola through the minimum and its neighbours.
    if (best <= 1)
        return bestValue;
    const double a = rawDifference (best - 1), c = rawDifference (best + 1);
    const double d = a - 2.0 * bestValue + c;
    return d > 0.0 ? std::clamp (bestValue - (a - c) * (a - c) / (8.0 * d), 0.0, bestValue) : bestValue;
}

double PitchTracker::bandLimitedDip (double lag) noexcept
{
    // The lowest whole lag within rawDipNear's reach, downhill from the nearest, away from the
    // ends so that every tap is a lag the ring reaches.
    constexpr auto margin = (int32_t) (QuarterLagTaps::taps - QuarterLagTaps::before);
    const int32_t radius = std::max (rawDipSearchLags, nearestLag (rawDipSearchShare * lag));
    const int32_t last = reachableLag() - margin;
    int32_t t = std::clamp (nearestLag (lag), margin + radius, std::max (margin + radius, last - radius));
    sumBeyondKept (t - radius - margin, t + radius + margin);
    {
        const int32_t first = t - radius, final = t + radius;
        double y = rawDifference (t);
        while (t > first && rawDifference (t - 1) < y)
            y = rawDifference (--t);
        while (t < final && rawDifference (t + 1) < y)
            y = rawDifference (++t);
    }

    // The quarter lags from t - 1 to t + 1, from the whole lags around them (raw[i] at lag
    // t - 1 - before + i), and the parabola through the lowest and its neighbours.
    std::array<double, 2 + QuarterLagTaps::taps> raw {};
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = rawDifference (t - 1 - (int32_t) QuarterLagTaps::before + (int32_t) i);
    std::array<double, 9> v {};
    size_t best = 0;
    for (size_t q = 0; q < v.size(); ++q)
    {
        const size_t base = q / 4, fraction = q % 4; // raw[base + before] is the whole lag before
        if (fraction == 0)
        {
            v[q] = raw[base + QuarterLagTaps::before];
        }
        else
        {
            for (size_t i = 0; i < QuarterLagTaps::taps; ++i)
                v[q] += raw[base + i] * quarterLagTaps.w[fraction][i];
        }
        if (v[q] < v[best])
            best = q;
    }
    double low = v[best];
    if (best > 0 && best + 1 < v.size())
    {
        const double d = v[best - 1] - 2.0 * v[best] + v[best + 1];
        if (d > 0.0)
            low -= (v[best - 1] - v[best + 1]) * (v[best - 1] - v[best + 1]) / (8.0 * d);
    }
    return std::max (0.0, low);
}

int32_t PitchTracker::dipBottom (int32_t t) const noexcept
{
    // The threshold can be met on the flank of a dip whose bottom lies just below the range: at
    // 44.1 kHz the half period of a 494 Hz voice lies at 14.9 lags, the shortest lag of "Mid" at
    // 16. Read at the edge, that dip sits too far from half the period for the walk up to pair it
    // with the dip at the period.
    if (t == minLag)
        while (t > 2 && diff[(size_t) t - 1] < diff[(size_t) t])
            --t;
    return t;
}

bool PitchTracker::dipsNear (double lag, float under) const noexcept
{
    const double tolerance = std::max (anyDipLags, anyDipShare * lag);
    const auto lo = std::max<int32_t> (2, (int32_t) std::floor (lag - tolerance));
    const auto hi = std::min<int32_t> (maxLag - 1, (int32_t) std::ceil (lag + tolerance));
    for (int32_t t = lo; t <= hi; ++t)
        if (diff[(size_t) t] < diff[(size_t) t - 1] && diff[(size_t) t] <= diff[(size_t) t + 1] && diff[(size_t) t] < under)
            return true;
    return false;
}

float PitchTracker::dipDepth (int32_t t) const noexcept
{
    t = dipBottom (t);
    const float b = diff[(size_t) t];
    if (t <= 1 || t >= maxLag)
        return b;
    const float a = diff[(size_t) t - 1], c = diff[(size_t) t + 1];
    const float d = a - 2.0f * b + c;
    return d > 1e-9f ? std::clamp (b - (a - c) * (a - c) / (8.0f * d), 0.0f, b) : b;
}

double PitchTracker::dipLag (int32_t t) const noexcept
{
    t = dipBottom (t);
    if (t <= 1 || t >= maxLag)
        return t;
    const double a = diff[(size_t) t - 1], b = diff[(size_t) t], c = diff[(size_t) t + 1];
    const double d = a - 2.0 * b + c;
    return d > 1e-9 ? t + std::clamp (0.5 * (a - c) / d, -0.5, 0.5) : (double) t;
}

int32_t PitchTracker::dipNear (double lag) const noexcept
{
    const auto centre = nearestLag (lag);
    const int32_t radius = std::max (dipSearchLags, nearestLag (dipSearchShare * lag));
    const int32_t lo = std::max (minLag, centre - radius), hi = std::min (maxLag, centre + radius);
    if (lo > hi)
        return -1;
    int32_t t = lo;
    for (int32_t u = lo + 1; u <= hi; ++u)
        if (diff[(size_t) u] < diff[(size_t) t])
            t = u;

    // Only a dip: from the lowest lag of the search, downhill to a local minimum of the whole
    // function, no further than the search reaches again (breath can tilt a dip's flank).
    for (int32_t step = 0; step < radius; ++step)
    {
        if (t > minLag && diff[(size_t) t - 1] < diff[(size_t) t])
            --t;
        else if (t < maxLag && diff[(size_t) t + 1] < diff[(size_t) t])
            ++t;
        else
            return t;
    }
    return -1;
}

float PitchTracker::refineLag (float fullRatePeriod) noexcept
{
    const float P = fullRatePeriod;
    if (! std::isfinite (P) || fullRing.empty())
        return P;

    const auto ringSize = (int32_t) fullRing.size();
    const int32_t W = decimation * window;
    const auto c = (int32_t) std::lround (P);
    const int32_t lo = std::max (2, c - decimation - 1);
    const int32_t hi = c + decimation;

    if ((int64_t) W + hi + 3 > ringSize)
        return P;

    const int32_t count = std::min (64, hi - lo + 2);
    if (count <= 0)
        return P;

    // E[k]: squared difference of the newest W full-rate samples against lag lo + k. The span
    // it reads (W samples and the longest lag before them) is one run of the mirrored ring.
    const int32_t longest = lo + count - 1;
    const double* span = fullRing.run (fullWritePos - W - longest);

    std::array<float, 64> E {};
    const double* cur = span + longest;
    refineSums (cpuHasAvx() && ! forceBaselinePath, cur, W, lo, count, E.data());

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
