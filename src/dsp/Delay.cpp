/*
 * Runs a stereo echo on two ring buffers, one sample pair per call, and turns host and knob values
 * into the numbers it is set with. prepare sizes the rings and must come before configure, which
 * needs their length and the sample rate. process reads both rings at a gliding, modulated delay,
 * passes the echoes through the filters and saturator, and writes them back with the new input.
 * Stereo width touches only the output, so it never builds up in the feedback.
 */
#include "Delay.h"

namespace corvane
{

namespace
{
    constexpr double twoPi = 2.0 * kPi;
}

void DelayBlock::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // The 2.6 s leave room above the longest delay of 2.5 s for modulation, which adds at most
    // about 5.7 ms.
    lineLength = 64 + (int) std::floor (2.6 * sampleRate);
    lineLeft.assign ((size_t) lineLength, 0.0f);
    lineRight.assign ((size_t) lineLength, 0.0f);
    delaySmoothCoeff = onePoleCoeff (0.08, sampleRate);
    wowIncrement = 0.55 / sampleRate;
    flutterIncrement = 5.7 / sampleRate;
    wow.setStep (twoPi * 0.55 / sampleRate);
    flutter.setStep (twoPi * 5.7 / sampleRate);
    reset();
}

void DelayBlock::reset() noexcept
{
    std::fill (lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill (lineRight.begin(), lineRight.end(), 0.0f);
    writeIndex = 0;
    // A real delay is at least 1 sample, so a negative value can mark that none is set yet.
    currentDelay = -1.0f;

    for (auto& f : filters)
        f.state = 0.0;

    wowPhase = flutterPhase = 0.0;
    resyncCountdown = 0;
}

void DelayBlock::configure (int mode, float timeMs, float feedbackFraction, double toneHz, double highPassHz,
                            bool newPingPong, float modulationFraction, float widthFraction) noexcept
{
    width = std::clamp (widthFraction, 0.0f, 1.0f);

    const float d = timeMs * 0.001f * (float) sampleRate;
    // A time that is not a number fails the comparison and becomes 1 sample.
    targetDelay = d >= 1.0f ? std::min (d, (float) (lineLength - 40)) : 1.0f;

    // The first configure after a reset jumps; later changes glide.
    if (currentDelay < 0.0f)
        currentDelay = targetDelay;

    analog = mode == analogMode;
    double toneCorner = toneHz;

    if (analog)
    {
        feedback = feedbackFraction * 0.97f;
        // A tone of 4000 Hz gives 1800 Hz here and a second corner of 2880 Hz.
        toneCorner = std::clamp (0.45 * toneHz, 500.0, 6000.0);
    }
    else
    {
        feedback = feedbackFraction * 0.92f;
    }

    const double lowPassCorner = toneCorner < 1.0 ? 1.0 : toneCorner;
    filters[0].setCorner (lowPassCorner, sampleRate);
    filters[1].setCorner (lowPassCorner, sampleRate);

    double secondCorner = 20000.0;
    if (analog)
        secondCorner = std::max (1.0, 1.6 * toneCorner);

    filters[2].setCorner (secondCorner, sampleRate);
    filters[3].setCorner (secondCorner, sampleRate);

    const double highPassCorner = highPassHz < 1.0 ? 1.0 : highPassHz;
    // Filters 4 and 5 sit in the feedback path, 6 and 7 on the input.
    for (int k = 4; k < 8; ++k)
        filters[k].setCorner (highPassCorner, sampleRate);

    pingPong = newPingPong;

    // Squaring gives fine control at the low end: a setting of 0.5 adds 1 ms of swing, 1.0 adds 4
    // ms.
    const float m = std::clamp (modulationFraction, 0.0f, 1.0f);
    const float modeDepth = (mode == modMode ? 3.0f * 0.75f * 0.75f : 0.0f) + (analog ? 0.25f : 0.0f);
    modDepth = (4.0f * m * m + modeDepth) * 0.001f * (float) sampleRate;
}

void DelayBlock::process (float& left, float& right) noexcept
{
    if (lineLength <= 0)
    {
        left = right = 0.0f;
        return;
    }

    // A non-finite input would stay in the lines and filters for the whole tail.
    const float inL = std::isfinite (left) ? left : 0.0f;
    const float inR = std::isfinite (right) ? right : 0.0f;

    currentDelay += (targetDelay - currentDelay) * delaySmoothCoeff;

    wowPhase += wowIncrement;
    if (wowPhase > 1.0)
        wowPhase -= 1.0;

    flutterPhase += flutterIncrement;
    if (flutterPhase > 1.0)
        flutterPhase -= 1.0;

    // The sines come from rotators, set again from the exact phases now and then.
    if (--resyncCountdown <= 0)
    {
        // The phases advance on every sample, even while the rotators supply the sines, so this
        // reset removes their accumulated rounding error.
        resyncCountdown = Rotator::resyncInterval;
        wow.setAngle (twoPi * wowPhase);
        flutter.setAngle (twoPi * flutterPhase);
    }
    else
    {
        wow.advance();
        flutter.advance();
    }

    const double maxDelay = (double) lineLength - 4.0;
    // The current slot is written only after both reads, so 1 sample back is the newest usable
    // one. The right side swings with the cosine, a quarter cycle from the left's main sine.
    const double dL = std::clamp ((double) currentDelay
                                      + modDepth * (0.85 * wow.sine + 0.15 * flutter.sine),
                                  1.0, maxDelay);
    const double dR = std::clamp ((double) currentDelay + modDepth * wow.cosine, 1.0, maxDelay);

    const float echoL = readInterpolated (lineLeft, (double) writeIndex - dL);
    const float echoR = readInterpolated (lineRight, (double) writeIndex - dR);

    auto feedbackOf = [this] (float echo, TptOnePole& toneLow, TptOnePole& secondLow, TptOnePole& highPass)
    {
        const double filtered = highPass.highPass (secondLow.lowPass (toneLow.lowPass ((double) echo)));
        const float v = (float) filtered * feedback;
        // Scaling by 0.7 around the curve lowers its ceiling but leaves the gain of quiet echoes
        // unchanged.
        return analog ? 0.7f * fastTanh (v / 0.7f) : fastTanh (v);
    };

    const float fbL = feedbackOf (echoL, filters[0], filters[2], filters[4]);
    const float fbR = feedbackOf (echoR, filters[1], filters[3], filters[5]);

    const auto w = (size_t) writeIndex;

    if (pingPong)
    {
        // Each echo crosses to the other side, entering on the left.
        lineLeft[w] = (float) filters[6].highPass (0.5 * ((double) inL + (double) inR)) + fbR;
        // The right line receives feedback alone: at 300 ms the left sounds first at 300 ms and
        // the right at 600 ms.
        lineRight[w] = fbL;
    }
    else
    {
        lineLeft[w] = (float) filters[6].highPass ((double) inL) + fbL;
        lineRight[w] = (float) filters[7].highPass ((double) inR) + fbR;
    }

    if (++writeIndex >= lineLength)
        writeIndex = 0;

    const float mid = (echoL + echoR) * 0.5f;
    // Width 0 gives mono and 1 leaves the echoes unchanged.
    const float side = (echoL - echoR) * 0.5f * width;
    left = mid + side;
    right = mid - side;
}

float delayTempo (double bpm) noexcept
{
    if (! (bpm > 0.0))
        return 120.0f;

    if (bpm < 30.0)
        return 30.0f;

    return (float) std::min (bpm, 300.0);
}

double delayDivisionBeats (int division) noexcept
{
    static constexpr double beats[] = { 2.0, 1.5, 1.0, 2.0 / 3.0, 0.75, 0.5, 1.0 / 3.0, 0.25 };
    return beats[std::clamp (division, 0, 7)];
}

float delayTimeMs (bool sync, int division, float freeTimeMs, float tempo) noexcept
{
    // At 120 BPM an eighth lasts 250 ms; a half note at 30 BPM would take 4000 ms and is held to
    // 2500.
    const double time = sync ? 60000.0 / tempo * delayDivisionBeats (division) : (double) freeTimeMs;
    return (float) std::clamp (time, 10.0, 2500.0);
}

double delayToneHz (float dlyTone) noexcept
{
    return 1000.0 * std::pow (16.0, 0.1 * dlyTone);
}

float duckDepth (float duckEnvelope) noexcept
{
    // The test keeps zero out of the logarithm. An envelope of 0.01 is -40 dB, giving a depth of
    // 0.2.
    const float db = duckEnvelope > 0.0f ? std::max (-100.0f, 20.0f * std::log10 (duckEnvelope)) : -100.0f;
    return std::clamp ((db + 45.0f) / 25.0f, 0.0f, 1.0f);
}

} // namespace corvane
