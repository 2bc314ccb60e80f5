// The engine's musical decisions: which notes are allowed, how MIDI changes the held notes,
// where the lead voice is tuned to and where the two harmony voices go. Everything here runs
// on the audio thread, once per block, per MIDI event or per grain, and never allocates.

#include "VocalChain.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace corvane
{

namespace
{
    bool inMask (int note, int mask) noexcept
    {
        return (mask & (1 << pitchClassOf (note))) != 0;
    }

    float periodForNote (double sampleRate, double note) noexcept
    {
        return (float) (sampleRate / noteToFrequency (note));
    }

    // Seconds covered by a step from the previous mark to this one. A jump backwards, or
    // a gap longer than 0.1 s (the first mark, a resynchronised voice), counts as one period.
    double markInterval (const PitchMark& mark, int64_t& lastPosition, double sampleRate) noexcept
    {
        double dt = (double) (mark.position - lastPosition) / sampleRate;
        lastPosition = mark.position;

        if (dt < 0.0 || dt > 0.1)
            dt = mark.period / sampleRate;

        return dt;
    }

    float smoothingStep (double dt, double timeConstant) noexcept
    {
        return (float) (1.0 - std::exp (-dt / timeConstant));
    }
}

//==============================================================================
int VocalChain::computeNoteMask (const ChainParams& p) const noexcept
{
    const int held = heldNoteMask.load (std::memory_order_relaxed);

    // Played notes replace the scale and its switches while any are held.
    if (p.sourceMidi && held != 0)
        return held;

    return scaleNoteMask (p.scale, p.key, p.flipMask);
}

void VocalChain::handleMidiEvent (const juce::MidiMessage& message, const ChainParams& p) noexcept
{
    // Hosts and MIDI files can hand over truncated or malformed messages: a channel message
    // is only read when both data bytes are there, and the data bytes are kept to 7 bits so
    // that a note number always indexes the 128 held notes.
    const auto* data = message.getRawData();

    if (data == nullptr || message.getRawDataSize() < 3)
        return;

    const int type = data[0] & 0xF0;
    const int d1 = data[1] & 0x7F;
    const int d2 = data[2] & 0x7F;
    const bool midiSynth = p.voxCarrier == 1;

    if (type == 0x90 && d2 > 0)
    {
        heldNotes[d1] = true;

        if (midiSynth)
            synth.noteOn (d1);
    }
    else if (type == 0x80 || type == 0x90)
    {
        heldNotes[d1] = false;

        if (midiSynth)
            synth.noteOff (d1);
    }
    else if (type == 0xB0 && (d1 == 123 || d1 == 120))
    {
        std::fill (std::begin (heldNotes), std::end (heldNotes), false);
        synth.allNotesOff();
    }
    else
    {
        return;
    }

    int mask = 0;

    for (int n = 0; n < 128; ++n)
        if (heldNotes[n])
            mask |= 1 << (n % 12);

    heldNoteMask.store (mask, std::memory_order_relaxed);
}

//==============================================================================
float VocalChain::computeTuneTarget (const PitchMark& mark) noexcept
{
    const double dt = markInterval (mark, lastMarkPosition, sampleRate);

    const float goalShift = params.blockOn[blockPitch] ? params.shift + 0.01f * params.shiftFine : 0.0f;
    smoothedShift += (goalShift - smoothedShift) * smoothingStep (dt, 0.04);

    if (! mark.voiced)
    {
        // The held note survives short gaps (consonants, breaths) while the correction
        // lets go; a longer silence starts the next phrase afresh.
        tune.unvoicedTime += dt;
        tune.correction *= (float) std::exp (-dt / 0.03);

        if (tune.unvoicedTime > 0.15)
        {
            tune.heldTarget = -1;
            tune.holdTime = 0.0;

            // The phrase is over: the harmony voices learn their notes afresh in the next one.
            // A voice that took its note from the next phrase's lead-in marks already sings it
            // (the lead passes over them, and may come to this phrase's last marks after it).
            for (int k = 0; k < 2; ++k)
                if (! harmony.aheadOfTheLead[k])
                    harmony.note[k] = -1;
        }

        voiced = false;
        detectedNote = 0.0f;
        pushPitchFrame ({ outputSeconds, 0.0f, 0.0f, -1, currentLevelDb() });
        return mark.period;
    }

    const float f = mark.note;
    tune.unvoicedTime = 0.0;

    const int mask = tune.mask;
    const int nearest = nearestScaleNote (f, mask);
    int target = -1;
    float goal = 0.0f;

    if (nearest < 0)
    {
        // Every note switched off: the voice passes uncorrected.
        tune.holdTime += dt;
        tune.heldTarget = -1;
    }
    else
    {
        const int held = tune.heldTarget;
        bool keep = false;

        if (held >= 0 && inMask (held, mask))
        {
            if (nearest == held)
            {
                keep = true;
            }
            else
            {
                const int low = std::min (nearest, held);
                const int high = std::max (nearest, held);
                int steps = 0;

                for (int n = low + 1; n <= high; ++n)
                    if (inMask (n, mask))
                        ++steps;

                const bool withinStepLimit = ! (tune.holdSteps > 0 && std::max (1, steps) > tune.holdSteps);
                const bool holding = tune.hold > 0.5f && tune.hold > tune.holdTime * 1000.0 && withinStepLimit;

                // Otherwise a note is only left once the voice is clearly nearer the new one,
                // so a pitch wavering around the midpoint does not flip between the two.
                keep = holding
                    || (std::abs ((float) held - f) <= 2.5f
                        && std::abs (f - (float) held) <= std::abs (f - (float) nearest) + 0.4f);
            }
        }

        if (! keep)
        {
            tune.heldTarget = nearest;
            tune.holdTime = 0.0;
        }

        tune.holdTime += dt;
        target = tune.heldTarget;

        // Flex: close to the target the correction is full; further off it fades out, so
        // deliberate bends and slides pass through.
        float factor = 1.0f;

        if (tune.flex > 0.0f)
        {
            const float zone = (1.0f - tune.flex) * 0.5f;
            const float distance = std::abs (f - (float) target);

            if (distance > zone)
                factor = std::clamp (1.0f - (distance - zone) / std::max (0.45f - zone, 0.02f), 0.0f, 1.0f);
        }

        goal = ((float) target - f) * factor;
    }

    // Humanize lets a held note settle more slowly, up to four times the retune time.
    const double tau = (1.0 + 3.0 * tune.humanize * std::min (tune.holdTime / 0.35, 1.0)) * tune.speed * 0.001;

    if (tau < 0.0005)
        tune.correction = goal;
    else
        tune.correction += (goal - tune.correction) * smoothingStep (dt, tau);

    appliedCorrection = tune.correction * tuneFade;
    appliedShift = smoothedShift;
    detectedNote = f;
    targetNote = target;
    voiced = true;
    outputNote = f + appliedCorrection + appliedShift;

    if (listening.load (std::memory_order_relaxed) && tracker.confidence > 0.93f)
    {
        keyDetector.addConfidentPitch (f, dt);
        secondsHeard.store (keyDetector.secondsHeard(), std::memory_order_relaxed);
    }

    pushPitchFrame ({ outputSeconds, f, outputNote, target, currentLevelDb() });
    return periodForNote (sampleRate, outputNote);
}

//==============================================================================
float VocalChain::computeHarmonyTarget (int voice, const PitchMark& mark) noexcept
{
    const int k = voice == 0 ? 0 : 1;

    // Until the lead has sung a mark of this phrase the harmony's note is not known, and a
    // grain at the mark's own period would sing the lead's pitch: those grains stay silent.
    // Breaths and consonants within a phrase pass as they are once the note is known. The
    // lead-in marks onto a note (PitchMark::leadIn) carry the note the tracker hears before the
    // lead sings it: the harmony takes its interval from there, from the scale note nearest, as
    // the lead's target will, and sings it over the note's first cycles, which the lead passes
    // over uncorrected.
    // Until the lead sings the note too, the voiced marks after the lead-in are sung from their
    // own notes the same way, and a mark of breath is silent: the phrase has not begun.
    const bool leadIn = ! mark.voiced && mark.leadIn && mark.note > 0.0f;
    const bool stillAhead = harmony.aheadOfTheLead[k] && harmony.note[k] >= 0;
    if (! mark.voiced && ! leadIn)
        return harmony.note[k] >= 0 && ! stillAhead ? mark.period : 0.0f;

    const bool ahead = leadIn || (! voiced && stillAhead);
    if (! voiced && ! ahead)
    {
        // A voiced mark the lead sang before it went on into a breath or the note's end (a
        // harmony's grains at a raised formant are shorter, and its clock can lag the lead's):
        // sung at the interval the voice holds, not dropped from the note's last cycles.
        if (harmony.note[k] >= 0 && mark.position <= lastMarkPosition)
            return periodForNote (sampleRate, (double) appliedCorrection + mark.note + appliedShift + harmony.interval[k]
                                                  + harmony.drift[k] * params.harmHuman * 0.14);
        return 0.0f;
    }

    const int nearest = ahead ? nearestScaleNote (mark.note, tune.mask) : -1;
    const int base = ahead ? (nearest >= 0 ? nearest : (int) std::round (mark.note))
                   : targetNote >= 0 ? targetNote : (int) std::round (detectedNote + appliedCorrection);
    const float correction = ahead ? 0.0f : appliedCorrection;
    harmony.aheadOfTheLead[k] = ahead;
    int note = -1;

    if (params.harmMidiChord)
    {
        const int held = heldNoteMask.load (std::memory_order_relaxed);

        // Voice 1 takes the nearest held note above the lead, voice 2 the nearest below,
        // never the lead's own pitch class.
        if (held != 0)
        {
            for (int i = 1; i <= 12 && note < 0; ++i)
            {
                const int candidate = k == 0 ? base + i : base - i;

                if (inMask (candidate, held) && pitchClassOf (candidate) != pitchClassOf (base))
                    note = candidate;
            }
        }
    }
    else if (params.harmFixed)
    {
        note = base + (k == 0 ? params.h1FixedSemis : params.h2FixedSemis);
    }
    else
    {
        note = harmonyIntervalNote (base, k == 0 ? params.h1Interval : params.h2Interval, tune.mask);
    }

    const bool knewItsNote = harmony.note[k] >= 0;
    harmony.note[k] = note;

    if (note < 0)
        return 0.0f;

    const double dt = mark.period / sampleRate;
    const float interval = (float) (note - base);

    // Small interval changes glide over 30 ms; a leap of more than a fifth is taken at once,
    // and so is the first note of a phrase: the voice starts on its note, not on the lead's.
    if (! knewItsNote || std::abs (interval - harmony.interval[k]) > 7.0f)
        harmony.interval[k] = interval;

    harmony.interval[k] += (interval - harmony.interval[k]) * smoothingStep (dt, 0.03);
    harmony.drift[k] += (harmony.randomTarget[k] - harmony.drift[k]) * smoothingStep (dt, 0.25);

    const double sung = (double) correction + mark.note + appliedShift + harmony.interval[k]
                      + harmony.drift[k] * params.harmHuman * 0.14;
    return periodForNote (sampleRate, sung);
}

} // namespace corvane
