#pragma once

// DELAY: a stereo echo with Digital, Analog and Mod characters, a gliding delay time,
// feedback through tone filters, a high-pass and a soft saturator, optional ping-pong,
// wow-and-flutter and a stereo width. The engine owns the ducking envelope and the tail
// counter; the helpers below give it the tempo, time, tone and duck values it needs.

#include "Primitives.h"

#include <vector>

namespace corvane
{

class DelayBlock
{
public:
    enum Mode
    {
        digitalMode = 0,
        analogMode,
        modMode
    };

    DelayBlock() = default;

    void prepare (double newSampleRate);
    void reset() noexcept;

    void configure (int mode, float timeMs, float feedbackFraction, double toneHz, double highPassHz,
                    bool newPingPong, float modulationFraction, float widthFraction) noexcept;

    // Takes the block's input from left and right and leaves the wet echo in them.
    void process (float& left, float& right) noexcept;

    int getLineLength() const noexcept { return lineLength; }

private:
    double sampleRate = 48000.0;
    std::vector<float> lineLeft, lineRight;
    int lineLength = 0;
    int writeIndex = 0;
    float targetDelay = 1.0f;
    float currentDelay = -1.0f;
    float delaySmoothCoeff = 0.0f;
    float feedback = 0.0f;
    float modDepth = 0.0f;
    float width = 1.0f;
    bool pingPong = false;
    bool analog = false;
    double wowPhase = 0.0;
    double flutterPhase = 0.0;
    double wowIncrement = 0.0;
    double flutterIncrement = 0.0;
    Rotator wow, flutter;
    int32_t resyncCountdown = 0;
    TptOnePole filters[8];
};

// Host tempo as the delay uses it: 120 BPM when missing or not a number, else 30..300.
float delayTempo (double bpm) noexcept;

// Beats of each "dlyDiv" entry: "1/2", "1/4 D", "1/4", "1/4 T", "1/8 D", "1/8", "1/8 T", "1/16".
double delayDivisionBeats (int division) noexcept;

// The delay time in ms: synced to the tempo or free, always within 10..2500 ms.
float delayTimeMs (bool sync, int division, float freeTimeMs, float tempo) noexcept;

// The feedback tone corner for "dlyTone" 0..10: 1 kHz to 16 kHz.
double delayToneHz (float dlyTone) noexcept;

// How far the voice envelope pushes the ducking: 0 at -45 dB and below, 1 at -20 dB and above.
float duckDepth (float duckEnvelope) noexcept;

// The gain applied to the delay's return for a "dlyDuck" fraction and a duck depth.
inline float delayDuckGain (float dlyDuck, float depth) noexcept { return 1.0f - dlyDuck * 0.85f * depth; }

// The tail after the block is switched off, in samples; the engine clears the block then.
inline int delayTailSamples (double sampleRate) noexcept { return (int) (12.0 * sampleRate); }

} // namespace corvane
