#pragma once

// One harmony voice as it sings now: its note, its distance from your (tuned) note, and a level
// bar that jumps up at once and falls back by 0.85 per editor tick.

#include "Panel.h"

namespace corvane
{

class VoiceReadout : public Live
{
public:
    VoiceReadout (CorvaneProcessor& processor, int voice);

    void paint (juce::Graphics&) override;
    void tick() override;

    float getPeak() const noexcept { return peak; }

    struct Texts
    {
        juce::String note;      // "-" when the voice is silent or the cell holds no MIDI note
        juce::String interval;  // "+3 st", "-4 st", "0 st", or empty when there is none to show
    };

    static Texts read (CorvaneProcessor& processor, int voice);

private:
    CorvaneProcessor& processor;
    const int voice;
    float peak = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceReadout)
};

} // namespace corvane
