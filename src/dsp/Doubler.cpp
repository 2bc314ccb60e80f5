#include "Doubler.h"

namespace corvane
{

namespace
{
    struct TakeVoicing
    {
        float delayRatio, pan;
        double lowPassHz;
    };

    constexpr TakeVoicing takeVoicings[DoublerBlock::numTakes] = {
        { 0.79f, -1.0f, 9000.0 },
        { 1.21f, 1.0f, 8000.0 },
        { 1.55f, -0.55f, 7500.0 },
        { 1.95f, 0.55f, 7000.0 },
    };

    struct TapVoicing
    {
        double baseDelayMs, readRate, pitchCents;
        float pan, level;
        double lowPassHz, shelfOffsetDb;
    };

    constexpr TapVoicing tapVoicings[DoublerBlock::numTaps] = {
        { 18.0, 0.84, -12.0, -1.0f, 0.95f, 9000.0, 2.0 },
        { 24.0, 1.14, 8.0, 0.72f, 1.0f, 7000.0, -2.0 },
        { 31.0, 0.9, -5.0, -0.45f, 0.85f, 10000.0, 1.0 },
        { 37.0, 1.2, 14.0, 0.95f, 0.9f, 6500.0, -3.0 },
        { 45.0, 0.95, -9.0, -0.15f, 1.0f, 8500.0, 0.0 },
        { 52.0, 1.08, 4.0, 0.48f, 0.8f, 7500.0, 3.0 },
        { 60.0, 0.88, 11.0, -0.78f, 0.92f, 9500.0, -1.0 },
        { 70.0, 1.03, -15.0, 0.2f, 0.88f, 8000.0, -2.0 },
    };

    constexpr float sqrt2 = 1.41421356f;

    size_t powerOfTwoAtLeast (int n)
    {
        size_t size = 1;
        while ((int) size < n)
            size *= 2;
        return size;
    }

    inline float runBiquad (Biquad& bq, double x) noexcept
    {
        return (float) bq.process (x);
    }
}

void DoublerBlock::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    buffer.assign (powerOfTwoAtLeast ((int) (0.5 * sampleRate)), 0.0f);

    for (auto& tap : gangTaps)
        tap.ring.assign (powerOfTwoAtLeast ((int) (0.08 * sampleRate)), 0.0f);

    // Grains are at most 2 x 20 ms long (processGang), plus the closing point.
    window.assign ((size_t) (0.04 * sampleRate) + 2, 0.0f);
    windowLength = -1;
    driftCoeff = (float) (1.0 - std::exp (-1.0 / (0.25 * sampleRate)));
    updatePanGains();

    lastTone = -999.0f;
    reset();
}

void DoublerBlock::reset() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
    sampleCount = 0;
    driftCounter = 0;

    for (int i = 0; i < numTakes; ++i)
    {
        takeDrift[i] = takeDriftTarget[i] = 0.0f;
        takeSmoothers[i].state = 0.0;
        takeShelves[i].clearState();
    }

    for (auto& tap : gangTaps)
    {
        std::fill (tap.ring.begin(), tap.ring.end(), 0.0f);
        tap.nextGrainTime = 0.0;
        tap.pitchDrift = tap.pitchDriftTarget = 0.0f;
        tap.delayDrift = tap.delayDriftTarget = 0.0f;
        tap.smoothState = 0.0;
        tap.shelf.clearState();
    }
}

void DoublerBlock::configure (float dblAmount, float dblWidth, float dblLoose, int dblTakes, float dblTone, float dblDelay) noexcept
{
    amount = dblAmount;
    width = dblWidth;
    looseness = dblLoose;
    delayMs = dblDelay;
    mode = std::clamp (dblTakes, 0, 2);

    updatePanGains();

    if (std::abs (dblTone - lastTone) > 0.001f)
    {
        lastTone = dblTone;

        for (int i = 0; i < numTakes; ++i)
        {
            takeSmoothers[i].setCorner (takeVoicings[i].lowPassHz, sampleRate);
            designHighShelf (takeShelves[i], sampleRate, 3000.0, 0.6, dblTone);
        }

        for (int i = 0; i < numTaps; ++i)
        {
            gangTaps[i].smoothCoeff = TptOnePole::cornerCoeff (tapVoicings[i].lowPassHz, sampleRate);
            designHighShelf (gangTaps[i].shelf, sampleRate, 3000.0, 0.6, dblTone + tapVoicings[i].shelfOffsetDb);
        }
    }
}

// Width only changes per block, so the pan laws do too.
void DoublerBlock::updatePanGains() noexcept
{
    for (int i = 0; i < numTakes; ++i)
        setPanGains (takeVoicings[i].pan, takePanLeft[i], takePanRight[i]);
    for (int i = 0; i < numTaps; ++i)
        setPanGains (tapVoicings[i].pan, tapPanLeft[i], tapPanRight[i]);
}

