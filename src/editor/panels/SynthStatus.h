#pragma once

// TALK's status box: whether a carrier is playing, and which notes. It reads what the engine
// published for the last block (the talk status and up to four carrier notes) and whether
// audio has ever reached the sidechain. Polled on every editor tick while the panel shows;
// repaints when what it says changed.

#include "Panel.h"
#include "editor/ShownContent.h"

namespace corvane
{

class SynthStatus : public Live
{
public:
    explicit SynthStatus (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;
    /** Repaints only when what the box says changed. */
    void tick() override;

    struct Shown
    {
        juce::String title;
        juce::String notes;  // the carrier's notes, only while the synth plays
        juce::String detail;
        bool light = false;

        bool operator== (const Shown& o) const
        {
            return title == o.title && notes == o.notes && detail == o.detail && light == o.light;
        }
    };

    /** What the box says for the engine's current status. */
    static Shown describe (CorvaneProcessor& processor);

private:
    CorvaneProcessor& processor;
    ShownContent<Shown> shownContent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SynthStatus)
};

} // namespace corvane
