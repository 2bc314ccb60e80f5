/*
 * Runs one sample at a time through an effect picked by number, with a gate keyed from the input,
 * an offset filter, optional cuts, a leveller and a dry/wet mix. prepare comes first because the
 * coefficients depend on the sample rate, then configure, then processSample. configure does the
 * powers, tangents and filter designs, and leaves plain numbers for processSample and processMode
 * to read. Filter memory, envelopes and phases are members, so one object carries one stream.
 */
#include "Character.h"

namespace corvane
{

namespace
{
    constexpr double twoPi = 2.0 * kPi;

    inline float runBiquad (Biquad& bq, float x) noexcept
    {
        return (float) bq.process ((double) x);
    }
}

void CharacterBlock::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    leveller.prepare (sampleRate, 0.25);
    gateAttackCoeff = onePoleCoeff (0.001, sampleRate);
    gateReleaseCoeff = onePoleCoeff (0.08, sampleRate);
    gateSmoothCoeff = onePoleCoeff (0.004, sampleRate);
    // No cutoff that switches a cut on lies near -1, so the next configure designs the cuts for
    // the new rate.
    lastLowCut = lastHighCut = -1.0f;
    leveller.maxGain = 6.0f;

    // No mode matches -1, so the next configure designs for the new rate.
    mode = -1;
    reset();
}

// Clears signal memory only; the filter designs stay valid. The gate gain starts at 0, so a gated
// signal fades in, and the zero countdown makes the next robot sample set its carrier from the
// phase.
void CharacterBlock::reset() noexcept
{
    for (auto* bq : { &preHighPass, &postLowPass, &bandHighPass, &bandLowPass, &bandPeak,
                      &industrialHighPass1, &industrialHighPass2, &industrialPeak,
                      &foldHighPass, &foldLowPass1, &foldLowPass2,
                      &lowCut1, &lowCut2, &highCut1, &highCut2 })
        bq->clearState();

    dcState = 0.0;
    previousSample = 0.0f;
    gateEnvelope = 0.0f;
    gateGain = 0.0f;
    holdCounter = 0;
    heldSample = 0.0f;
    robotPhase = 0.0;
    robotResyncCountdown = 0;
    leveller.clearState();
}

void CharacterBlock::configure (int newMode, float charAmount, float charTone, float newMix,
                                float charLowCut, float charHighCut, float charGate) noexcept
{
    // The ends of the range take the cuts out of the path: 20 Hz and 20000 Hz both count as off.
    lowCutOn = charLowCut > 21.0f;
    highCutOn = charHighCut < 19900.0f;

    if (lowCutOn && std::abs (charLowCut - lastLowCut) > 0.01f)
    {
        // These two Q values make the pair a fourth-order Butterworth, falling at 24 dB per
        // octave.
        designHighPass (lowCut1, sampleRate, charLowCut, 0.5412);
        designHighPass (lowCut2, sampleRate, charLowCut, 1.3066);
        lastLowCut = charLowCut;
    }

    if (highCutOn && std::abs (charHighCut - lastHighCut) > 0.01f)
    {
        designLowPass (highCut1, sampleRate, charHighCut, 0.5412);
        designLowPass (highCut2, sampleRate, charHighCut, 1.3066);
        lastHighCut = charHighCut;
    }

    // 1 % is 0.09 dB, far beyond the rounding of the envelope's dB value.
    const double thresholdLevel = std::pow (10.0, 0.05 * (double) charGate);
    // These linear limits bracket the gate's 12 dB ramp and spare processSample the logarithm
    // outside it. At -60 dB the gate is shut up to 0.00099 and fully open from about 0.00402. The
    // 1 % margins leave the edges of the ramp to the exact formula.
    gateClosedBelow = (float) (0.99 * thresholdLevel);
    gateOpenAbove = (float) (1.01 * thresholdLevel * std::pow (10.0, 0.05 * 12.0));

    gateThresholdDb = charGate;
    gateOff = charGate < -79.9f;

    // Must be worked out before mode and tone are overwritten below, as it compares the old values
    // with the new.
    const bool redesign = newMode != mode || std::abs (charTone - tone) > 0.001f;

    mode = newMode;
    tone = charTone;
    amount = charAmount * 0.1f;
    mix = newMix;

    // The hold length grows from 1 sample at amount 0 to 5 at 0.5 and 25 at 1, while the steps per
    // unit of level fall from 32768 to 4.
    loFiHold = std::max (1, (int) std::round (std::pow (25.0f, amount)));
    loFiSteps = std::exp2 (15.0f - 13.0f * amount);
    // In cycles per sample: tone 0 gives a 30 Hz carrier, tone 5 about 95 Hz and tone 10 300 Hz.
    const double newRobotIncrement = 30.0 * std::pow (10.0, 0.1 * tone) / sampleRate;
    if (newRobotIncrement != robotIncrement)
    {
        robotIncrement = newRobotIncrement;
        robotCarrier.setStep (twoPi * robotIncrement);
        robotResyncCountdown = 0;
    }

    if (redesign)
    {
        designModeFilters();
        const double g = std::tan (kPi * std::min (0.45 * sampleRate, 20.0) / sampleRate);
        dcCoeff = g / (1.0 + g);
    }
}

