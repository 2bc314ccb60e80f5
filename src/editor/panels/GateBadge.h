#pragma once

// OPEN / CLOSED pill for the gate, with the legend of the history's two colours to its left.
// Open means more than half of the last audio block's samples passed the gate.

#include "Panel.h"

namespace corvane
{

class GateBadge : public Live
{
public:
    explicit GateBadge (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;
    void tick() override;

    bool isOpen() const noexcept { return open; }

private:
    CorvaneProcessor& processor;
    bool open = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GateBadge)
};

} // namespace corvane
