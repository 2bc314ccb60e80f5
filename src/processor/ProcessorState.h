#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace corvane
{

using LegacyGetter = std::function<float (const juce::String&, float)>;
using LegacySetter = std::function<void (const juce::String&, float)>;

// Converts levels stored before version 0.5 to the current scale. Values are read and written
// through the caller's accessors so a state tree, a preset file and the factory table share it;
// the setter must only touch values that are already stored.
void rescaleLegacyLevels (const LegacyGetter& get, const LegacySetter& set);

// The first "PARAM" child whose "id" is paramID, or an invalid tree.
juce::ValueTree findParamChild (const juce::ValueTree& tree, const juce::String& paramID);

} // namespace corvane
