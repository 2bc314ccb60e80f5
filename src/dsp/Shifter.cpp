#include "Shifter.h"
#include "VectorPath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <immintrin.h>

namespace corvane
{

namespace
{
    // A grain clock that moves under 5 cents off its marks per period is pulled back onto them,
    // by at most half a cent per period while voiced, 4 % of the spacing while unvoiced (see
    // renderGrains).
    const double maxLockedShift = std::exp2 (5.0 / 1200.0) - 1.0;
    const double maxClockPull = std::exp2 (0.5 / 1200.0) - 1.0;
    const double maxUnvoicedPull = 0.04;

    // The first 100 ms of a voiced stretch, where the tracker may still correct an octave: a
    // period that moves more than three semitones from the one the mark grid was put on the voice
    // at puts it on the voice again. Vibrato and a held note's drift stay well inside.
    const double youngStretchSeconds = 0.1;
    const float maxGridDrift = (float) std::exp2 (3.0 / 12.0);

    // Where a voiced stretch's grid was put on its cycles from the few periods heard when the
    // tracker first called it voiced, it is put there again once it has sounded 40 ms, from all of
    // them: the first periods are the note's onset, swelling and short, and what they show hangs
    // on where they begin and end. The grid moves only where it lies more than a tenth of a
    // period off the place the longer fold finds.
    const double settleSeconds = 0.04;
    const double settleTolerance = 0.1;

    // That move is made mid-note, where a jump of the grid (a mark moved or an unvoiced one laid)
    // puts a grain or two at the input's own pitch into the shifted voice. So the grid glides
    // there instead, the nearer way: each voiced mark's spacing stretched or shrunk by at most
    // 1.5 % of the period, as a vibrato moves it, which bends the output by no more than 26 cents
    // while it lasts (half a period away takes 33 marks).
    const double glideStep = 0.015;

    // The formant ratio a grain is read at: 0.6 to 1.7, a ratio that is not a number acting as
    // 0.6; and the grain's half width at that ratio, its mark's period, shortened above ratio 1.
    // renderGrains and the plan it leaves for the samples after it (planDirectOutput) must work
    // them out alike.
    double grainRatio (double formantRatio) noexcept { return formantRatio >= 0.6 ? std::min (formantRatio, 1.7) : 0.6; }
    double grainHalfWidth (const PitchMark& mk, double r) noexcept { return (double) mk.period / std::max (r, 1.0); }

    // z times t, with the complex product written out (see ShifterInput::smoothedPeak).
    inline void turnBy (double& re, double& im, double tRe, double tIm) noexcept
    {
        const double nextRe = re * tRe - im * tIm;
        im = re * tIm + im * tRe;
        re = nextRe;
    }

    // The fold's places per period, at most: the smoothed fold is a series of 16 harmonics, which
    // 128 places show with room to spare, and its cost, all on the one input sample where a mark
    // is put on the voice, no longer grows with the period (a 45 Hz voice at 192 kHz has 4267
    // samples to a period).
    constexpr int maxFoldBins = 128;

    // The anchor's smoothing (ShifterInput::delayOntoVoice): the spectrum of a Hann a quarter of a
    // period wide at each harmonic of the cycle, sin (pi x) / (pi x (1 - x^2)) with x = h / 4,
    // to the 16th (a weight under 0.01 of the first beyond it).
    constexpr int anchorHarmonics = 16;
    const auto anchorWeights = []
    {
        std::array<double, anchorHarmonics + 1> w {};
        for (int h = 1; h <= anchorHarmonics; ++h)
        {
            const double x = 0.25 * h;
            w[(size_t) h] = h == 4 ? 0.5 : std::sin (kPi * x) / (kPi * x * (1.0 - x * x));
        }
        return w;
    }();
} // namespace

//==============================================================================
void ShifterInput::prepare (double sr, const PitchTracker& tracker)
{
    sampleRate = sr;
    ring.assign ((size_t) ringSize, 0.0f);
    PitchMark blank { 0, 240.0f, 0.0f, false };
    blank.completeAt = blank.position + (int64_t) std::ceil (blank.period) + 3;
    marks.assign ((size_t) markRingSize, blank);
    longestSpacing = (int32_t) std::ceil (sr / 40.0);
    foldEnergy.assign ((size_t) std::min (longestSpacing, maxFoldBins) + 2, 0.0);
    foldStride = std::max (1, (int) std::lround (sr / 48000.0));
    foldPlace.assign (foldEnergy.size(), 0.0);
    unvoicedSpacing = (float) (0.005 * sr);
    lookAhead = lookAheadFor (tracker, false, 1.0f);
    reset();
}

void ShifterInput::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    sampleCount = markCount = 0;
    nextMarkTime = 0.0;
    forgetAlignment();
    restartMark = 0;
    restartRise = 0;
    lastLoud = quietSinceEver;
}

void ShifterInput::forgetAlignment() noexcept
{
    alignedSpacing = 0.0f;
    alignedAt = voicedSince = 0.0;
    settled = false;
    glide = 0.0;
    bridgesLeft = 0;
}

void ShifterInput::restartGrid (int64_t rise) noexcept
{
    // Marks are laid up to the look-ahead behind the newest sample, so the mark due next, and the
    // first of the new grid, fall due at once or within a spacing. The mark due next keeps its
    // time (the mark before it promised it by its period): it bridges the quiet up to the new
    // grid, so nothing the voices' clocks read is broken, and the marks from there on are the
    // restarted grid's whatever came before. The bridge is at most a spacing long, so its grain
    // stays in the quiet and is whole in the ring in time at this latency; the grain after a short
    // one falls due before the bridge's own, and the voices cut it at the output rather than put
    // it off into the sound (ShifterVoice::renderGrains).
    const double spacing = unvoicedSpacing;
    const double back = std::max (0.0, std::floor ((double) (lookAhead - 1) / spacing)) * spacing;
    const double due = nextMarkTime;
    double restart = (double) rise - back;
    if (restart < due)
        restart += std::ceil ((due - restart) / spacing) * spacing;
    if (restart - due > 1.0e-6 && restart - due < 1.0)
        restart += spacing;

    forgetAlignment();
    if (restart - due > 1.0e-6)
    {
        bridgesLeft = 1;
        bridgeStep = restart - due;
        bridgeVoiced = false;
        bridgeNote = 0.0f;
        bridgeLeadIn = false;
    }
    else
    {
        nextMarkTime = restart;
    }
    restartMark = markCount + bridgesLeft;
    restartRise = rise;
}

int32_t ShifterInput::lookAheadFor (const PitchTracker& tracker, bool lowLatency, float factor) noexcept
{
    auto la = (int32_t) ((tracker.maxLag / 2 + tracker.window) * 0.5 * tracker.decimation);
    if (lowLatency)
        la = (int32_t) std::roundf ((float) la * factor);
    return std::max (0, la);
}

