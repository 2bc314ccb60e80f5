#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/engine/VocalChain.h"
#include "DelayLine.h"

#include <atomic>
#include <functional>

// The plug-in instance the host drives: buses, parameters, the engine and the audio frame
// around it (dry path, bypass crossfade, output guard, peaks and flags for the editor).
class CorvaneProcessor : public juce::AudioProcessor,
                         private juce::Timer
{
public:
    CorvaneProcessor();
    ~CorvaneProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Corvane"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 8.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // Message thread: latency, Listen and the program's own parameter changes.
    void updateLatency();
    void toggleListening();
    void finishListening();
    void setParameterValue (const juce::String& paramID, float plainValue);
    void setKeyAndScale (int key, int scale);
    void clearScaleFlips();
    void toggleScaleNote (int pitchClass);

    juce::String getCurrentUserPreset() const;
    void setCurrentUserPreset (const juce::String& name);

    //==============================================================================
    // Message thread: factory and user presets.
    void applyFactoryPreset (int index);

    juce::File getUserPresetFolder() const;
    juce::File getUserPresetFile (const juce::String& name) const;
    juce::Array<juce::File> getUserPresetFiles() const;
    bool saveUserPreset (const juce::String& name);
    // The same; when it fails, failureCause is the system's reason (empty when there is none to
    // name, as for a name that makes no file name).
    bool saveUserPreset (const juce::String& name, juce::String& failureCause);
    bool loadUserPreset (const juce::File& file);
    bool deleteUserPreset (const juce::File& file);

    static bool isExcludedFromPreset (const juce::String& paramID);

    // The file name (without folder and extension) that a preset of this name is saved under:
    // the legal file name of the trimmed name, shortened at a character boundary so that the
    // name with its extension (and the temporary file a save writes first) fits the 255 bytes a
    // file system allows for one file name.
    static juce::String userPresetFileName (const juce::String& name);
    static bool compareUserPresetFiles (const juce::File& a, const juce::File& b);

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    corvane::VocalChain chain;

    std::atomic<float> inputPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<bool> sidechainActive { false };
    std::atomic<bool> midiReceived { false };
    std::atomic<double> currentSampleRate { 48000.0 };

    std::atomic<int> currentFactoryPreset { 0 };

    std::atomic<bool> transportPlaying { false };
    std::atomic<bool> transportStopped { false };

    juce::String listenStatus;
    double listenStatusTime = 0.0;

    void timerCallback() override;

private:
    void setListenStatus (const juce::String& text);

    juce::AudioProcessorParameter* bypassParameter = nullptr;
    corvane::ChainParamSource paramSource;
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* lowLatencyValue = nullptr;

    corvane::DelayLine dryDelayLines[2];
    float bypassMix = 0.0f;
    juce::AudioBuffer<float> dryBuffer;

    // The current presets. The preset operations change them on the message thread while the
    // host may save or restore the state on a thread of its own, so they change together under
    // this lock and a save reads them together: a saved state never pairs one preset's index with
    // another's name. They stay off the live parameter tree, which the host copies and replaces
    // under the tree's own lock, and go onto the copy that is saved. (currentFactoryPreset is
    // also read alone, without the lock.)
    mutable juce::SpinLock userPresetLock;
    juce::String currentUserPreset;
    // The file the current user preset was loaded from or saved to: its name need not match
    // the preset's, and saving or deleting that preset must reach this file and no other.
    juce::File currentUserPresetFile;
    // A save writes "userPreset" once a preset operation has set it, or when the restored state
    // held it.
    bool userPresetInState = false;

    void setCurrentPresets (int factoryIndex, const juce::String& userName, const juce::File& userFile);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneProcessor)
};
