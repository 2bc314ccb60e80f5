#pragma once

// Signals, chain settings and output checks shared by the host robustness trials.

#include "HostFixture.h"

#include <cmath>
#include <limits>
#include <vector>

namespace corvane::test
{

// Release builds run the full trials; unoptimised and sanitiser builds run a tenth of the
// audio, which still walks every case.
#if defined (NDEBUG) && ! defined (CORVANE_QUICK)
constexpr double trialScale = 1.0;
#else
constexpr double trialScale = 0.1;
#endif

// A sung-like vowel: a 196 Hz fundamental with vibrato and a scoop into the note, a falling
// harmonic series, syllable-rate level swells and a little breath noise.
inline juce::AudioBuffer<float> makeSungLike (int numChannels, int length, double sampleRate, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (numChannels, length);
    juce::Random random (42);
    double phase = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const double scoop = -1.5 * std::exp (-t * 12.0);
        const double vibrato = 0.35 * std::sin (juce::MathConstants<double>::twoPi * 5.5 * t);
        const double frequency = 196.0 * std::pow (2.0, (scoop + vibrato) / 12.0);
        phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;

        double v = 0.0;
        for (int h = 1; h <= 12 && h * frequency < 0.45 * sampleRate; ++h)
            v += std::sin (h * phase) / (double) (h * h) * (h == 3 || h == 4 ? 2.5 : 1.0);

        const double swell = 0.6 + 0.4 * std::sin (juce::MathConstants<double>::twoPi * 1.7 * t);
        const float sample = amplitude * (float) (0.55 * v * swell) + 0.01f * (2.0f * random.nextFloat() - 1.0f);

        for (int c = 0; c < numChannels; ++c)
            buffer.setSample (c, i, sample);
    }

    return buffer;
}

inline juce::AudioBuffer<float> makeDc (int numChannels, int length, float level)
{
    juce::AudioBuffer<float> buffer (numChannels, length);
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, length);
    return buffer;
}

enum class Signal { sung, silence, fullScaleNoise, dc };

inline const char* signalName (Signal s)
{
    switch (s)
    {
        case Signal::sung:           return "Sung";
        case Signal::silence:        return "Silence";
        case Signal::fullScaleNoise: return "Noise";
        case Signal::dc:             return "Dc";
    }

    return "?";
}

inline juce::AudioBuffer<float> makeSignal (Signal s, int numChannels, int length, double sampleRate, juce::int64 seed = 3)
{
    switch (s)
    {
        case Signal::sung:           return makeSungLike (numChannels, length, sampleRate);
        case Signal::silence:        return makeSilence (numChannels, length);
        case Signal::fullScaleNoise: return makeNoise (numChannels, length, 1.0f, seed);
        case Signal::dc:             return makeDc (numChannels, length, 0.9f);
    }

    return makeSilence (numChannels, length);
}

// What a host may receive: finite, normal (or zero) and inside the output guard.
inline ::testing::AssertionResult isCleanOutput (const juce::AudioBuffer<float>& buffer, int numChannels = -1,
                                                 int numSamples = -1)
{
    const int channels = numChannels < 0 ? buffer.getNumChannels() : numChannels;
    const int samples = numSamples < 0 ? buffer.getNumSamples() : numSamples;

    for (int c = 0; c < channels; ++c)
    {
        const float* data = buffer.getReadPointer (c);

        for (int k = 0; k < samples; ++k)
        {
            const float v = data[k];

            if (! std::isfinite (v))
                return ::testing::AssertionFailure() << "non-finite " << v << " at channel " << c << " sample " << k;

            if (std::fpclassify (v) == FP_SUBNORMAL)
                return ::testing::AssertionFailure() << "subnormal " << v << " at channel " << c << " sample " << k;

            if (std::abs (v) > 4.0f)
                return ::testing::AssertionFailure() << v << " beyond the guard at channel " << c << " sample " << k;
        }
    }

    return ::testing::AssertionSuccess();
}

// Every block of the chain on, with the voices that are off by default given something to do.
inline void switchEverythingOn (TestHost& host)
{
    for (const auto* id : { "gateOn", "stripOn", "tuneOn", "pitchOn", "harmOn",
                            "charOn", "voxOn", "dblOn", "dlyOn", "revOn" })
        host.setBool (id, true);

    for (const auto* id : { "octDown", "octUp", "shift", "comp", "deess", "charAmount" })
        host.setNormalised (id, 0.7f);

    // A threshold low enough that the gate opens on the test signals.
    host.setNormalised ("gateThresh", 0.0f);
}

// The block switches and the host's bypass: automation trials hold these where they are.
inline bool isHeldSwitch (const juce::HostedAudioProcessorParameter& p)
{
    for (const auto* id : { "bypass", "gateOn", "stripOn", "tuneOn", "pitchOn", "harmOn",
                            "charOn", "voxOn", "dblOn", "dlyOn", "revOn" })
        if (p.getParameterID() == TestHost::hostParameterID (id))
            return true;

    return false;
}

// The plug-in's own parameters, in host order. JUCE's VST3 client publishes hidden MIDI
// controller parameters after them, which are not the plug-in's.
constexpr int numLayoutParameters = 122;

inline std::vector<juce::HostedAudioProcessorParameter*> layoutParameters (const TestHost& host)
{
    std::vector<juce::HostedAudioProcessorParameter*> result;
    const auto& all = host.plugin().getParameters();

    for (int i = 0; i < juce::jmin (numLayoutParameters, all.size()); ++i)
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (all[i]))
            result.push_back (hosted);

    return result;
}

} // namespace corvane::test
