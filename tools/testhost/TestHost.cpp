/*
 * Drives one plug-in instance through JUCE's VST3 hosting: the constructor scans the chosen bundle
 * and instantiates the first class found, prepare activates it, and signals, parameters and state
 * then pass through that instance. Apart from the static helpers, the methods dereference the
 * instance, so isLoaded must be true before they are used. A change of layout or rate goes through
 * release and prepare, which keep the prepared flag in step with the plug-in. Latency changes
 * arrive as messages, so prepare runs the message loop before it returns.
 */
#include "TestHost.h"

// Silences shadowing warnings for the VST3 SDK headers only; the code below is still checked.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <stdexcept>

#ifndef CORVANE_VST3_BUNDLE
 #error "CORVANE_VST3_BUNDLE must name the built Corvane.vst3"
#endif

namespace corvane::test
{

// A position not yet set counts as 0. Seconds are derived from the sample total, not added up, so
// rounding does not build up: 24000 samples at 48 kHz give 0.5 s. The musical position (PPQ, bars)
// is left alone.
void ManualPlayHead::advance (int numSamples, double rate)
{
    const auto samples = position.getTimeInSamples().orFallback (0) + numSamples;
    position.setTimeInSamples (samples);
    position.setTimeInSeconds ((double) samples / rate);
}

//==============================================================================
namespace
{
    juce::File& chosenBundle()
    {
        // Shared by the whole process and constructed on first use, so it does not depend on the
        // order of static initialisation.
        static juce::File bundle;
        return bundle;
    }
}

juce::File TestHost::getBundle()
{
    // A default-constructed File means that no bundle was chosen.
    return chosenBundle() != juce::File() ? chosenBundle() : juce::File (CORVANE_VST3_BUNDLE);
}

void TestHost::useBundle (const juce::File& bundle)
{
    // Affects later scans and hosts only; an existing TestHost keeps the instance it loaded.
    // Passing an empty File returns to the built bundle.
    chosenBundle() = bundle;
}

juce::OwnedArray<juce::PluginDescription> TestHost::scanBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, getBundle().getFullPathName());
    return types;
}

juce::String TestHost::hostParameterID (const juce::String& paramID)
{
    // JUCE's VST3 client numbers a parameter by its ID's hash, masked to 31 bits; JUCE's hosting
    // then reports that number, in decimal, as the parameter's ID.
    return juce::String ((juce::uint32) paramID.hashCode() & 0x7fffffffu);
}

// Does not throw on failure: instance stays null and error holds the reason.
TestHost::TestHost()
{
    auto types = scanBundle();

    if (types.isEmpty())
    {
        error = "no plug-in class found in " + getBundle().getFullPathName();
        return;
    }

    // Copied, because types and the descriptions it owns end with the constructor. Further classes
    // in the bundle are ignored.
    description = *types.getFirst();
    instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
}

TestHost::~TestHost()
{
    // The plug-in is deactivated before it is destroyed, and the play head is detached because it
    // belongs to the caller.
    if (instance != nullptr)
    {
        release();
        instance->setPlayHead (nullptr);
        instance.reset();
    }
}

// Returns a borrowed pointer, which the caller must not release, or null if the instance does not
// present itself as a VST3 client.
Steinberg::Vst::IComponent* TestHost::getComponent() const
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    };

    Visitor visitor;
    instance->getExtensions (visitor);
    return visitor.component;
}

//==============================================================================
bool TestHost::isLayoutSupported (const juce::AudioChannelSet& mainIn,
                                  const juce::AudioChannelSet& mainOut,
                                  const juce::AudioChannelSet& sidechain) const
{
    // The order fixes the bus indices: the sidechain is input bus 1, as getNumSidechainChannels
    // expects. This only asks; the current layout stays.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (mainIn);
    layout.inputBuses.add (sidechain);
    layout.outputBuses.add (mainOut);
    return instance->checkBusesLayoutSupported (layout);
}

