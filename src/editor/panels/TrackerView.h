#pragma once

// What the pitch tracker hears right now: the sung note with its frequency and how far off it
// is, the tracker's confidence as a word and a twelve-segment bar, and the notes held on MIDI.
// Polled on every editor tick while TUNE's panel shows; repaints when what it reads changed.

#include "Panel.h"
#include "editor/ShownContent.h"

namespace corvane
{

class TrackerView : public Live
{
public:
    explicit TrackerView (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;
    /** Repaints only when the readout changed. */
    void tick() override;

    /** Everything one paint shows, read once from the engine's cells and the parameters. */
    struct Readout
    {
        bool voiced = false;
        juce::String name;       // "-" when unvoiced
        juce::String detail;     // "220.0 Hz · in tune", or "Not singing"
        juce::String confidence; // "Clear", "OK", "Unsure" or "-"
        int litSegments = 0;     // of twelve
        bool anyHeld = false;
        juce::String midi;       // "MIDI: nothing held", or "MIDI: C4 E4 (not used)"

        bool operator== (const Readout& o) const
        {
            return voiced == o.voiced && name == o.name && detail == o.detail && confidence == o.confidence
                && litSegments == o.litSegments && anyHeld == o.anyHeld && midi == o.midi;
        }
    };

    static Readout read (CorvaneProcessor& processor);

private:
    CorvaneProcessor& processor;
    ShownContent<Readout> shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackerView)
};

} // namespace corvane
