/*
 * Renders the carrier from eight voices, each with its own oscillator phases, level and gliding
 * pitch. Notes arrive either through noteOn and noteOff or through setChord, which followVoice
 * feeds at intervals; both only set targets, and renderSample moves levels and pitches towards
 * them. A released voice keeps sounding until its level has faded, and until then it counts in the
 * gain that balances the sum. prepare comes before setSettings, which derives its time
 * coefficients from the sample rate.
 */
#include "VoxSynth.h"

namespace corvane
{

namespace
{
    // Semitones before scaling by the spread. Index 0 is the undetuned centre saw that
    // renderSample mixes at its own gain.
    constexpr double supersawOffsets[5] = { 0.0, -0.11, 0.11, -0.23, 0.23 };

    // A level this low is inaudible: a voice there starts at its new pitch instead of gliding.
    constexpr float silentLevel = 0.0001f;
    // Below this an inactive voice has finished its release and is skipped.
    constexpr float finishedLevel = 0.00001f;
    // Long enough that a change of voice count never steps the level audibly, short enough
    // that the level is settled well within a note's attack.
    constexpr double countGainSeconds = 0.005;

    inline double advance (double& phase, double f, double sampleRate) noexcept
    {
        // The limits serve polyBlep as well: a step above zero keeps its division valid, and one
        // below 0.5 keeps its two correction zones apart. A step under 1 also means one
        // subtraction is enough to wrap.
        const double inc = std::clamp (f / sampleRate, 0.000001, 0.45);
        phase += inc;
        if (phase >= 1.0)
            phase -= 1.0;
        return inc;
    }
}

// Non-zero only within one step of the wrap: it climbs from 0 to 1 just before it, then from -1
// back to 0 after it. With dt = 0.1, t = 0.95 gives 0.25 and t = 0.05 gives -0.25.
double polyBlep (double t, double dt) noexcept
{
    if (t < dt)
    {
        const double u = t / dt;
        return 2.0 * u - u * u - 1.0;
    }

    if (t > 1.0 - dt)
    {
        const double u = (t - 1.0) / dt;
        return u * u + 2.0 * u + 1.0;
    }

    return 0.0;
}

float SynthVoice::sawSample (int index, double f, double sampleRate) noexcept
{
    double& phase = phases[index];
    const double inc = advance (phase, f, sampleRate);
    // The saw drops by 2 at the wrap, so the correction is subtracted; exactly at phase 0 the
    // result is 0, the middle of the jump.
    return (float) ((2.0 * phase - 1.0) - polyBlep (phase, inc));
}

float SynthVoice::pulseSample (int index, double f, double width, double sampleRate) noexcept
{
    double& phase = phases[index];
    const double inc = advance (phase, f, sampleRate);
    // Shifts the phase so that the falling edge sits at 0, where polyBlep expects a step. At phase
    // 0.1 and width 0.25 this gives -0.15, wrapped to 0.85.
    double fallingEdge = phase - width;
    if (fallingEdge < 0.0)
        fallingEdge += 1.0;
    return (float) (0.8 * (polyBlep (phase, inc) + (width > phase ? 1.0 : -1.0) - polyBlep (fallingEdge, inc)));
}

//==============================================================================
void VoxSynth::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    countGainCoeff = onePoleCoeff (countGainSeconds, sampleRate);
    lfoIncrement = 0.35 / sampleRate;
    reset();
}

void VoxSynth::reset() noexcept
{
    for (auto& v : voices)
        v = SynthVoice();

    noiseState = 19088743u;
    countGain = 1.0f;
    wasSounding = false;
}

void VoxSynth::setSettings (int newWaveform, int newOctave, float newShape, float newDetune,
                            float attackMs, float releaseMs, float glideMs) noexcept
{
    waveform = newWaveform;
    octave = newOctave;
    // Written as a comparison so that a NaN shape becomes 0; std::clamp would pass it through.
    shape = newShape > 0.0f ? std::min (newShape, 1.0f) : 0.0f;
    detune = newDetune;
    attackCoeff = onePoleCoeff (0.001 * attackMs, sampleRate);
    releaseCoeff = onePoleCoeff (0.001 * releaseMs, sampleRate);
    glideCoeff = glideMs < 0.5f ? 1.0f : onePoleCoeff (0.001 * glideMs, sampleRate);

    octaveFactor = std::pow (2.0, (double) octave);
    detunedSawRatio = std::pow (2.0, 0.12 * (double) detune / 12.0);

    // Even at zero detune the spread is 0.15, so the five saws never fully merge. With shape and
    // detune both at 1 it is 3.45, putting the outer pair about 0.79 semitones off.
    const double spread = (2.0 * (double) shape + 1.0) * ((double) detune + 0.15);
    for (int j = 0; j < 5; ++j)
        supersawRatios[j] = std::pow (2.0, spread * supersawOffsets[j] / 12.0);
}

// Picks a voice in order of preference: one already holding this note, a silent free one, one
// still releasing, and last the oldest. Level and phases are kept, so a reused voice carries on
// from where it stands instead of clicking.
void VoxSynth::noteOn (int note) noexcept
{
    int chosen = -1;

    for (int k = numVoices - 1; k >= 0 && chosen < 0; --k)
        if (voices[k].active && voices[k].note == note)
            chosen = k;

    for (int k = 0; k < numVoices && chosen < 0; ++k)
        if (! voices[k].active && voices[k].level < silentLevel)
            chosen = k;

    for (int k = 0; k < numVoices && chosen < 0; ++k)
        if (! voices[k].active)
            chosen = k;

    if (chosen < 0)
    {
        chosen = 0;
        for (int k = 1; k < numVoices; ++k)
            if (voices[k].age < voices[chosen].age)
                chosen = k;
    }

    auto& v = voices[chosen];
    v.note = note;
    v.active = true;
    v.age = ++noteCounter;
    v.targetFrequency = noteToFrequency (note);

    if (v.level < silentLevel || glideCoeff >= 1.0f)
        v.frequency = v.targetFrequency;
}

