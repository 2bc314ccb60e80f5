#pragma once

// The snapshot of every parameter value the engine needs, taken once per audio block.
// Percentages are fractions, switches booleans, choices integers (some already turned
// into what they select). Default-constructed, every block counts as off.

#include <atomic>
#include <cstdint>

namespace juce { class AudioProcessorValueTreeState; }

namespace corvane
{

enum BlockIndex
{
    blockGate = 0,
    blockStrip,
    blockTune,
    blockPitch,
    blockHarmony,
    blockCharacter,
    blockTalk,
    blockDoubler,
    blockDelay,
    blockReverb,
    numBlocks
};

struct ChainParams
{
    float inGain = 0.0f;
    float outGain = 0.0f;
    float mix = 1.0f;
    bool blockOn[numBlocks] = {};

    float gateThresh = -50.0f;
    float gateRange = 40.0f;
    float gateRelease = 150.0f;
    float gateHold = 60.0f;

    float lowCut = 80.0f;
    float body = 0.0f;
    float presence = 0.0f;
    float air = 0.0f;
    float deess = 0.0f;
    float deessFreq = 6000.0f;
    float comp = 0.0f;
    float compSpeed = 0.5f;
    float compOut = 0.0f;
    int32_t compStyle = 0;
    bool deessListen = false;

    int32_t key = 0;
    int32_t scale = 1;
    int32_t voice = 1;
    int32_t flipMask = 0;
    bool sourceMidi = false;
    float speed = 20.0f;
    float humanize = 0.0f;
    float flex = 0.0f;
    float formant = 0.0f;
    float hold = 0.0f;
    int32_t holdSteps = 1;

    float shift = 0.0f;
    float shiftFine = 0.0f;
    float octDown = 0.0f;
    float octUp = 0.0f;
    float octDownPan = 0.0f;
    float octUpPan = 0.0f;

    bool harmMidiChord = false;
    bool harmFixed = false;
    int32_t h1FixedSemis = 4;
    int32_t h2FixedSemis = 7;
    int32_t h1Interval = 6;
    int32_t h2Interval = 8;
    float h1Level = 0.7f;
    float h2Level = 0.55f;
    float h1Pan = -0.4f;
    float h2Pan = 0.4f;
    float harmHuman = 0.4f;
    float h1Formant = 0.0f;
    float h2Formant = 0.0f;
    float h1Timing = 0.0f;
    float h2Timing = 0.0f;

    int32_t charMode = 0;
    float charAmount = 5.0f;
    float charTone = 5.0f;
    float charMix = 1.0f;
    float charLowCut = 20.0f;
    float charHighCut = 20000.0f;
    float charGate = -60.0f;

    int32_t voxMode = 0;
    int32_t voxCarrier = 0;
    int32_t voxWave = 0;
    int32_t voxOctave = 0;
    int32_t voxBands = 24;
    float voxFormant = 0.0f;
    float voxSpeed = 12.0f;
    float voxSibilance = 0.4f;
    float voxMix = 1.0f;
    float voxAttack = 5.0f;
    float voxRelease = 120.0f;
    float voxGlide = 0.0f;
    float voxDetune = 0.25f;
    float voxTone = 5.0f;
    float voxShape = 0.0f;
    float voxMouth = 0.5f;

    float dblAmount = 0.5f;
    float dblWidth = 0.8f;
    float dblLoose = 0.4f;
    float dblTone = 0.0f;
    float dblDelay = 14.0f;
    int32_t dblTakes = 0;

    int32_t dlyMode = 0;
    int32_t dlyDiv = 4;
    bool dlySync = true;
    bool dlyPing = false;
    float dlyTime = 350.0f;
    float dlyFeedback = 0.3f;
    float dlyTone = 6.0f;
    float dlyDuck = 0.4f;
    float dlyMix = 0.2f;
    float dlyMod = 0.0f;
    float dlyWidth = 1.0f;

    int32_t revMode = 1;
    float revSize = 0.45f;
    float revDecay = 1.7f;
    float revPre = 20.0f;
    float revMix = 0.18f;
    float revMod = 0.3f;
    float revLowCut = 150.0f;
    float revHighCut = 5200.0f;
    float revWidth = 1.0f;
    float revDuck = 0.0f;

    // Reading the parameter tree is the processor's job: both fromTree functions and
    // ChainParamSource are defined in src/processor (ChainParamsFromTree.cpp), so nothing the
    // engine builds from includes a processor or editor header.

    // Looks every parameter up by ID: for tests and the message thread.
    static ChainParams fromTree (juce::AudioProcessorValueTreeState& tree);

    // Reads through parameter pointers cached once: what the audio thread uses.
    static ChainParams fromTree (const class ChainParamSource& source) noexcept;
};

// The raw parameter values the snapshot reads, looked up once when the processor is built.
class ChainParamSource
{
public:
    explicit ChainParamSource (juce::AudioProcessorValueTreeState& tree);

private:
    friend struct ChainParams;
    struct Values;
    const std::atomic<float>* const* values() const noexcept { return pointers; }

    static constexpr int maxValues = 128;
    const std::atomic<float>* pointers[maxValues] {};
};

} // namespace corvane
