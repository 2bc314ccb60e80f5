/*
 * Turns a stereo input summed to mono into a two-spring reverb. The sum passes through a pre-delay
 * and two input filters, then into two parallel feedback loops, each a chain of allpass stages
 * that smears the signal into a chirp, followed by a slowly modulated delay. Each loop's filtered,
 * limited output is held in feedback and joins the next sample's input. prepare sizes the buffers
 * and must run before configure, which derives its delays and gains from the sample rate and
 * buffer sizes; process then runs once per sample.
 */
#include "SpringReverb.h"

namespace corvane
{

namespace
{
    constexpr int32_t indexMask = 0x7fffffff;
    constexpr float allpassCoeff = 0.62f;

    // Rounds up so that size - 1 can serve as an index mask: at 48 kHz the loop line asks for 8 +
    // 4320 = 4328 samples and gets 8192.
    int nextPowerOfTwo (int atLeast) noexcept
    {
        int n = 1;
        while (n < atLeast)
            n <<= 1;
        return n;
    }

    // The tangent grows without bound towards half the sample rate, so callers keep the corner
    // below that; configure caps it at 0.45 of the rate.
    double tptCoeff (double frequency, double sampleRate) noexcept
    {
        const double t = std::tan (kPi * frequency / sampleRate);
        return t / (1.0 + t);
    }

    // Returns the low-passed value; subtracting it from x gives the matching high-pass, as process
    // does for the loop's low cut.
    inline double runOnePole (double x, double coeff, double& state) noexcept
    {
        const double v = (x - state) * coeff;
        const double y = state + v;
        state = y + v;
        return y;
    }

    void zero (std::vector<float>& v) noexcept
    {
        std::fill (v.begin(), v.end(), 0.0f);
    }
}

void SpringReverb::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // Scaling the stage delay with the rate keeps the chirp's timing the same.
    stageDelay = std::max (1, (int) std::lround (4.0 * sampleRate / 48000.0));

    for (auto& s : springs)
    {
        s.loopLine.assign ((size_t) nextPowerOfTwo (8 + (int) (0.09 * sampleRate)), 0.0f);
        // Each stage owns stageDelay consecutive slots, so stageDelay has to be settled before
        // these are sized.
        s.allpassIn.assign ((size_t) (numStages * stageDelay), 0.0f);
        s.allpassOut.assign ((size_t) (numStages * stageDelay), 0.0f);
    }

    preDelayLine.assign ((size_t) nextPowerOfTwo (8 + (int) (0.26 * sampleRate)), 0.0f);

    designLowPass (highCut, sampleRate, 4500.0, 0.7);
    lfoIncrement = 0.6 / sampleRate;
    for (auto& r : lfo)
        r.setStep (2.0 * kPi * 0.6 / sampleRate);
    for (auto& lp : outputLowPass)
        designLowPass (lp, sampleRate, std::min (0.45 * sampleRate, 5000.0), 0.7);

    reset();
}

void SpringReverb::reset() noexcept
{
    for (auto& lp : outputLowPass)
        lp.clearState();
    lowCut.clearState();
    highCut.clearState();

    for (auto& s : springs)
    {
        zero (s.loopLine);
        zero (s.allpassIn);
        zero (s.allpassOut);
        s.toneState = 0.0;
        s.lowState = 0.0;
        s.feedback = 0.0f;
        s.loopWriteIndex = 0;
        s.stageIndex = 0;
    }

    zero (preDelayLine);
    preDelayWriteIndex = 0;
    lfoPhase = 0.0;
    // Zero makes the next process call set the rotators from lfoPhase, so they need no reset of
    // their own.
    resyncCountdown = 0;
}

// Recomputes settings without clearing the delay lines or loop states, so a tail carries on.
// revHighCut moves only the tone filter inside the loops; the input's highCut keeps its corner
// from prepare.
void SpringReverb::configure (float revSize, float revDecay, float revHighCut, float revPre,
                              float revLowCut, float revMod) noexcept
{
    const double decay = std::clamp (revDecay, 0.1f, 30.0f);
    const double g = 0.65 + 0.7 * revSize;

    // The loop's filters already lose a little, so it loses 7 dB per second less than
    // the decay asks for.
    const double slopeDbPerSecond = gainOffsetDbPerSecond - 60.0 / decay;

    const double loopMs[numSprings] = { 33.0 * g, 41.0 * g };
    const double maxCorner = 0.45 * sampleRate;
    const double toneCorner = std::min (maxCorner, revHighCut < 800.0f ? 800.0 : std::min ((double) revHighCut, 6500.0));
    const double lowCorner = std::min (maxCorner, std::max (0.6 * revLowCut, 60.0));

    for (int i = 0; i < numSprings; ++i)
    {
        auto& s = springs[i];
        s.loopDelay = loopMs[i] * sampleRate / 1000.0;

        const double loopSeconds = (numStages * stageDelay * dispersionScale + s.loopDelay) / sampleRate;
        // Converts the slope to a gain for one trip round the loop, allpass chain included. Long
        // decays can make the slope positive (60 / 30 is only 2 dB per second), so the cap holds
        // the gain below 1.
        s.loopGain = (float) std::min (0.997, std::pow (10.0, loopSeconds * slopeDbPerSecond / 20.0));

        s.toneCoeff = tptCoeff (toneCorner, sampleRate);
        s.lowCoeff = tptCoeff (lowCorner, sampleRate);
    }

    designHighPass (lowCut, sampleRate, std::max ((double) revLowCut, 80.0), 0.7);

    // Depth in samples: revMod 1 at 48 kHz gives 56.
    modDepth = std::clamp ((double) revMod, 0.0, 1.0) * 0.35 / 0.3 / 1000.0 * sampleRate;

    const int maxPre = std::max (0, (int) preDelayLine.size() - 2);
    preDelaySamples = std::clamp ((int) (revPre / 1000.0 * sampleRate), 0, maxPre);
}

