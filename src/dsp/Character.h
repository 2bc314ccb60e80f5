#pragma once

// CHARACTER: one channel of the colouring block. Eight modes of saturation, band
// limiting, bit crushing and ring modulation, then a DC blocker, optional cuts, a level
// match to the dry input, a downward gate and a dry/wet mix. Self-contained, so the
// editor can run its own copy on the message thread.

#include "Primitives.h"

#include <cstdint>

namespace corvane
{

class CharacterBlock
{
public:
    enum Mode
    {
        distortion = 0,
        fuzz,
        telephone,
        megaphone,
        loFi,
        radio,
        robot,
        industrial
    };

    CharacterBlock() = default;

    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;

    // Takes the parameter values as the snapshot holds them: charAmount and charTone
    // 0..10, mix as a fraction, the cut frequencies in Hz and the gate threshold in dB.
    void configure (int newMode, float charAmount, float charTone, float newMix,
                    float charLowCut, float charHighCut, float charGate) noexcept;

    float processSample (float x) noexcept;

    // One step of Industrial's saturator at twice the sample rate.
    float fold (float s, float drive, float outGain) noexcept;

private:
    void designModeFilters() noexcept;
    float processMode (float x) noexcept;

    double sampleRate = 48000.0;
    double robotPhase = 0.0;
    int32_t mode = 0;
    int32_t holdCounter = 0;
    float amount = 0.5f;
    float tone = 5.0f;

    // Per-block settings of Lo-Fi and Robot, worked out in configure.
    int32_t loFiHold = 1;
    float loFiSteps = 1.0f;
    double robotIncrement = 0.0;
    Rotator robotCarrier;
    int32_t robotResyncCountdown = 0;
    float mix = 1.0f;
    float heldSample = 0.0f;

    Biquad preHighPass, postLowPass;
    Biquad bandHighPass, bandLowPass, bandPeak;
    Biquad industrialHighPass1, industrialHighPass2, industrialPeak;
    Biquad foldHighPass, foldLowPass1, foldLowPass2;

    float previousSample = 0.0f;
    float gateEnvelope = 0.0f;
    float gateGain = 0.0f;
    float gateAttackCoeff = 0.1f;
    float gateReleaseCoeff = 0.001f;
    float gateSmoothCoeff = 0.01f;

    Biquad lowCut1, lowCut2;
    Biquad highCut1, highCut2;
    bool lowCutOn = false;
    bool highCutOn = false;
    bool gateOff = true;
    float lastLowCut = -1.0f;
    float lastHighCut = -1.0f;
    float gateThresholdDb = -60.0f;

    // Envelope levels safely below the gate's ramp and safely above it, where its target
    // is 0 or 1 whatever the rounding of the dB value, so the log is skipped there.
    float gateClosedBelow = 0.0f;
    float gateOpenAbove = 0.0f;

    double dcCoeff = 0.0;
    double dcState = 0.0;

    Leveller leveller;
    uint32_t noiseState = 48879u;
};

} // namespace corvane