bool TestHost::setLayout (const juce::AudioChannelSet& main, const juce::AudioChannelSet& sidechain)
{
    // Layouts change only while the plug-in is inactive, as in a real host.
    const bool wasPrepared = prepared;
    // Clears prepared, which is why its value is saved first.
    release();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (main);
    layout.inputBuses.add (sidechain);
    layout.outputBuses.add (main);
    const bool accepted = instance->setBusesLayout (layout);

    // Runs even when the layout was refused, so a host that was prepared before the call is
    // prepared after it.
    if (wasPrepared)
        prepare (sampleRate, blockSize);

    return accepted;
}

// Can be called again at any time to change rate or block size. The block size is the most the
// plug-in should be given at once and the default step of processSignal.
void TestHost::prepare (double newSampleRate, int maxBlockSize)
{
    release();
    sampleRate = newSampleRate;
    blockSize = maxBlockSize;
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    prepared = true;

    // The plug-in reports its latency for the new rate through an asynchronous restart request,
    // as it would in a real host: let it arrive before anyone asks.
    settle();
}

// Pumps at least once, then goes on until both latencies agree or the time is up. A timeout is not
// reported; a caller who must know compares the two values.
void TestHost::settle (int timeoutMilliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    do
        pumpMessages (5);
    // The left side is what the hosting layer last recorded, the right side what the plug-in
    // answers now. An answer of -1 matches no valid latency, so the loop then runs to the
    // deadline.
    while (instance->getLatencySamples() != getPluginLatencySamples()
           && juce::Time::getMillisecondCounter() < deadline);
}

int TestHost::getPluginLatencySamples() const
{
    auto* component = getComponent();
    Steinberg::Vst::IAudioProcessor* processor = nullptr;

    // A successful queryInterface adds a reference, which the release below gives back; without it
    // the plug-in would never be freed.
    if (component == nullptr
        || component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) != Steinberg::kResultOk
        || processor == nullptr)
        return -1;

    const auto latency = (int) processor->getLatencySamples();
    processor->release();
    return latency;
}

// Does nothing when not prepared, so prepare, setLayout and the destructor can call it freely.
void TestHost::release()
{
    if (prepared)
    {
        instance->releaseResources();
        prepared = false;
    }
}

void TestHost::pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

//==============================================================================
int TestHost::getNumMainChannels() const
{
    return instance->getMainBusNumInputChannels();
}

int TestHost::getNumSidechainChannels() const
{
    const auto* bus = instance->getBus (true, 1);
    // A disabled or absent sidechain has no channels in the buffer.
    return bus != nullptr && bus->isEnabled() ? bus->getNumberOfChannels() : 0;
}

void TestHost::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // JUCE's hosting reads and writes every bus channel of the buffer: a short one would be
    // overrun, so refuse it loudly instead.
    if (! prepared || buffer.getNumChannels() < getNumBufferChannels())
        throw std::invalid_argument ("processBlock needs a prepared plug-in and a buffer with every bus channel");

    instance->processBlock (buffer, midi);
}

int TestHost::getNumBufferChannels() const
{
    // The larger count, not the sum, because input and output share the buffer: stereo with a mono
    // sidechain in and stereo out needs 3 channels.
    return juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
}

juce::AudioBuffer<float> TestHost::makeBlock (int numSamples) const
{
    juce::AudioBuffer<float> buffer (getNumBufferChannels(), numSamples);
    buffer.clear();
    return buffer;
}

void TestHost::processBlock (juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processBlock (buffer, midi);
}

