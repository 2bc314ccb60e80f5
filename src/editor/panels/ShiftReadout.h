#pragma once

// PITCH's shift line: the note you sing, an arrow, the note you hear, and the shift setting in
// semitones and cents at the right. Repaints on every editor tick while the panel shows.

#include "Panel.h"

namespace corvane
{

class ShiftReadout : public Live
{
public:
    explicit ShiftReadout (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;

    struct Texts
    {
        juce::String sung, heard, summary;
    };

    static Texts read (CorvaneProcessor& processor);

private:
    CorvaneProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShiftReadout)
};

} // namespace corvane