void ShifterInput::fitUnvoicedSpacing (int32_t latency) noexcept
{
    // A grain of half width H around a mark at c is placed once the output reaches c - H - 1,
    // when the input count is c - H + latency. By then the mark must be laid (c <= count -
    // lookAhead: H <= latency - lookAhead) and its grain read whole (c + ceil(H) + 3 <= count:
    // 2 H + 4 <= latency, with one sample to spare for the fraction).
    const double fits = std::min (0.5 * (latency - 4), (double) (latency - lookAhead - 1));
    unvoicedSpacing = (float) std::max (0.001 * sampleRate, std::min (0.005 * sampleRate, std::floor (fits)));
}

void ShifterInput::layMarks (bool trackerVoiced, float trackerPeriod) noexcept
{
    float spacing = unvoicedSpacing;
    if (trackerVoiced)
    {
        // 8 below 8 (and for a period that is not a number), else at most sampleRate / 40.
        spacing = trackerPeriod >= 8.0f ? std::min ((float) (sampleRate / 40.0), trackerPeriod) : 8.0f;
    }

    // The note is read once per mark, so it is worked out only when marks are laid.
    const float note = trackerVoiced ? noteOf (spacing) : 0.0f;
    const auto grainReach = (int64_t) std::ceil (spacing) + 3;

    // Marks laid on from the last one keep whatever place in the cycle the notes before left them
    // at, and that place decides the shifted spectrum: with the grid half a period off its cycles,
    // a female /a/ at 587 Hz raised 5 semitones has its fundamental 6-12 dB under its second
    // harmonic, on them 5 dB above it. So a voiced stretch puts its grid on its own cycles, and so
    // does a young one whose period moves far from the one it was put on at (the tracker's first
    // analyses of a note can be an octave out, and their grid means nothing at the right period).
    // The marks after it follow the tracker's period as before.
    if (! trackerVoiced)
    {
        alignedSpacing = 0.0f;
        glide = 0.0;
    }

    do
    {
        if (bridgesLeft > 0)
        {
            --bridgesLeft;
            appendMark (bridgeStep, bridgeNote, bridgeVoiced, (int64_t) std::ceil (bridgeStep) + 3, bridgeLeadIn);
            continue;
        }

        if (trackerVoiced
            && (alignedSpacing == 0.0f
                || ((spacing > alignedSpacing * maxGridDrift || spacing * maxGridDrift < alignedSpacing)
                    && nextMarkTime - voicedSince < youngStretchSeconds * sampleRate)))
        {
            if (alignedSpacing == 0.0f)
                voicedSince = nextMarkTime;
            alignedSpacing = spacing;
            const double foldSpan = std::clamp (std::floor (((double) sampleCount - nextMarkTime) / spacing), 2.0, 8.0) * spacing;
            alignedAt = moveOntoVoice (spacing, foldSpan);
            settled = false;
            glide = 0.0;
            if (bridgesLeft > 0)
                continue; // the first of them is due now
        }
        else if (trackerVoiced && ! settled && nextMarkTime - alignedAt >= settleSeconds * sampleRate)
        {
            settled = true;
            const double toCycle = delayOntoVoice (nextMarkTime, spacing, (double) sampleCount - alignedAt);
            if (toCycle > settleTolerance * spacing && toCycle < (1.0 - settleTolerance) * spacing)
                glide = toCycle <= 0.5 * spacing ? toCycle : toCycle - spacing;
        }

        const double bend = std::clamp (glide, -glideStep * spacing, glideStep * spacing);
        glide -= bend;
        appendMark (spacing + bend, note, trackerVoiced, grainReach);
    }
    while ((double) (sampleCount - lookAhead) >= nextMarkTime);
}

void ShifterInput::appendMark (double spacing, float note, bool voiced, int64_t grainReach, bool leadIn) noexcept
{
    auto& mk = marks[(size_t) (markCount & markMask)];
    mk.leadIn = leadIn;
    mk.position = (int64_t) std::llround (nextMarkTime);
    mk.fraction = (float) (nextMarkTime - (double) mk.position);
    mk.period = (float) spacing;
    mk.note = note;
    mk.voiced = voiced;
    mk.completeAt = mk.position + grainReach;
    ++markCount;
    nextMarkTime += spacing;
}

float ShifterInput::noteOf (double spacing) const noexcept
{
    return (float) (69.0 + 12.0 * std::log2 (std::max (sampleRate / (float) spacing, 1.0) / 440.0));
}

double ShifterInput::moveOntoVoice (float spacing, double foldSpan) noexcept
{
    // The grid only ever moves later, so no mark is laid after a voice one latency behind could
    // have needed it. A voice's grain clock walks from mark to mark by each mark's period, and
    // past the newest on its period, so the way onto the cycle is itself marks: one or two laid
    // from where the due mark was, evenly spaced up to the cycle a period or two further on
    // (never a bigger gap behind a mark that promised its period: the clock would run ahead of
    // the marks and the voices fall silent until the next is laid). A grain spans its own mark's
    // period either side, so overlap-add keeps the level where neighbouring marks lie their
    // periods apart; the way is chosen to depart least from that beyond what the change of
    // spacing itself does. Out of unvoiced marks the way is unvoiced too, as the sound before it
    // was; within a voiced stretch it is voiced, at the note of its own spacing like any voiced
    // mark, so a voice sings it shifted as the marks around it, and its grain clock, which counts
    // a grain's period in the periods of its mark, steps over it as over them. Each of these
    // marks is laid only once it falls due, as any other.
    const double toCycle = delayOntoVoice (nextMarkTime, spacing, foldSpan);
    if (! (toCycle > 0.0))
        return nextMarkTime;

    const double period = spacing;
    const PitchMark* last = markCount > 0 ? &mark (markCount - 1) : nullptr;
    // Out of unvoiced marks the spacing to depart from is the unvoiced one, not that of the last
    // mark laid, which may be the bridge over the quiet before a sound (restartGrid): its length
    // hangs on what came before, and so would the way onto this voice.
    const double before = last == nullptr ? period : (last->voiced ? (double) last->period : (double) unvoicedSpacing);
    auto mismatch = [&] (double gap) { return std::max (std::abs (std::log (gap / before)), std::abs (std::log (gap / period))); };
    const double anyway = std::abs (std::log (before / period));

    int bridges = 0;
    double span = 0.0, least = std::numeric_limits<double>::infinity();
    for (int n = 1; n <= 2; ++n)
        for (int cycles = 0; cycles <= 2; ++cycles)
        {
            const double d = toCycle + cycles * period, step = d / n;
            // The grain after the bridges must not start before the last bridge's (it would be
            // put off to the output, behind the clock), nor may a bridge be longer than both
            // spacings it joins: its grain would not be whole in the ring in time where they
            // just are at a low latency.
            if (step < std::max (8.0, 0.5 * period) || step > std::max (before, period))
                continue;
            if (const double excess = std::max (0.0, mismatch (step) - anyway); excess < least - 1.0e-9)
            {
                least = excess;
                bridges = n;
                span = d;
            }
        }

    if (bridges == 0)
    {
        // Only a spacing of a few samples leaves no way within those limits: one mark up to the
        // next cycle then.
        bridges = 1;
        span = toCycle + period;
    }

    const bool voicedStretch = last != nullptr && last->voiced;
    bridgesLeft = bridges;
    bridgeStep = span / bridges;
    bridgeVoiced = voicedStretch;
    bridgeNote = noteOf (voicedStretch ? bridgeStep : (double) spacing);
    bridgeLeadIn = ! voicedStretch;
    return nextMarkTime + span;
}

