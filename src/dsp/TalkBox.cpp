/*
 * Makes a carrier speak with the resonances of a voice. processSample low-passes both inputs and,
 * once per decimation period, hands them to synthesise, which stores the voice in a ring and
 * drives the lattice with the carrier. Every hop, analyseLpc turns the recent ring contents into
 * target coefficients, and synthesise glides towards them. Call prepare first and then
 * setSettings, since the tone shelf and the smoothing depend on the rate.
 */
#include "TalkBox.h"

namespace corvane
{

namespace
{
    // Masking wraps an index only because ringSize is a power of two.
    constexpr int32_t ringMask = TalkBox::ringSize - 1;
    constexpr double emphasis = 0.9;
    constexpr double carrierPowerFloor = 1.0e-6; // (10^(-60 / 20))^2

    inline float finiteOrZero (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }
}

void TalkBox::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // Gives 3 at 48 kHz and also at 44.1 kHz, where the decimated rate becomes 14.7 kHz. Rates
    // under 24 kHz run undecimated.
    decimation = (int32_t) std::lround (sampleRate / 16000.0);
    if (decimation < 2)
        decimation = 1;

    decimatedRate = sampleRate / decimation;
    order = decimatedRate > 14000.0 ? 18 : 14;
    // Frames of 25 ms every 4 ms: 400 and 64 samples at 16 kHz, so successive frames overlap
    // heavily.
    frameLength = (int32_t) std::lround (0.025 * decimatedRate);
    hop = std::max (8, (int) std::lround (0.004 * decimatedRate));

    ring.assign ((size_t) ringSize, 0.0f);
    window.resize ((size_t) frameLength);
    // A Hann window sampled at half steps, which keeps it symmetric with no zero at either end.
    for (int i = 0; i < frameLength; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * kPi * (i + 0.5) / frameLength));
    frame.assign ((size_t) frameLength, 0.0f);

    // Sits below half the decimated rate, 6720 Hz against 8000 Hz at 16 kHz, leaving the
    // fourth-order filters room to fall before aliasing begins.
    const double antiAliasHz = 0.42 * decimatedRate;
    for (auto* pair : { &voiceLowPass1, &carrierLowPass1, &outputLowPass1 })
        designLowPass (*pair, sampleRate, antiAliasHz, 0.5412);
    for (auto* pair : { &voiceLowPass2, &carrierLowPass2, &outputLowPass2 })
        designLowPass (*pair, sampleRate, antiAliasHz, 1.3066);

    designPeak (presence, sampleRate, 1000.0, 0.8, 2.5);
    leveller.prepare (sampleRate, 0.12);
    leveller.limit = true;
    designHighPass (sibilancePass, sampleRate, 5000.0, 0.7);

    reset();
}

void TalkBox::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    std::fill (std::begin (reflection), std::end (reflection), 0.0);
    std::fill (std::begin (targetReflection), std::end (targetReflection), 0.0);
    std::fill (std::begin (latticeState), std::end (latticeState), 0.0);
    // With both gains at zero the lattice gets no excitation, so the box stays silent until the
    // first analysis, one hop later.
    gain = targetGain = 0.0f;
    ringIndex = hopCounter = decimationCounter = 0;
    heldOutput = previousVoice = previousCarrier = deEmphasisState = 0.0f;
    carrierPower = 0.0001f;

    for (auto* bq : { &voiceLowPass1, &voiceLowPass2, &carrierLowPass1, &carrierLowPass2,
                      &outputLowPass1, &outputLowPass2, &presence, &toneShelf, &sibilancePass })
        bq->clearState();

    leveller.clearState();
}

