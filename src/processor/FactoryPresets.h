#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace corvane
{

/** One stored setting of a factory preset: a parameter ID and its plain value (a choice as its
    index, a switch as 0 or 1). */
struct PresetValue
{
    juce::String paramID;
    float value = 0.0f;
};

struct Preset
{
    juce::String category;
    juce::String name;
    juce::String description;
    std::vector<PresetValue> values;
};

/** The 36 factory presets, ready to apply. The table is written in the level scale of states
    before version 0.5, so on first use it is completed once: reverb decay and doubler delay
    filled in where a preset turns those blocks on without them, the old reverb tone turned
    into a high cut, and old levels rescaled. */
const std::vector<Preset>& factoryPresets();

/** True when applying the preset must leave this parameter alone: the host-facing switches and
    input gain always, key and scale unless the preset sets them. */
bool isExcludedFromFactoryPreset (const Preset& preset, const juce::String& paramID);

} // namespace corvane
