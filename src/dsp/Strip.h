#pragma once

// The channel strip on the gated mono voice: a fourth-order low cut, three EQ bands,
// a split-band de-esser with a listen mode, and a compressor in one of three styles.

#include "Primitives.h"

#include <cstdint>

namespace corvane
{

struct StripCompressor
{
    enum Style
    {
        smooth = 0,
        punchy,
        squash
    };

    double sampleRate = 48000.0;
    int32_t style = smooth;
    bool active = false;
    float envelope = 0.0f;
    float gainReductionDb = 0.0f;
    float attackCoeff = 0.01f;
    float releaseCoeff = 0.001f;
    float releaseMs = 150.0f;
    float meanSquare = 0.0f;
    float rmsCoeff = 0.01f;
    float programmeReleaseCoeff = 0.001f;
    int32_t sampleCounter = 0;      // 0..31, phase of the Smooth release update
    float thresholdDb = -30.0f;
    float ratio = 4.0f;
    float kneeDb = 6.0f;
    float makeupDb = 0.0f;
    float outputGain = 1.0f;

    // Below this envelope the level sits under the knee by far more than the rounding of
    // its dB value, so nothing is taken and the gain is idleGain: no log or pow per sample.
    float belowKneeLevel = 0.0f;
    float idleGain = 1.0f;

    // amount and speed are fractions 0..1; outputDb is the gain after compression.
    void setStyle (int newStyle, float amount, float speed, float outputDb) noexcept;

    float computeGain (float x) noexcept;
};

struct StripBlock
{
    double sampleRate = 48000.0;
    Biquad lowCut1, lowCut2;
    Biquad bodyEq, presenceEq, airEq;
    Biquad splitLow1, splitLow2;
    Biquad splitHigh1, splitHigh2;
    SvfCoeffs sibilanceFilter;
    double sibilanceLow = 0.0, sibilanceBand = 0.0, sibilanceHigh = 0.0;
    StripCompressor compressor;
    float fullEnvelope = 0.0f;
    float bandEnvelope = 0.0f;
    float deEssGain = 1.0f;
    float deEssDepth = 0.0f;
    bool deEssListen = false;

    // The de-esser's gain target with nothing taken and with its full depth taken, for
    // the band ratios that surely give them, worked out in configure.
    float deEssRestTarget = 1.0f;
    float deEssFullTarget = 1.0f;

    // The values the filters were last designed for; -999 forces a design.
    float lastLowCut = -999.0f;
    float lastBody = -999.0f;
    float lastPresence = -999.0f;
    float lastAir = -999.0f;
    float lastDeessFreq = -999.0f;

    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;

    void configure (float lowCut, float body, float presence, float air, float deess, float deessFreq,
                    int32_t compStyle, float comp, float compSpeed, float compOut, bool deessListen) noexcept;

    float processSample (float x) noexcept;

    // De-esser reduction in dB, 0..40.
    float deEssReductionDb() const noexcept;

    float compressorReductionDb() const noexcept { return compressor.gainReductionDb; }
};

} // namespace corvane
