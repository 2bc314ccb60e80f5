#pragma once

// TUNE's panel: the fine print of pitch correction. The key, scale and main tune knobs live in
// the main view; here are the keyboard of notes the tuner may pick, the tracker's voice range
// and note source, Note Hold with a sentence that explains it, and what the tracker hears now.

#include "Panel.h"

namespace corvane
{

class Keyboard;
class HoldText;
class TrackerView;

class TunePanel : public Panel
{
public:
    explicit TunePanel (CorvaneProcessor& processor);
    ~TunePanel() override;

    /** Ticks the live views, then shows the key and scale in the notes section's title. */
    void tick() override;

    int getNotesSection() const noexcept { return notesSection; }
    juce::TextButton& getResetButton() noexcept { return *resetNotes; }
    Keyboard& getKeyboard() noexcept { return *keyboard; }
    HoldText& getHoldText() noexcept { return *holdText; }
    TrackerView& getTrackerView() noexcept { return *trackerView; }

private:
    juce::TextButton* resetNotes = nullptr;
    Keyboard* keyboard = nullptr;
    HoldText* holdText = nullptr;
    TrackerView* trackerView = nullptr;
    int notesSection = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunePanel)
};

} // namespace corvane
