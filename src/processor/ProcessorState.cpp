#include "PluginProcessor.h"

#include "Parameters.h"
#include "ProcessorState.h"
#include "XmlDepthCheck.h"

#include <cstring>

namespace corvane
{

juce::ValueTree findParamChild (const juce::ValueTree& tree, const juce::String& paramID)
{
    for (const auto& child : tree)
        if (child.hasType ("PARAM") && child.getProperty ("id").toString() == paramID)
            return child;

    return {};
}

void rescaleLegacyLevels (const LegacyGetter& get, const LegacySetter& set)
{
    set ("h1Level", get ("h1Level", 70.0f) * 0.638f);
    set ("h2Level", get ("h2Level", 55.0f) * 0.638f);
    set ("octDown", get ("octDown", 0.0f) * 0.733f);
    set ("octUp", get ("octUp", 0.0f) * 0.925f);

    const float w = get ("dblWidth", 80.0f);
    const float t = get ("dblTakes", 0.0f);
    const float u = w * 0.01f * 0.5f + 0.5f;
    const float f = std::sqrt (((1.0f - u) * (1.0f - u) + u * u) * 0.5f) * (t > 0.5f ? 0.72f : 1.0f) * 0.7f;
    set ("dblAmount", get ("dblAmount", 50.0f) * f);
}

} // namespace corvane

namespace
{
    constexpr int numFactoryPresets = 36;

    // The state's XML text as getXmlFromBinary reads it: after "VC2!" and a length, that many
    // bytes of UTF-8, cut to the data. Reading it here lets the text be checked before the parser
    // sees it; it is the very text the parser is then given.
    juce::String stateText (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8 || std::memcmp (data, "VC2!", 4) != 0)
            return {};

        const auto* bytes = static_cast<const char*> (data);
        const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

        if (length <= 0)
            return {};

        return juce::String::fromUTF8 (bytes + 8, juce::jmin (sizeInBytes - 8, length));
    }

    int sanitisedPresetIndex (const juce::var& value)
    {
        const int index = value;
        return (index >= -1 && index < numFactoryPresets) ? index : -1;
    }
}

void CorvaneProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // The host may call this from any thread: the properties go on the copy that is written,
    // never on the live tree.
    auto copy = parameters.copyState();

    int factoryPreset = 0;
    juce::String userPreset;
    bool withUserPreset = false;

    {
        const juce::SpinLock::ScopedLockType lock (userPresetLock);
        factoryPreset = currentFactoryPreset.load();
        userPreset = currentUserPreset;
        withUserPreset = userPresetInState;
    }

    // A property the copy already holds (from a restored state) keeps its place, and a new one
    // goes after those, in this order: where earlier versions put them, so the same settings
    // keep saving to the same bytes.
    copy.setProperty ("preset", factoryPreset, nullptr);
    if (withUserPreset)
        copy.setProperty ("userPreset", userPreset, nullptr);
    copy.setProperty ("version", "0.5", nullptr);

    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destination);
}

void CorvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto text = stateText (data, sizeInBytes);

    // Nesting far beyond anything we write would exhaust the stack of the thread that parses it.
    if (! corvane::isWithinXmlDepth (text, corvane::maxXmlNesting))
        return;

    const auto xml = juce::parseXML (text);

    // Anything that is not our state leaves the instance exactly as it was.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    const double version = tree.getProperty ("version", "0").toString().getDoubleValue();

    if (version < 0.5)
    {
        corvane::rescaleLegacyLevels (
            [&tree] (const juce::String& id, float fallback)
            {
                const auto child = corvane::findParamChild (tree, id);
                return child.isValid() ? (float) child.getProperty ("value", 0.0f) : fallback;
            },
            [&tree] (const juce::String& id, float value)
            {
                auto child = corvane::findParamChild (tree, id);
                if (child.isValid())
                    child.setProperty ("value", (double) value, nullptr);
            });

        const int preset = tree.getProperty ("preset", -1);
        if (preset > 14)
            tree.setProperty ("preset", preset + 1, nullptr);

        tree.setProperty ("version", "0.5", nullptr);
    }

    // A value that is not a number would reach the engine as NaN: it takes the default instead.
    for (auto child : tree)
    {
        if (! child.hasType ("PARAM"))
            continue;

        const double value = child.getProperty ("value", 0.0);
        if (! std::isfinite (value))
            if (auto* param = parameters.getParameter (child.getProperty ("id").toString()))
                child.setProperty ("value", (double) param->convertFrom0to1 (param->getDefaultValue()), nullptr);
    }

    const int preset = sanitisedPresetIndex (tree.getProperty ("preset", -1));
    tree.setProperty ("preset", preset, nullptr);

    const auto userPreset = tree.getProperty ("userPreset", juce::String()).toString();
    const bool withUserPreset = tree.hasProperty ("userPreset");

    // The restored properties stay on the tree where they stand, so that the next save writes
    // them in the same places; from here on the members are what a save writes.
    parameters.replaceState (tree);

    const juce::SpinLock::ScopedLockType lock (userPresetLock);
    currentFactoryPreset.exchange (preset);
    currentUserPreset = userPreset;
    currentUserPresetFile = juce::File();
    userPresetInState = withUserPreset;
}