// Designs just the filters the current mode runs. Several modes share the same filter objects, so
// a change of mode has to come through here before the next sample. In distortion, tone 5 gives t
// = 0.5 and a low-pass at 7000 Hz.
void CharacterBlock::designModeFilters() noexcept
{
    const double sr = sampleRate;
    const double t = tone * 0.1;

    switch (mode)
    {
        case distortion:
            designHighPass (preHighPass, sr, 120.0, 0.7);
            designLowPass (postLowPass, sr, 2500.0 + 9000.0 * t, 0.7);
            break;

        case fuzz:
            designHighPass (preHighPass, sr, 250.0, 0.7);
            designLowPass (postLowPass, sr, 1800.0 + 7000.0 * t, 0.9);
            break;

        case telephone:
            designHighPass (bandHighPass, sr, 300.0 + 200.0 * t, 0.9);
            designLowPass (bandLowPass, sr, 2600.0 + 1400.0 * t, 1.1);
            designPeak (bandPeak, sr, 1500.0, 1.5, 4.0);
            break;

        case megaphone:
            designHighPass (bandHighPass, sr, 450.0 + 300.0 * t, 1.2);
            designLowPass (bandLowPass, sr, 3500.0 + 1500.0 * t, 1.6);
            designPeak (bandPeak, sr, 1600.0 + 600.0 * t, 2.5, 9.0);
            break;

        case loFi:
            designLowPass (postLowPass, sr, 3000.0 + 9000.0 * t, 0.7);
            break;

        case radio:
            designHighPass (bandHighPass, sr, 200.0, 0.8);
            designLowPass (bandLowPass, sr, 3500.0 + 2500.0 * t, 1.0);
            designPeak (bandPeak, sr, 900.0, 1.0, 3.0);
            break;

        case industrial:
            designHighPass (industrialHighPass1, sr, 230.0, 0.7071);
            designHighPass (industrialHighPass2, sr, 230.0, 0.7071);
            designPeak (industrialPeak, sr, 1100.0 + 1900.0 * t, 0.9, 9.0);
            // The fold filters run twice for each sample, so they are designed for twice the rate.
            designHighPass (foldHighPass, 2.0 * sr, 160.0, 0.7071);
            designLowPass (foldLowPass1, 2.0 * sr, 4200.0 + 2500.0 * t, 0.7071);
            designLowPass (foldLowPass2, 2.0 * sr, 4200.0 + 2500.0 * t, 0.9);
            break;

        default: // robot, and any value outside the list
            // Tone leaves this filter alone; in robot mode it moves the carrier instead.
            designLowPass (postLowPass, sr, 9000.0, 0.7);
            break;
    }
}

// Advances three filters by one step at the doubled rate, so it must run exactly twice per sample.
// The low-passes follow the clipping to weaken the harmonics it makes before every second result
// is dropped.
float CharacterBlock::fold (float s, float drive, float outGain) noexcept
{
    // The bias adds even harmonics; subtracting tanh(0.12) keeps silence near zero.
    float u = fastTanh (drive * s + 0.12f) - 0.1194f;
    u = runBiquad (foldHighPass, u);
    const float v = std::clamp (outGain * u, -0.55f, 0.55f) / 0.55f;
    return runBiquad (foldLowPass2, runBiquad (foldLowPass1, v));
}

