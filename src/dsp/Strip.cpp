/*
 * Shapes a mono voice one sample at a time: low cut, EQ and a split-band de-esser feed a
 * compressor, each stage working on the output of the one before. prepare sets the sample rate and
 * has to come before configure, because filter designs and compressor times are worked out from
 * it. configure leaves coefficients and gain targets in the members, and processSample reads them
 * while carrying its envelopes from sample to sample. The current reductions stay in members too,
 * where the two dB getters find them.
 */
#include "Strip.h"

#include <algorithm>
#include <cmath>

namespace corvane
{

namespace
{
    // One row per style, in the order of the Style enum. The times are those at speed 0.5;
    // setStyle scales them for other speeds.
    struct StyleTable
    {
        float kneeDb, thresholdBase, thresholdPerAmount;
        float attackMs, releaseMs;
    };

    // Squash's ratio grows with amount squared, handled in setStyle.
    constexpr StyleTable styleTable[3] = {
        { 12.0f, -8.0f, -26.0f, 12.0f, 180.0f },
        { 6.0f, -8.0f, -28.0f, 4.0f, 110.0f },
        { 3.0f, -8.0f, -30.0f, 0.8f, 70.0f },
    };

    // Step fraction of a one-pole smoother that covers about 63 % of a jump in the given time. The
    // 10 microsecond floor keeps the division finite for a time of zero.
    float coeffForSeconds (double seconds, double sampleRate) noexcept
    {
        return (float) (1.0 - std::exp (-1.0 / (std::max (seconds, 0.00001) * sampleRate)));
    }

    // Band-to-whole ratios 1 % beyond the de-esser's ramp (-14 dB to -5 dB): outside them
    // its amount is surely 0 or 1, whatever the rounding of the ratio's dB value.
    const float deEssRestRatio = (float) (0.99 * std::pow (10.0, -14.0 / 20.0));
    const float deEssFullRatio = (float) (1.01 * std::pow (10.0, -5.0 / 20.0));

    // Turns a reduction in dB into a linear gain: 6 dB gives about 0.5, and 100 dB or more gives
    // exactly zero.
    float deEssTarget (float reductionDb) noexcept
    {
        return reductionDb >= 100.0f ? 0.0f : std::pow (10.0f, -0.05f * reductionDb);
    }

    // Stores the value only when it reports a change, so a slow drift in tiny steps adds up
    // against the last designed value and still triggers a redesign.
    bool changed (float& last, float value) noexcept
    {
        if (std::abs (last - value) < 0.000001f)
            return false;

        last = value;
        return true;
    }