// Feeds the signal in consecutive blocks: 1000 samples at a block size of 512 go in as 512 and
// 488. The plug-in is not reset first, and its latency is not removed, so the output starts with
// that delay. A blockLength above the prepared size is not checked for.
juce::AudioBuffer<float> TestHost::processSignal (const juce::AudioBuffer<float>& mainInput,
                                                  const juce::AudioBuffer<float>* sidechain,
                                                  int blockLength)
{
    const int length = mainInput.getNumSamples();
    const int block = blockLength > 0 ? blockLength : blockSize;
    const int numMain = getNumMainChannels();
    const int numSidechain = getNumSidechainChannels();
    const int numChannels = getNumBufferChannels();

    juce::AudioBuffer<float> output (numMain, length);
    output.clear();

    for (int start = 0; start < length; start += block)
    {
        const int n = juce::jmin (block, length - start);
        // Keeps the memory when the last block is shorter. The contents are undefined afterwards,
        // and channels without input must be silent, hence the clear.
        scratch.setSize (numChannels, n, false, false, true);
        scratch.clear();

        for (int c = 0; c < juce::jmin (numMain, mainInput.getNumChannels()); ++c)
            scratch.copyFrom (c, 0, mainInput, c, start, n);

        // Sidechain channels follow the main ones: with a stereo main bus, the first goes to
        // channel 2.
        if (sidechain != nullptr)
            for (int c = 0; c < juce::jmin (numSidechain, sidechain->getNumChannels()); ++c)
                scratch.copyFrom (numMain + c, 0, *sidechain, c, start, n);

        processBlock (scratch);

        for (int c = 0; c < numMain; ++c)
            output.copyFrom (c, start, scratch, c, 0, n);
    }

    return output;
}

//==============================================================================
juce::HostedAudioProcessorParameter* TestHost::findParameter (const juce::String& paramID) const
{
    const auto hostID = hostParameterID (paramID);

    // Compares hashed IDs, since the hosted parameters do not carry the plug-in's own strings. The
    // result belongs to the instance.
    for (auto* p : instance->getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            if (hosted->getParameterID() == hostID)
                return hosted;

    return nullptr;
}

// For callers that need the parameter to exist: asserts in debug builds and throws in every build.
juce::HostedAudioProcessorParameter& TestHost::getParameter (const juce::String& paramID) const
{
    auto* p = findParameter (paramID);
    jassert (p != nullptr);

    if (p == nullptr)
        throw std::runtime_error (("no parameter " + paramID).toStdString());

    return *p;
}

float TestHost::getNormalised (const juce::String& paramID) const
{
    return getParameter (paramID).getValue();
}

// The gesture calls bracket the change as a single edit, the way a control being moved by hand
// reports it.
void TestHost::setNormalised (const juce::String& paramID, float normalised)
{
    auto& p = getParameter (paramID);
    p.beginChangeGesture();
    p.setValueNotifyingHost (normalised);
    p.endChangeGesture();
}

void TestHost::setChoice (const juce::String& paramID, int index)
{
    const int steps = getParameter (paramID).getNumSteps();
    // Spreads the choices evenly over 0 to 1: index 1 of 3 gives 0.5. A parameter with a single
    // step gets 0, which avoids dividing by zero.
    setNormalised (paramID, steps > 1 ? (float) index / (float) (steps - 1) : 0.0f);
}

void TestHost::setBool (const juce::String& paramID, bool on)
{
    setNormalised (paramID, on ? 1.0f : 0.0f);
}

juce::String TestHost::getText (const juce::String& paramID) const
{
    auto& p = getParameter (paramID);
    return p.getText (p.getValue(), 1024);
}

juce::String TestHost::getTextFor (const juce::String& paramID, float normalised) const
{
    return getParameter (paramID).getText (normalised, 1024);
}

//==============================================================================
juce::MemoryBlock TestHost::saveState() const
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state;
}

void TestHost::restoreState (const juce::MemoryBlock& state)
{
    instance->setStateInformation (state.getData(), (int) state.getSize());
}

// Gives an empty block when the data is not JUCE's binary XML or has no "IComponent" child.
juce::MemoryBlock TestHost::componentStateFrom (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}

juce::MemoryBlock TestHost::hostStateWith (const juce::MemoryBlock& componentState)
{
    // The same wrapping JUCE's hosting writes: the component's stream in base64 under "IComponent".
    juce::XmlElement xml ("VST3PluginState");
    // Only the component's part is written; a state built here carries no separate controller
    // state.
    xml.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (xml, state);
    return state;
}

} // namespace corvane::test
