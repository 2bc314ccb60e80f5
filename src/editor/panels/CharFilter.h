#pragma once

// CHARACTER's cut filters as a curve over 20 Hz .. 20 kHz: the low cut and the high cut (each two
// sections, a fourth-order Butterworth slope), drawn from the same designs the block uses.
// Repaints only when one of the two cut frequencies changes.

#include "Panel.h"

namespace corvane
{

class CharFilter : public Live
{
public:
    explicit CharFilter (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;
    void tick() override;

    /** The low cut takes effect above this, the high cut below the other; outside they are off. */
    static constexpr float lowCutOffAtOrBelow = 21.0f;
    static constexpr float highCutOffAtOrAbove = 19900.0f;

    /** Response of both cuts at a frequency in dB, as drawn: floored at -40. */
    static double responseDb (float lowCut, float highCut, double hz);

    /** The curve's y for a response in dB in a view H px high: 0 dB at 0.4 H, 0.6 px per dB. */
    static float dbToY (double db, float height) noexcept;

    int getRepaintCount() const noexcept { return repaints; }

private:
    CorvaneProcessor& processor;
    float lastLowCut = -1.0f;
    float lastHighCut = -1.0f;
    int repaints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CharFilter)
};

} // namespace corvane
