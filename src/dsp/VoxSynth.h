#pragma once

// TALK's own carrier: an eight-voice PolyBLEP synthesiser played by MIDI notes or by the
// chord that follows the sung voice. It also owns the noise source of the vocoder.

#include "Primitives.h"

#include <cstdint>

namespace corvane
{

// Band-limiting correction for a unit step at phase 0 of an oscillator advancing by dt.
double polyBlep (double t, double dt) noexcept;

struct SynthVoice
{
    int32_t note = -1;
    int32_t age = 0;
    bool active = false;
    float level = 0.0f;
    double frequency = 220.0;
    double targetFrequency = 220.0;
    double lfoPhase = 0.0;
    // The pulse width's sine, advanced with lfoPhase and set again from it now and then.
    Rotator lfo;
    int32_t lfoResyncCountdown = 0;
    double phases[5] = { 0.0, 0.0, 0.0, 0.0, 0.0 };

    // Both advance phases[index] by one sample at frequency f before reading it.
    float sawSample (int index, double f, double sampleRate) noexcept;
    float pulseSample (int index, double f, double width, double sampleRate) noexcept;
};

// What the chord that follows the voice is built from, as the engine has it at one sample.
struct FollowVoiceInput
{
    float outputNote = 0.0f;
    bool voiced = false;
    float levelDb = -100.0f;
    bool harmonyOn = false;
    int32_t harmonyNotes[2] = { -1, -1 };
    float harmonyLevels[2] = { 0.0f, 0.0f };
    float harmonyIntervals[2] = { 0.0f, 0.0f };
};

class VoxSynth
{
public:
    enum Waveform
    {
        saw = 0,
        square,
        supersaw,
        pulse
    };

    static constexpr int numVoices = 8;
    static constexpr int chordInterval = 32;

    VoxSynth() = default;

    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;

    // Once per audio block, before any sample: the synth's knobs as the snapshot holds them
    // (octave as an offset -2..+1, shape and detune as fractions, times in ms).
    void setSettings (int newWaveform, int newOctave, float newShape, float newDetune,
                      float attackMs, float releaseMs, float glideMs) noexcept;

    void noteOn (int note) noexcept;
    void noteOff (int note) noexcept;
    void allNotesOff() noexcept;

    // The carrier has just changed: silence every voice and, for the MIDI carrier, start every
    // note held at the moment (heldNotes has 128 entries), lowest first.
    void restartCarrier (bool midiCarrier, const bool* heldNotes) noexcept;

    void setChord (const float* notes, int count, bool gate) noexcept;

    // The "Follow Voice" feed, called every sample the synth is rendered: every
    // chordInterval samples (counted down in the engine's chordCounter) it hands the lead's
    // output note and the sounding harmony notes to setChord.
    void followVoice (int32_t& chordCounter, const FollowVoiceInput& in) noexcept;

    float renderSample() noexcept;

    // One step of the vocoder's noise source, uniform in -1..1.
    float nextNoise() noexcept { return xorshiftNoise (noiseState); }

    const SynthVoice& getVoice (int index) const noexcept { return voices[index]; }
    double getSampleRate() const noexcept { return sampleRate; }

private:

    double sampleRate = 48000.0;
    SynthVoice voices[numVoices];
    int32_t waveform = saw;
    int32_t octave = 0;
    int32_t noteCounter = 0;
    float attackCoeff = 0.004158f;   // 5 ms and 120 ms at 48 kHz until the first settings
    float releaseCoeff = 0.0001736f;
    float glideCoeff = 1.0f;
    float detune = 0.0f;
    float shape = 0.0f;
    uint32_t noiseState = 19088743u;
    double lfoIncrement = 0.35 / 48000.0;

    // The voice-count gain 1 / sqrt(sounding voices), glided so that a voice starting or
    // ending eases the others to their new level instead of stepping them by up to 3 dB.
    float countGain = 1.0f;
    float countGainCoeff = 0.004158f; // 5 ms at 48 kHz until prepare
    bool wasSounding = false;

    // Frequency ratios that only change with the settings, worked out once per block.
    double octaveFactor = 1.0;
    double detunedSawRatio = 1.0;
    double supersawRatios[5] = { 1.0, 1.0, 1.0, 1.0, 1.0 };
};

} // namespace corvane
