#pragma once

// DOUBLER: double-tracking of the mono voice. Two or four drifting, filtered, panned
// takes read from an input ring, or "Gang": eight granular voices, each with its own
// pitch offset, read rate, delay, tone, level and pan, sized from the lead's period.

#include "Primitives.h"

#include <cstdint>
#include <vector>

namespace corvane
{

class DoublerBlock
{
public:
    enum Mode
    {
        twoTakes = 0,
        fourTakes,
        gang
    };

    static constexpr int numTakes = 4;
    static constexpr int numTaps = 8;

    DoublerBlock() = default;

    void prepare (double newSampleRate);
    void reset() noexcept;

    void configure (float dblAmount, float dblWidth, float dblLoose, int dblTakes, float dblTone, float dblDelay) noexcept;

    // Adds the doubled voices of one mono sample to left and right. newPeriodHint is the
    // lead voice's period in samples, 0 while it is unvoiced; Gang sizes its grains from it.
    void process (float x, float& left, float& right, double newPeriodHint) noexcept;

private:
    struct GangTap
    {
        std::vector<float> ring;
        double nextGrainTime = 0.0;
        float pitchDrift = 0.0f, pitchDriftTarget = 0.0f;
        float delayDrift = 0.0f, delayDriftTarget = 0.0f;
        double smoothCoeff = 0.0, smoothState = 0.0;
        Biquad shelf;
    };

    void processGang (float c, float& left, float& right) noexcept;
    void updatePanGains() noexcept;
    void setPanGains (float panPosition, float& leftGain, float& rightGain) const noexcept;
    const float* grainWindow (int n) noexcept;

    double sampleRate = 48000.0;
    double periodHint = 0.0;
    std::vector<float> buffer = std::vector<float> (16, 0.0f);
    int32_t writeIndex = 0;
    int32_t mode = twoTakes;
    int64_t sampleCount = 0;
    int32_t driftCounter = 0;
    float takeDrift[numTakes] {};
    float takeDriftTarget[numTakes] {};
    TptOnePole takeSmoothers[numTakes];
    Biquad takeShelves[numTakes];
    GangTap gangTaps[numTaps];
    float amount = 0.5f;
    float width = 0.8f;
    float looseness = 0.4f;
    float delayMs = 14.0f;
    float lastTone = -999.0f;
    float driftCoeff = 0.0f;
    float takePanLeft[numTakes] {}, takePanRight[numTakes] {};
    float tapPanLeft[numTaps] {}, tapPanRight[numTaps] {};

    // The raised-cosine window every Gang tap shares, for the grain length it was built for.
    std::vector<float> window;
    int32_t windowLength = -1;
    uint32_t noiseState = 20817u;
};

} // namespace corvane
