#pragma once

// TALK's panel: where the carrier comes from, how the voice shapes it, and the synth that serves
// as the carrier. Controls that don't apply to the current mode or carrier are switched off on
// every tick, so a preset or automation that changes either is reflected at once.

#include "Panel.h"

#include <array>

namespace corvane
{

class SynthStatus;
class BandDisplay;

class VoxPanel : public Panel
{
public:
    explicit VoxPanel (CorvaneProcessor& processor);
    ~VoxPanel() override;

    /** Ticks the live views, then enables only the controls that apply. */
    void tick() override;

    Segmented& getBands() noexcept { return *bands; }
    Knob& getMouth() noexcept { return *mouth; }
    Segmented& getWave() noexcept { return *wave; }
    Segmented& getOctave() noexcept { return *octave; }
    const std::array<Knob*, 5>& getSynthKnobs() const noexcept { return synthKnobs; }
    SynthStatus& getStatus() noexcept { return *status; }
    BandDisplay& getBandDisplay() noexcept { return *bandDisplay; }

private:
    Segmented* bands = nullptr;
    Knob* mouth = nullptr;
    Segmented* wave = nullptr;
    Segmented* octave = nullptr;
    std::array<Knob*, 5> synthKnobs {}; // Shape, Detune, Attack, Release, Glide
    SynthStatus* status = nullptr;
    BandDisplay* bandDisplay = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoxPanel)
};

/** Draws the icon of synth wave `index` (0 Saw, 1 Square, 2 Supersaw, anything else Pulse). */
void voxWaveIcon (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, int index);

} // namespace corvane
