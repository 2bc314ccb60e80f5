#pragma once

// The reverb's tail on a time line: the dry hit, the predelay as a dashed gap, the decay curve
// falling to -60 dB at the decay time (the spring's with its wobble), and six early reflections
// spaced by the type and size. It repaints only when one of the four settings it draws changes.

#include "Panel.h"

namespace corvane
{

class TailView : public Live
{
public:
    explicit TailView (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;
    void tick() override;

    /** The time the view spans in ms: a quarter past the decay, plus the predelay, within 1.5 .. 16 s. */
    static float spanMs (float predelayMs, float decaySeconds, int mode);

    /** Spacing of the early reflections in ms for a type and a "revSize" in %. */
    static float reflectionGapMs (int mode, float size);

    int getRepaintCount() const noexcept { return repaints; }

private:
    CorvaneProcessor& processor;
    float predelay = -1.0f;
    float decay = -1.0f;
    float mode = -1.0f;
    float size = -1.0f;
    int repaints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TailView)
};

} // namespace corvane
