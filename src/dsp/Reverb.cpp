#include "Reverb.h"

namespace corvane
{

namespace
{
    struct TypeTable
    {
        double baseMs[ReverbBlock::numLines];
        double sizeOffset, sizeScale;
        double diffuserFactor;
        float diffusion;
        double modulationScale;
    };

    // Room, Plate, Hall, Shimmer, Chamber: mutually prime-ish line lengths per space.
    const TypeTable typeTables[] = {
        { { 3.1, 4.3, 5.3, 6.7, 7.9, 9.1, 10.3, 11.9 }, 1.6, 2.4, 1.0, 0.72f, 2.5 },
        { { 4.3, 5.9, 7.3, 8.9, 10.7, 12.1, 13.9, 15.7 }, 1.4, 1.6, 1.0, 0.72f, 2.5 },
        { { 23.3, 27.1, 31.7, 35.3, 41.9, 46.7, 53.1, 59.3 }, 0.85, 0.45, 1.8, 0.66f, 9.0 },
        { { 23.3, 27.1, 31.7, 35.3, 41.9, 46.7, 53.1, 59.3 }, 0.85, 0.45, 1.8, 0.66f, 9.0 },
        { { 6.1, 7.7, 9.3, 10.9, 12.7, 14.3, 16.1, 18.1 }, 1.2, 1.6, 1.3, 0.68f, 4.0 },
    };

    const double diffuserBaseMs[ReverbBlock::numDiffusers] = { 1.7, 2.9, 4.3, 6.1 };

    // Signs with which the diffused input enters each line.
    const float inputSigns[ReverbBlock::numLines] = { 1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, -1.0f, 1.0f };

    constexpr int32_t indexMask = 0x7fffffff;

    int nextPowerOfTwo (int atLeast) noexcept
    {
        int n = 1;
        while (n < atLeast)
            n <<= 1;
        return n;
    }

    double onePoleCorner (double frequency, double sampleRate) noexcept
    {
        const double f = frequency < 1.0 ? 1.0 : std::min (0.45 * sampleRate, frequency);
        const double t = std::tan (kPi * f / sampleRate);
        return t / (1.0 + t);
    }

    // Fraction in [0, 1), also for negative arguments.
    double wrapPhase (double x) noexcept
    {
        const double f = x - std::floor (x);
        return f < 1.0 ? f : 0.0;
    }

    void zero (std::vector<float>& v) noexcept
    {
        std::fill (v.begin(), v.end(), 0.0f);
    }
}

void ReverbBlock::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    for (auto& line : lines)
        line.assign ((size_t) nextPowerOfTwo (64 + (int) (0.12 * sampleRate)), 0.0f);

    for (auto& d : diffusers)
        d.assign ((size_t) nextPowerOfTwo (8 + (int) (0.02 * sampleRate)), 0.0f);

    preDelayLine.assign ((size_t) nextPowerOfTwo (8 + (int) (0.26 * sampleRate)), 0.0f);

    shimmerSampleRate = sampleRate;
    shimmerBuffer.assign ((size_t) nextPowerOfTwo (8 + (int) (0.13 * sampleRate)), 0.0f);
    shimmerWriteIndex = 0;
    shimmerPhase = 0.0;
    grainLength = std::max (0.1 * sampleRate, 8.0);
    phaseStep = -1.0 / grainLength;
    shimmerWindow.setStep (kPi * phaseStep);

    for (int k = 0; k < numModulatedLines; ++k)
    {
        lfoIncrement[k] = lfoStep (k);
        lfo[k].setStep (2.0 * kPi * lfoStep (k));
    }
    designHighPass (shimmerHighPass, sampleRate, 300.0, 0.7);
    designLowPass (shimmerLowPass, sampleRate, 7000.0, 0.7);

    reset();
}

