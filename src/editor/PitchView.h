#pragma once

// The live pitch display of the TUNE card. It is the single reader of the engine's pitch-frame
// FIFO: every tick of the main view drains the FIFO into the history here, so the engine never
// finds it full, whether or not anything is drawn from it yet.

#include <juce_gui_basics/juce_gui_basics.h>

#include "ChainStatus.h"

#include <vector>

class CorvaneProcessor;

namespace corvane
{

class PitchView : public juce::Component
{
public:
    explicit PitchView (CorvaneProcessor& processor);

    // Message thread, from the main view's tick: takes every frame the engine has published.
    void pullFrames();

    // The frames of the last few seconds, oldest first.
    const std::vector<PitchFrame>& getHistory() const noexcept { return history; }

    // How far back the history reaches, in the engine's seconds.
    static constexpr double historySeconds = 5.5;

private:
    CorvaneProcessor& processor;
    std::vector<PitchFrame> history;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchView)
};

} // namespace corvane
