// Asks the X server on Linux and BSD, JUCE's component state elsewhere; the define must precede
// the include, or the X11 declarations used here stay hidden.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "OnScreen.h"

namespace corvane
{

bool isOnScreen (juce::ComponentPeer& peer)
{
   #if JUCE_LINUX || JUCE_BSD
    // X tells a mapped window inside an unmapped one from one that shows.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    // Without a display connection there is nothing to query, so the answer is no.
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return false;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};
    // Zero means the query failed, which counts as not on screen.
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (windowSystem->getDisplay(),
                                                                  (::Window) (juce::pointer_sized_uint) peer.getNativeHandle(),
                                                                  &attributes) != 0
        && attributes.map_state == IsViewable;
   #else
    return peer.getComponent().isShowing();
   #endif
}

} // namespace corvane
