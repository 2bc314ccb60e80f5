#pragma once

// HARMONY's panel: how the two extra voices pick their notes (in the key, from the MIDI chord, or
// at a fixed distance), humanize with the notes sounding now, and a section per voice. In Fixed
// mode each voice's interval choice gives way to a choice of semitones in the same place; in
// MIDI Chord mode the intervals stay in view but do nothing, so they are greyed out.

#include "Panel.h"

#include <array>

namespace corvane
{

class Choice;

class HarmonyPanel : public Panel
{
public:
    explicit HarmonyPanel (CorvaneProcessor& processor);
    ~HarmonyPanel() override;

    void resized() override;

    /** Ticks the live views, then shows the choices the harmony mode uses. */
    void tick() override;

    Choice& getIntervalChoice (int voice) noexcept { return *intervalChoices[(size_t) voice]; }
    Choice& getSemitoneChoice (int voice) noexcept { return *semitoneChoices[(size_t) voice]; }

private:
    std::array<Choice*, 2> intervalChoices {};
    std::array<Choice*, 2> semitoneChoices {};
    std::array<juce::Component*, 2> choiceHolders {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonyPanel)
};

} // namespace corvane