double ShifterInput::delayOntoVoice (double due, float spacing, double foldSpan) noexcept
{
    // A grain centred on the cycle's strongest excitation holds that excitation with its ringing
    // in the middle of its window, and its spectrum is the voice's envelope. The excitation is
    // where the input's first difference has its energy gathered most tightly: the energy of
    // whole periods is folded onto one period and the strongest place of it taken (smoothed, see
    // smoothedPeak), so the closure's jump and the ringing right after it decide, not the first
    // formant nor the breath spread over the rest of the cycle, which would pull a centre of
    // energy over the whole cycle towards them.
    const double period = spacing;
    const int bins = std::min ({ (int) foldEnergy.size(), (int) std::ceil (period), maxFoldBins });
    if (bins < 3)
        return 0.0;
    foldExcitation (due, period, bins, foldSpan);
    double offset = smoothedPeak (period, bins) * period / bins;
    if (offset < 0.0)
        offset += period;
    else if (offset >= period)
        offset -= period;
    if (! std::isfinite (offset))
        return 0.0; // silence, or nothing finite to go by

    // On the nearest whole sample (never before due): a voice at its input's own whole-sample
    // period then reads its grains without interpolating, as it does with the marks laid from 0.
    double onSample = std::round (due + offset);
    if (onSample < due)
        onSample = std::ceil (due);
    return onSample - due;
}

void ShifterInput::foldExcitation (double due, double period, int bins, double foldSpan) noexcept
{
    // The newest samples are the surest to be the voice the tracker heard; the Hann weighting
    // over whole periods keeps a swelling onset from favouring the newest cycle.
    const double periods = std::clamp (std::floor (foldSpan / period), 2.0, std::floor (0.25 * ringSize / period));
    const auto length = (int64_t) std::llround (periods * period);
    const int64_t first = sampleCount - length;

    std::fill (foldEnergy.begin(), foldEnergy.begin() + bins, 0.0);
    std::fill (foldPlace.begin(), foldPlace.begin() + bins, 0.0);

    // The place in the cycle (0 .. period, from due) and the window's angle, stepped per sample
    // taken; the window's rotation drifts far below anything that moves the result over a few
    // thousand. Above 48 kHz every foldStride-th sample's difference is taken: the fold's
    // places are spread over the period as finely either way, and the work stays what it is at
    // 48 kHz instead of growing with the rate, all of it on the one input sample a mark is put
    // on the voice at.
    double place = std::fmod ((double) first - due, period);
    if (place < 0.0)
        place += period;
    const double step = foldStride;
    const double span = 2.0 * kPi * step / (double) length;
    const double spanCos = std::cos (span), spanSin = std::sin (span);
    double wc = 1.0, ws = 0.0;

    const double binsPerSample = bins / period;
    for (int64_t i = first; i < sampleCount; i += foldStride)
    {
        const double d = (double) sample (i) - (double) sample (i - 1);
        const double e = (0.5 - 0.5 * wc) * d * d;
        const int b = std::min (bins - 1, (int) (place * binsPerSample));
        foldEnergy[(size_t) b] += e;
        foldPlace[(size_t) b] += e * place;

        place += step;
        while (place >= period)
            place -= period;
        const double nwc = wc * spanCos - ws * spanSin;
        ws = ws * spanCos + wc * spanSin;
        wc = nwc;
    }
}

