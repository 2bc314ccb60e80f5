#pragma once

// The STRIP EQ's response: the same low cut, body, presence and air filters the engine runs,
// designed at 48 kHz and evaluated on a log axis from 20 Hz to 20 kHz. It costs five complex
// divisions per 2 px column, so it redraws only when one of its four parameters changed.

#include "Panel.h"

namespace corvane
{

class EqCurve : public Live
{
public:
    explicit EqCurve (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;
    void tick() override;

    /** The drawn response in dB at a frequency, for the four values last picked up by tick
        (not limited to the view's -40 dB floor). */
    double responseDb (double hz) const;

    static constexpr double designRate = 48000.0;
    static constexpr float pixelsPerDb = 1.3f;

private:
    CorvaneProcessor& processor;
    float lowCut = -1.0f, body = -1.0f, presence = -1.0f, air = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqCurve)
};

} // namespace corvane