void VoxSynth::noteOff (int note) noexcept
{
    for (auto& v : voices)
        if (v.active && v.note == note)
            v.active = false;
}

void VoxSynth::allNotesOff() noexcept
{
    for (auto& v : voices)
        v.active = false;
}

// With more than eight notes held, each further one takes the oldest voice, so the highest eight
// remain. heldNotes is read only for the MIDI carrier.
void VoxSynth::restartCarrier (bool midiCarrier, const bool* heldNotes) noexcept
{
    allNotesOff();

    if (midiCarrier)
        for (int n = 0; n < 128; ++n)
            if (heldNotes[n])
                noteOn (n);
}

void VoxSynth::setChord (const float* notes, int count, bool gate) noexcept
{
    for (int k = 0; k < numVoices; ++k)
    {
        auto& v = voices[k];
        const double f = gate && k < count && notes[k] > 0.0f ? noteToFrequency (notes[k]) : 0.0;

        // A note so high or so broken that it has no finite frequency would leave the
        // oscillator's state non-finite for good: it does not sound.
        if (f > 0.0 && std::isfinite (f))
        {
            v.targetFrequency = f;
            // Tested before active is set: a voice that was off jumps to the new pitch, while one
            // already playing glides to it.
            if (v.level < silentLevel || ! v.active)
                v.frequency = f;
            v.active = true;
        }
        else
        {
            v.active = false;
        }
    }
}

void VoxSynth::followVoice (int32_t& chordCounter, const FollowVoiceInput& in) noexcept
{
    if (--chordCounter > 0)
        return;

    chordCounter = chordInterval;

    float notes[3] = { in.outputNote, 0.0f, 0.0f };
    int count = 1;

    if (in.harmonyOn)
    {
        for (int k = 0; k < 2; ++k)
        {
            // Sounding harmonies are packed without gaps, so if only the second one sounds it
            // takes voice 1.
            if (in.harmonyNotes[k] >= 0 && in.harmonyLevels[k] > 0.0f)
                notes[count++] = in.outputNote + in.harmonyIntervals[k];
        }
    }

    setChord (notes, count, in.voiced && in.levelDb > -55.0f);
}

float VoxSynth::renderSample() noexcept
{
    float sum = 0.0f;
    int sounding = 0;

    for (auto& v : voices)
    {
        // Updated before the skip below, so that a new note can rise from zero.
        v.level += ((v.active ? 1.0f : 0.0f) - v.level) * (v.active ? attackCoeff : releaseCoeff);

        if (! v.active && v.level < finishedLevel)
            continue;

        v.frequency += (v.targetFrequency - v.frequency) * (double) glideCoeff;
        const double f = v.frequency * octaveFactor;
        float g = 0.0f;

        if (waveform == square)
        {
            g = v.pulseSample (0, f, 0.5 - 0.38 * (double) shape, sampleRate);
        }
        else if (waveform == supersaw)
        {
            float others = 0.0f;
            for (int j = 1; j < 5; ++j)
                others += v.sawSample (j, f * supersawRatios[j], sampleRate);

            g = 0.55f * (0.6f * v.sawSample (0, f * supersawRatios[0], sampleRate) + 0.45f * others);
        }
        else if (waveform == pulse)
        {
            v.lfoPhase += lfoIncrement;
            if (v.lfoPhase > 1.0)
                v.lfoPhase -= 1.0;

            // Repeated rotation gathers rounding error, so the angle is set afresh from lfoPhase
            // at intervals. The countdown starts at 0, which makes a new voice do this on its
            // first sample.
            if (--v.lfoResyncCountdown <= 0)
            {
                v.lfoResyncCountdown = Rotator::resyncInterval;
                v.lfo.setStep (2.0 * kPi * lfoIncrement);
                v.lfo.setAngle (2.0 * kPi * v.lfoPhase);
            }
            else
            {
                v.lfo.advance();
            }

            const double base = 0.25 - 0.16 * (double) shape;
            // The sweep scales with base so the pulse never closes: 0.085 to 0.415 at shape 0, and
            // 0.045 to 0.135 at shape 1.
            const double width = base + 0.75 * (base - 0.03) * v.lfo.sine;
            g = v.pulseSample (0, f, width, sampleRate);
        }
        else
        {
            g = v.sawSample (0, f, sampleRate);
            if (detune > 0.01f)
                g = 0.65f * g + 0.45f * v.sawSample (1, f * detunedSawRatio, sampleRate);
            // Shape adds a square one octave down, on phase 4 so that it does not disturb the two
            // saws.
            if (shape > 0.001f)
                g += 0.6f * shape * v.pulseSample (4, f * 0.5, 0.5, sampleRate);
        }

        sum += g * v.level;
        ++sounding;
    }

    if (sounding == 0)
    {
        wasSounding = false;
        return 0.0f;
    }

    // Voices add up in power, so the sum is divided by the square root of how many sound.
    // A chord that starts from silence takes that level at once; after that the gain glides,
    // so a voice joining or leaving moves the others smoothly.
    const float target = 1.0f / std::sqrt ((float) sounding);
    if (wasSounding)
        countGain += (target - countGain) * countGainCoeff;
    else
        countGain = target;
    wasSounding = true;

    return sum * countGain;
}

} // namespace corvane
