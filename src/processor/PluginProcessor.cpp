#include "PluginProcessor.h"

#include "editor/CorvaneEditor.h"

#include "Parameters.h"

#include <memory>

namespace
{
    bool isMonoOrStereo (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    }

    float blockMagnitude (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
    {
        float peak = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            peak = juce::jmax (peak, buffer.getMagnitude (c, 0, numSamples));
        return peak;
    }

    void raisePeak (std::atomic<float>& peak, float value)
    {
        auto current = peak.load();
        while (value > current && ! peak.compare_exchange_weak (current, value))
        {
        }
    }

    // JUCE makes its desktop the first time anything asks for it. On Linux its constructor asks
    // the desktop's settings tool for the theme and the display scale, each through a child
    // process started by fork(): a copy of the whole host, whose every page the audio thread
    // then writes to takes a copy-on-write fault until the child execs. Left to the window's
    // first opening, that lands in the middle of playback; made here, it happens while the host
    // is still setting the plug-in up.
    void makeDesktopNow()
    {
        const auto make = [] { juce::Desktop::getInstance().getDisplays(); };
        auto* messageManager = juce::MessageManager::getInstance();

        if (messageManager->isThisTheMessageThread())
        {
            make();
            return;
        }

        // Until a window hands the plug-in the host's event loop, JUCE runs its messages on a
        // thread of its own, and hosts may construct plug-ins on any thread: the desktop is made
        // there, and construction waits for it. The wait is bounded, for a message thread that
        // is itself waiting on this construction; the desktop is then made as soon as it is free.
        auto made = std::make_shared<juce::WaitableEvent>();
        if (juce::MessageManager::callAsync ([make, made] { make(); made->signal(); }))
            made->wait (1000);
    }
}

CorvaneProcessor::CorvaneProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Corvane", corvane::createLayout()),
      paramSource (parameters)
{
    bypassParameter = parameters.getParameter (corvane::ParamIDs::bypass);
    bypassValue = parameters.getRawParameterValue (corvane::ParamIDs::bypass);
    lowLatencyValue = parameters.getRawParameterValue (corvane::ParamIDs::lowLatency);
    makeDesktopNow();
    startTimer (100);
}

CorvaneProcessor::~CorvaneProcessor()
{
    stopTimer();
}

bool CorvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (! isMonoOrStereo (out))
        return false;

    if (layouts.getMainInputChannelSet() != out)
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto& sidechain = layouts.inputBuses.getReference (1);
        if (sidechain.size() > 0 && ! isMonoOrStereo (sidechain))
            return false;
    }

    return true;
}

void CorvaneProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;

    chain.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    chain.setLowLatency (lowLatencyValue->load() > 0.5f);

    if (chain.latencySamples != getLatencySamples())
        setLatencySamples (chain.latencySamples);

    for (auto& line : dryDelayLines)
    {
        line.prepareForLatency ((int) std::lround (0.02 * sampleRate));
        line.setDelayClamped ((float) chain.latencySamples);
    }

    bypassMix = bypassValue->load() > 0.5f ? 1.0f : 0.0f;
    dryBuffer.setSize (2, juce::jmax (1, maximumExpectedSamplesPerBlock), false, false, true);
}

void CorvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    auto input = getBusBuffer (buffer, true, 0);
    auto output = getBusBuffer (buffer, false, 0);
    const int used = juce::jmin (output.getNumChannels(), 2);

    if (used == 0 || n == 0)
        return;

    // Low latency follows its switch at the block boundary; the dry rings keep their contents.
    const bool wantLow = lowLatencyValue->load() > 0.5f;
    if (wantLow != chain.lowLatencyActive)
    {
        chain.setLowLatency (wantLow);
        for (auto& line : dryDelayLines)
            line.setDelayClamped ((float) chain.latencySamples);
    }

    const float* sidechain[2] = { nullptr, nullptr };
    int numSidechain = 0;

    if (getBusCount (true) >= 2)
    {
        auto sc = getBusBuffer (buffer, true, 1);
        numSidechain = juce::jmin (sc.getNumChannels(), 2);

        for (int c = 0; c < numSidechain; ++c)
            sidechain[c] = sc.getReadPointer (c);

        if (numSidechain >= 1 && blockMagnitude (sc, numSidechain, n) > 0.0001f)
            sidechainActive = true;
    }

    if (! midi.isEmpty())
        midiReceived = true;

    double bpm = 120.0;
    bool playing = false;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            if (const auto tempo = position->getBpm())
                bpm = *tempo;
            playing = position->getIsPlaying();
        }
    }

    if (transportPlaying.load() && ! playing && chain.listening.load())
        transportStopped = true;
    transportPlaying = playing;

    raisePeak (inputPeak, input.hasBeenCleared() ? 0.0f : blockMagnitude (input, input.getNumChannels(), n));

    // Processing is in place: the output channels still hold the unprocessed input here.
    if (dryBuffer.getNumSamples() < n)
        dryBuffer.setSize (2, n, false, false, true);

    for (int j = 0; j < 2; ++j)
    {
        const float* src = output.getReadPointer (juce::jmin (j, used - 1));
        float* dst = dryBuffer.getWritePointer (j);
        auto& line = dryDelayLines[j];

        for (int k = 0; k < n; ++k)
            dst[k] = line.process (src[k]);
    }

    const auto snapshot = corvane::ChainParams::fromTree (paramSource);
    float* mainChannels[2] = { output.getWritePointer (0), used == 2 ? output.getWritePointer (1) : nullptr };
    chain.process (snapshot, mainChannels, used, numSidechain > 0 ? sidechain : nullptr, numSidechain, n, midi, bpm);

    // Bypass crossfades towards the latency-aligned dry input over 15 ms.
    const bool bypassTarget = bypassValue->load() > 0.5f;
    const float step = 1.0f / ((float) currentSampleRate.load() * 0.015f);

    for (int k = 0; k < n; ++k)
    {
        bypassMix = juce::jlimit (0.0f, 1.0f, bypassMix + (bypassTarget ? step : -step));

        if (bypassMix > 0.0f)
        {
            for (int c = 0; c < used; ++c)
            {
                float* out = mainChannels[c];
                const float dry = dryBuffer.getSample (c, k);
                out[k] = out[k] + (dry - out[k]) * bypassMix;
            }
        }
    }

    // Nothing non-finite or runaway leaves the plug-in.
    for (int c = 0; c < used; ++c)
    {
        float* out = output.getWritePointer (c);

        for (int k = 0; k < n; ++k)
        {
            if (! std::isfinite (out[k]))
            {
                chain.reset();
                output.clear();
                break;
            }

            out[k] = juce::jlimit (-4.0f, 4.0f, out[k]);
        }
    }

    raisePeak (outputPeak, blockMagnitude (output, used, n));
}

juce::AudioProcessorEditor* CorvaneProcessor::createEditor()
{
    return new CorvaneEditor (*this);
}

juce::String CorvaneProcessor::getCurrentUserPreset() const
{
    const juce::SpinLock::ScopedLockType lock (userPresetLock);
    return currentUserPreset;
}

void CorvaneProcessor::setCurrentUserPreset (const juce::String& name)
{
    const juce::SpinLock::ScopedLockType lock (userPresetLock);
    currentUserPreset = name;
    currentUserPresetFile = juce::File();
    userPresetInState = true;
}

void CorvaneProcessor::setCurrentPresets (int factoryIndex, const juce::String& userName, const juce::File& userFile)
{
    const juce::SpinLock::ScopedLockType lock (userPresetLock);
    currentFactoryPreset.exchange (factoryIndex);
    currentUserPreset = userName;
    currentUserPresetFile = userFile;
    userPresetInState = true;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaneProcessor();
}