void DoublerBlock::setPanGains (float panPosition, float& leftGain, float& rightGain) const noexcept
{
    const float p = (std::clamp (panPosition * width, -1.0f, 1.0f) + 1.0f) * (float) kPi / 4.0f;
    leftGain = std::cos (p);
    rightGain = std::sin (p);
}

const float* DoublerBlock::grainWindow (int n) noexcept
{
    if (n != windowLength && n + 1 <= (int) window.size())
    {
        windowLength = n;
        for (int j = 0; j <= n; ++j)
            window[(size_t) j] = 0.5f - 0.5f * (float) std::cos (2.0 * kPi * j / n);
    }

    return n == windowLength ? window.data() : nullptr;
}

void DoublerBlock::process (float x, float& left, float& right, double newPeriodHint) noexcept
{
    const int size = (int) buffer.size();
    periodHint = newPeriodHint;

    // Silence stands in for a non-finite sample, which would otherwise sit in the ring.
    buffer[(size_t) writeIndex] = std::isfinite (x) ? x : 0.0f;

    if (++driftCounter >= (int) (0.3 * sampleRate))
    {
        driftCounter = 0;

        for (auto& target : takeDriftTarget)
            target = xorshiftNoise (noiseState);

        for (auto& tap : gangTaps)
        {
            tap.pitchDriftTarget = xorshiftNoise (noiseState);
            tap.delayDriftTarget = xorshiftNoise (noiseState);
        }
    }

    const float c = driftCoeff;

    if (mode == gang)
    {
        processGang (c, left, right);
    }
    else
    {
        const int takes = mode == fourTakes ? 4 : 2;
        const float gain = amount * sqrt2;

        for (int i = 0; i < takes; ++i)
        {
            takeDrift[i] += (takeDriftTarget[i] - takeDrift[i]) * c;
            const double ms = std::max (1.0, (double) takeDrift[i] * (0.6 + 3.4 * looseness)
                                                 + (double) takeVoicings[i].delayRatio * delayMs);
            const double pos = writeIndex - ms * sampleRate / 1000.0;
            const double smoothed = takeSmoothers[i].lowPass (readInterpolated (buffer, pos));
            const float s = runBiquad (takeShelves[i], smoothed) * gain;
            left += takePanLeft[i] * s;
            right += takePanRight[i] * s;
        }
    }

    writeIndex = (writeIndex + 1) & (size - 1);
    ++sampleCount;
}

void DoublerBlock::processGang (float c, float& left, float& right) noexcept
{
    const double p = periodHint > 1.0 ? periodHint : 0.006 * sampleRate;
    const double h = p < 0.0025 * sampleRate ? 0.0025 * sampleRate : std::min (p, 0.02 * sampleRate);
    const int n = (int) (2.0 * h);
    const double now = (double) sampleCount;
    const double delayScale = std::min (delayMs / 14.0, 4.0) / 1000.0 * sampleRate;
    const float gain = amount * sqrt2 * 0.9f;

    for (int i = 0; i < numTaps; ++i)
    {
        auto& tap = gangTaps[i];
        const auto& voicing = tapVoicings[i];

        if (tap.ring.empty())
            continue;

        const auto tapMask = (int64_t) tap.ring.size() - 1;

        tap.pitchDrift += (tap.pitchDriftTarget - tap.pitchDrift) * c;
        tap.delayDrift += (tap.delayDriftTarget - tap.delayDrift) * c;

        // The grain clock stands still outside Gang; a stale clock would otherwise
        // schedule every grain it missed at once, in one sample.
        if (tap.nextGrainTime <= now - 1.0)
            tap.nextGrainTime = now;

        while (tap.nextGrainTime <= now)
        {
            const double ratio = std::exp2 (((3.0 + 14.0 * looseness) * tap.pitchDrift
                                             + (0.4 + looseness) * voicing.pitchCents) / 1200.0);
            const double d = (voicing.baseDelayMs + (2.0 + 15.0 * looseness) * tap.delayDrift) * delayScale;

            // Never read past the newest sample; positions below 0 wrap to the ring's end.
            const double centre = std::min (writeIndex - voicing.readRate * h - 2.0, writeIndex + h - d);
            const float* w = grainWindow (n);

            for (int j = 0; j <= n; ++j)
            {
                const float v = readInterpolated (buffer, centre + (j - h) * voicing.readRate);
                const float wj = w != nullptr ? w[j] : 0.5f - 0.5f * (float) std::cos (2.0 * kPi * j / n);
                tap.ring[(size_t) ((sampleCount + j) & tapMask)] += v * wj;
            }

            tap.nextGrainTime += h / ratio;
        }

        const auto slot = (size_t) (sampleCount & tapMask);
        const double s = tap.ring[slot];
        tap.ring[slot] = 0.0f;

        const double v = (s - tap.smoothState) * tap.smoothCoeff;
        const double low = tap.smoothState + v;
        tap.smoothState = low + v;

        const float out = runBiquad (tap.shelf, low) * gain * voicing.level;
        left += tapPanLeft[i] * out;
        right += tapPanRight[i] * out;
    }
}

} // namespace corvane