double ShifterInput::smoothedPeak (double period, int bins) const noexcept
{
    // The fold smoothed by a Hann a quarter of a period wide, through its Fourier series over the
    // cycle (the Hann's own spectrum weighs each harmonic of it), and the highest place of that.
    // A voice's excitation does not always stand as one clear peak: the higher formants ring in
    // lobes a few tenths of a millisecond apart, two or three of them within a tenth of each
    // other's strength, and which of those a few periods' fold puts on top changes with where
    // the fold starts and ends, that is with where the notes before left the grid. The smoothed
    // fold weighs the whole region they make up, so its highest place moves little with that.
    // All of it runs on the one input sample where a mark is put on the voice, so it is kept
    // short: the complex products are written out on pairs of doubles, and since each bin's
    // harmonics are powers of its turn, a chain of products, two bins' chains run side by side
    // (an odd bin out pairs with an empty one), each harmonic still summed bin after bin, so the
    // sums are those of one bin at a time.
    double energy[maxFoldBins + 3], binTurnRe[maxFoldBins + 3], binTurnIm[maxFoldBins + 3];
    int filled = 0;
    double total = 0.0;
    for (int b = 0; b < bins; ++b)
    {
        const double e = foldEnergy[(size_t) b];
        if (! (e > 0.0))
            continue;
        total += e;
        const double angle = -2.0 * kPi * foldPlace[(size_t) b] / (e * period);
        energy[filled] = e;
        binTurnRe[filled] = std::cos (angle);
        binTurnIm[filled] = std::sin (angle);
        ++filled;
    }

    if (filled % 2 != 0)
    {
        energy[filled] = 0.0; // adds nothing to any sum
        binTurnRe[filled] = 1.0;
        binTurnIm[filled] = 0.0;
    }

    double harmonicRe[anchorHarmonics + 1] {}, harmonicIm[anchorHarmonics + 1] {};
    for (int n = 0; n < filled; n += 2)
    {
        const double eA = energy[n], tReA = binTurnRe[n], tImA = binTurnIm[n];
        const double eB = energy[n + 1], tReB = binTurnRe[n + 1], tImB = binTurnIm[n + 1];
        double zReA = tReA, zImA = tImA, zReB = tReB, zImB = tImB;
        for (int h = 1; h <= anchorHarmonics; ++h)
        {
            harmonicRe[h] += eA * zReA;
            harmonicIm[h] += eA * zImA;
            harmonicRe[h] += eB * zReB;
            harmonicIm[h] += eB * zImB;
            turnBy (zReA, zImA, tReA, tImA);
            turnBy (zReB, zImB, tReB, tImB);
        }
    }
    if (! (total > 0.0) || ! std::isfinite (total))
        return std::numeric_limits<double>::quiet_NaN();

    // Harmonics the fold's bins cannot tell apart are left out.
    const int top = std::min (anchorHarmonics, bins / 2);
    for (int h = 1; h <= top; ++h)
    {
        harmonicRe[h] *= anchorWeights[(size_t) h];
        harmonicIm[h] *= anchorWeights[(size_t) h];
    }

    auto smoothedAt = [&] (int k)
    {
        const double angle = 2.0 * kPi * (double) ((k + bins) % bins) / bins;
        const double turnRe = std::cos (angle), turnIm = std::sin (angle);
        double zRe = turnRe, zIm = turnIm, v = 0.0;
        for (int h = 1; h <= top; ++h)
        {
            v += harmonicRe[h] * zRe - harmonicIm[h] * zIm;
            turnBy (zRe, zIm, turnRe, turnIm);
        }
        return v;
    };

    // The places round the cycle by one rotation a place, re-anchored every 32 (its rounding
    // drifts by some 1e-16 a step, far below anything that moves the highest place); two places'
    // series are summed side by side (past the last place, the second is not considered).
    const double stepAngle = 2.0 * kPi / bins;
    const double stepRe = std::cos (stepAngle), stepIm = std::sin (stepAngle);
    double turnRe = 1.0, turnIm = 0.0;
    auto turnOn = [&] (int k)
    {
        if ((k & 31) == 0)
        {
            turnRe = std::cos (stepAngle * k);
            turnIm = std::sin (stepAngle * k);
        }
    };
    int best = 0;
    double highest = -std::numeric_limits<double>::infinity();
    auto consider = [&] (int k, double v)
    {
        if (v > highest)
        {
            highest = v;
            best = k;
        }
    };
    for (int k = 0; k < bins; k += 2)
    {
        turnOn (k);
        const double aRe = turnRe, aIm = turnIm;
        turnBy (turnRe, turnIm, stepRe, stepIm);
        turnOn (k + 1);
        const double bRe = turnRe, bIm = turnIm;
        turnBy (turnRe, turnIm, stepRe, stepIm);
        double zReA = aRe, zImA = aIm, zReB = bRe, zImB = bIm, vA = 0.0, vB = 0.0;
        for (int h = 1; h <= top; ++h)
        {
            vA += harmonicRe[h] * zReA - harmonicIm[h] * zImA;
            vB += harmonicRe[h] * zReB - harmonicIm[h] * zImB;
            turnBy (zReA, zImA, aRe, aIm);
            turnBy (zReB, zImB, bRe, bIm);
        }
        consider (k, vA);
        if (k + 1 < bins)
            consider (k + 1, vB);
    }

    // Between the samples, on the parabola through the highest and its neighbours.
    const double before = smoothedAt (best - 1), after = smoothedAt (best + 1);
    const double curve = before - 2.0 * highest + after;
    const double between = curve < 0.0 ? std::clamp (0.5 * (before - after) / curve, -0.5, 0.5) : 0.0;
    return best + between;
}

bool ShifterInput::isComplete (const PitchMark& mk) const noexcept
{
    return mk.position + (int64_t) std::ceil (mk.period) + 3 <= sampleCount;
}

//==============================================================================
float OctaveTarget::operator() (const PitchMark& mk) const noexcept
{
    if (! mk.voiced)
        return mk.period;

    const double n = (double) appliedCorrection + mk.note + appliedShift + (voice == 1 ? 12.0 : -12.0);
    return (float) (sampleRate / noteToFrequency (n));
}

//==============================================================================
void ShifterVoice::reset()
{
    out.assign ((size_t) outSize, 0.0f);
    useAvx = cpuHasAvx();
    started = false;
    markIndex = 0;
    nextGrainPos = 0.0;
    clockMark = 0;
    clockPhase = 0.0;
    grainDelay = 0.0;
    lastGrainEnd = lastGrainAt = -1.0e300;
    lastGrainSilent = false;
    settledInput = nullptr;
    directRatio = std::numeric_limits<double>::quiet_NaN();
}

void ShifterVoice::clear() noexcept
{
    std::fill (out.begin(), out.end(), 0.0f);
    started = false;
    markIndex = 0;
    nextGrainPos = 0.0;
    clockMark = 0;
    clockPhase = 0.0;
    grainDelay = 0.0;
    lastGrainEnd = lastGrainAt = -1.0e300;
    lastGrainSilent = false;
    settledInput = nullptr;
    directRatio = std::numeric_limits<double>::quiet_NaN();
}

