#pragma once

// The last 180 editor ticks (about 4 s) of the gate: the mic level as a grey area, the level after
// the gate as a line in the accent, the threshold dashed, and the ticks where the gate held the
// voice down shaded. One entry per tick, whatever the audio block rate.

#include "Panel.h"

#include <array>

namespace corvane
{

class GateHistory : public Live
{
public:
    static constexpr int numEntries = 180;

    struct Entry
    {
        float level = -100.0f; // dB
        float gain = 0.0f;     // dB
    };

    explicit GateHistory (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;
    void tick() override;

    /** Entry i in age order: 0 is the oldest, numEntries - 1 the newest. */
    const Entry& entryByAge (int i) const noexcept { return entries[(size_t) ((writeIndex + i) % numEntries)]; }

private:
    CorvaneProcessor& processor;
    std::array<Entry, numEntries> entries {};
    int writeIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GateHistory)
};

} // namespace corvane
