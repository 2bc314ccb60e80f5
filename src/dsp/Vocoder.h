#pragma once

// TALK's channel vocoder: the voice's band envelopes imposed on the normalised bands of a
// carrier, with noise and the voice's own highs added back so that consonants stay clear.

#include "Primitives.h"

#include <cstdint>

namespace corvane
{

struct VocoderBand
{
    SvfFilter voiceFilters[2];
    SvfFilter carrierFilters[2];
    float voiceEnvelope = 0.0f;
    float carrierEnvelope = 0.0f;
    float weight = 1.0f;
};

class Vocoder
{
public:
    static constexpr int maxBands = 32;
    static constexpr int minBands = 4;

    Vocoder() = default;

    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;

    // Once per audio block: band count, carrier formant shift in semitones, envelope speed in
    // ms, sibilance as a fraction and tone as a fraction 0..1. The bands are only redesigned
    // when their count or the formant shift changes.
    void configure (int newBandCount, float voxFormant, float voxSpeed, float newSibilance, float tone) noexcept;

    float processSample (float voice, float carrier, float noise) noexcept;

    // What the engine publishes: the count in use and each band's envelope, 0 beyond the count.
    int getBandCount() const noexcept { return bandCount; }
    float getBandLevel (int band) const noexcept { return band >= 0 && band < bandCount ? voiceEnvelopes[band] : 0.0f; }

    // A band's filters and envelopes as a self-contained copy, for inspection.
    VocoderBand getBand (int band) const noexcept;
    double getSampleRate() const noexcept { return sampleRate; }

private:
    // The four band-pass stages of every band (voice 0 and 1, carrier 0 and 1) kept as one
    // array per coefficient and state, bands side by side, so the band loop runs across
    // bands in vector lanes; each lane does exactly the arithmetic of one scalar band.
    enum Stage { voiceStage0, voiceStage1, carrierStage0, carrierStage1, numStages };

    struct alignas (32) BandStages
    {
        double ic1[maxBands] = {}, ic2[maxBands] = {};
        double a1[maxBands] = {}, a2[maxBands] = {}, a3[maxBands] = {};
        double k[maxBands] = {}, g[maxBands] = {};
    };

    void setStage (int stage, int band, double k, double g) noexcept;

    double sampleRate = 48000.0;
    bool useAvx = false;
    BandStages stages[numStages];
    alignas (32) float voiceEnvelopes[maxBands] = {};
    alignas (32) float carrierEnvelopes[maxBands] = {};
    alignas (32) float weights[maxBands] = {};
    alignas (32) float contributions[maxBands] = {};
    int32_t bandCount = -1;
    float formant = 0.0f;
    float attackCoeff = 0.01f;
    float releaseCoeff = 0.004f;
    float carrierReleaseCoeff = 0.0007f;
    float sibilance = 0.4f;
    float highEnvelope = 0.0f;
    float fullEnvelope = 0.0f;
    Biquad sibilanceDetector;
    Biquad sibilancePass;
    Biquad toneShelf;
    Leveller leveller;
};

} // namespace corvane
