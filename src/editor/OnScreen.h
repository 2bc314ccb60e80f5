#pragma once

// Whether a window is on the screen: mapped, and every window it sits in mapped too, so that a
// person can see it. A plug-in's window is put inside the host's window before the host shows
// that; until the window manager has shown it, the host's idea of its own window's size can
// still be the one it had before it was laid out.

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{

bool isOnScreen (juce::ComponentPeer& peer);

} // namespace corvane
