#pragma once

// The notes sounding now: your (tuned) note and the harmony notes, named for the key.
// Repaints on every editor tick while HARMONY's panel shows.

#include "Panel.h"

namespace corvane
{

class HarmNow : public Live
{
public:
    explicit HarmNow (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;

    struct Texts
    {
        juce::String you, harmonies;
    };

    static Texts read (CorvaneProcessor& processor);

private:
    CorvaneProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmNow)
};

} // namespace corvane
