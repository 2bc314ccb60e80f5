#pragma once

// The stereo field from above: the singer at the top of the stage, the doubled takes spread
// left and right by the width, each with a halo that grows with the looseness and a slow
// wobble. It draws from the doubler's knobs only; the wobble's phase advances once per tick
// while the panel shows.

#include "Panel.h"

namespace corvane
{

class StereoView : public Live
{
public:
    explicit StereoView (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;
    void tick() override;

    float getPhase() const noexcept { return phase; }

private:
    CorvaneProcessor& processor;
    float phase = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoView)
};

} // namespace corvane
