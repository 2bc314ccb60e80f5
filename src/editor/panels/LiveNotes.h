#pragma once

// How the live views turn the engine's note cells into names. The cells are written by the
// audio thread and read here without a lock, so a value may be stale or torn; anything that is
// not a MIDI note reads as "-" and never picks an entry of a table.

#include "Panel.h"

#include <optional>

namespace corvane
{

inline bool isMidiNote (int note) noexcept { return note >= 0 && note <= 127; }

/** The name of an integer note cell spelled for the current key, or "-" for none or nonsense. */
inline juce::String liveNoteName (CorvaneProcessor& processor, int note)
{
    return isMidiNote (note) ? noteNameForKey (processor, note) : juce::String ("-");
}

/** A pitch cell (fractional MIDI note, 0 when unvoiced): the nearest note while voiced, nothing
    when unvoiced (at or below 1), not a number, or beyond the MIDI range. */
inline std::optional<int> voicedNote (float pitch) noexcept
{
    if (! (pitch > 1.0f && pitch < 127.5f))
        return std::nullopt;
    return juce::roundToInt (pitch);
}

/** The octave pitch class of a note cell, or -1 when the cell holds no MIDI note. */
inline int livePitchClass (int note) noexcept
{
    return isMidiNote (note) ? note % 12 : -1;
}

} // namespace corvane