void TalkBox::setSettings (float tone, float voxFormant, float voxSpeed, float voxMouth, float newSibilance) noexcept
{
    // Tone 0.5 is flat; 0 and 1 give -7 dB and +7 dB.
    designHighShelf (toneShelf, sampleRate, 2500.0, 0.7, ((double) tone - 0.5) * 14.0);
    formantRatio = (float) std::pow (2.0, (double) std::clamp (voxFormant, -12.0f, 12.0f) / 12.0);
    // Uses the decimated rate because the smoothing runs inside synthesise.
    smoothCoeff = onePoleCoeff (0.001 * std::max (voxSpeed, 1.0f), decimatedRate);
    // Spans 0.975 to 1.02. Above 1 it sharpens the formants and can push poles outwards; the
    // reflection clamp in analyseLpc keeps the lattice stable.
    mouth = (double) std::clamp (voxMouth, 0.0f, 1.0f) * 0.045 + 0.975;
    sibilance = newSibilance;
}

float TalkBox::processSample (float voice, float carrier) noexcept
{
    // A non-finite sample would stay in the filters and the analysis ring: silence stands in.
    voice = finiteOrZero (voice);
    carrier = finiteOrZero (carrier);

    const double v = voiceLowPass2.process (voiceLowPass1.process (voice));
    const double c = carrierLowPass2.process (carrierLowPass1.process (carrier));

    float s = 0.0f;
    if (++decimationCounter >= decimation)
    {
        decimationCounter = 0;
        // Padding with zeros divides the level by the decimation factor, and this multiplication
        // restores it.
        s = (float) decimation * synthesise ((float) v, (float) c);
        heldOutput = s;
    }

    // Between decimated steps zeros go in, and the interpolation low-pass fills them.
    double y = decimation < 2 ? (double) heldOutput : outputLowPass2.process (outputLowPass1.process (s));
    y = toneShelf.process (presence.process (y));

    // The voice's band above 5 kHz is added at the full rate, because the decimated path carries
    // little of it.
    return leveller.process (voice, (float) y + 0.8f * sibilance * (float) sibilancePass.process (voice));
}

float TalkBox::synthesise (float voice, float carrier) noexcept
{
    // Pre-emphasis evens out the voice's falling spectrum before the analysis. The output stage
    // undoes it with the same factor, so both must use emphasis.
    ring[(size_t) ringIndex] = voice - (float) emphasis * previousVoice;
    previousVoice = voice;
    ringIndex = (ringIndex + 1) & ringMask;

    if (++hopCounter >= hop)
    {
        hopCounter = 0;
        analyseLpc();
    }

    // Gliding between reflection coefficients, all within 0.995 in size, keeps every step in that
    // range, so the lattice stays stable; direct filter coefficients would not promise that.
    for (int i = 0; i < order; ++i)
        reflection[i] += (targetReflection[i] - reflection[i]) * (double) smoothCoeff;
    gain += (targetGain - gain) * smoothCoeff;

    // The excitation is the carrier's first difference, whitened by its running power, so
    // a steady (DC) carrier excites nothing. The whitening stops at the power of a -60 dBFS
    // carrier: below that the carrier is hiss on an empty sidechain, and lifting it to full
    // level would make the box talk out of nothing.
    const float d = carrier - previousCarrier;
    previousCarrier = carrier;
    carrierPower += (d * d - carrierPower) * 0.002f;
    double e = (double) d / std::sqrt (std::max ((double) carrierPower, carrierPowerFloor)) * (double) gain;

    // Runs from the highest stage down because each stage needs the previous step's value of the
    // state below it, which the next pass then overwrites.
    for (int m = order; m >= 1; --m)
    {
        const double k = reflection[m - 1];
        e -= k * latticeState[m - 1];
        latticeState[m] = k * e + latticeState[m - 1];
    }
    latticeState[0] = e;

    // The clamp bounds a ringing resonance before it enters the de-emphasis feedback.
    const auto y = (float) (emphasis * deEmphasisState + std::clamp (e, -50.0, 50.0));
    deEmphasisState = y;
    return y;
}