float ShifterVoice::renderGrains (const ShifterInput& input, int64_t pos, double formantRatio, VoiceTarget target, Kind kind) noexcept
{
    if (out.empty())
        return 0.0f; // not prepared

    // Whatever this call does to the walk, the clock or the grains, the plan made for the walk
    // before no longer holds.
    directRatio = std::numeric_limits<double>::quiet_NaN();

    // 1. Formant ratio limited to 0.6 .. 1.7 (a ratio that is not a number acts as 0.6).
    const double r = grainRatio (formantRatio);

    // Most calls place no grain: they walk the marks, find the next grain not due yet and stop.
    // That walk's result stays put until a mark is laid, the grain clock moves, or the ring
    // fills up to the mark it stopped short of; until then it is not repeated. With no new mark
    // the clock has nothing to follow either.
    bool walkSettled = walkStillSettled (input);

    // 2. Synchronise on the first render after a clear, when the clock's mark has left the
    // mark ring, and when the voice fell far behind (or its position is not a number).
    const int64_t oldestMark = std::max<int64_t> (0, input.markCount - 4094);
    if (! walkSettled && started && clockMark >= oldestMark && clockMark < input.markCount)
        followClock (input);

    if (! started || clockMark < oldestMark || clockMark >= input.markCount
        || nextGrainPos < (double) (pos - 4000) || ! std::isfinite (nextGrainPos))
    {
        synchronise (input, pos, r);
        started = true;
        walkSettled = false;
    }

    // 4. Place the grains that touch the current output, at most 24.
    for (int grain = 0; grain < 24; ++grain)
    {
        const int64_t markCount = input.markCount;
        if (markCount <= 0)
            break;

        int64_t j = markIndex;
        if (! (grain == 0 && walkSettled))
        {
            const int64_t lo = std::max<int64_t> (0, markCount - 4094);
            j = std::clamp (markIndex, lo, markCount - 1);

            // Forward to the mark nearest the next grain (ties move forward).
            while (j + 1 < markCount && input.isMarkComplete (j + 1)
                   && std::abs ((double) input.mark (j).position - nextGrainPos)
                          >= std::abs ((double) input.mark (j + 1).position - nextGrainPos))
                ++j;

            // Back while the mark's grain is not yet wholly in the ring.
            while (j > lo && ! input.isMarkComplete (j))
                --j;

            markIndex = j;
        }

        const PitchMark& mk = input.mark (j);
        const bool voiced = mk.voiced || (kind == Kind::harmony && mk.leadIn);
        if (! input.isMarkComplete (j))
        {
            settleWalk (input);
            break;
        }

        // The input's own period at the mark: its spacing, but for a lead-in mark sung as voiced,
        // whose spacing is the way's, the period of the voice it leads into; a grain there spans
        // two of those periods at the most, as any voiced grain does (a wider one would carry the
        // input's own pitch into the shifted voice).
        const double ownPeriod = voiced && mk.leadIn ? input.sampleRate / noteToFrequency ((double) mk.note) : (double) mk.period;
        const double H = voiced && mk.leadIn ? std::min ((double) mk.period, ownPeriod) / std::max (r, 1.0) : grainHalfWidth (mk, r);

        const GrainStart when = startGrain (input, j, voiced, H, pos, kind);
        if (when == GrainStart::notYet)
        {
            if (! (grain == 0 && walkSettled))
                settleWalk (input);
            break;
        }

        // A target of 0 (or below) asks for a silent grain: the voice does not know what to
        // sing there yet. The clock walks on by the input's own spacing.
        double P;
        float gain;
        bool silent = false;
        if (voiced)
        {
            P = (double) target (mk);
            silent = P <= 0.0;
            if (when == GrainStart::ifItSounds)
            {
                if (silent)
                {
                    settleWalk (input);
                    break;
                }
                startNow (input, H, pos);
            }
            const double lowest = 0.24 * mk.period, highest = 4.2 * mk.period;
            // Not-a-number acts as the lower limit.
            P = silent ? (double) mk.period : (P >= lowest ? std::min (P, highest) : lowest);
            if (mk.leadIn)
            {
                // A lead-in mark's grain may be shorter than the voice's period, and the grain
                // after it spans that period: a longer step would open a gap between them.
                P = std::min (P, H + std::min (H, ownPeriod / std::max (r, 1.0)));
            }
            // The grain's own period: the mark's, or the shorter one a lead-in grain spans.
            const double grainPeriod = mk.leadIn ? H * std::max (r, 1.0) : (double) mk.period;
            gain = (float) std::sqrt (P * r / grainPeriod);
        }
        else
        {
            if (kind != Kind::octave)
                silent = target (mk) <= 0.0f;
            P = H;
            gain = 1.0f;
        }

        if (! silent)
        {
            const double onClock = nextGrainPos;
            nextGrainPos += grainDelay;
            if (voiced)
            {
                addGrain (input, mk, H, r, gain, pos);
            }
            else
            {
                // Unvoiced sound has no cycle to keep, so its grain is read where the clock
                // stands rather than around the nearest mark, which a shifted note can leave up
                // to half a spacing off: read there, the breath or consonant after a note would
                // come that much early or late, and the note's end would fall silent before the
                // singer's did. Where the clock runs ahead of the marks (a long period at a low
                // latency), it is read as late as the input reaches (a complete mark's grain is
                // in the ring, so never earlier than around the mark).
                const double latest = (double) input.sampleCount - 3.0 - std::ceil (H * r);
                const double at = std::min (onClock, latest);
                PitchMark here = mk;
                here.position = (int64_t) std::floor (at);
                here.fraction = (float) (at - (double) here.position);
                addGrain (input, here, H, r, gain, pos);
            }
            lastGrainAt = nextGrainPos;
            lastGrainEnd = nextGrainPos + H;
            lastGrainSilent = false;
            nextGrainPos = onClock;
        }
        else
        {
            // A silent grain moves the voice on as a sounding one does: the unvoiced grains after
            // it are drawn in to touch it, not the last one that sounded, which would pull the
            // clock back under it grain after grain, up to the cap on every output sample.
            lastGrainAt = nextGrainPos + grainDelay;
            lastGrainEnd = lastGrainAt + H;
            lastGrainSilent = true;
        }
        grainDelay = std::max (0.0, grainDelay - 0.125 * std::max (P, 4.0));

        // The next grain is the target's period further on, counted in the input's own periods
        // from where this grain sits: one period at ratio 1, so the clock stays on the marks even
        // where the walk had to take an earlier mark's sound (a long period, or marks the
        // look-ahead has not laid yet) and the period changes under it. A shifted voice whose
        // grain took the sound of a mark more than three semitones shorter than the clock's own
        // moves on by its output period in the clock's mark instead: counted in the shorter
        // mark's periods, a clock mark three times longer (a bridge onto the voice's cycles, or
        // the tracker's reading of a low note) would throw the next grain three output periods out.
        double advance = std::max (P, 4.0) / ownPeriod;
        const float clockPeriod = input.mark (clockMark).period;
        if (! (std::abs (advance - 1.0) < maxLockedShift) && clockPeriod > mk.period * maxGridDrift)
            advance = std::max (P, 4.0) / (double) clockPeriod;
        clockPhase += advance;

        // A voice that sings (nearly) its input's own pitch lands its grains on the marks, so it
        // is the dry voice one latency late, sample for sample. Whatever the clock gathered off
        // them while the note and its marks settled is drawn back by at most half a cent's worth
        // of a period per grain: a shift that small is given up, any larger one is left alone.
        // Unvoiced sound has no pitch to keep, so there the offset a shifted vowel left behind
        // closes faster, by up to 4 % of the spacing per grain (the grains come a little closer
        // together or further apart, nothing is skipped or said twice), and breath and consonants
        // line up with the dry path again. At a formant ratio above 1 unvoiced grains are spaced
        // by their shortened half width and are not meant to sit on the marks.
        if (std::abs (advance - 1.0) < maxLockedShift)
        {
            const double pull = voiced ? maxClockPull : maxUnvoicedPull;
            clockPhase -= std::clamp (clockPhase - std::round (clockPhase), -pull, pull);
        }
        followClock (input);
    }

    // 5. Take the output sample out of the ring.
    return takeOutput (pos);
}