    void clearCompressorState (StripCompressor& c) noexcept
    {
        c.envelope = 0.0f;
        c.gainReductionDb = 0.0f;
        c.meanSquare = 0.0f;
        c.programmeReleaseCoeff = c.releaseCoeff;
    }
}

//==============================================================================
void StripCompressor::setStyle (int newStyle, float amount, float speed, float outputDb) noexcept
{
    style = std::clamp (newStyle, (int) smooth, (int) squash);
    const auto& t = styleTable[style];

    kneeDb = t.kneeDb;
    // Amount lowers the threshold: Punchy at 0.5 gives -8 - 28 * 0.5 = -22 dB.
    thresholdDb = t.thresholdBase + t.thresholdPerAmount * amount;

    if (style == smooth)
        ratio = 2.0f + 4.0f * amount;
    else if (style == punchy)
        ratio = 2.5f + 6.0f * amount;
    else
        ratio = 4.0f + 16.0f * amount * amount;

    active = amount > 0.001f;

    // Speed 0 doubles both times, 0.5 leaves them as in the table and 1 halves them.
    const float speedFactor = std::pow (2.0f, 2.0f * (0.5f - std::clamp (speed, 0.0f, 1.0f)));
    outputGain = outputDb > -100.0f ? std::pow (10.0f, 0.05f * outputDb) : 0.0f;

    attackCoeff = coeffForSeconds (speedFactor * t.attackMs / 1000.0f, sampleRate);
    releaseMs = speedFactor * t.releaseMs;
    releaseCoeff = coeffForSeconds (releaseMs / 1000.0f, sampleRate);

    // Gives back 60 % of the reduction that a -18 dB level would get on the straight slope. Smooth
    // at amount 0.5 has threshold -21 dB and ratio 4, so 0.75 * 3 * 0.6 = 1.35 dB. A threshold
    // above -18 dB gets no makeup.
    makeupDb = (1.0f - 1.0f / ratio) * std::max (-18.0f - thresholdDb, 0.0f) * 0.6f;

    // The same expressions computeGain evaluates when there is no reduction.
    const float idleGainDb = makeupDb - 0.0f;
    idleGain = idleGainDb > -100.0f ? std::pow (10.0f, 0.05f * idleGainDb) : 0.0f;
    // The knee starts half its width under the threshold; the 1 % margin keeps the shortcut in
    // computeGain clear of that edge.
    belowKneeLevel = (float) (0.99 * std::pow (10.0, 0.05 * ((double) thresholdDb - 0.5 * (double) kneeDb)));
}

// Follows the level with an envelope, reads the reduction off the knee curve in dB and applies it
// with makeup and output gain. While inactive, only the output gain acts and the envelope stays
// where it was.
float StripCompressor::computeGain (float x) noexcept
{
    if (! active)
    {
        gainReductionDb = 0.0f;
        return x * outputGain;
    }

    float level;
    float fallCoeff = releaseCoeff;

    if (style == smooth)
    {
        meanSquare += (x * x - meanSquare) * rmsCoeff;
        // The factor 1.41 makes a steady sine read about its peak, so RMS and peak styles share
        // one threshold scale.
        level = std::sqrt (std::max (meanSquare, 0.0f)) * 1.41f;

        // Programme-dependent release: 10 % longer per dB of current reduction.
        if ((sampleCounter & 31) == 0)
            programmeReleaseCoeff = coeffForSeconds ((1.0f + 0.1f * gainReductionDb) * releaseMs / 1000.0f, sampleRate);

        // Kept modulo 32 so that it cannot overflow on a long session.
        sampleCounter = (sampleCounter + 1) & 31;
        // Refreshed once in 32 samples and reused in between, so one exp serves them all.
        fallCoeff = programmeReleaseCoeff;
    }
    else
    {
        level = std::abs (x);
    }

    envelope += (level - envelope) * (level > envelope ? attackCoeff : fallCoeff);

    if (envelope < belowKneeLevel)
    {
        gainReductionDb = 0.0f;
        float y = idleGain * x;

        // The saturator has to run on this path too, or Squash would change its curve whenever the
        // envelope crosses belowKneeLevel. Quiet samples pass almost unchanged, and loud ones stay
        // within 1 / 1.4, about 0.71, before the output gain.
        if (style == squash)
            y = std::tanh (1.4f * y) / 1.4f;

        return y * outputGain;
    }

    const float envDb = envelope > 0.0f ? std::max (20.0f * std::log10 (envelope), -100.0f) : -100.0f;
    const float over = envDb - thresholdDb;
    const float slope = 1.0f - 1.0f / ratio;
    const float halfKnee = kneeDb * 0.5f;

    // The quadratic meets both neighbours without a step: with a 12 dB knee and slope 0.75 it
    // gives 0 at -6 dB, 1.125 dB at the threshold and 4.5 dB at +6 dB, which is also 0.75 * 6.
    if (over > halfKnee)
        gainReductionDb = slope * over;
    else if (over > -halfKnee)
        gainReductionDb = slope * (over + halfKnee) * (over + halfKnee) / (2.0f * kneeDb);
    else
        gainReductionDb = 0.0f;

    const float gainDb = makeupDb - gainReductionDb;
    const float g = gainDb > -100.0f ? std::pow (10.0f, 0.05f * gainDb) : 0.0f;
    float y = g * x;

    if (style == squash)
        // The library's tanh, not fastTanh: the strip feeds the pitch tracker, where a
        // last-bit change can move a pitch mark and so change the shifted voice audibly
        // against earlier renders.
        y = std::tanh (1.4f * y) / 1.4f;

    return y * outputGain;
}

//==============================================================================
void StripBlock::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    compressor.sampleRate = newSampleRate;
    compressor.rmsCoeff = coeffForSeconds (0.004, newSampleRate);
    clearCompressorState (compressor);

    // Filters designed for the old rate would sit at the wrong frequencies, so the next configure
    // has to redo them all.
    lastLowCut = lastBody = lastPresence = lastAir = lastDeessFreq = -999.0f;
    reset();
}

// Clears the signal history but keeps coefficients and settings, so processing can resume without
// another configure.
void StripBlock::reset() noexcept
{
    deEssGain = 1.0f;

    for (auto* bq : { &lowCut1, &lowCut2, &bodyEq, &presenceEq, &airEq,
                      &splitLow1, &splitLow2, &splitHigh1, &splitHigh2 })
        bq->clearState();

    sibilanceFilter.clearState();
    fullEnvelope = bandEnvelope = 0.0f;
    clearCompressorState (compressor);
}

