/*
 * Turns editor and key-detection requests into host-notified parameter changes, each wrapped in
 * its own gesture, and keeps the reported latency in step with the low-latency switch.
 */
#include "PluginProcessor.h"

#include "Parameters.h"

void CorvaneProcessor::updateLatency()
{
    // At 48 kHz this gives 480 samples with low latency on, 960 with it off.
    const double seconds = lowLatencyValue->load() > 0.5f ? 0.01 : 0.02;
    const int latency = (int) std::lround (seconds * currentSampleRate.load());

    // The timer lands here every 100 ms, so the host is told only of a real change.
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void CorvaneProcessor::setParameterValue (const juce::String& paramID, float plainValue)
{
    if (auto* param = parameters.getParameter (paramID))
    {
        param->beginChangeGesture();
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
        param->endChangeGesture();
    }
}

void CorvaneProcessor::setKeyAndScale (int key, int scale)
{
    setParameterValue (corvane::ParamIDs::key, (float) key);
    setParameterValue (corvane::ParamIDs::scale, (float) scale);
    // Flips set for the previous scale would otherwise carry over.
    clearScaleFlips();
}

void CorvaneProcessor::clearScaleFlips()
{
    for (int n = 0; n < 12; ++n)
    {
        if (auto* param = parameters.getParameter (corvane::flipParamID (n)))
        {
            // Notes not flipped send the host no gesture.
            if (param->getValue() > 0.5f)
            {
                param->beginChangeGesture();
                param->setValueNotifyingHost (0.0f);
                param->endChangeGesture();
            }
        }
    }
}

void CorvaneProcessor::toggleScaleNote (int pitchClass)
{
    // Out-of-range notes clamp, not wrap: 12 toggles 11.
    if (auto* param = parameters.getParameter (corvane::flipParamID (juce::jlimit (0, 11, pitchClass))))
    {
        param->beginChangeGesture();
        param->setValueNotifyingHost (param->getValue() > 0.5f ? 0.0f : 1.0f);
        param->endChangeGesture();
    }
}
