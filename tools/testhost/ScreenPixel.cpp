// Reads one pixel of a window's native X11 image and returns it as a colour, or nothing when there
// is no peer, display or viewable window. The macro must precede the JUCE include, which then
// brings in the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ScreenPixel.h"

namespace corvane::test
{

std::optional<juce::Colour> pixelOnScreen (juce::Component& window, juce::Point<int> at)
{
    auto* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return std::nullopt;

    auto* display = windowSystem->getDisplay();
    const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    auto& x = *juce::X11Symbols::getInstance();

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};
    if (x.xGetWindowAttributes (display, handle, &attributes) == 0 || attributes.map_state != IsViewable)
        return std::nullopt;

    // X answers this request with an error if the window is not viewable, hence the check above
    // under the same lock.
    auto* image = x.xGetImage (display, handle, at.x, at.y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;

    const auto pixel = XGetPixel (image, 0, 0);
    x.xDestroyImage (image);

    // A 24-bit true-colour visual, as every X server JUCE draws on offers.
    return juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff));
}

} // namespace corvane::test