// Windows a frame, takes its autocorrelation, solves for the predictor by Levinson-Durbin, adjusts
// the formant widths and converts the result to reflection coefficients. Only targets are written.
void TalkBox::analyseLpc() noexcept
{
    // Reading the history faster or slower than it was written scales the analysed spectrum,
    // which moves the formants by formantRatio. Positions behind the ring's start are negative
    // and wrap through the mask.
    const double newest = ringIndex - 1;
    for (int i = 0; i < frameLength; ++i)
    {
        // At +12 semitones the ratio is 2, so a 400-sample frame reaches 798 samples back, well
        // inside the ring. The last position falls exactly on the newest sample, so the wrapped
        // neighbour after it has no weight.
        const double pos = newest - (double) (frameLength - 1 - i) * formantRatio;
        const double floorPos = std::floor (pos);
        const auto j = (int32_t) floorPos;
        const float a = ring[(size_t) (j & ringMask)];
        const float b = ring[(size_t) ((j + 1) & ringMask)];
        frame[(size_t) i] = (a + (b - a) * (float) (pos - floorPos)) * window[(size_t) i];
    }

    double r[maxOrder + 1] = {};
    // A Gaussian lag window blurs the spectrum by about 40 Hz, so the fit follows formants rather
    // than single harmonics.
    const double lagWidth = 2.0 * kPi * 40.0 / decimatedRate;
    for (int lag = 0; lag <= order; ++lag)
    {
        double sum = 0.0;
        for (int n = lag; n < frameLength; ++n)
            sum += (double) frame[(size_t) (n - lag)] * (double) frame[(size_t) n];

        const double w = lagWidth * lag;
        r[lag] = sum * std::exp (-0.5 * w * w);
    }

    // Silence would divide by zero below. Only the gain target drops, so the sound fades out on
    // the last vowel.
    if (r[0] < 1e-9)
    {
        targetGain = 0.0f;
        return;
    }

    // A slight lift of the zero lag acts like a faint noise floor and steadies the recursion.
    r[0] *= 1.0001;

    double a[maxOrder + 1] = { 1.0 };
    double previous[maxOrder + 1];
    double error = r[0];

    for (int i = 1; i <= order; ++i)
    {
        double acc = r[i];
        for (int j = 1; j < i; ++j)
            acc += a[j] * r[i - j];

        const double k = -acc / error;
        // The update reads the coefficients from both ends, so it needs an untouched copy.
        std::copy (std::begin (a), std::end (a), std::begin (previous));
        for (int j = 1; j < i; ++j)
            a[j] = previous[j] + k * previous[i - j];
        a[i] = k;

        error *= 1.0 - k * k;
        // Stopping early leaves the higher coefficients at zero, which is still a valid predictor.
        if (error <= 1e-12)
            break;
    }

    const double newGain = 3.0 * std::sqrt (std::max (error, 0.0) / frameLength);

    double widen = 1.0;
    for (int i = 1; i <= order; ++i)
    {
        // Coefficient i is scaled by mouth to the power i, which scales every pole radius by
        // mouth; 0.98 leaves the 18th at about 0.7 of its value.
        widen *= mouth;
        a[i] *= widen;
    }

    double newReflection[maxOrder] = {};
    for (int m = order; m >= 1; --m)
    {
        // Widening changed the predictor, so its reflections are recovered from the top order
        // down. The clamp also keeps 1 - k * k at or above about 0.01 for the division.
        const double k = std::clamp (a[m], -0.995, 0.995);
        newReflection[m - 1] = k;

        if (m > 1)
        {
            std::copy (std::begin (a), std::end (a), std::begin (previous));
            for (int j = 1; j < m; ++j)
                a[j] = (previous[j] - k * previous[m - j]) / (1.0 - k * k);
        }
    }

    // A broken frame leaves the vocal tract as it was rather than poisoning the lattice.
    bool finite = std::isfinite (newGain);
    for (int m = 0; m < order; ++m)
        finite = finite && std::isfinite (newReflection[m]);

    if (! finite)
        return;

    std::copy (newReflection, newReflection + order, targetReflection);
    targetGain = (float) newGain;
}

} // namespace corvane
