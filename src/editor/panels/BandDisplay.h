#pragma once

// The vocoder's band levels as bars, from the envelopes the engine publishes for each band.
// A bar jumps up with its band and falls by 0.85 per tick, so syllables stay visible; in
// talk-box mode there are no bands and the view says so instead. Polled on every tick; it
// repaints when a bar's drawn height or shade changed, so still bands cost no drawing.

#include "Panel.h"
#include "editor/ShownContent.h"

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
    // The bars as paint draws them: their heights and alphas, or the talk box's note.
    struct Bars
    {
        bool talkBox = false;
        int count = 0;
        std::array<float, maxBands> heights {};
        std::array<juce::uint8, maxBands> alphas {};

        bool operator== (const Bars& o) const
        {
            return talkBox == o.talkBox && count == o.count && heights == o.heights && alphas == o.alphas;
        }
    };
    Bars bars() const;

    CorvaneProcessor& processor;
    std::array<float, maxBands> levels {};
    ShownContent<Bars> shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandDisplay)
};

} // namespace corvane
