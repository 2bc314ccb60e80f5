#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "ChainParams.h"
#include "ChainStatus.h"
#include "DelayLine.h"
#include "Primitives.h"

#include "Character.h"
#include "Delay.h"
#include "Doubler.h"
#include "Gate.h"
#include "PitchTracker.h"
#include "Reverb.h"
#include "Shifter.h"
#include "SpringReverb.h"
#include "Strip.h"
#include "TalkBox.h"
#include "Tune.h"
#include "Vocoder.h"
#include "VoxSynth.h"
#include "engine/KeyDetector.h"

#include <array>
#include <atomic>
#include <limits>
#include <vector>

namespace corvane
{

// The DSP engine: one per plug-in instance, a plain member of the processor. The processor
// prepares it, hands it one parameter snapshot per audio block and lets it process the main
// channels in place; the editor reads what it publishes (status, note masks, pitch history).
class VocalChain
{
public:
    VocalChain();

    void prepare (double newSampleRate, int maximumBlockSize);
    void setLowLatency (bool on) noexcept;
    void reset() noexcept;

    void process (const ChainParams& snapshot,
                  float* const* mainChannels, int numMainChannels,
                  const float* const* sidechainChannels, int numSidechainChannels,
                  int numSamples, const juce::MidiBuffer& midi, double hostBpm) noexcept;

    void startListening() noexcept;
    void stopListening() noexcept;

    void pushPitchFrame (const PitchFrame& frame) noexcept;

    // The musical decisions (note masks, MIDI, the tune and harmony targets).
    int computeNoteMask (const ChainParams& p) const noexcept;
    void handleMidiEvent (const juce::MidiMessage& message, const ChainParams& p) noexcept;
    float computeTuneTarget (const PitchMark& mark) noexcept;
    float computeHarmonyTarget (int voice, const PitchMark& mark) noexcept;

    //==============================================================================
    // Published to the processor and the editor.
    static constexpr int pitchFifoSize = 4096;
    juce::AbstractFifo pitchFifo { pitchFifoSize };
    std::array<PitchFrame, pitchFifoSize> pitchFrames {};

    std::atomic<int32_t> heldNoteMask { 0 };
    std::atomic<int32_t> allowedNoteMask { 0 };
    ChainStatus status;

    double sampleRate = 48000.0;
    int32_t latencySamples = 960;
    bool lowLatencyActive = false;

    //==============================================================================
    // The engine's own state. Public so that tests can look inside; nothing outside the
    // engine writes it.
    float lookAheadFactor = 0.65f;
    ChainParams params;

    PitchTracker tracker;
    ShifterInput shifterInput;
    ShifterVoice leadVoice;
    ShifterVoice harmonyVoices[2];
    ShifterVoice octaveVoices[2];
    bool harmonyActive[2] = { false, false };
    bool octaveActive[2] = { false, false };

    TuneBlock tune;
    DelayLine leadDryDelay;
    DelayLine sidechainDelay;
    float leadFade = 0.0f;
    float detectedNote = 0.0f;
    float appliedCorrection = 0.0f;
    float appliedShift = 0.0f;
    float outputNote = 0.0f;
    int32_t targetNote = -1;
    bool voiced = false;
    float levelDb = -100.0f;
    bool levelDbStale = false; // the envelope moved since levelDb was worked out from it
    int64_t lastMarkPosition = 0;
    float tuneFade = 1.0f;
    float smoothedShift = 0.0f;
    HarmonyBlock harmony;

    GateBlock gate;
    StripBlock strip;
    CharacterBlock character[2];
    VoxSynth synth;
    Vocoder vocoder;
    TalkBox talkBox;
    DoublerBlock doubler;
    DelayBlock delay;
    ReverbBlock reverb;
    SpringReverb spring;

    DelayLine harmonyTimingDelays[2];
    float harmonyMeters[2] = { 0.0f, 0.0f };
    float harmonyMute[2] = { 0.0f, 0.0f }; // 0 silent .. 1 sounding: ramps as the voice learns or forgets its note
    float duckEnvelope = 0.0f;
    float duckAttackCoeff = 0.1f;
    float duckReleaseCoeff = 0.001f;
    float blockFades[numBlocks] = {};
    int32_t delayTailCounter = 0;
    int32_t reverbTailCounter = 0;
    float fadeCoeff = 0.005f;
    bool heldNotes[128] = {};
    int32_t chordCounter = 0;
    float doublerHintNote = std::numeric_limits<float>::quiet_NaN(); // the note doublerHintPeriod is for
    double doublerHintPeriod = 0.0;
    int32_t lastCarrier = -1;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputGainSmoother { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGainSmoother { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoother { 0.0f };
    DelayLine dryDelays[2];
    static constexpr int aheadSize = 256;           // samples the latency lines run ahead at a time
    std::vector<float> dryAhead[2] { std::vector<float> (aheadSize), std::vector<float> (aheadSize) };
    std::vector<float> carrierAhead = std::vector<float> (aheadSize); // the lines' outputs for the current run
    float levelEnvelope = 0.0f;
    double outputSeconds = 0.0;

    KeyDetector keyDetector;
    std::atomic<bool> listening { false };
    std::atomic<double> secondsHeard { 0.0 };
    Biquad listenLowPass[2];

    // The voice level in dB (-100 at the floor). Read per pitch mark and by TALK, so it is
    // worked out from the envelope only when read, not every sample.
    float currentLevelDb() noexcept;

private:
    void rederiveLatencyDelays() noexcept;
    void clearVoices() noexcept;
    void writeStatus (int numSamples, float openCount, float minDuck) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VocalChain)
};

} // namespace corvane
