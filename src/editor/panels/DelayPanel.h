#pragma once

// DELAY's panel: the delay's character and time, set in milliseconds or, with Sync on, as a
// note value of the host's tempo (one knob place, two knobs: the one that applies shows), and a
// time line of the repeats above the six repeat knobs.

#include "Panel.h"

namespace corvane
{

class EchoView;

class DelayPanel : public Panel
{
public:
    explicit DelayPanel (CorvaneProcessor& processor);
    ~DelayPanel() override;

    /** Lays out the sections, then puts the note-value knob in the time knob's place. */
    void resized() override;

    /** Ticks the live views, then shows the time knob that Sync calls for. */
    void tick() override;

    Segmented& getDivision() noexcept { return *division; }
    Knob& getTimeKnob() noexcept { return *timeKnob; }
    Knob& getDivisionKnob() noexcept { return *divisionKnob; }
    Toggle& getSync() noexcept { return *sync; }
    EchoView& getEchoView() noexcept { return *echoes; }

private:
    Segmented* division = nullptr;
    Knob* timeKnob = nullptr;
    Knob* divisionKnob = nullptr;
    Toggle* sync = nullptr;
    EchoView* echoes = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayPanel)
};

} // namespace corvane
