#pragma once

// What the screen shows of a window, read back from the window system: the colour at a point of
// it, or none while the window is not on the screen (not mapped, or inside one that is not). A
// plug-in's picture sits in a window of its own inside the host's, and is read back with it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace corvane::test
{

std::optional<juce::Colour> pixelOnScreen (juce::Component& window, juce::Point<int> at);

} // namespace corvane::test
