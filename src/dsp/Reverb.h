#pragma once

// The network reverb behind the Room, Plate, Hall, Shimmer and Chamber types: an
// eight-line feedback delay network with a Hadamard mix, fed through a pre-delay, input
// filters and four allpass diffusers. Shimmer wraps the whole network in an octave-up
// feedback path. Fields are public so the engine can inspect the state it owns.

#include "Primitives.h"

#include <cstdint>
#include <vector>

namespace corvane
{

struct ReverbBlock
{
    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;
    static constexpr int numModulatedLines = 4; // lines 0, 2, 4 and 6

    enum Mode
    {
        room = 0,
        plate,
        hall,
        shimmer,
        chamber
    };

    double sampleRate = 48000.0;
    // Each modulated line keeps its own phase so that no line's delay jumps when a phase
    // wraps; a jump inside the feedback loop would click.
    double lfoPhase[numModulatedLines] = {};
    Rotator lfo[numModulatedLines];
    Rotator shimmerWindow;
    bool shimmerWindowLive = false;
    int32_t resyncCountdown = 0;

    double lfoStep (int k) const noexcept { return (1.0 + 0.31 * (2 * k)) * 0.37 / sampleRate; }
    double lfoIncrement[numModulatedLines] = {}; // lfoStep of each line, set in prepare
    double modDepth = 2.0;
    int32_t mode = 0;
    std::vector<float> lines[numLines];
    std::vector<float> diffusers[numDiffusers];
    std::vector<float> preDelayLine;
    double lineDelay[numLines] = {};
    float lineGain[numLines] = {};
    int32_t diffuserDelay[numDiffusers] = {};
    TptOnePole damping[numLines];
    Biquad lowCut;
    Biquad highCut;
    Biquad shimmerHighPass;
    Biquad shimmerLowPass;
    double shimmerSampleRate = 48000.0;
    double grainLength = 1000.0;
    double phaseStep = 0.0;
    double shimmerPhase = 0.0;
    std::vector<float> shimmerBuffer = std::vector<float> (16, 0.0f);
    int32_t shimmerWriteIndex = 0;
    float diffusion = 0.7f;
    float outputGain = 1.0f;
    float shimmerFeedback = 0.0f;
    int32_t lineWriteIndex = 0;
    int32_t diffuserWriteIndex = 0;
    int32_t preDelayWriteIndex = 0;
    int32_t preDelaySamples = 0;

    // Allocates every buffer for the sample rate, then resets.
    void prepare (double newSampleRate);

    // Clears all signal state; allocates nothing.
    void reset() noexcept;

    // Once per audio block while the type is not Spring. Size and modulation are fractions,
    // decay in seconds, cut frequencies in Hz, pre-delay in ms.
    void configure (int revMode, float revSize, float revDecay, float revHighCut,
                    float revPre, float revLowCut, float revMod) noexcept;

    // One sample in, the wet stereo pair out.
    void process (float leftIn, float rightIn, float& leftOut, float& rightOut) noexcept;
};

} // namespace corvane
