#pragma once

// TALK's talk box: the voice's vocal tract, found by linear prediction at about 16 kHz,
// imposed on the carrier through an all-pole lattice.

#include "Primitives.h"

#include <cstdint>
#include <vector>

namespace corvane
{

class TalkBox
{
public:
    static constexpr int maxOrder = 24;
    static constexpr int ringSize = 4096;

    TalkBox() = default;

    void prepare (double newSampleRate);
    void reset() noexcept;

    // Once per audio block: tone as a fraction 0..1, formant shift in semitones, smoothing
    // speed in ms, mouth and sibilance as fractions.
    void setSettings (float tone, float voxFormant, float voxSpeed, float voxMouth, float newSibilance) noexcept;

    float processSample (float voice, float carrier) noexcept;

    // One step at the decimated rate: takes the low-passed voice and carrier, returns the
    // de-emphasised synthesis.
    float synthesise (float voice, float carrier) noexcept;

    // Analyses the newest frame of the ring into the target reflections and gain.
    void analyseLpc() noexcept;

    int getDecimation() const noexcept { return decimation; }
    double getDecimatedRate() const noexcept { return decimatedRate; }
    int getOrder() const noexcept { return order; }
    int getFrameLength() const noexcept { return frameLength; }
    int getHop() const noexcept { return hop; }
    double getMouth() const noexcept { return mouth; }
    float getTargetGain() const noexcept { return targetGain; }
    const double* getTargetReflection() const noexcept { return targetReflection; }

private:
    double sampleRate = 48000.0;
    double decimatedRate = 16000.0;
    double mouth = 0.995;
    int32_t decimation = 3;
    int32_t order = 18;
    int32_t frameLength = 400;
    int32_t hop = 64;
    int32_t ringIndex = 0;
    int32_t hopCounter = 0;
    int32_t decimationCounter = 0;
    // Sized for the construction values, so that an unprepared box reads silence, not nothing.
    std::vector<float> ring = std::vector<float> ((size_t) ringSize, 0.0f);
    std::vector<float> window = std::vector<float> (400, 0.0f);
    std::vector<float> frame = std::vector<float> (400, 0.0f);
    double reflection[maxOrder] = {};
    double targetReflection[maxOrder] = {};
    double latticeState[maxOrder + 1] = {};
    float gain = 0.0f;
    float targetGain = 0.0f;
    float smoothCoeff = 0.01f;
    float formantRatio = 1.0f;
    float previousVoice = 0.0f;
    float previousCarrier = 0.0f;
    float deEmphasisState = 0.0f;
    float carrierPower = 0.0001f;
    float sibilance = 0.4f;
    float heldOutput = 0.0f;
    Biquad voiceLowPass1, voiceLowPass2;
    Biquad carrierLowPass1, carrierLowPass2;
    Biquad outputLowPass1, outputLowPass2;
    Biquad presence;
    Biquad toneShelf;
    Biquad sibilancePass;
    Leveller leveller;
};

} // namespace corvane
