#pragma once

// The reverb's decay in words in the Tail section's title row: "Fades out over" and the time.
// The spring tank rings for 10 s at most, so above that it reads "about 10 s". Repaints on every
// editor tick while the panel shows.

#include "Panel.h"

namespace corvane
{

class DecayText : public Live
{
public:
    explicit DecayText (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;

    /** The time as shown for a "revMode" and a "revDecay" in seconds. */
    static juce::String valueText (int mode, float decaySeconds);

private:
    CorvaneProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DecayText)
};

} // namespace corvane
