#pragma once

// CHARACTER's panel: the eight modes as tiles with a small picture of each, a help line for the
// chosen one, what the setting does to a test tone, the cut filters' curve, and the six knobs.

#include "Panel.h"

namespace corvane
{

class Note;
class ModeTiles;
class CharWave;
class CharFilter;

class CharacterPanel : public Panel
{
public:
    explicit CharacterPanel (CorvaneProcessor& processor);
    ~CharacterPanel() override;

    /** Ticks the live views, then shows the help line of the chosen mode. */
    void tick() override;

    /** The help line of a mode; indices outside the eight modes take the nearest end. */
    static juce::String helpText (int mode);

    Note& getModeNote() noexcept { return *modeNote; }
    ModeTiles& getModeTiles() noexcept { return *tiles; }
    CharWave& getWave() noexcept { return *wave; }
    CharFilter& getFilter() noexcept { return *filter; }

private:
    Note* modeNote = nullptr;
    ModeTiles* tiles = nullptr;
    CharWave* wave = nullptr;
    CharFilter* filter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CharacterPanel)
};

/** The thumbnail curve of a mode's tile at x in 0..1, roughly in -1..1; modes outside 0..6 draw
    Industrial's. */
float characterThumbnail (int mode, float x);

} // namespace corvane