ShifterVoice::GrainStart ShifterVoice::startGrain (const ShifterInput& input, int64_t j, bool voiced, double H, int64_t pos,
                                                   Kind kind) noexcept
{
    // Where the next grain starts (nextGrainPos + grainDelay - H) against the output. What every
    // rule below keeps: a grain starts on the output sample it falls due on, whole, never later
    // than the end of the grain before while the singer sounds, and never earlier than the
    // output; where the clock alone would break that, the grain is moved, not the output.

    // Grains one output period apart only just touch an octave down, and an unvoiced grain's
    // half width (the unvoiced spacing) can be far shorter than the voiced one before it: at
    // a note's end such a grain would start well after the last voiced one ended, and the
    // voice fall silent in between while the singer still sounds. Unvoiced sound has no
    // pitch to keep, so as the output reaches the end of the one before, the clock is drawn in
    // until the grain touches it. So is a voiced grain more than three semitones shorter than
    // the one before (a formant ratio above 1 shortens both, and a short one after a long one
    // leaves a gap even at a small shift): the period breaks there anyway (the tracker's
    // reading an octave up as a note ends, a leap), and the grain bends it by its gap once.
    const bool drawIn = ! voiced || H * maxGridDrift < lastGrainEnd - lastGrainAt;
    if (drawIn && lastGrainEnd >= (double) (pos - 1) && lastGrainEnd <= (double) (pos + 1)
        && nextGrainPos + grainDelay - H > lastGrainEnd)
    {
        const double gap = nextGrainPos + grainDelay - H - lastGrainEnd;
        clockPhase -= gap / input.mark (clockMark).period;
        nextGrainPos -= gap;
    }

    // The clock can be pulled back under a grain that was due but not yet placed: it runs
    // on the newest mark's period past that mark, and the next mark may come with a shorter
    // one (a voice starting above the unvoiced spacing, or stopping below it). Cut at the
    // output, such a grain would start mid-window and step; it is put off instead until it
    // starts at the output, and the grains after it come back onto the clock gradually, an
    // eighth of their spacing each, so the overlap only swells a little.
    // ceil(start) < pos, without the ceil: for a whole pos that is start <= pos - 1.
    // On a restarted grid before the sound that restarted it reaches the output, the grain is
    // cut at the output instead: what it loses is the quiet, and put off it would lie behind
    // the clock into the sound. It happens where the mark bridging the quiet up to that grid
    // is short, so the grain after it fell due before the bridge's own was placed; and where
    // the clock still stands on that bridge while the walk has reached the restarted grid (a
    // formant ratio above 1 shortens the bridge's grains, and the clock moves on by less than
    // the bridge's period).
    const bool beforeRestartedSound = (clockMark >= input.restartMark || j >= input.restartMark) && pos < input.restartRise;
    if (nextGrainPos - H + grainDelay <= (double) (pos - 1) && ! beforeRestartedSound)
        grainDelay = (double) pos + H - nextGrainPos;

    if (! (nextGrainPos + grainDelay - H > (double) (pos + 1)))
        return GrainStart::now;

    // A harmony voice that has been silent, not knowing its note, starts as soon as it knows
    // it: the mark that tells it (a lead-in onto a note, as a rule) is laid only once the
    // tracker hears the voice, after the grains over the note's first cycles fell due, so its
    // grain is drawn in to start at the output (startNow), by up to half its width, rather than
    // leave those cycles without the harmony. Its target is asked at once, and only once: a
    // silent answer changes nothing, a sounding one places the grain.
    return kind == Kind::harmony && lastGrainSilent && voiced ? GrainStart::ifItSounds : GrainStart::notYet;
}

void ShifterVoice::startNow (const ShifterInput& input, double H, int64_t pos) noexcept
{
    const double early = std::min (nextGrainPos + grainDelay - H - (double) (pos + 1), H);
    clockPhase -= early / input.mark (clockMark).period;
    nextGrainPos -= early;
}

void ShifterVoice::settleWalk (const ShifterInput& input) noexcept
{
    // The walk from markIndex ends where it started until the mark after it (which it did not
    // step onto) or the mark itself (which it could not step back from) is completed.
    const int64_t j = markIndex;
    int64_t until = std::numeric_limits<int64_t>::max();
    if (j + 1 < input.markCount && ! input.isMarkComplete (j + 1))
        until = input.mark (j + 1).completeAt;
    if (! input.isMarkComplete (j))
        until = std::min (until, input.mark (j).completeAt);

    settledInput = &input;
    settledMarkCount = input.markCount;
    settledUntil = until;
    settledMarkIndex = j;
    settledGrainPos = nextGrainPos;
}

void ShifterVoice::planDirectOutput (const ShifterInput& input, double formantRatio, Kind kind) noexcept
{
    const PitchMark& mk = input.mark (markIndex);
    const double H = grainHalfWidth (mk, grainRatio (formantRatio));
    const double start = nextGrainPos + grainDelay - H;

    directRatio = formantRatio;
    directFrom = mk.completeAt;

    if (! std::isfinite (nextGrainPos) || (kind == Kind::harmony && lastGrainSilent))
    {
        directLast = std::numeric_limits<int64_t>::min();
        return;
    }

    // Each of renderGrains' tests as the last whole output position that passes it. Positions
    // and these bounds are far below 2^53, so the doubles compare exactly as the integers do;
    // a bound that is not a number never fails, as the test it stands for never does.
    double last = std::floor (nextGrainPos) + 4000.0;
    if (const double pulledBack = nextGrainPos - H + grainDelay; ! std::isnan (pulledBack))
        last = std::min (last, std::ceil (pulledBack));
    if (! std::isnan (start))
        last = std::min (last, std::ceil (start) - 2.0);
    if (start > lastGrainEnd)
        last = std::min (last, std::ceil (lastGrainEnd) - 2.0);

    directLast = last <= -9.0e18 ? std::numeric_limits<int64_t>::min()
                 : last >= 9.0e18 ? std::numeric_limits<int64_t>::max() : (int64_t) last;
}

void ShifterVoice::followClock (const ShifterInput& input) noexcept
{
    const int64_t from = clockMark;
    auto step = [&]
    {
        // Past the newest mark the clock runs on whole periods of it, where the next marks are
        // expected. When the next mark comes with a longer period, those whole periods are not
        // stretched by it (a clock that ran four short periods past a mark would throw its next
        // grain four long ones out, and the voices fall silent until it is due): they are taken
        // as the whole new periods nearest the samples they covered. A clock that has not run
        // past the mark keeps its fraction of a period, as does one coming onto a shorter period,
        // whose next grain is then due sooner and is put off to the output (see renderGrains).
        while (clockPhase >= 1.0 && clockMark + 1 < input.markCount)
        {
            const double past = clockPhase - 1.0, whole = std::floor (past);
            const double before = input.mark (clockMark).period, after = input.mark (clockMark + 1).period;
            clockPhase = whole >= 1.0 && after > before ? std::round (whole * before / after) + (past - whole) : past;
            ++clockMark;
        }
    };
    step();

    // A shifted note leaves the clock some fraction of a period off the marks, which the pull over
    // the unvoiced grains after it closes only over a rest of a few dozen grains; on a grid that a
    // sound restarted after silence it would set the next note's grains that far off its marks. The
    // grains around the restart read silence, so the clock goes on to the next whole period there
    // (on, never back under a grain already placed), and nothing heard moves.
    if (from < input.restartMark && clockMark >= input.restartMark && (clockPhase != std::floor (clockPhase) || grainDelay != 0.0))
    {
        // The nearer whole period, so that a restart mark lying on the rise keeps its grain (the
        // next one on would leave the sound's first samples silent); on where that would lie
        // back at the last grain placed.
        const PitchMark& at = input.mark (clockMark);
        const double back = std::floor (clockPhase);
        const double backAt = (double) at.position + at.fraction + back * at.period;
        clockPhase = clockPhase - back < 0.5 && backAt > lastGrainAt ? back : std::ceil (clockPhase);
        grainDelay = 0.0;
        step();
    }

    // Past the newest mark the clock runs on that mark's period until the next is laid.
    const PitchMark& mk = input.mark (clockMark);
    nextGrainPos = (double) mk.position + mk.fraction + clockPhase * mk.period;
}

