#pragma once

// PITCH's panel: the constant shift with a sung-against-heard readout, and the two octave voices
// with their levels and pans, shown as level bars and as dots on a pan line.

#include "Panel.h"

namespace corvane
{

class PitchPanel : public Panel
{
public:
    explicit PitchPanel (CorvaneProcessor& processor);
    ~PitchPanel() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchPanel)
};

} // namespace corvane