float CharacterBlock::processMode (float x) noexcept
{
    const float a = amount;

    switch (mode)
    {
        case distortion:
        {
            const float u = runBiquad (preHighPass, x);
            const float v = (30.0f * a * a + 1.0f) * u;
            // The negative half has a gentler slope (0.88) and a higher ceiling (1.1 against 1),
            // which makes the curve uneven and adds even harmonics.
            const float w = v > 0.0f ? fastTanh (v) : 1.1f * fastTanh (0.8f * v);
            return runBiquad (postLowPass, w);
        }

        case fuzz:
        {
            const float u = runBiquad (preHighPass, x);
            const float v = (120.0f * a * a + 4.0f) * u;
            // The uneven limits add even harmonics too. At amount 0.5 the gain is 34, so a
            // filtered 0.05 becomes 1.7 and is cut to 0.9.
            return runBiquad (postLowPass, std::clamp (v, -0.6f, 0.9f));
        }

        case telephone:
        {
            const float b = runBiquad (bandPeak, runBiquad (bandLowPass, runBiquad (bandHighPass, x)));
            return fastTanh ((6.0f * a + 1.0f) * b);
        }

        case megaphone:
        {
            const float b = runBiquad (bandPeak, runBiquad (bandLowPass, runBiquad (bandHighPass, x)));
            const float v = (20.0f * a + 2.0f) * b;
            return fastTanh (v) + 0.15f * fastTanh (3.0f * v);
        }

        case loFi:
        {
            // A greater-or-equal test: lowering the amount can leave the counter past
            // the new hold, and an equality test would then never fire again.
            if (++holdCounter >= loFiHold)
            {
                heldSample = x;
                holdCounter = 0;
            }

            // With 4 steps a held 0.3 becomes round(1.2) / 4 = 0.25.
            const float w = std::round (loFiSteps * heldSample) / loFiSteps;
            return runBiquad (postLowPass, w);
        }

        case radio:
        {
            const float b = runBiquad (bandPeak, runBiquad (bandLowPass, runBiquad (bandHighPass, x)));
            const float n = xorshiftNoise (noiseState);
            // The noise joins after the saturation, so its level follows the amount and not the
            // voice.
            return 0.8f * fastTanh ((10.0f * a + 2.0f) * b) + 0.004f * a * n;
        }

        case industrial:
        {
            const float b = runBiquad (industrialPeak,
                                       runBiquad (industrialHighPass2, runBiquad (industrialHighPass1, x)));
            const float drive = 34.0f * a * a + 2.0f;
            const float outGain = 6.0f * a + 1.5f;

            // Two steps at twice the rate, the midpoint first; only the second is kept.
            fold ((b + previousSample) * 0.5f, drive, outGain);
            const float y = fold (b, drive, outGain);
            // The filtered sample is kept, not x, because the next midpoint lies between two
            // filtered values: 0.2 followed by 0.6 feeds the fold 0.4, then 0.6.
            previousSample = b;
            return y;
        }

        default: // robot
        {
            // The phase, in turns, moves on every sample even while the rotator supplies the sine,
            // so that each resync finds the right angle.
            robotPhase += robotIncrement;
            if (robotPhase > 1.0)
                robotPhase -= 1.0;

            // The sine comes from a rotator, set again from the exact phase now and then.
            if (--robotResyncCountdown <= 0)
            {
                robotResyncCountdown = Rotator::resyncInterval;
                robotCarrier.setAngle (twoPi * robotPhase);
            }
            else
            {
                robotCarrier.advance();
            }

            const float carrier = (float) robotCarrier.sine;
            // Amount crossfades from the plain voice to the ring-modulated one; the 1.4 roughly
            // makes up for the sine's RMS of 0.707.
            const float w = 1.4f * a * carrier * x + (1.0f - a) * x;
            return runBiquad (postLowPass, w);
        }
    }
}

float CharacterBlock::processSample (float x) noexcept
{
    // A non-finite sample goes straight out (the processor's guard deals with it) but
    // never reaches the detector, filters or leveller, which would keep it forever.
    if (! std::isfinite (x))
        return x;

    const float ax = std::abs (x);

    if (gateOff)
    {
        gateGain = 1.0f;
    }
    else
    {
        // The detector follows the untreated input, so the drive of a mode can't hold the gate
        // open. It rises with a 1 ms constant and falls with 80 ms.
        gateEnvelope += (ax - gateEnvelope) * (ax > gateEnvelope ? gateAttackCoeff : gateReleaseCoeff);
        float target = 0.0f;

        if (gateEnvelope >= gateOpenAbove)
        {
            target = 1.0f;
        }
        else if (gateEnvelope > gateClosedBelow)
        {
            const float envDb = gateEnvelope > 0.0f ? std::max (-120.0f, 20.0f * std::log10 (gateEnvelope)) : -120.0f;
            // With a threshold of -60 dB, an envelope at -54 dB gives a target of 0.5.
            target = std::clamp ((envDb - gateThresholdDb) / 12.0f, 0.0f, 1.0f);
        }

        gateGain += (target - gateGain) * gateSmoothCoeff;
    }

    float y = processMode (x);

    // Topology-preserving one-pole at 20 Hz; the high-pass output removes the offset
    // that the asymmetric and biased curves leave behind.
    const double v = ((double) y - dcState) * dcCoeff;
    const double low = dcState + v;
    // Uses low from before the update. Once settled on a constant y, v is 0 and low equals y, so
    // the output is 0.
    dcState = low + v;
    y = (float) ((double) y - low);

    if (lowCutOn)
        y = runBiquad (lowCut2, runBiquad (lowCut1, y));

    if (highCutOn)
        y = runBiquad (highCut2, runBiquad (highCut1, y));

    // Runs before the gate gain is applied, so the leveller does not see the gate closing as a
    // drop in level to make up.
    y = leveller.process (x, y);

    // Only the wet path is gated: with the gate shut and mix at 0.5, half of x still passes. A mix
    // of 0 returns x.
    return x + (y * gateGain - x) * mix;
}

} // namespace corvane
