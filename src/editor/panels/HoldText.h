#pragma once

// The Note Hold explanation: one sentence that says what the two hold settings do together,
// rebuilt on the editor's tick and repainted only when it changes.

#include "Panel.h"

namespace corvane
{

class HoldText : public Live
{
public:
    explicit HoldText (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;
    void tick() override;

    const juce::String& getText() const noexcept { return text; }

    /** The sentence for a hold time in ms and a jump setting (0..2: 1..3 scale steps, 3: any). */
    static juce::String sentence (int holdMs, int steps);

private:
    CorvaneProcessor& processor;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoldText)
};

} // namespace corvane
