#pragma once

// The musical decisions of the engine: allowed notes, the tune stage's hold and correction
// state, and the harmony voices' intervals and drift.

#include <cstdint>

namespace corvane
{

// Scale masks by "scale" index, bit k meaning k semitones above the key.
extern const int32_t scaleMasks[11];

// Harmony intervals by "h1Interval"/"h2Interval" index: semitones, and scale steps.
extern const int32_t harmonyIntervalSemitones[11];
extern const int32_t harmonyIntervalSteps[11];

// Pitch class of a note, 0..11 also for negative notes.
int pitchClassOf (int note) noexcept;

int countScaleNotes (int mask) noexcept;

// The allowed notes of a key and scale: the scale mask (index limited to 0..10) rotated to
// the key, then each scale-note switch set in flipMask adds a note the scale lacks or
// removes one it has.
int scaleNoteMask (int scale, int key, int flipMask) noexcept;

// The allowed note nearest to a pitch (ties go to the lower note); -1 for an empty mask.
int nearestScaleNote (float note, int mask) noexcept;

// The harmony note a scale interval away from a base note; -1 for "Off".
int harmonyIntervalNote (int baseNote, int intervalChoice, int mask) noexcept;

struct TuneBlock
{
    int32_t heldTarget = -1;
    float correction = 0.0f;
    double holdTime = 0.0;
    double unvoicedTime = 1.0;
    int32_t mask = 4095;
    float speed = 20.0f;
    float humanize = 0.0f;
    float flex = 0.0f;
    float hold = 0.0f;
    int32_t holdSteps = 1;
};

struct HarmonyBlock
{
    float interval[2] = { 0.0f, 0.0f };
    float drift[2] = { 0.0f, 0.0f };
    float randomTarget[2] = { 0.0f, 0.0f };
    int32_t note[2] = { -1, -1 };

    // The voice took its note from a lead-in mark onto the phrase's first note, and the lead has
    // not sung a voiced mark since: it sings on from the marks' own notes until the lead does.
    bool aheadOfTheLead[2] = { false, false };
    int32_t counter = 0;
    uint32_t seed = 659918u;
};

} // namespace corvane
