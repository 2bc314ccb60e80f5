#pragma once

// The EQ curve's frequency labels, in the section's title row above the curve. They are placed
// from the curve's own position and width, so they stay over its grid lines at any section width.

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{

class EqCurve;

class FreqMarks : public juce::Component
{
public:
    explicit FreqMarks (EqCurve* curve);

    void paint (juce::Graphics&) override;

    /** The centre of a frequency's label in this component's coordinates. */
    float labelCentre (double hz) const;

private:
    EqCurve* curve;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FreqMarks)
};

} // namespace corvane
