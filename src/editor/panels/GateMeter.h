#pragma once

// The gate's input meter with its threshold handle: a level bar with a peak marker over a -80..0 dB
// scale, the part below the threshold hatched as the zone the gate closes on. Dragging anywhere on
// it sets "gateThresh" as one host gesture per press; the handle follows the parameter, so host
// automation and the Threshold knob move it too.

#include "Panel.h"

namespace corvane
{

class GateMeter : public Live
{
public:
    explicit GateMeter (CorvaneProcessor& processor);
    ~GateMeter() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void tick() override;

    float getLevel() const noexcept { return level; }
    float getPeak() const noexcept { return peak; }

    /** x of a level in dB: -80 dB at x = 10, 0 dB at W - 10. */
    static float levelToX (float db, int width) noexcept;

    static constexpr int peakHoldTicks = 40;

private:
    CorvaneProcessor& processor;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    float level = -100.0f;
    float peak = -100.0f;
    int peakHold = 0;
    bool gestureOpen = false; // between a press on the track and its release

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GateMeter)
};

} // namespace corvane
