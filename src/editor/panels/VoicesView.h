#pragma once

// PITCH's voices at a glance: the octave up, your own (shifted) voice and the octave down, each
// as a row with its note and a dot on a pan line whose size follows the voice's level. Rows of
// voices that are off are drawn faded. Repaints on every editor tick while the panel shows.

#include "Panel.h"

#include <array>

namespace corvane
{

class VoicesView : public Live
{
public:
    explicit VoicesView (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;

    struct Row
    {
        juce::String label;
        float pan = 0.0f;    // -1 .. 1
        float level = 0.0f;  // fraction, 1 = 100 %
        int offset = 0;      // semitones added to the output note
        bool active() const noexcept { return level > 0.0f; }
    };

    /** UP +12, LEAD and DOWN -12, top to bottom, as the parameters stand. */
    static std::array<Row, 3> rows (CorvaneProcessor& processor);

    /** The note a row shows: its name, "-" when unvoiced, "off" when the row is not active. */
    static juce::String noteText (CorvaneProcessor& processor, const Row& row);

    /** Diameter of an active row's dot: grows with the level, up to 150 %. */
    static float dotDiameter (float level) noexcept;

private:
    CorvaneProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoicesView)
};

} // namespace corvane
