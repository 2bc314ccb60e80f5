#pragma once

// The host's window around a plug-in's view, as a host opens it: a native title bar, the view
// as its content (owned by the caller), shown at once.

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvane::test
{

class HostWindow : public juce::DocumentWindow
{
public:
    explicit HostWindow (juce::Component* view)
        : DocumentWindow ("Corvane", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (view, true);
        setTopLeftPosition (20, 20);
        setVisible (true);
    }
};

} // namespace corvane::test
