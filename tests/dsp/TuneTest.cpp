/*
 * Checks pitch-correction note arithmetic on 12-bit masks in which bit 0 is C and bit 11 is B. A
 * scale, a key and a set of flips become one mask, and the nearest-note and harmony functions then
 * take such a mask together with a pitch or note number. Expected masks are mostly spelled out as
 * pitch classes through maskOf, so the results are compared with written-out notes. The tests
 * share only constants and can run in any order.
 */
#include "Tune.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace corvane
{
namespace
{
    // The values index scaleMasks directly, so their order has to match that table.
    enum Scale
    {
        chromatic = 0, major, minor, harmonicMinor, majorPentatonic, minorPentatonic,
        blues, dorian, mixolydian, phrygian, lydian
    };

    // Each value is the key's pitch class in semitones above C, which is also how far the scale's
    // mask is rotated.
    enum Key { keyC = 0, keyD = 2, keyE = 4, keyF = 5, keyG = 7, keyA = 9 };

    // Each pitch class must lie in 0..11, because it is used directly as a shift count. Order
    // doesn't matter and a repeated class sets the same bit again. For example { 0, 4, 7 } gives 1
    // + 16 + 128 = 145.
    int maskOf (std::initializer_list<int> pitchClasses)
    {
        int mask = 0;
        for (int pc : pitchClasses)
            mask |= 1 << pc;
        return mask;
    }

    const int cMajor = maskOf ({ 0, 2, 4, 5, 7, 9, 11 });

    //==============================================================================
    TEST (TuneScales, EachScaleInCHoldsItsNotes)
    {
        struct Case { int scale; std::initializer_list<int> notes; };
        const Case cases[] = {
            { chromatic, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
            { major, { 0, 2, 4, 5, 7, 9, 11 } },
            { minor, { 0, 2, 3, 5, 7, 8, 10 } },
            { harmonicMinor, { 0, 2, 3, 5, 7, 8, 11 } },
            { majorPentatonic, { 0, 2, 4, 7, 9 } },
            { minorPentatonic, { 0, 3, 5, 7, 10 } },
            { blues, { 0, 3, 5, 6, 7, 10 } },
            { dorian, { 0, 2, 3, 5, 7, 9, 10 } },
            { mixolydian, { 0, 2, 4, 5, 7, 9, 10 } },
            { phrygian, { 0, 1, 3, 5, 7, 8, 10 } },
            { lydian, { 0, 2, 4, 6, 7, 9, 11 } },
        };

        for (const auto& c : cases)
        {
            EXPECT_EQ (scaleNoteMask (c.scale, keyC, 0), maskOf (c.notes)) << "scale " << c.scale;
            // A note listed twice would vanish in maskOf, but it would still make notes.size()
            // differ from the bit count.
            EXPECT_EQ (countScaleNotes (scaleMasks[c.scale]), (int) c.notes.size()) << "scale " << c.scale;
        }
    }

    // Relative keys and modes share their notes, so rotation by the key can be checked
    // against music rather than against the rotation itself.
    TEST (TuneScales, KeysRotateOntoTheirRelatives)
    {
        // A minor shows the rotation: { 0, 2, 3, 5, 7, 8, 10 } plus 9, modulo 12, is { 9, 11, 0,
        // 2, 4, 5, 7 }, the notes of C major. Bits pushed past 11 must come back in at bit 0 for
        // the masks to be equal.
        struct Case { int scale; int key; int sameAsScale; int sameAsKey; };
        const Case cases[] = {
            { minor, keyA, major, keyC },
            { dorian, keyD, major, keyC },
            { phrygian, keyE, major, keyC },
            { lydian, keyF, major, keyC },
            { mixolydian, keyG, major, keyC },
            { minorPentatonic, keyA, majorPentatonic, keyC },
            { minor, keyE, major, keyG },
            { dorian, keyA, major, keyG },
            { chromatic, keyF, chromatic, keyC },
        };

        for (const auto& c : cases)
            EXPECT_EQ (scaleNoteMask (c.scale, c.key, 0), scaleNoteMask (c.sameAsScale, c.sameAsKey, 0))
                << "scale " << c.scale << " key " << c.key;

        // B major: B C# D# E F# G# A#, wrapping past the octave.
        EXPECT_EQ (scaleNoteMask (major, 11, 0), maskOf ({ 11, 1, 3, 4, 6, 8, 10 }));
    }

    TEST (TuneScales, SwitchesAddMissingNotesAndRemovePresentOnes)
    {
        const int dMajor = maskOf ({ 1, 2, 4, 6, 7, 9, 11 });
        // A literal sum, 2 + 4 + 16 + 64 + 128 + 512 + 2048, pins the bit layout independently of
        // maskOf.
        EXPECT_EQ (dMajor, 2774);

        // Flip bits name absolute pitch classes, not degrees of the key: bit 1 is C sharp in D
        // major too. Each set bit toggles its note, so in C major bits 3 and 11 add D sharp and
        // drop B.
        struct Case { int scale; int key; int flips; int expected; };
        const Case cases[] = {
            { major, keyD, 0, dMajor },
            { major, keyD, 1 << 1, dMajor & ~(1 << 1) },              // C sharp removed
            { major, keyD, (1 << 1) | 1, (dMajor & ~(1 << 1)) | 1 },  // and C added
            { major, keyC, (1 << 3) | (1 << 11), maskOf ({ 0, 2, 3, 4, 5, 7, 9 }) },
            { chromatic, keyC, 4095, 0 },                              // every note switched off
            { minorPentatonic, keyA, 1 << 11, maskOf ({ 9, 0, 2, 4, 7, 11 }) },
        };

        for (const auto& c : cases)
            EXPECT_EQ (scaleNoteMask (c.scale, c.key, c.flips), c.expected)
                << "scale " << c.scale << " key " << c.key << " flips " << c.flips;
    }

    TEST (TuneScales, OutOfRangeScaleIndexIsLimited)
    {
        // A negative index lands on entry 0, chromatic, with all twelve bits set; 14 lands on the
        // last entry, lydian.
        EXPECT_EQ (scaleNoteMask (-3, keyC, 0), 4095);
        EXPECT_EQ (scaleNoteMask (14, keyC, 0), scaleNoteMask (lydian, keyC, 0));
    }

    TEST (TuneScales, PitchClassIsNonNegative)
    {
        // The negative rows matter because C++'s % keeps the sign: -13 % 12 is -1, where the pitch
        // class has to be 11.
        const int cases[][2] = { { 60, 0 }, { 71, 11 }, { 0, 0 }, { -1, 11 }, { -12, 0 }, { -13, 11 }, { 127, 7 } };
        for (const auto& c : cases)
            EXPECT_EQ (pitchClassOf (c[0]), c[1]) << c[0];
    }

    //==============================================================================
    TEST (TuneNearestNote, PicksTheNearestAllowedNoteAndTheLowerOnATie)
    {
        // The gap from E to G is three semitones, so its midpoint 65.5 is 1.5 away from both
        // notes.
        const int cMajorPentatonic = maskOf ({ 0, 2, 4, 7, 9 });
        // With a single class the search must reach half an octave each way: 66.6 is 6.6 above 60
        // but 5.4 below 72, so 72 wins.
        const int onlyC = maskOf ({ 0 });

        struct Case { float pitch; int mask; int expected; };
        const Case cases[] = {
            { 61.5f, cMajor, 62 },
            { 61.0f, cMajor, 60 },            // halfway between C and D
            { 60.9f, cMajor, 60 },
            { 61.1f, cMajor, 62 },
            { 64.5f, cMajor, 64 },            // E and F: tie goes down
            { 64.51f, cMajor, 65 },
            { 66.0f, cMajor, 65 },            // F sharp between F and G: tie
            { 65.5f, cMajorPentatonic, 64 },  // E and G equally far
            { 65.6f, cMajorPentatonic, 67 },
            { 66.0f, onlyC, 60 },             // six semitones either way
            { 66.6f, onlyC, 72 },
            { 69.0f, 4095, 69 },
            { 69.49f, 4095, 69 },
        };

        for (const auto& c : cases)
            EXPECT_EQ (nearestScaleNote (c.pitch, c.mask), c.expected) << c.pitch << " in mask " << c.mask;
    }

    TEST (TuneNearestNote, EmptyMaskHasNoNote)
    {
        EXPECT_EQ (nearestScaleNote (60.0f, 0), -1);
        // Bit 12 makes the mask non-zero without allowing any note, so comparing the mask with 0
        // would not catch this case.
        EXPECT_EQ (nearestScaleNote (60.0f, 4096), -1); // only bits beyond the twelve classes
    }

    //==============================================================================
    TEST (TuneHarmonyIntervals, WalkScaleStepsInFiveToEightNoteScales)
    {
        const int cMajorPentatonic = maskOf ({ 0, 2, 4, 7, 9 });            // 5 notes
        const int cBlues = maskOf ({ 0, 3, 5, 6, 7, 10 });                   // 6 notes
        const int cMajorPlusFSharp = cMajor | maskOf ({ 6 });                // 8 notes
        const int aHarmonicMinor = scaleNoteMask (harmonicMinor, keyA, 0);   // 7 notes, G sharp

        // Choices 2 to 4 are the 5th, 4th and 3rd below, and 6 to 9 the 3rd to 6th above. An
        // interval walks one scale step fewer than its name: a 3rd above E takes two steps, F then
        // G, giving 67 in C major. In pentatonic the same two steps are G then A, giving 69.
        struct Case { const char* name; int base; int choice; int mask; int expected; };
        const Case cases[] = {
            { "3rd above E in C major", 64, 6, cMajor, 67 },
            { "4th above E in C major", 64, 7, cMajor, 69 },
            { "5th above E in C major", 64, 8, cMajor, 71 },
            { "6th above E in C major", 64, 9, cMajor, 72 },
            { "3rd below E in C major", 64, 4, cMajor, 60 },
            { "4th below E in C major", 64, 3, cMajor, 59 },
            { "5th below E in C major", 64, 2, cMajor, 57 },
            { "3rd above B in C major", 71, 6, cMajor, 74 },
            { "3rd above E in A harmonic minor", 64, 6, aHarmonicMinor, 68 },
            { "3rd below A in A harmonic minor", 69, 4, aHarmonicMinor, 65 },
            { "3rd above E in pentatonic", 64, 6, cMajorPentatonic, 69 },
            { "5th below C in pentatonic", 60, 2, cMajorPentatonic, 50 },
            { "5th above C in blues", 60, 8, cBlues, 67 },
            { "3rd above E with F sharp added", 64, 6, cMajorPlusFSharp, 66 },
        };

        for (const auto& c : cases)
            EXPECT_EQ (harmonyIntervalNote (c.base, c.choice, c.mask), c.expected) << c.name;
    }

    TEST (TuneHarmonyIntervals, CountSemitonesOutsideFiveToEightNoteScales)
    {
        // These masks lie just outside the five-to-eight range, and E belongs to both. Two scale
        // steps from 64 would reach 69 in fourNotes and 66 in nineNotes, so the expected 68 proves
        // that four semitones were counted instead.
        const int fourNotes = maskOf ({ 0, 4, 7, 9 });
        const int nineNotes = cMajor | maskOf ({ 1, 6 });

        // The fixed distances are 4 semitones for a 3rd, 5 for a 4th, 7 for a 5th and 9 for a 6th.
        // A base outside the mask has no scale position to walk from, so 61 goes to 65 even in C
        // major.
        struct Case { const char* name; int base; int choice; int mask; int expected; };
        const Case cases[] = {
            { "3rd above in Chromatic", 64, 6, 4095, 68 },
            { "5th below in Chromatic", 64, 2, 4095, 57 },
            { "6th above in Chromatic", 64, 9, 4095, 73 },
            { "3rd above in four notes", 64, 6, fourNotes, 68 },
            { "3rd above in nine notes", 64, 6, nineNotes, 68 },
            { "3rd above a note outside the scale", 61, 6, cMajor, 65 },
            { "4th below a note outside the scale", 61, 3, cMajor, 56 },
            { "3rd above with an empty mask", 64, 6, 0, 68 },
        };

        for (const auto& c : cases)
            EXPECT_EQ (harmonyIntervalNote (c.base, c.choice, c.mask), c.expected) << c.name;
    }

    TEST (TuneHarmonyIntervals, OctavesAndUnisonAlwaysCountSemitonesAndOffHasNoNote)
    {
        // Seven, twelve and three notes cover both the walking and the counting range, and the
        // results must not depend on which applies.
        for (int mask : { cMajor, 4095, maskOf ({ 0, 4, 7 }) })
        {
            EXPECT_EQ (harmonyIntervalNote (64, 1, mask), 52);
            EXPECT_EQ (harmonyIntervalNote (64, 5, mask), 64);
            EXPECT_EQ (harmonyIntervalNote (64, 10, mask), 76);
            EXPECT_EQ (harmonyIntervalNote (64, 0, mask), -1);
            // Choices below 0 behave like 0, which returns -1 for no note.
            EXPECT_EQ (harmonyIntervalNote (64, -2, mask), -1);
            EXPECT_EQ (harmonyIntervalNote (64, 17, mask), 76); // beyond the list: the last choice
        }
    }
}
} // namespace corvane
