#pragma once

// The vocoder's band levels as bars, from the envelopes the engine publishes for each band.
// A bar jumps up with its band and falls by 0.85 per tick, so syllables stay visible; in
// talk-box mode there are no bands and the view says so instead.

#include "Panel.h"

#include <array>

namespace corvane
{

class BandDisplay : public Live
{
public:
    explicit BandDisplay (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;
    void tick() override;

    static constexpr int maxBands = 32;

    /** Displayed level of each band, 0..1 (-70 dB .. -10 dB). */
    const std::array<float, maxBands>& getLevels() const noexcept { return levels; }

private:
    CorvaneProcessor& processor;
    std::array<float, maxBands> levels {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandDisplay)
};

} // namespace corvane
