#pragma once

// The noise gate at the head of the chain. The detector runs on every sample whatever
// the gate's on-switch, so the editor's gate displays stay live; the engine applies
// the gain only while the gate's fade is audible.

#include "ChainParams.h"

#include <cmath>
#include <cstdint>

namespace corvane
{

struct GateBlock
{
    double sampleRate = 48000.0;
    float envelope = 0.0f;          // peak envelope of the absolute input
    float gain = 0.0f;              // smoothed gate gain, 1 open .. 0 closed
    float floor = 0.01f;            // linear gain when closed
    float envAttackCoeff = 0.1f;
    float envReleaseCoeff = 0.001f;
    float gainAttackCoeff = 0.05f;
    float gainReleaseCoeff = 0.001f;
    float openThreshold = 0.001f;
    float closeThreshold = 0.0005f;
    int32_t holdCounter = 0;
    int32_t holdSamples = 2000;
    bool open = false;

    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;

    // Derives thresholds, hold, release and floor from the block's snapshot.
    void configure (const ChainParams& params) noexcept;

    // Advances the detector, the hysteresis and the gain by one mono sample. Inline: the
    // engine calls it on every sample.
    inline void step (float m) noexcept;

    // The gain the chain multiplies the voice by while the gate is on.
    float appliedGain() const noexcept { return floor + (1.0f - floor) * gain; }

    // Detector level in dB, never below -100.
    float envelopeDb() const noexcept;

    // appliedGain() in dB, never below -100.
    float appliedGainDb() const noexcept;
};

inline void GateBlock::step (float m) noexcept
{
    // A non-finite sample would poison the envelope for good; the detector hears it as silence.
    const float a = std::isfinite (m) ? std::abs (m) : 0.0f;
    envelope += (a - envelope) * (a > envelope ? envAttackCoeff : envReleaseCoeff);

    if (envelope > openThreshold)
    {
        holdCounter = holdSamples;
        open = true;
    }
    else if (envelope < closeThreshold)
    {
        if (holdCounter > 0)
            --holdCounter;
        else
            open = false;
    }
    else if (holdCounter > 0)
    {
        --holdCounter;
    }

    const float target = open ? 1.0f : 0.0f;
    gain += (target - gain) * (target > gain ? gainAttackCoeff : gainReleaseCoeff);
}

} // namespace corvane
