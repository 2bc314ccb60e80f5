#pragma once

// The Spring reverb type: two springs, each a feedback loop around a chain of stretched
// first-order allpasses (the chirp of a real spring) and a modulated delay line, with a
// tone low-pass, a low cut, a decay gain and a soft saturator inside the loop. Fields are
// public so the engine can inspect the state it owns.

#include "Primitives.h"

#include <cstdint>
#include <vector>

namespace corvane
{

struct SpringLine
{
    std::vector<float> loopLine;
    // Stage k keeps its last N inputs and outputs at k * N .. k * N + N - 1.
    std::vector<float> allpassIn;
    std::vector<float> allpassOut;
    double toneCoeff = 0.0;
    double toneState = 0.0;
    double lowCoeff = 0.0;
    double lowState = 0.0;
    double loopDelay = 1000.0;
    float loopGain = 0.5f;
    float feedback = 0.0f;
    int32_t loopWriteIndex = 0;
    int32_t stageIndex = 0;
};

struct SpringReverb
{
    static constexpr int numStages = 60;
    static constexpr int numSprings = 2;

    double dispersionScale = 1.0;
    double gainOffsetDbPerSecond = 7.0;
    double sampleRate = 48000.0;
    double lfoPhase = 0.0;
    double lfoIncrement = 0.0;
    Rotator lfo[numSprings];
    int32_t resyncCountdown = 0;
    double modDepth = 0.0;
    int32_t stageDelay = 2;
    int32_t preDelayWriteIndex = 0;
    int32_t preDelaySamples = 0;
    SpringLine springs[numSprings];
    std::vector<float> preDelayLine;
    Biquad lowCut;
    Biquad highCut;
    Biquad outputLowPass[2];

    // Allocates every buffer for the sample rate, then resets.
    void prepare (double newSampleRate);

    // Clears all signal state; allocates nothing.
    void reset() noexcept;

    // Once per audio block while the type is Spring. Size and modulation are fractions,
    // decay in seconds, cut frequencies in Hz, pre-delay in ms.
    void configure (float revSize, float revDecay, float revHighCut, float revPre,
                    float revLowCut, float revMod) noexcept;

    // One sample in, the wet stereo pair out.
    void process (float leftIn, float rightIn, float& leftOut, float& rightOut) noexcept;
};

} // namespace corvane
