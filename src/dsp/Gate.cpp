/*
 * Turns the gate's settings into the linear thresholds and per-sample coefficients that step runs
 * on, and reports its state in decibels. prepare has to come before configure, because hold and
 * release are counted in samples at the rate it stores.
 */
#include "Gate.h"

#include "Primitives.h"

#include <algorithm>
#include <cmath>

namespace corvane
{

namespace
{
    float dbToGain (float db) noexcept
    {
        return db <= -100.0f ? 0.0f : std::pow (10.0f, db * 0.05f);
    }

    float gainToDb (float g) noexcept
    {
        return g > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (g)) : -100.0f;
    }
}

void GateBlock::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    envAttackCoeff = onePoleCoeff (0.0005, sampleRate);
    envReleaseCoeff = onePoleCoeff (0.03, sampleRate);
    gainAttackCoeff = onePoleCoeff (0.0008, sampleRate);
    holdSamples = (int32_t) (0.06 * sampleRate);
    reset();
}

void GateBlock::reset() noexcept
{
    envelope = 0.0f;
    gain = 0.0f;
    holdCounter = 0;
    open = false;
}

void GateBlock::configure (const ChainParams& params) noexcept
{
    holdSamples = (int32_t) (std::max (params.gateHold, 0.0f) * 0.001f * (float) sampleRate);
    openThreshold = dbToGain (params.gateThresh);
    // Closing 6 dB lower, at about half the opening amplitude, keeps a level hovering around the
    // threshold from toggling the gate.
    closeThreshold = dbToGain (params.gateThresh - 6.0f);

    // The release knob is the time to fall 99 % of the way, i.e. 4.6 time constants.
    const double releaseSamples = std::max ((double) params.gateRelease, 1.0) * 0.001 * sampleRate / 4.6;
    // A release of 100 ms at 48 kHz gives 4800 / 4.6, about 1043 samples, and a coefficient near
    // 0.00096.
    gainReleaseCoeff = (float) (1.0 - std::exp (-1.0 / releaseSamples));

    floor = dbToGain (-params.gateRange);
}

float GateBlock::envelopeDb() const noexcept
{
    return gainToDb (envelope);
}

float GateBlock::appliedGainDb() const noexcept
{
    return gainToDb (appliedGain());
}

} // namespace corvane
