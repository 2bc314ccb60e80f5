#include "Vocoder.h"

namespace corvane
{

namespace
{
    inline float finiteOrZero (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    // One unity-gain band-pass stage of a band's cascade.
    inline double bandPass (SvfFilter& filter, double x) noexcept
    {
        filter.process (x);
        return filter.svf.k * filter.band;
    }

    inline void follow (float& envelope, float x, float riseCoeff, float fallCoeff) noexcept
    {
        envelope += (x - envelope) * (x > envelope ? riseCoeff : fallCoeff);
    }
}

void Vocoder::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    designHighPass (sibilanceDetector, sampleRate, 5000.0, 0.7);
    designHighPass (sibilancePass, sampleRate, 5000.0, 0.7);
    leveller.prepare (sampleRate, 0.12);
    leveller.limit = true;
    bandCount = -1;
    reset();
}

void Vocoder::reset() noexcept
{
    for (auto& band : bands)
    {
        for (auto& f : band.voiceFilters)
            f.clearState();
        for (auto& f : band.carrierFilters)
            f.clearState();
        band.voiceEnvelope = band.carrierEnvelope = 0.0f;
    }

    sibilanceDetector.clearState();
    sibilancePass.clearState();
    toneShelf.clearState();
    highEnvelope = fullEnvelope = 0.0f;
    leveller.clearState();
}

void Vocoder::configure (int newBandCount, float voxFormant, float voxSpeed, float newSibilance, float tone) noexcept
{
    const int n = std::clamp (newBandCount, minBands, maxBands);

    if (n != bandCount || std::abs (voxFormant - formant) > 0.01f)
    {
        bandCount = n;
        formant = voxFormant;

        const double top = std::min (0.4 * sampleRate, 7600.0);
        const double ratio = std::pow (top / 110.0, 1.0 / (n - 1));
        const double half = std::sqrt (ratio);
        const double k = 1.0 / std::max (1.25 / (half - 1.0 / half), 0.3);
        const double shift = std::pow (2.0, (double) voxFormant / 12.0);
        const double highest = 0.42 * sampleRate;

        for (int b = 0; b < n; ++b)
        {
            auto& band = bands[b];
            const double centre = 110.0 * std::pow (ratio, (double) b);
            const double voiceHz = centre < 10.0 ? 10.0 : std::min (centre, highest);
            const double shifted = centre * shift;
            const double carrierHz = shifted < 60.0 ? std::min (60.0, highest)
                                                    : std::max (std::min (shifted, highest), 10.0);

            for (auto& f : band.voiceFilters)
            {
                f.svf.k = k;
                f.svf.setG (std::tan (kPi * voiceHz / sampleRate));
            }

            for (auto& f : band.carrierFilters)
            {
                f.svf.k = k;
                f.svf.setG (std::tan (kPi * carrierHz / sampleRate));
            }

            band.weight = (float) std::pow (centre / 1000.0, 0.15);
        }
    }

    const double speedSeconds = 0.001 * std::max (voxSpeed, 1.0f);
    attackCoeff = onePoleCoeff (speedSeconds, sampleRate);
    releaseCoeff = onePoleCoeff (2.5 * speedSeconds, sampleRate);
    carrierReleaseCoeff = onePoleCoeff (0.03, sampleRate);
    sibilance = newSibilance;

    designHighShelf (toneShelf, sampleRate, 2000.0, 0.7, ((double) tone - 0.5) * 14.0);
}

float Vocoder::processSample (float voice, float carrier, float noise) noexcept
{
    // A non-finite sample would stay in every filter and envelope: silence stands in for it.
    voice = finiteOrZero (voice);
    carrier = finiteOrZero (carrier);
    noise = finiteOrZero (noise);

    const float h = (float) sibilanceDetector.process (voice);
    follow (highEnvelope, std::abs (h), 0.05f, 0.002f);
    follow (fullEnvelope, std::abs (voice), 0.05f, 0.002f);
    const float hissRatio = fullEnvelope > 0.00001f ? std::clamp (2.5f * highEnvelope / fullEnvelope, 0.0f, 1.0f) : 0.0f;

    const double carrierIn = carrier + noise * 0.25f * sibilance * hissRatio;
    float sum = 0.0f;

    for (int b = 0; b < bandCount; ++b)
    {
        auto& band = bands[b];
        const auto v = (float) bandPass (band.voiceFilters[1], bandPass (band.voiceFilters[0], voice));
        const auto c = (float) bandPass (band.carrierFilters[1], bandPass (band.carrierFilters[0], carrierIn));

        follow (band.voiceEnvelope, std::abs (v), attackCoeff, releaseCoeff);
        follow (band.carrierEnvelope, std::abs (c), attackCoeff, carrierReleaseCoeff);
        bandLevels[b] = band.voiceEnvelope;

        sum += c / (band.carrierEnvelope + 0.0001f) * band.voiceEnvelope * band.weight;
    }

    const auto y = (float) toneShelf.process (sum) + 0.8f * sibilance * (float) sibilancePass.process (voice);
    return leveller.process (voice, y);
}

} // namespace corvane