void SpringReverb::process (float leftIn, float rightIn, float& leftOut, float& rightOut) noexcept
{
    if (preDelayLine.empty())
    {
        leftOut = rightOut = 0.0f;
        return;
    }

    float x = (leftIn + rightIn) * 0.5f;

    // A stray non-finite sample would otherwise circulate in the loops for good.
    if (! std::isfinite (x))
        x = 0.0f;

    {
        // The ring is a power of two long, so the mask wraps as the remainder would.
        const int mask = (int) preDelayLine.size() - 1;
        preDelayLine[(size_t) preDelayWriteIndex] = x;
        // Read after the write, so a pre-delay of 0 returns the current sample.
        x = preDelayLine[(size_t) ((preDelayWriteIndex - preDelaySamples) & mask)];
        preDelayWriteIndex = (preDelayWriteIndex + 1) & mask;
    }

    const float v = (float) highCut.process (lowCut.process (x));

    lfoPhase += lfoIncrement;
    if (lfoPhase >= 1.0)
        lfoPhase -= 1.0;

    // The sines come from rotators, set again from the exact phase now and then.
    const bool resync = --resyncCountdown <= 0;
    if (resync)
        resyncCountdown = Rotator::resyncInterval;

    // The springs' allpass chains are independent and each is one long dependency, so
    // they run side by side, stage by stage, for the CPU to overlap them.
    float c[numSprings];
    float* in[numSprings];
    float* out[numSprings];
    int32_t j[numSprings];

    for (int i = 0; i < numSprings; ++i)
    {
        c[i] = v + springs[i].feedback;
        in[i] = springs[i].allpassIn.data();
        out[i] = springs[i].allpassOut.data();
        j[i] = springs[i].stageIndex;
    }

    for (int k = 0; k < numStages; ++k)
    {
        for (int i = 0; i < numSprings; ++i)
        {
            // The slots still hold this stage's input and output from stageDelay samples ago, so
            // they must be read before being overwritten below. Adding stageDelay to j reaches the
            // same slot of the next stage: with a delay of 4 and stageIndex 2, slots 2, 6, 10.
            const float y = allpassCoeff * (c[i] - out[i][j[i]]) + in[i][j[i]];
            in[i][j[i]] = c[i];
            out[i][j[i]] = y;
            c[i] = y;
            j[i] += stageDelay;
        }
    }

    float e[numSprings];

    for (int i = 0; i < numSprings; ++i)
    {
        auto& s = springs[i];

        if (++s.stageIndex >= stageDelay)
            s.stageIndex = 0;

        const int32_t mask = (int32_t) s.loopLine.size() - 1;
        s.loopLine[(size_t) (s.loopWriteIndex & mask)] = c[i];

        // The 0.37-cycle offset keeps the two springs' delays from swinging together.
        if (resync)
            lfo[i].setAngle (2.0 * kPi * (0.37 * i + lfoPhase));
        else
            lfo[i].advance();

        // Reading from the write index within the ring keeps the position small and exact.
        const double d = s.loopDelay + modDepth * lfo[i].sine;
        e[i] = readInterpolated (s.loopLine, (double) (s.loopWriteIndex & mask) - d);
        s.loopWriteIndex = (s.loopWriteIndex + 1) & indexMask;

        const double t = runOnePole (e[i], s.toneCoeff, s.toneState);
        const double high = t - runOnePole (t, s.lowCoeff, s.lowState);
        // Dividing by 1.1 again leaves quiet signals at about loopGain, while loud ones are bent
        // over before they re-enter the loop.
        s.feedback = (float) (fastTanh (1.1 * s.loopGain * high) / 1.1);
    }

    leftOut = (float) outputLowPass[0].process (0.9f * e[0] + 0.25f * e[1]);
    rightOut = (float) outputLowPass[1].process (0.9f * e[1] + 0.25f * e[0]);
}

} // namespace corvane
