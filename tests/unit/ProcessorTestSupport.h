#pragma once

#include "processor/PluginProcessor.h"
#include "processor/Parameters.h"

#include <map>
#include <vector>

namespace corvane::test
{

inline juce::RangedAudioParameter& param (CorvaneProcessor& processor, const juce::String& paramID)
{
    auto* p = processor.parameters.getParameter (paramID);
    jassert (p != nullptr);
    return *p;
}

inline float plainValue (CorvaneProcessor& processor, const juce::String& paramID)
{
    auto& p = param (processor, paramID);
    return p.convertFrom0to1 (p.getValue());
}

// The state a host would save now, parsed.
inline std::unique_ptr<juce::XmlElement> savedStateXml (CorvaneProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// Setup helper: no gesture, as a host automating the parameter would do it.
inline void setPlain (CorvaneProcessor& processor, const juce::String& paramID, float plain)
{
    auto& p = param (processor, paramID);
    p.setValueNotifyingHost (p.convertTo0to1 (plain));
}

inline std::vector<juce::RangedAudioParameter*> rangedParameters (CorvaneProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> result;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            result.push_back (ranged);
    return result;
}

// A normalised value whose snapped plain value differs from the parameter's default, and differs
// per parameter so that a value landing on the wrong parameter shows.
inline float nonDefaultValue (const juce::RangedAudioParameter& p, int salt)
{
    const float candidates[] = { 0.83f, 0.17f, 1.0f, 0.0f };

    for (int i = 0; i < 4; ++i)
    {
        const float v = p.convertTo0to1 (p.convertFrom0to1 (candidates[(i + salt) % 4]));
        if (std::abs (v - p.getDefaultValue()) > 0.001f)
            return v;
    }

    jassertfalse;
    return p.getDefaultValue();
}

// Counts what the program tells the host: gestures and value changes, per parameter ID.
struct HostRecorder : juce::AudioProcessorListener
{
    explicit HostRecorder (CorvaneProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[idOf (index)]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[idOf (index)]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[idOf (index)]; }

    int totalBegins() const
    {
        int n = 0;
        for (const auto& entry : begins)
            n += entry.second;
        return n;
    }

    juce::StringArray gestureIDs() const
    {
        juce::StringArray ids;
        for (const auto& entry : begins)
            ids.add (entry.first);
        ids.sort (false);
        return ids;
    }

    juce::String idOf (int index) const
    {
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]))
            return p->paramID;
        return {};
    }

    CorvaneProcessor& processor;
    std::map<juce::String, int> begins, ends, changes;
};

} // namespace corvane::test