void ShifterVoice::synchronise (const ShifterInput& input, int64_t pos, double r) noexcept
{
    const int64_t markCount = input.markCount;
    if (markCount <= 0)
    {
        nextGrainPos = (double) pos;
        markIndex = 0;
        clockMark = -1; // not on the marks yet: synchronise again once there are some
        clockPhase = 0.0;
        return;
    }

    // The grain clock starts on the input's own marks, not at "now": a grain read around a
    // mark is centred at that mark's position, so with ratio 1 it lands exactly one latency
    // after the period it was taken from, and the shifted voice lines up with the dry one.
    // The first grain is the earliest whose whole window still lies ahead of the output, so
    // the voice fades in over its first half grain instead of starting mid-window.
    const int64_t lo = std::max<int64_t> (0, markCount - 4094);
    int64_t j = markCount - 1;
    while (j > lo && (double) input.mark (j - 1).position - grainHalfWidth (input.mark (j - 1), r) >= (double) pos)
        --j;

    // Marks are laid only up to the look-ahead: when none lies far enough ahead yet (a long
    // period in low latency), start whole periods past the newest, where the next marks will fall.
    const PitchMark& mk = input.mark (j);
    const double first = (double) mk.position + mk.fraction;
    clockMark = j;
    clockPhase = 0.0;
    grainDelay = 0.0;
    if (first - grainHalfWidth (mk, r) < (double) pos)
        clockPhase = std::ceil (((double) pos + grainHalfWidth (mk, r) - first) / std::max ((double) mk.period, 4.0));

    markIndex = j;
    followClock (input);
}

//==============================================================================
// The wide grain path. Every sample gets the very arithmetic of the loop above (the same double
// position with its floor, the same float Catmull-Rom in the same order, no fused multiply-add),
// so both paths write the same bits; only the order of independent work changes:
// - The window's rotation restarts on std::cos every 256 samples, so the 256-sample segments
//   of a grain are independent: up to four of them rotate side by side in the lanes of one
//   register, each lane doing the scalar recurrence exactly.
// - Four consecutive samples are read and interpolated at once; each sample's four ring
//   values come in with one load where they do not straddle the ring's end.
namespace
{
    constexpr int windowSegment = 256;
    constexpr int windowLanes = 4;
    constexpr int windowChunk = windowSegment * windowLanes;

    struct GrainSpan
    {
        double centre, ratio, base;
        float gain;
        int64_t first, last;
        double piOverH, stepCos, stepSin;
    };

    // The contribution of sample i (x = i - c) read the scalar way: for the ends of segments
    // and for reads that wrap around the ring.
    inline float grainSampleScalar (const float* ring, double x, double r, double base) noexcept
    {
        constexpr int64_t mask = ShifterInput::ringMask;
        const double p = x * r + base;
        const double kf = std::floor (p);
        const auto k = (int64_t) kf;
        const auto t = (float) (p - kf);

        float s = ring[(size_t) (k & mask)];
        if (t > 0.0f)
        {
            const float a = ring[(size_t) ((k - 1) & mask)];
            const float b = s;
            const float c1 = ring[(size_t) ((k + 1) & mask)];
            const float d = ring[(size_t) ((k + 2) & mask)];
            const float k1 = 0.5f * (c1 - a);
            const float k2 = a - 2.5f * b + 2.0f * c1 - 0.5f * d;
            const float k3 = 1.5f * (b - c1) + 0.5f * (d - a);
            s = ((k3 * t + k2) * t + k1) * t + b;
        }
        return s;
    }

