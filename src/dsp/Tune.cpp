#include "Tune.h"

#include <cmath>
#include <cstdlib>

namespace corvane
{

const int32_t scaleMasks[11] = {
    4095, // Chromatic
    2741, // Major
    1453, // Minor
    2477, // Harmonic Minor
    661,  // Major Pentatonic
    1193, // Minor Pentatonic
    1257, // Blues
    1709, // Dorian
    1717, // Mixolydian
    1451, // Phrygian
    2773  // Lydian
};

// Index 0 ("Off") has no note; unison and the octaves always count in semitones.
const int32_t harmonyIntervalSemitones[11] = { 0, -12, -7, -5, -3, 0, 4, 5, 7, 9, 12 };
const int32_t harmonyIntervalSteps[11] = { 0, 0, -4, -3, -2, 0, 2, 3, 4, 5, 0 };

int pitchClassOf (int note) noexcept
{
    const int r = note % 12;
    return r < 0 ? r + 12 : r;
}

namespace
{
    bool inMask (int note, int mask) noexcept
    {
        return (mask & (1 << pitchClassOf (note))) != 0;
    }
}

int countScaleNotes (int mask) noexcept
{
    int count = 0;

    for (int k = 0; k < 12; ++k)
        if ((mask & (1 << k)) != 0)
            ++count;

    return count;
}

int scaleNoteMask (int scale, int key, int flipMask) noexcept
{
    const int s = scaleMasks[scale < 0 ? 0 : (scale > 10 ? 10 : scale)];
    int mask = 0;

    for (int k = 0; k < 12; ++k)
        if ((s & (1 << k)) != 0)
            mask |= 1 << pitchClassOf (k + key);

    return mask ^ (flipMask & 4095);
}

int nearestScaleNote (float note, int mask) noexcept
{
    if ((mask & 4095) == 0 || ! std::isfinite (note))
        return -1;

    const int rounded = (int) std::round (note);
    int best = -1;
    double bestDistance = 1.0e9;

    // Ascending with a strict comparison: a pitch exactly between two allowed notes goes down.
    for (int n = rounded - 7; n <= rounded + 7; ++n)
    {
        if (! inMask (n, mask))
            continue;

        const double distance = std::abs ((double) note - n);

        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = n;
        }
    }

    return best;
}

int harmonyIntervalNote (int baseNote, int intervalChoice, int mask) noexcept
{
    if (intervalChoice <= 0)
        return -1;

    const int m = intervalChoice < 10 ? intervalChoice : 10;
    const int scaleSize = countScaleNotes (mask);

    // Steps only make sense in a scale of five to eight notes that holds the base note;
    // anything else (Chromatic, a thinned-out scale, a sung note outside it) counts semitones.
    if (m == 1 || m == 5 || m == 10 || scaleSize < 5 || scaleSize > 8 || ! inMask (baseNote, mask))
        return baseNote + harmonyIntervalSemitones[m];

    const int steps = harmonyIntervalSteps[m];
    const int direction = steps > 0 ? 1 : -1;
    int counted = 0;
    int note = baseNote;

    while (counted < std::abs (steps))
    {
        note += direction;

        if (inMask (note, mask))
            ++counted;
    }

    return note;
}

} // namespace corvane
