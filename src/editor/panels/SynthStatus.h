#pragma once

// TALK's status box: whether a carrier is playing, and which notes. It reads what the engine
// published for the last block (the talk status and up to four carrier notes) and whether
// audio has ever reached the sidechain. Repaints on every editor tick while the panel shows.

#include "Panel.h"

namespace corvane
{

class SynthStatus : public Live
{
public:
    explicit SynthStatus (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;

    struct Shown
    {
        juce::String title;
        juce::String notes;  // the carrier's notes, only while the synth plays
        juce::String detail;
        bool light = false;
    };

    /** What the box says for the engine's current status. */
    static Shown describe (CorvaneProcessor& processor);

private:
    CorvaneProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SynthStatus)
};

} // namespace corvane
