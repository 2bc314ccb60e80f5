#pragma once

// A small VST3 host for plug-in-level tests: it loads the built Corvane.vst3 through JUCE's
// own VST3 hosting, exactly as a host would, and drives it block by block. Everything runs on
// the calling thread, which must be JUCE's message thread (the VST3 state calls require it).

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace corvane::test
{

// A play head whose position the test sets directly; advance() it after each block when the
// song position matters.
class ManualPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    void setTempo (double bpm)        { position.setBpm (bpm); }
    void setPlaying (bool playing)    { position.setIsPlaying (playing); }
    void advance (int numSamples, double sampleRate);

    PositionInfo position;
};

class TestHost
{
public:
    // The bundle this build produced, or the one given to useBundle.
    static juce::File getBundle();

    // Loads another build's bundle from now on (the window benchmark compares two builds).
    static void useBundle (const juce::File& bundle);

    // Every plug-in class the bundle publishes, as JUCE's VST3 scan describes it.
    static juce::OwnedArray<juce::PluginDescription> scanBundle();

    // The VST3 parameter number a host knows a parameter ID by: its 31-bit hash.
    static juce::String hostParameterID (const juce::String& paramID);

    // Loads a fresh instance; getError() tells why when isLoaded() is false.
    TestHost();
    ~TestHost();

    bool isLoaded() const noexcept                    { return instance != nullptr; }
    const juce::String& getError() const noexcept     { return error; }
    juce::AudioPluginInstance& plugin() const         { return *instance; }
    const juce::PluginDescription& getDescription() const noexcept { return description; }

    // The underlying VST3 component, for what JUCE's hosting does not expose (bus types, MIDI bus).
    Steinberg::Vst::IComponent* getComponent() const;

    //==============================================================================
    // Layout: main input and output share one channel set; a disabled sidechain is AudioChannelSet().
    bool isLayoutSupported (const juce::AudioChannelSet& mainIn,
                            const juce::AudioChannelSet& mainOut,
                            const juce::AudioChannelSet& sidechain) const;
    bool setLayout (const juce::AudioChannelSet& main, const juce::AudioChannelSet& sidechain);

    // Activates the plug-in; returns once the latency it reports for this rate has arrived.
    void prepare (double sampleRate = 48000.0, int maxBlockSize = 512);
    void release();
    bool isPrepared() const noexcept                  { return prepared; }
    double getSampleRate() const noexcept             { return sampleRate; }
    int getBlockSize() const noexcept                 { return blockSize; }

    // The latency as the host was told it, and as the plug-in's audio processor states it now.
    int getLatencySamples() const                     { return instance->getLatencySamples(); }
    int getPluginLatencySamples() const;

    // Runs the message loop for a while, so the plug-in's timers and async updates can run.
    void pumpMessages (int milliseconds);

    // Runs the message loop until the host has heard of the plug-in's current latency.
    void settle (int timeoutMilliseconds = 2000);

    //==============================================================================
    // One block, in place. The buffer holds the main channels followed by the sidechain's, as
    // JUCE's hosting expects; on return its first channels are the main output.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void processBlock (juce::AudioBuffer<float>& buffer);

    // A cleared buffer with every bus channel, for processBlock.
    juce::AudioBuffer<float> makeBlock (int numSamples) const;
    int getNumBufferChannels() const;

    // A whole signal through the plug-in in blocks of the prepared size (or blockLength);
    // returns the main output, as long as the input. The sidechain, when given, must be as long.
    juce::AudioBuffer<float> processSignal (const juce::AudioBuffer<float>& mainInput,
                                            const juce::AudioBuffer<float>* sidechain = nullptr,
                                            int blockLength = 0);

    void setPlayHead (juce::AudioPlayHead* head)      { instance->setPlayHead (head); }

    int getNumMainChannels() const;
    int getNumSidechainChannels() const;

    //==============================================================================
    // Parameters, by the plug-in's own ID string.
    juce::HostedAudioProcessorParameter* findParameter (const juce::String& paramID) const;
    juce::HostedAudioProcessorParameter& getParameter (const juce::String& paramID) const;

    float getNormalised (const juce::String& paramID) const;
    void setNormalised (const juce::String& paramID, float normalised);

    // Plain values for the parameters whose range is linear (bools, choices, unskewed floats).
    void setChoice (const juce::String& paramID, int index);
    void setBool (const juce::String& paramID, bool on);

    juce::String getText (const juce::String& paramID) const;
    juce::String getTextFor (const juce::String& paramID, float normalised) const;

    //==============================================================================
    // The host's view of the state: what it stores in a project and hands back on load.
    juce::MemoryBlock saveState() const;
    void restoreState (const juce::MemoryBlock& state);

    // The processor's own block, as the component stored it inside the host's state, and the
    // reverse: a host state that hands the component the given block (for crafted states).
    static juce::MemoryBlock componentStateFrom (const juce::MemoryBlock& hostState);
    static juce::MemoryBlock hostStateWith (const juce::MemoryBlock& componentState);

private:
    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
    bool prepared = false;
    double sampleRate = 48000.0;
    int blockSize = 512;
    juce::AudioBuffer<float> scratch;

    JUCE_DECLARE_NON_COPYABLE (TestHost)
};

} // namespace corvane::test
