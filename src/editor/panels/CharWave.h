#pragma once

// What the CHARACTER setting does to a voice-like test tone: a fixed tone (220 Hz with a quieter
// 660 Hz partial, swelling at 6 Hz) run through the view's own CharacterBlock, drawn as the grey
// tone under the processed result.
//
// The block belongs to this view alone and runs on the message thread; the engine's blocks are
// never touched. It is prepared when the view is made, so it never runs unprepared, and it is
// reset before each render, so the same settings always draw the same picture. A render (0.35 s
// of tone, of which the last 654 samples are drawn) happens only when a setting changes.

#include "Panel.h"
#include "Character.h"

#include <array>

namespace corvane
{

class CharWave : public Live
{
public:
    explicit CharWave (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;
    void tick() override;

    static constexpr double sampleRate = 48000.0;
    static constexpr int renderLength = 16800;
    static constexpr int shownLength = 654;

    /** The test tone at sample j of a render. */
    static float testTone (int j) noexcept;

    const std::array<float, shownLength>& getDry() const noexcept { return dry; }
    const std::array<float, shownLength>& getWet() const noexcept { return wet; }
    int getRenderCount() const noexcept { return renders; }

private:
    CorvaneProcessor& processor;
    CharacterBlock block;
    std::array<float, 7> lastValues;
    std::array<float, shownLength> dry {};
    std::array<float, shownLength> wet {};
    int renders = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CharWave)
};

} // namespace corvane