void ReverbBlock::reset() noexcept
{
    for (auto& line : lines)
        zero (line);
    for (auto& d : diffusers)
        zero (d);
    zero (preDelayLine);
    zero (shimmerBuffer);

    for (auto& d : damping)
        d.state = 0.0;

    lowCut.clearState();
    highCut.clearState();
    shimmerHighPass.clearState();
    shimmerLowPass.clearState();

    shimmerWriteIndex = 0;
    shimmerPhase = 0.0;
    shimmerFeedback = 0.0f;

    // The modulated lines start spread around the circle rather than in step.
    for (int k = 0; k < numModulatedLines; ++k)
        lfoPhase[k] = wrapPhase (0.17 * (2 * k));

    resyncCountdown = 0;
    shimmerWindowLive = false;
    lineWriteIndex = 0;
    diffuserWriteIndex = 0;
    preDelayWriteIndex = 0;
}

void ReverbBlock::configure (int revMode, float revSize, float revDecay, float revHighCut,
                             float revPre, float revLowCut, float revMod) noexcept
{
    mode = revMode;
    const auto& table = typeTables[std::clamp (revMode, 0, 4)];
    const double m = table.sizeOffset + table.sizeScale * revSize;

    // Each pass through a line loses that line's share of 60 dB per decay time.
    const double decay = std::clamp (revDecay, 0.1f, 30.0f);
    double gainSum = 0.0;

    for (int i = 0; i < numLines; ++i)
    {
        const double seconds = m * table.baseMs[i] / 1000.0;
        lineDelay[i] = seconds * sampleRate;
        lineGain[i] = (float) std::pow (10.0, -3.0 * seconds / decay);
        gainSum += lineGain[i];
    }

    // Longer decays build up more energy in the lines; scale the output to match.
    const double g = gainSum / numLines;
    outputGain = (float) (0.75 * std::sqrt (1.0 - g * g) / 0.3);

    const double h = std::clamp ((double) revHighCut, 500.0, 20000.0);
    const double dampingCoeff = onePoleCorner (h, sampleRate);
    for (auto& d : damping)
        d.coeff = dampingCoeff;

    designLowPass (highCut, sampleRate, std::min (1.6 * h, 16000.0), 0.7);
    designHighPass (lowCut, sampleRate, revLowCut, 0.7);

    for (int k = 0; k < numDiffusers; ++k)
        diffuserDelay[k] = (int32_t) (table.diffuserFactor * diffuserBaseMs[k] / 1000.0 * sampleRate);
    diffusion = table.diffusion;

    modDepth = std::clamp ((double) revMod, 0.0, 1.0) / 0.3 * table.modulationScale * sampleRate / 48000.0;

    const int maxPre = std::max (0, (int) preDelayLine.size() - 2);
    preDelaySamples = std::clamp ((int) (revPre / 1000.0 * sampleRate), 0, maxPre);
}

