#pragma once

// DOUBLER: double-tracking of the mono voice. Two or four drifting, filtered, panned
// takes read from an input ring, or "Gang": eight granular voices, each with its own
// pitch offset, read rate, delay, tone, level and pan, sized from the lead's period.
//
// The takes' and taps' filter states sit in one array per field, so the per-sample filters
// run as vectors (SSE2, or AVX where the CPU has it) with each lane rounding exactly as one
// scalar filter would; the voices are still summed into left and right one after another.

#include "Primitives.h"

#include <cstddef>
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
    // One-pole low-passes followed by high shelves, one lane per voice.
    template <size_t lanes>
    struct alignas (32) FilterLanes
    {
        double smoothCoeff[lanes] {}, smoothState[lanes] {};
        double b0[lanes] {}, b1[lanes] {}, b2[lanes] {}, a1[lanes] {}, a2[lanes] {};
        double z1[lanes] {}, z2[lanes] {};

        FilterLanes() noexcept
        {
            for (auto& b : b0)
                b = 1.0;
        }

        void setShelf (int lane, const Biquad& bq) noexcept;
        void clearState() noexcept;
    };

    void processTakes (int takes, float c, float& left, float& right) noexcept;
    void processGang (float c, float& left, float& right) noexcept;
    void scheduleGrains (double now) noexcept;
    void addGrain (int tap, double centre, double h, int n) noexcept;
    float readRing (double position) const noexcept;
    float readRingWrapped (double position) const noexcept;
    void updateBlockValues() noexcept;
    void setPanGains (float panPosition, float& leftGain, float& rightGain) const noexcept;
    const float* grainWindow (int n) noexcept;

    double sampleRate = 48000.0;
    double periodHint = 0.0;

    // The input ring, its first two samples repeated past its end so that an interpolated
    // read's second point never has to wrap.
    std::vector<float> buffer = std::vector<float> (16 + 2, 0.0f);
    int32_t ringSize = 16;
    int32_t writeIndex = 0;
    int32_t mode = twoTakes;
    int64_t sampleCount = 0;
    int32_t driftCounter = 0;
    int32_t driftInterval = 14400;
    float takeDrift[numTakes] {};
    float takeDriftTarget[numTakes] {};
    FilterLanes<numTakes> takeFilters;

    // Gang taps: each owns a stretch of tapRings that its grains are added into ahead of time.
    FilterLanes<numTaps> tapFilters;
    alignas (32) float pitchDrift[numTaps] {};
    float pitchDriftTarget[numTaps] {};
    alignas (32) float delayDrift[numTaps] {};
    float delayDriftTarget[numTaps] {};
    double nextGrainTime[numTaps] {};
    double earliestGrain = 0.0;
    std::vector<float> tapRings;
    int32_t tapRingSize = 0, tapRingStride = 0;
    bool useAvx = false;

    float amount = 0.5f;
    float width = 0.8f;
    float looseness = 0.4f;
    float delayMs = 14.0f;
    float lastTone = -999.0f;
    float driftCoeff = 0.0f;

    // What the settings make of the voices, worked out once per block.
    float takeGain = 0.0f, gangGain = 0.0f;
    double takeDriftMs = 0.0, takeBaseMs[numTakes] {};
    double gangPitchDepth = 0.0, gangCentsScale = 0.0, gangDelayDepth = 0.0, gangDelayScale = 0.0;
    float takePanLeft[numTakes] {}, takePanRight[numTakes] {};
    float tapPanLeft[numTaps] {}, tapPanRight[numTaps] {};

    // The raised-cosine window every Gang tap shares, for the grain length it was built for.
    std::vector<float> window;
    int32_t windowLength = -1;
    uint32_t noiseState = 20817u;
};

} // namespace corvane
