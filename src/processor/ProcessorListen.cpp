#include "PluginProcessor.h"

#include "Parameters.h"
#include "dsp/engine/KeyDetector.h"

void CorvaneProcessor::timerCallback()
{
    updateLatency();

    if (chain.listening.load() && (transportStopped.load() || chain.secondsHeard.load() > 90.0))
        finishListening();
}

void CorvaneProcessor::setListenStatus (const juce::String& text)
{
    listenStatus = text;
    listenStatusTime = juce::Time::getMillisecondCounterHiRes() * 0.001;
}

void CorvaneProcessor::toggleListening()
{
    if (chain.listening.load())
    {
        finishListening();
        return;
    }

    {
        // The audio thread feeds the detector only inside a block; holding the callback lock
        // means no block is running while the detector is cleared.
        const juce::ScopedLock sl (getCallbackLock());
        chain.startListening();
    }

    transportStopped = false;
    setListenStatus ("Listening... play the song, then stop (or press Listen again)");
}

void CorvaneProcessor::finishListening()
{
    chain.stopListening();
    transportStopped = false;

    int tonic = 0;
    bool minor = false;
    float confidence = 0.0f;
    bool heard = false;

    {
        // A block that started while the flag was still set may be feeding the detector:
        // wait for it to end before reading what was accumulated.
        const juce::ScopedLock sl (getCallbackLock());
        heard = chain.secondsHeard.load() >= 2.0 && corvane::estimateKey (chain.keyDetector, tonic, minor, confidence);
    }

    if (! heard)
    {
        setListenStatus ("Didn't hear enough. Press Listen and play a bit more of the song.");
        return;
    }

    const int scale = minor ? 2 : 1;
    setKeyAndScale (tonic, scale);
    setListenStatus ("Heard " + corvane::noteNameInKey (tonic, tonic, scale) + (minor ? " minor" : " major")
                     + (confidence < 0.35f ? " (not sure: check by ear)" : ""));
}