    // Four consecutive samples from i on, window w (four floats), added into out.
    __attribute__ ((target ("avx"))) inline void grainQuadAvx (const GrainSpan& g, const float* ring,
                                                                 float* out, int64_t i, __m128 w, int64_t kBase) noexcept
    {
        constexpr int64_t mask = ShifterInput::ringMask;
        constexpr int64_t outMask = ShifterVoice::outMask;

        // (double) (i + n) is (double) i + n exactly, so x is the scalar loop's x lane by lane.
        const __m256d iv = _mm256_add_pd (_mm256_set1_pd ((double) i), _mm256_setr_pd (0.0, 1.0, 2.0, 3.0));
        const __m256d x = _mm256_sub_pd (iv, _mm256_set1_pd (g.centre));
        const __m256d p = _mm256_add_pd (_mm256_mul_pd (x, _mm256_set1_pd (g.ratio)), _mm256_set1_pd (g.base));
        const __m256d kf = _mm256_floor_pd (p);
        const __m128 t = _mm256_cvtpd_ps (_mm256_sub_pd (p, kf));

        // The read index relative to the grain's own base: a small whole number, exact in 32 bits
        // however long the input has run.
        alignas (16) int32_t rel[4];
        _mm_store_si128 ((__m128i*) rel, _mm256_cvttpd_epi32 (_mm256_sub_pd (kf, _mm256_set1_pd ((double) kBase))));
        const int64_t k0 = (kBase + rel[0]) & mask, k1 = (kBase + rel[1]) & mask;
        const int64_t k2 = (kBase + rel[2]) & mask, k3 = (kBase + rel[3]) & mask;

        auto inside = [] (int64_t k) { return (uint64_t) (k - 1) <= (uint64_t) (ShifterInput::ringSize - 4); };
        __m128 a, b, c, d;
        if (inside (k0) && inside (k1) && inside (k2) && inside (k3))
        {
            a = _mm_loadu_ps (ring + k0 - 1);
            b = _mm_loadu_ps (ring + k1 - 1);
            c = _mm_loadu_ps (ring + k2 - 1);
            d = _mm_loadu_ps (ring + k3 - 1);
            _MM_TRANSPOSE4_PS (a, b, c, d);
        }
        else
        {
            auto at = [ring] (int64_t k) { return ring[(size_t) (k & mask)]; };
            a = _mm_setr_ps (at (k0 - 1), at (k1 - 1), at (k2 - 1), at (k3 - 1));
            b = _mm_setr_ps (at (k0), at (k1), at (k2), at (k3));
            c = _mm_setr_ps (at (k0 + 1), at (k1 + 1), at (k2 + 1), at (k3 + 1));
            d = _mm_setr_ps (at (k0 + 2), at (k1 + 2), at (k2 + 2), at (k3 + 2));
        }

        const __m128 half = _mm_set1_ps (0.5f);
        const __m128 q1 = _mm_mul_ps (half, _mm_sub_ps (c, a));
        const __m128 q2 = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (a, _mm_mul_ps (_mm_set1_ps (2.5f), b)), _mm_mul_ps (_mm_set1_ps (2.0f), c)),
                                      _mm_mul_ps (half, d));
        const __m128 q3 = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (1.5f), _mm_sub_ps (b, c)), _mm_mul_ps (half, _mm_sub_ps (d, a)));
        const __m128 curve = _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (q3, t), q2), t), q1), t), b);
        const __m128 s = _mm_blendv_ps (b, curve, _mm_cmpgt_ps (t, _mm_setzero_ps()));

        const __m128 add = _mm_mul_ps (_mm_mul_ps (w, _mm_set1_ps (g.gain)), s);
        const auto o = (size_t) (i & outMask);
        if (o <= (size_t) (ShifterVoice::outSize - 4))
        {
            _mm_storeu_ps (out + o, _mm_add_ps (_mm_loadu_ps (out + o), add));
        }
        else
        {
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, add);
            for (int n = 0; n < 4; ++n)
                out[(size_t) ((i + n) & outMask)] += lanes[n];
        }
    }

    // One window value per lane (0.5 + 0.5 cos, to float) and the rotation one sample on.
    __attribute__ ((target ("avx"))) inline __m128 windowStepAvx (__m256d& cosA, __m256d& sinA, __m256d stepCos,
                                                                   __m256d stepSin) noexcept
    {
        const __m256d half = _mm256_set1_pd (0.5);
        const __m128 w = _mm256_cvtpd_ps (_mm256_add_pd (half, _mm256_mul_pd (half, cosA)));
        const __m256d nextCos = _mm256_sub_pd (_mm256_mul_pd (cosA, stepCos), _mm256_mul_pd (sinA, stepSin));
        sinA = _mm256_add_pd (_mm256_mul_pd (sinA, stepCos), _mm256_mul_pd (cosA, stepSin));
        cosA = nextCos;
        return w;
    }

    __attribute__ ((target ("avx"))) void addGrainAvx (const GrainSpan& g, const float* ring, float* out) noexcept
    {
        alignas (32) float window[windowChunk];
        const auto kBase = (int64_t) std::floor (g.base);
        const __m256d stepCos = _mm256_set1_pd (g.stepCos), stepSin = _mm256_set1_pd (g.stepSin);

        for (int64_t chunkStart = g.first; chunkStart <= g.last; chunkStart += windowChunk)
        {
            const int n = (int) std::min<int64_t> (g.last - chunkStart + 1, windowChunk);
            const int segments = (n + windowSegment - 1) / windowSegment;

            alignas (32) double cosA[windowLanes] = { 1.0, 1.0, 1.0, 1.0 };
            alignas (32) double sinA[windowLanes] = { 0.0, 0.0, 0.0, 0.0 };
            for (int seg = 0; seg < segments; ++seg)
            {
                const double x = (double) (chunkStart + seg * windowSegment) - g.centre;
                cosA[seg] = std::cos (g.piOverH * x);
                sinA[seg] = std::sin (g.piOverH * x);
            }

            __m256d cv = _mm256_load_pd (cosA), sv = _mm256_load_pd (sinA);
            // The longest segment in steps of four; each step of four gives every segment four
            // consecutive window values, and those samples are read while the rotation runs on.
            const int lastLength = n - (segments - 1) * windowSegment;
            const int steps = segments > 1 ? windowSegment : lastLength;
            for (int k = 0; k + 4 <= ((steps + 3) & ~3); k += 4)
            {
                __m128 w0 = windowStepAvx (cv, sv, stepCos, stepSin);
                __m128 w1 = windowStepAvx (cv, sv, stepCos, stepSin);
                __m128 w2 = windowStepAvx (cv, sv, stepCos, stepSin);
                __m128 w3 = windowStepAvx (cv, sv, stepCos, stepSin);
                _MM_TRANSPOSE4_PS (w0, w1, w2, w3);
                const __m128 bySegment[windowLanes] = { w0, w1, w2, w3 };

                for (int seg = 0; seg < segments; ++seg)
                {
                    const int at = seg * windowSegment + k;
                    _mm_store_ps (window + at, bySegment[seg]);
                    if (at + 4 <= n)
                        grainQuadAvx (g, ring, out, chunkStart + at, bySegment[seg], kBase);
                }
            }

            // The last segment's few samples past its last whole four.
            for (int at = (segments - 1) * windowSegment + (lastLength & ~3); at < n; ++at)
            {
                const int64_t i = chunkStart + at;
                const float s = grainSampleScalar (ring, (double) i - g.centre, g.ratio, g.base);
                out[(size_t) (i & ShifterVoice::outMask)] += window[at] * g.gain * s;
            }
        }
    }
} // namespace

void ShifterVoice::addGrain (const ShifterInput& input, const PitchMark& mk, double halfWidth, double formantRatio,
                             float gain, int64_t firstWritable) noexcept
{
    if (out.empty() || input.ring.empty() || ! (halfWidth > 0.0) || ! std::isfinite (nextGrainPos))
        return;

    const double c = nextGrainPos;
    const double H = halfWidth;
    const double r = formantRatio;
    const int64_t first = std::max (firstWritable, (int64_t) std::ceil (c - H));
    const auto last = (int64_t) std::floor (c + H);
    if (first > last)
        return;

    const double piOverH = kPi / H;
    const float* ring = input.ring.data();
    const double base = (double) mk.position + mk.fraction;

    // cos(pi (i - c) / H) in double, advanced by a rotation of pi / H per sample (the angle
    // steps evenly; the rotation's rounding drift over a grain stays near 1e-13, far below
    // the float the window is stored in) and re-anchored on std::cos every 256 samples.
    const double stepCos = std::cos (piOverH), stepSin = std::sin (piOverH);

    if (useAvx)
    {
        const GrainSpan span { c, r, base, gain, first, last, piOverH, stepCos, stepSin };
        addGrainAvx (span, ring, out.data());
        return;
    }

    double cosA = 1.0, sinA = 0.0;

    for (int64_t i = first; i <= last; ++i)
    {
        const double x = (double) i - c;
        if (((i - first) & 255) == 0)
        {
            cosA = std::cos (piOverH * x);
            sinA = std::sin (piOverH * x);
        }
        const auto w = (float) (0.5 + 0.5 * cosA);
        const double nextCos = cosA * stepCos - sinA * stepSin;
        sinA = sinA * stepCos + cosA * stepSin;
        cosA = nextCos;

        const float s = grainSampleScalar (ring, x, r, base);
        out[(size_t) (i & outMask)] += w * gain * s;
    }
}

} // namespace corvane
