#include "KeyDetector.h"

#include <algorithm>
#include <cmath>

namespace corvane
{

namespace
{
    constexpr int numBins = KeyDetector::frameSize / 2;    // bins 0..numBins, numBins = Nyquist
    constexpr int numHarmonics = 5;
    constexpr double harmonicWeights[numHarmonics] { 1.0, 0.75, 0.5625, 0.421875, 0.31640625 };

    // Below this the histogram holds less than half a second of singing: too little to count.
    constexpr double minHistogramSeconds = 0.5;
    constexpr double minChromaTotal = 1.0e-6;

    constexpr int numScales = 11;

    // Semitones from a scale's tonic up to the tonic of its relative major, by scale index
    // (Chromatic, Major, Minor, Harmonic Minor, Major Pentatonic, Minor Pentatonic, Blues,
    // Dorian, Mixolydian, Phrygian, Lydian).
    constexpr int relativeMajorOffset[numScales] { 0, 0, 3, 3, 0, 3, 3, 10, 5, 8, 7 };

    const char* const flatNames[12]    { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    const char* const sharpNames[12]   { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const char* const neutralNames[12] { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

    int pitchClassOf (int n) noexcept
    {
        return ((n % 12) + 12) % 12;
    }

    double sumOf (const PitchClassProfile& p) noexcept
    {
        double s = 0.0;
        for (auto v : p)
            s += v;
        return s;
    }
}

//==============================================================================
void KeyDetector::prepare (double rate)
{
    sampleRate = rate;
    fft = std::make_unique<juce::dsp::FFT> (fftOrder);
    fftData.assign (2 * (size_t) frameSize, 0.0f);
    harmonicSum.assign ((size_t) frameSize, 0.0f);
    ring.assign ((size_t) frameSize, 0.0f);

    window.resize ((size_t) frameSize);
    for (int k = 0; k < frameSize; ++k)
        window[(size_t) k] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * k / (frameSize - 1)));

    reset();
}

void KeyDetector::reset() noexcept
{
    pitchHistogram.fill (0.0);
    chroma.fill (0.0);
    std::fill (ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    samplesSinceFrame = 0;
    framesAnalysed = 0;
    secondsOfConfidentPitch = 0.0;
}

void KeyDetector::pushSample (float x) noexcept
{
    if (fft == nullptr)
        return;

    ring[(size_t) writeIndex] = x;
    writeIndex = (writeIndex + 1) % frameSize;

    if (++samplesSinceFrame < hopSize)
        return;

    samplesSinceFrame = 0;
    analyseFrame();
}

void KeyDetector::analyseFrame() noexcept
{
    for (int i = 0; i < frameSize; ++i)
        fftData[(size_t) i] = ring[(size_t) ((writeIndex + i) % frameSize)] * window[(size_t) i];

    std::fill (fftData.begin() + frameSize, fftData.end(), 0.0f);
    fft->performFrequencyOnlyForwardTransform (fftData.data(), true);

    const float* m = fftData.data();

    // The voice and the instruments that carry the harmony: 80 Hz .. 2 kHz.
    const int kMax = std::min ((int) (8192000.0 / sampleRate), numBins - 1);
    const int kMin = std::max ((int) (327680.0 / sampleRate), 1);

    double frameChroma[12] {};
    double frameSum = 0.0;

    if (kMin <= kMax)
    {
        // A pitched sound shows as a ladder of partials: summing the partials above a bin
        // favours the fundamental over a strong upper partial heard on its own.
        for (int k = kMin; k <= kMax; ++k)
        {
            double s = 0.0;

            for (int h = 1; h <= numHarmonics && h * k < numBins; ++h)
            {
                const int hk = h * k;
                const float next = hk + 1 < numBins ? m[hk + 1] : 0.0f;
                s += harmonicWeights[h - 1] * std::max (m[hk], next);
            }

            harmonicSum[(size_t) k] = (float) s;
        }

        for (int k = kMin; k <= kMax; ++k)
        {
            if (m[k - 1] > m[k] || m[k + 1] > m[k])
                continue;

            const double s = harmonicSum[(size_t) k];
            const double root = std::sqrt ((double) m[k] / (s + 1.0e-9)) * s;
            const double weight = root * root;

            const double note = 69.0 + 12.0 * std::log2 (k * sampleRate / frameSize / 440.0);
            const double nearest = std::round (note);
            const double off = std::abs (note - nearest);

            // A peak between two semitones belongs to neither, but still dilutes the frame.
            frameChroma[pitchClassOf ((int) nearest)] += weight * std::max (1.0 - 2.0 * off, 0.0);
            frameSum += weight;
        }
    }

    // Silence in the band, and frames spoilt by a non-finite input, leave no trace.
    if (! std::isfinite (frameSum) || frameSum < 1.0e-9)
        return;

    for (int c = 0; c < 12; ++c)
        chroma[(size_t) c] += std::sqrt (frameChroma[c] / frameSum);

    ++framesAnalysed;
}

void KeyDetector::addConfidentPitch (float note, double seconds) noexcept
{
    if (! std::isfinite (note))
        return;

    const double nearest = std::round ((double) note);
    const double inTune = std::max (0.0, 1.0 - std::abs ((double) note - nearest) / 0.4);

    pitchHistogram[(size_t) pitchClassOf ((int) nearest)] += inTune * seconds;
    secondsOfConfidentPitch += seconds;
}

double KeyDetector::secondsHeard() const noexcept
{
    return std::max (framesAnalysed * (double) hopSize / sampleRate, secondsOfConfidentPitch);
}

//==============================================================================
double correlateKeyProfile (const PitchClassProfile& profile,
                            const PitchClassProfile& keyProfile,
                            int tonic) noexcept
{
    const double meanProfile = sumOf (profile) / 12.0;
    const double meanKey = sumOf (keyProfile) / 12.0;
    const int t = pitchClassOf (tonic);

    double products = 0.0, keySquares = 0.0, profileSquares = 0.0;

    for (int k = 0; k < 12; ++k)
    {
        const double a = keyProfile[(size_t) k] - meanKey;
        const double b = profile[(size_t) ((t + k) % 12)] - meanProfile;
        products += a * b;
        keySquares += a * a;
        profileSquares += b * b;
    }

    return products / std::sqrt (keySquares * profileSquares + 1.0e-12);
}

bool estimateKey (const KeyDetector& detector, int& tonic, bool& minor, float& confidence) noexcept
{
    const double w = sumOf (detector.pitchHistogram);
    const double a = sumOf (detector.chroma);

    // One threshold each for "this source has something" and "this source is used": were
    // the two to differ, a source could be too small to use yet big enough to make the
    // estimate go ahead on an empty profile and report C major.
    const bool hasHistogram = w > minHistogramSeconds;
    const bool hasChroma = a > minChromaTotal;

    if (! hasHistogram && ! hasChroma)
        return false;

    PitchClassProfile p {};

    if (hasChroma)
        for (size_t c = 0; c < 12; ++c)
            p[c] = detector.chroma[c] / a;

    if (hasHistogram)
    {
        // Beside the spectrum, a tune of one or two notes says nothing about the key; from
        // five notes on the singing counts fully.
        double e = 1.0;

        if (hasChroma)
        {
            int n = 0;
            for (auto v : detector.pitchHistogram)
                if (v / w > 0.05)
                    ++n;

            e = std::clamp ((n - 2) / 3.0, 0.0, 1.0);
        }

        for (size_t c = 0; c < 12; ++c)
            p[c] += detector.pitchHistogram[c] * e / w;
    }

    double best = -2.0, second = -2.0;
    int bestTonic = 0;
    bool bestMinor = false;

    for (int t = 0; t < 12; ++t)
    {
        for (int mode = 0; mode < 2; ++mode)
        {
            const double r = correlateKeyProfile (p, mode == 0 ? majorKeyProfile : minorKeyProfile, t);

            if (r > best)
            {
                bestTonic = t;
                bestMinor = mode == 1;
                second = best;
                best = r;
            }
            else
            {
                second = std::max (second, r);
            }
        }
    }

    tonic = bestTonic;
    minor = bestMinor;
    confidence = (float) std::clamp (4.0 * (best - second) + 0.6 * best, 0.0, 1.0);
    return true;
}

juce::String noteNameInKey (int pitchClass, int key, int scale)
{
    const int pc = pitchClassOf (pitchClass);
    const int relativeMajor = pitchClassOf (key + relativeMajorOffset[std::clamp (scale, 0, numScales - 1)]);

    switch (relativeMajor)
    {
        case 0:
            return neutralNames[pc];
        case 1: case 3: case 5: case 8: case 10:
            return flatNames[pc];
        default:
            return sharpNames[pc];
    }
}

} // namespace corvane
