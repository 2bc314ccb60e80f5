#pragma once

// PITCH's two octave voices side by side: the note each sings and its level, where the bar's
// middle mark is 100 % (as loud as you) and the full bar 200 %. Repaints on every editor tick.

#include "Panel.h"

namespace corvane
{

class OctReadout : public Live
{
public:
    explicit OctReadout (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;

    struct Box
    {
        bool active = false;
        juce::String note;   // the note, "-" when unvoiced, "off" when not active
        float level = 0.0f;  // fraction, 1 = 100 %
    };

    /** The DOWN box (up = false) or the UP box as the next paint shows it. */
    static Box read (CorvaneProcessor& processor, bool up);

    /** Width of the filled part of a bar b px wide: 100 % fills half, 200 % all of it. */
    static float fillWidth (float barWidth, float level) noexcept;

private:
    CorvaneProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OctReadout)
};

} // namespace corvane
