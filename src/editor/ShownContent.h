#pragma once

// What a region of the window shows, kept so that the editor's tick repaints the region only when
// that changes. JUCE's software renderer pays for every pixel of every repaint (and for what lies
// behind a component that is not opaque), so a picture that stands still must not be redrawn 45
// times a second.
//
// The tick asks `changed` with what the region would show now; when it answers true the caller
// repaints the region. Paint code that draws the region from the live values reports what it drew
// through `drawn`: when that differs from what the tick last asked for (a repaint of some other
// region overlapped it between two ticks, or the window system had an area painted that a tooltip
// or another window uncovered, and it drew other values into part of the region), the next tick
// repaints the whole region, so no part of it can stay behind. Such a paint may catch a value that
// is gone again by the next tick (a host's automation passing through it): the region's content
// then equals what the tick asked for, and only the report tells that the screen shows otherwise.
// Every paint that reads live values must therefore report what it drew, drawn from that reading.

#include <optional>

namespace corvane
{

template <typename Content>
class ShownContent
{
public:
    /** True, and remembers `now`, when the region must be repainted to show it. */
    bool changed (const Content& now)
    {
        if (shown.has_value() && *shown == now)
            return false;

        shown = now;
        return true;
    }

    /** Called from paint with what it drew. */
    void drawn (const Content& painted) const
    {
        if (shown.has_value() && ! (*shown == painted))
            shown.reset();
    }

    /** Forgets what was shown: the next `changed` answers true. */
    void forget() { shown.reset(); }

private:
    mutable std::optional<Content> shown;
};

} // namespace corvane
