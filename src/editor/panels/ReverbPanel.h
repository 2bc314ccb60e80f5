#pragma once

// REVERB's panel: the six types as tiles with a note on the chosen one, the decay in words and
// a drawing of the tail with its predelay and first reflections, the reverb knobs, and a meter
// of how far the reverb is ducked under the voice, fed by the engine.

#include "Panel.h"

namespace corvane
{

class Note;
class ModeTiles;
class MeterStrip;
class DecayText;
class TailView;

class ReverbPanel : public Panel
{
public:
    explicit ReverbPanel (CorvaneProcessor& processor);
    ~ReverbPanel() override;

    /** Ticks the live views, then shows the note of the chosen type. */
    void tick() override;

    /** The note of a type; numbers outside the six types take the nearest end. */
    static juce::String typeNote (int mode);

    Note& getModeNote() noexcept { return *modeNote; }
    ModeTiles& getModeTiles() noexcept { return *tiles; }
    MeterStrip& getDuckMeter() noexcept { return *duckMeter; }
    DecayText& getDecayText() noexcept { return *decayText; }
    TailView& getTailView() noexcept { return *tail; }

private:
    Note* modeNote = nullptr;
    ModeTiles* tiles = nullptr;
    MeterStrip* duckMeter = nullptr;
    DecayText* decayText = nullptr;
    TailView* tail = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbPanel)
};

/** The thumbnail curve of a reverb type's tile at x in 0..1, in -1..1; numbers outside the six
    types draw Shimmer's. */
float reverbThumbnail (int mode, float x);

} // namespace corvane
