#pragma once

// What the pitch tracker hears right now: the sung note with its frequency and how far off it
// is, the tracker's confidence as a word and a twelve-segment bar, and the notes held on MIDI.
// Repaints on every editor tick while TUNE's panel shows.

#include "Panel.h"

namespace corvane
{

class TrackerView : public Live
{
public:
    explicit TrackerView (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;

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
    };

    static Readout read (CorvaneProcessor& processor);

private:
    CorvaneProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackerView)
};

} // namespace corvane