void ReverbBlock::process (float leftIn, float rightIn, float& leftOut, float& rightOut) noexcept
{
    if (preDelayLine.empty())
    {
        leftOut = rightOut = 0.0f;
        return;
    }

    float x = (leftIn + rightIn) * 0.5f;

    // A stray non-finite sample would otherwise circulate in the network for good.
    if (! std::isfinite (x))
        x = 0.0f;

    if (mode == shimmer)
        x += shimmerFeedback;

    {
        // The ring is a power of two long, so the mask wraps as the remainder would.
        const int mask = (int) preDelayLine.size() - 1;
        preDelayLine[(size_t) preDelayWriteIndex] = x;
        x = preDelayLine[(size_t) ((preDelayWriteIndex - preDelaySamples) & mask)];
        preDelayWriteIndex = (preDelayWriteIndex + 1) & mask;
    }

    x = (float) highCut.process (lowCut.process (x));

    for (int k = 0; k < numDiffusers; ++k)
    {
        auto& d = diffusers[k];
        const int32_t mask = (int32_t) d.size() - 1;
        const float delayed = d[(size_t) ((diffuserWriteIndex - diffuserDelay[k]) & mask)];
        const float v = x + diffusion * delayed;
        d[(size_t) (diffuserWriteIndex & mask)] = v;
        x = delayed - diffusion * v;
    }

    diffuserWriteIndex = (diffuserWriteIndex + 1) & indexMask;
    const float p = x;

    for (int k = 0; k < numModulatedLines; ++k)
    {
        lfoPhase[k] += lfoIncrement[k];
        if (lfoPhase[k] >= 1.0)
            lfoPhase[k] -= 1.0;
    }

    // The sines come from rotators, set again from the exact phases now and then.
    const bool resync = --resyncCountdown <= 0;
    if (resync)
        resyncCountdown = Rotator::resyncInterval;

    for (int k = 0; k < numModulatedLines; ++k)
    {
        if (resync)
            lfo[k].setAngle (2.0 * kPi * lfoPhase[k]);
        else
            lfo[k].advance();
    }

    double o[numLines];

    for (int i = 0; i < numLines; ++i)
    {
        double delay = lineDelay[i];
        if ((i & 1) == 0)
            delay += modDepth * lfo[i / 2].sine;

        // Reading from the write index within the ring keeps the position small and exact.
        const auto& line = lines[i];
        const float value = readInterpolated (line, (double) (lineWriteIndex & ((int32_t) line.size() - 1)) - delay);
        o[i] = damping[i].lowPass (value);
    }

    const float left = (float) ((o[0] + o[1] - o[2] + o[3] - o[4] - o[5] + o[6] - o[7]) * outputGain);
    const float right = (float) ((o[0] - o[1] + o[2] + o[3] - o[4] + o[5] - o[6] - o[7]) * outputGain);

    // Unnormalised fast Walsh-Hadamard transform; the 1/sqrt(8) goes into the write.
    for (int stride = 1; stride < numLines; stride <<= 1)
    {
        for (int start = 0; start < numLines; start += 2 * stride)
        {
            for (int j = start; j < start + stride; ++j)
            {
                const double a = o[j];
                const double b = o[j + stride];
                o[j] = a + b;
                o[j + stride] = a - b;
            }
        }
    }

    for (int i = 0; i < numLines; ++i)
    {
        auto& line = lines[i];
        const int32_t mask = (int32_t) line.size() - 1;
        line[(size_t) (lineWriteIndex & mask)] = (float) (o[i] * 0.35355338 * lineGain[i] + inputSigns[i] * p);
    }

    lineWriteIndex = (lineWriteIndex + 1) & indexMask;

    if (mode == shimmer)
    {
        // Two taps whose delay shrinks by one sample per sample play back an octave up;
        // they are crossfaded half a grain apart so the jumps fall where their weight is 0.
        shimmerBuffer[(size_t) shimmerWriteIndex] = (left + right) * 0.5f;

        shimmerPhase = wrapPhase (shimmerPhase + phaseStep);
        const double phases[2] = { shimmerPhase, wrapPhase (shimmerPhase + 0.5) };

        // The second tap's window is the first's shifted by a quarter turn: sin^2 and cos^2 of
        // one rotating angle, which is pi times the phase up to whole turns.
        if (resync || ! shimmerWindowLive)
            shimmerWindow.setAngle (kPi * shimmerPhase);
        else
            shimmerWindow.advance();
        shimmerWindowLive = true;

        const double weights[2] = { shimmerWindow.sine * shimmerWindow.sine, shimmerWindow.cosine * shimmerWindow.cosine };

        double sum = 0.0;
        for (int t = 0; t < 2; ++t)
            sum += weights[t] * readInterpolated (shimmerBuffer, shimmerWriteIndex - (grainLength * phases[t] + 2.0));

        shimmerWriteIndex = (shimmerWriteIndex + 1) & ((int32_t) shimmerBuffer.size() - 1);

        const double y = shimmerLowPass.process (shimmerHighPass.process (sum));
        shimmerFeedback = (float) (0.42 * fastTanh (y));
    }

    else
    {
        // The shimmer phase stands still outside Shimmer; its rotator starts afresh on return.
        shimmerWindowLive = false;
    }

    leftOut = left;
    rightOut = right;
}

} // namespace corvane
