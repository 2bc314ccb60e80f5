#pragma once

// A horizontal gain-reduction meter: label, a bar that grows from the right, and a readout.
// Rises show at once; falls close a quarter of the gap per tick, so short reductions stay readable.

#include "Panel.h"

#include <functional>

namespace corvane
{

class MeterStrip : public Live
{
public:
    /** source returns the current reduction in dB as a positive number; range fills the bar. */
    MeterStrip (juce::String label, juce::Colour colour, float range, std::function<float()> source);

    void paint (juce::Graphics&) override;
    void tick() override;

    float getValue() const noexcept { return value; }

    /** "0.0 dB" below 0.05 dB, else the reduction with a minus sign and one decimal. */
    static juce::String readout (float reductionDb);

private:
    juce::String label;
    juce::Colour colour;
    float range;
    float value = 0.0f;
    std::function<float()> source;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterStrip)
};

} // namespace corvane