void StripBlock::configure (float lowCut, float body, float presence, float air, float deess, float deessFreq,
                            int32_t compStyle, float comp, float compSpeed, float compOut, bool deessListen) noexcept
{
    if (changed (lastLowCut, lowCut))
    {
        // These two Q values are the sections of a fourth-order Butterworth, flat above the cut;
        // both sections have to share one frequency.
        designHighPass (lowCut1, sampleRate, lowCut, 0.5412);
        designHighPass (lowCut2, sampleRate, lowCut, 1.3066);
    }

    if (changed (lastBody, body))
        designPeak (bodyEq, sampleRate, 250.0, 0.9, body);

    if (changed (lastPresence, presence))
        designPeak (presenceEq, sampleRate, 3200.0, 0.8, presence);

    if (changed (lastAir, air))
        designHighShelf (airEq, sampleRate, 10000.0, 0.7, air);

    if (changed (lastDeessFreq, deessFreq))
    {
        sibilanceFilter.design (sampleRate, deessFreq, 1.4);
        // The split lies below the detector's centre, so 6000 Hz splits at 4200 Hz. Two
        // Butterworth sections per side form a Linkwitz-Riley crossover, whose halves add up to a
        // flat magnitude when the high band is not reduced.
        const double split = 0.7 * deessFreq;
        designLowPass (splitLow1, sampleRate, split, 0.7071);
        designLowPass (splitLow2, sampleRate, split, 0.7071);
        designHighPass (splitHigh1, sampleRate, split, 0.7071);
        designHighPass (splitHigh2, sampleRate, split, 0.7071);
    }

    deEssDepth = deess * 1.8f;
    // Both go through the same expression as the ramp in processSample, at amounts 0 and 1, so
    // taking the shortcut gives the same target.
    deEssRestTarget = deEssTarget (deEssDepth * 0.0f);
    deEssFullTarget = deEssTarget (deEssDepth * 1.0f);
    deEssListen = deessListen;

    compressor.setStyle (compStyle, comp * 0.1f, compSpeed, compOut);
}

float StripBlock::processSample (float x) noexcept
{
    // A non-finite sample goes straight through (the engine's output guard deals with it)
    // and is kept out of every filter and envelope, which it would otherwise poison for good.
    if (! std::isfinite (x))
        return x;

    // The low cut comes first, so rumble does not drive the detectors behind it.
    const float cut = (float) lowCut2.process (lowCut1.process ((double) x));
    float s = (float) airEq.process (presenceEq.process (bodyEq.process ((double) cut)));

    if (deEssDepth > 0.01f || deEssListen)
    {
        SvfFilter sibilance { sibilanceFilter, sibilanceLow, sibilanceBand, sibilanceHigh };
        sibilance.process ((double) s);
        // The filter ran on a local, so its state goes back to the members for the next sample to
        // continue from.
        sibilanceFilter = sibilance.svf;
        sibilanceLow = sibilance.low;
        sibilanceBand = sibilance.band;
        sibilanceHigh = sibilance.high;

        const float band = (float) std::abs (sibilanceFilter.k * sibilanceBand);
        const float full = std::abs (s);

        // Both envelopes use the same rise and fall steps, about 50 and 670 samples, so their
        // ratio compares like with like.
        bandEnvelope += (band - bandEnvelope) * (band > bandEnvelope ? 0.02f : 0.0015f);
        fullEnvelope += (full - fullEnvelope) * (full > fullEnvelope ? 0.02f : 0.0015f);

        const float ratio = bandEnvelope / (fullEnvelope + 0.000001f);

        // Nothing is taken while the band sits 14 dB or more under the whole signal;
        // the full depth is reached at 5 dB under it.
        float target = deEssRestTarget;

        // The absolute floor, -80 dB, stops near-silence from triggering a reduction whatever its
        // ratio.
        if (bandEnvelope > 0.0001f && ratio >= deEssRestRatio)
        {
            if (ratio > deEssFullRatio)
            {
                target = deEssFullTarget;
            }
            else
            {
                const float ratioDb = ratio > 0.0f ? std::max (20.0f * std::log10 (ratio), -60.0f) : -60.0f;
                // Maps -14..-5 dB onto 0..1: a ratio of -9.5 dB gives 0.5, hence half the depth in
                // dB.
                const float amount = std::clamp ((ratioDb + 14.0f) / 9.0f, 0.0f, 1.0f);
                target = deEssTarget (deEssDepth * amount);
            }
        }

        // Reduction sets in over about 20 samples and lets go over about 250.
        deEssGain += (target - deEssGain) * (deEssGain > target ? 0.05f : 0.004f);

        const double low = splitLow2.process (splitLow1.process ((double) s));
        const double high = splitHigh2.process (splitHigh1.process ((double) s));

        // Listening returns the high band unreduced and skips the compressor, whose state waits
        // unchanged; deEssGain has already been updated, so its reading stays current.
        if (deEssListen)
            return (float) high;

        s = deEssGain * (float) high + (float) low;
    }
    else
    {
        // Returning to unity makes the reading 0 dB and lets a later switch-on start without
        // reduction.
        deEssGain = 1.0f;
    }

    return compressor.computeGain (s);
}

// A gain of zero has no logarithm, so it reports the upper limit directly.
float StripBlock::deEssReductionDb() const noexcept
{
    if (deEssGain <= 0.0f)
        return 40.0f;

    return std::clamp (-20.0f * std::log10 (deEssGain), 0.0f, 40.0f);
}

} // namespace corvane
