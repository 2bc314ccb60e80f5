#include "TalkBox.h"
#include "SignalTools.h"
#include "SpectrumTools.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace corvane;
using namespace corvane::test;

namespace
{
constexpr double sr = 48000.0;

// The mouth fraction whose factor 0.975 + 0.045 x fraction is exactly 1: formants as analysed.
constexpr float neutralMouth = 0.025f / 0.045f;

struct TalkSettings
{
    float tone = 0.5f;
    float formant = 0.0f;
    float speedMs = 12.0f;
    float mouth = neutralMouth;
    float sibilance = 0.0f;
};

void prepare (TalkBox& t, const TalkSettings& s, double rate = sr)
{
    t.prepare (rate);
    t.setSettings (s.tone, s.formant, s.speedMs, s.mouth, s.sibilance);
}

std::vector<float> run (TalkBox& t, const std::vector<float>& voice, const std::vector<float>& carrier)
{
    std::vector<float> out (voice.size());
    for (size_t i = 0; i < voice.size(); ++i)
        out[i] = t.processSample (voice[i], carrier[i]);
    return out;
}

// White noise through a two-pole resonator: a one-formant "voice".
std::vector<float> resonantNoise (double hz, double radius, double rate, int n, uint32_t seed = 31337u)
{
    const auto excitation = whiteNoise (n, 0.5f, seed);
    const double a1 = -2.0 * radius * std::cos (twoPi * hz / rate), a2 = radius * radius;
    std::vector<float> out ((size_t) n);
    double y1 = 0.0, y2 = 0.0, peak = 0.0;
    std::vector<double> y ((size_t) n);
    for (size_t i = 0; i < y.size(); ++i)
    {
        y[i] = excitation[i] - a1 * y1 - a2 * y2;
        y2 = y1;
        y1 = y[i];
        peak = std::max (peak, std::abs (y[i]));
    }
    for (size_t i = 0; i < y.size(); ++i)
        out[i] = (float) (0.5 * y[i] / peak);
    return out;
}

// Predictor polynomial a[1..order] rebuilt from reflection coefficients (step-up recursion).
std::vector<double> predictorFrom (const double* reflection, int order)
{
    std::vector<double> a ((size_t) order + 1, 0.0);
    a[0] = 1.0;
    for (int m = 1; m <= order; ++m)
    {
        const auto previous = a;
        const double k = reflection[m - 1];
        for (int j = 1; j < m; ++j)
            a[(size_t) j] = previous[(size_t) j] + k * previous[(size_t) (m - j)];
        a[(size_t) m] = k;
    }
    return a;
}

constexpr int spectrumPoints = 1024;

// Level in dB of the all-pole spectrum 1 / |A| at spectrumPoints frequencies over 0..Nyquist.
std::vector<double> allPoleDb (const std::vector<double>& a)
{
    std::vector<double> level ((size_t) spectrumPoints);
    for (int i = 0; i < spectrumPoints; ++i)
    {
        const double w = 0.5 * twoPi * (i + 0.5) / spectrumPoints;
        double re = 0.0, im = 0.0;
        for (size_t j = 0; j < a.size(); ++j)
        {
            re += a[j] * std::cos (w * (double) j);
            im -= a[j] * std::sin (w * (double) j);
        }
        level[(size_t) i] = -10.0 * std::log10 (re * re + im * im);
    }
    return level;
}

struct Resonance
{
    double hz, bandwidthHz;
};

// The largest peak of a spectrum from allPoleDb and its -3 dB width, interpolated between points.
Resonance resonanceOf (const std::vector<double>& levelDb, double rate)
{
    const size_t peak = (size_t) (std::max_element (levelDb.begin(), levelDb.end()) - levelDb.begin());
    const double top = levelDb[peak];
    const double hzPerPoint = 0.5 * rate / spectrumPoints;

    auto crossing = [&] (int direction) {
        int i = (int) peak;
        while (i + direction >= 0 && i + direction < spectrumPoints && levelDb[(size_t) (i + direction)] > top - 3.0)
            i += direction;
        if (i + direction < 0 || i + direction >= spectrumPoints)
            return (double) i;
        const double inside = levelDb[(size_t) i], outside = levelDb[(size_t) (i + direction)];
        return i + direction * (inside - (top - 3.0)) / (inside - outside);
    };

    return { ((double) peak + 0.5) * hzPerPoint, (crossing (1) - crossing (-1)) * hzPerPoint };
}

// Feeds synthesise() a voice whose pre-emphasised form is the second-order all-pole process
// x[n] = e[n] - a1 x[n-1] - a2 x[n-2] driven by a 100 Hz pulse train (a voiced sound at
// 16 kHz), and returns the predictor of every analysis.
std::vector<std::vector<double>> analyseProcess (TalkBox& t, double a1, double a2, int n)
{
    std::vector<std::vector<double>> predictors;
    double x1 = 0.0, x2 = 0.0, voice = 0.0;
    int hop = 0;
    for (int i = 0; i < n; ++i)
    {
        const double x = (i % 160 == 0 ? 1.0 : 0.0) - a1 * x1 - a2 * x2;
        x2 = x1;
        x1 = x;
        voice = x + 0.9 * voice; // undoes the analysis' own pre-emphasis
        t.synthesise ((float) voice, 0.0f);
        if (++hop == t.getHop())
        {
            hop = 0;
            predictors.push_back (predictorFrom (t.getTargetReflection(), t.getOrder()));
        }
    }
    return predictors;
}
} // namespace

//==============================================================================
TEST (TalkBox, PrepareDerivesDecimationOrderFrameAndHopFromTheRate)
{
    struct Case
    {
        double rate;
        int decimation;
        double decimatedRate;
        int order, frame, hop;
    };

    const Case cases[] = {
        { 48000.0, 3, 16000.0, 18, 400, 64 },
        { 44100.0, 3, 14700.0, 18, 368, 59 },
        { 96000.0, 6, 16000.0, 18, 400, 64 },
        { 88200.0, 6, 14700.0, 18, 368, 59 },
        { 32000.0, 2, 16000.0, 18, 400, 64 },
        { 28000.0, 2, 14000.0, 14, 350, 56 },
        { 22050.0, 1, 22050.0, 18, 551, 88 },
        { 8000.0, 1, 8000.0, 14, 200, 32 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz");
        TalkBox t;
        prepare (t, {}, c.rate);
        EXPECT_EQ (t.getDecimation(), c.decimation);
        EXPECT_DOUBLE_EQ (t.getDecimatedRate(), c.decimatedRate);
        EXPECT_EQ (t.getOrder(), c.order);
        EXPECT_EQ (t.getFrameLength(), c.frame);
        EXPECT_EQ (t.getHop(), c.hop);

        // Every rate, with or without the interpolation filter, talks at the voice's level.
        const int n = (int) (1.5 * c.rate);
        const auto voice = resonantNoise (0.05 * c.rate, 0.99, c.rate, n);
        const auto out = run (t, voice, harmonicTone (110.0, c.rate, n, 0.5f));
        for (float y : out)
            ASSERT_TRUE (std::isfinite (y));
        EXPECT_NEAR (toDb (rms (out, n / 2)), toDb (rms (voice, n / 2)), 3.0);
    }
}

TEST (TalkBox, LinearPredictionRecoversASecondOrderAllPoleProcess)
{
    struct Case
    {
        const char* name;
        double hz, radius;
        float mouth;
        double radiusFactor;
    };

    // The mouth multiplies a[i] by mouth^i, which moves every pole's radius by that factor.
    const Case cases[] = {
        { "1 kHz, r 0.95", 1000.0, 0.95, neutralMouth, 1.0 },
        { "2.5 kHz, r 0.9", 2500.0, 0.9, neutralMouth, 1.0 },
        { "400 Hz, r 0.97", 400.0, 0.97, neutralMouth, 1.0 },
        { "1 kHz, mouth 0", 1000.0, 0.95, 0.0f, 0.975 },
        { "1 kHz, mouth 100 %", 1000.0, 0.95, 1.0f, 1.02 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TalkBox t;
        prepare (t, { 0.5f, 0.0f, 12.0f, c.mouth });

        const double theta = twoPi * c.hz / t.getDecimatedRate();
        const auto predictors = analyseProcess (t, -2.0 * c.radius * std::cos (theta), c.radius * c.radius, 16000);

        // The model's resonance, from its spectrum averaged in dB over the analyses of the last
        // half second, against the process' own with the mouth's radius. An order-18 fit of one
        // frame wanders in its coefficients; its spectrum does not.
        std::vector<double> mean ((size_t) spectrumPoints, 0.0);
        const size_t first = predictors.size() / 2;
        for (size_t p = first; p < predictors.size(); ++p)
        {
            const auto level = allPoleDb (predictors[p]);
            for (size_t i = 0; i < mean.size(); ++i)
                mean[i] += level[i] / (double) (predictors.size() - first);
        }

        const double r = c.radius * c.radiusFactor;
        const auto truth = resonanceOf (allPoleDb ({ 1.0, -2.0 * r * std::cos (theta), r * r }), t.getDecimatedRate());
        const auto model = resonanceOf (mean, t.getDecimatedRate());
        EXPECT_NEAR (centsBetween (model.hz, truth.hz), 0.0, 30.0);

        // The 40 Hz Gaussian lag window smooths the spectrum: formants come out a little wider,
        // never narrower.
        EXPECT_GT (model.bandwidthHz, truth.bandwidthHz);
        EXPECT_LT (model.bandwidthHz, truth.bandwidthHz + 40.0);
    }
}

TEST (TalkBox, FramesAcrossTheRingsWrapReadTheRealHistory)
{
    // A voice that repeats every hop (64 samples at 16 kHz) gives every frame the same
    // content, wherever it sits in the 4096-sample ring. Just after each wrap the frame's
    // older part lies behind index 0 (at +12 it reaches 800 samples back), so every analysis
    // once the ring is full must agree with the first one to rounding.
    for (const float formant : { 12.0f, 7.0f, 0.0f, -12.0f })
    {
        SCOPED_TRACE ("formant " + std::to_string (formant));
        TalkBox t;
        prepare (t, { 0.5f, formant });
        ASSERT_EQ (t.getHop(), 64);

        std::vector<double> first;
        float firstGain = 0.0f;
        int analyses = 0;
        for (int i = 0; i < 4 * 4096; ++i)
        {
            const double phase = twoPi * (i % 64) / 64.0;
            t.synthesise ((float) (0.3 * std::sin (phase) + 0.2 * std::sin (3.0 * phase + 1.0) + 0.1 * std::sin (7.0 * phase)), 0.0f);
            if (i < 4096 + 64 || (i + 1) % 64 != 0)
                continue;

            const double* k = t.getTargetReflection();
            if (first.empty())
            {
                first.assign (k, k + t.getOrder());
                firstGain = t.getTargetGain();
                ASSERT_GT (firstGain, 0.0f);
                continue;
            }

            ++analyses;
            for (int m = 0; m < t.getOrder(); ++m)
                ASSERT_NEAR (k[m], first[(size_t) m], 1e-4) << "sample " << i << ", k" << m + 1;
            ASSERT_NEAR (t.getTargetGain(), firstGain, 1e-4 * firstGain) << "sample " << i;
        }
        EXPECT_GT (analyses, 150);
    }
}

//==============================================================================
TEST (TalkBox, AVoiceFormantShapesTheCarrierWhereTheFormantShiftPutsIt)
{
    struct Case
    {
        const char* name;
        float formant;
        float mouth;
        double voiceRadius;
        double expectedHz;
        double toneHz = 0.0;       // a pure tone for the voice instead of the resonant noise
        double highsBelowDb = 0.0; // how far below the peak 2-3 kHz must stay, when checked
    };

    // The voice is noise through an 800 Hz resonator (pole radius 0.99 at 48 kHz, about 150 Hz
    // wide); the carrier is white noise, so the output's spectrum is the analysed tract.
    // A mouth of 100 % pushes every pole out by 2 %, which a formant this sharp does not
    // survive (the reflection clamp then holds the lattice stable but bends its shape), so
    // that row uses a wider formant.
    const Case cases[] = {
        { "formant 0", 0.0f, neutralMouth, 0.99, 800.0 },
        { "formant +12", 12.0f, neutralMouth, 0.99, 1600.0 },
        { "formant -12", -12.0f, neutralMouth, 0.99, 400.0 },
        { "formant +7", 7.0f, neutralMouth, 0.99, 800.0 * std::pow (2.0, 7.0 / 12.0) },
        { "mouth 0", 0.0f, 0.0f, 0.99, 800.0 },
        { "mouth 100 %, wide formant", 0.0f, 1.0f, 0.98, 800.0 },
        // A tone's analysis frame ends abruptly unless it is windowed, and the edges spread
        // the tone's energy over the whole spectrum: the carrier's highs come through.
        { "300 Hz tone, windowed frame", 0.0f, neutralMouth, 0.0, 300.0, 300.0, 38.0 },
    };

    const int n = 48000 + 12 * 4096;
    const auto carrier = whiteNoise (n, 0.5f, 555u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TalkBox t;
        prepare (t, { 0.5f, c.formant, 12.0f, c.mouth });
        const auto voice = c.toneHz > 0.0 ? sine (c.toneHz, sr, n) : resonantNoise (800.0, c.voiceRadius, sr, n);
        const auto spectrum = powerSpectrum (run (t, voice, carrier), 48000, 12);
        const double peak = spectralPeakHz (spectrum, sr, 150.0, 6000.0, 4);
        EXPECT_NEAR (centsBetween (peak, c.expectedHz), 0.0, 100.0) << peak << " Hz";

        if (c.highsBelowDb > 0.0)
        {
            const double peakDb = 10.0 * std::log10 (powerBetween (spectrum, sr, peak - 50.0, peak + 50.0));
            const double highsDb = 10.0 * std::log10 (powerBetween (spectrum, sr, 2000.0, 3000.0));
            EXPECT_GE (peakDb - highsDb, c.highsBelowDb);
        }
    }
}

//==============================================================================
TEST (TalkBox, StaysFiniteAndBoundedAndSilentWithoutExcitation)
{
    enum Carrier
    {
        harmonic,
        silent,
        dc
    };

    struct Case
    {
        const char* name;
        float mouth;
        Carrier carrier;
        bool sounds;
    };

    const Case cases[] = {
        { "mouth 0, harmonic carrier", 0.0f, harmonic, true },
        { "mouth 100 %, harmonic carrier", 1.0f, harmonic, true },
        { "mouth 0, silent carrier", 0.0f, silent, false },
        { "mouth 100 %, silent carrier", 1.0f, silent, false },
        { "mouth 0, DC carrier", 0.0f, dc, false },
        { "mouth 100 %, DC carrier", 1.0f, dc, false },
    };

    const int n = 2 * 48000;
    const auto voice = resonantNoise (700.0, 0.998, sr, n);
    const double voicePeak = peakAbs (voice);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> carrier ((size_t) n, c.carrier == dc ? 0.8f : 0.0f);
        if (c.carrier == harmonic)
            carrier = harmonicTone (98.0, sr, n, 0.9f);

        TalkBox t;
        prepare (t, { 0.5f, 0.0f, 12.0f, c.mouth });
        const auto out = run (t, voice, carrier);

        for (float y : out)
            ASSERT_TRUE (std::isfinite (y));
        EXPECT_LE (peakAbs (out), 1.5 * voicePeak + 0.001);

        if (c.sounds)
            EXPECT_NEAR (toDb (rms (out, n / 2)), toDb (rms (voice, n / 2)), 3.0);
        else
            EXPECT_LT (toDb (rms (out, n / 2)), toDb (rms (voice, n / 2)) - 80.0);
    }
}

TEST (TalkBox, ACarrierFadesTheOutputOnlyBelowMinus60Dbfs)
{
    struct Case
    {
        double carrierDbfs;
        double minBelowDb, maxBelowDb; // output level under the -20 dBFS carrier's
    };

    // Above -60 dBFS the carrier is whitened to one level, whatever its own; below, hiss on an
    // empty sidechain fades the output with it instead of talking at the voice's level.
    const Case cases[] = {
        { -20.0, 0.0, 0.0 },
        { -40.0, -0.1, 0.1 },
        { -60.0, -1.0, 1.0 },
        { -80.0, 15.0, 200.0 },
        { -100.0, 35.0, 200.0 },
    };

    const int n = 48000;
    const auto voice = resonantNoise (800.0, 0.99, sr, n);
    const auto hiss = whiteNoise (n, 1.0f, 4242u);
    double referenceDb = 0.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.carrierDbfs) + " dBFS carrier");
        auto carrier = hiss;
        const double scale = std::pow (10.0, c.carrierDbfs / 20.0) / rms (hiss);
        for (auto& x : carrier)
            x = (float) (x * scale);

        TalkBox t;
        prepare (t, {});
        const double outDb = toDb (rms (run (t, voice, carrier), n / 2));
        if (c.carrierDbfs == -20.0)
            referenceDb = outDb;

        EXPECT_GE (referenceDb - outDb, c.minBelowDb) << outDb << " dB";
        EXPECT_LE (referenceDb - outDb, c.maxBelowDb) << outDb << " dB";
    }
}

TEST (TalkBox, ASilentVoiceFadesTheOutputAtTheSpeedEvenWithALoudCarrier)
{
    const int n = 48000;
    auto voice = resonantNoise (800.0, 0.99, sr, n);
    std::fill (voice.begin() + n / 2, voice.end(), 0.0f);
    const auto carrier = harmonicTone (110.0, sr, n, 1.0f);

    TalkBox t;
    prepare (t, { 0.5f, 0.0f, 12.0f });
    const auto out = run (t, voice, carrier);

    // Once the last frame holding voice has gone by (25 ms plus a hop), the gain glides to 0
    // with a 12 ms time constant.
    const double talking = toDb (rms (out, n / 4, n / 4));
    EXPECT_LT (toDb (rms (out, n / 2 + 4800, 480)), talking - 40.0);
    EXPECT_LT (toDb (rms (out, n / 2 + 9600, 4800)), talking - 80.0);
}

TEST (TalkBox, SibilancePassesTheVoicesHighsAboveFiveKilohertz)
{
    const int n = 48000;
    const auto voice = sine (9000.0, sr, n, 0.3f);
    const std::vector<float> silence ((size_t) n, 0.0f);

    for (const float sibilance : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE ("sibilance " + std::to_string (sibilance));
        TalkBox t;
        prepare (t, { 0.5f, 0.0f, 12.0f, neutralMouth, sibilance });
        const auto out = run (t, voice, silence);
        if (sibilance > 0.0f)
            EXPECT_NEAR (toDb (rms (out, n / 2)), toDb (rms (voice)), 1.5); // the leveller matches it
        else
            EXPECT_EQ (peakAbs (out), 0.0);
    }
}

TEST (TalkBox, ToneTiltsTheOutputAbout2500Hz)
{
    const int n = 48000 + 8 * 4096;
    const auto voice = whiteNoise (n, 0.3f, 8080u);
    const auto carrier = whiteNoise (n, 0.5f, 9090u);

    auto highOverLowDb = [&] (float tone) {
        TalkBox t;
        prepare (t, { tone });
        const auto spectrum = powerSpectrum (run (t, voice, carrier), 48000, 8);
        return 10.0 * std::log10 (powerBetween (spectrum, sr, 5000.0, 6500.0) / powerBetween (spectrum, sr, 200.0, 800.0));
    };

    EXPECT_NEAR (highOverLowDb (1.0f) - highOverLowDb (0.0f), 14.0, 2.5);
}

TEST (TalkBox, NonFiniteSamplesLeaveNoTraceAndResetStartsAfresh)
{
    const int n = 48000;
    const auto voice = resonantNoise (800.0, 0.99, sr, n);
    const auto carrier = harmonicTone (110.0, sr, n, 0.8f);

    TalkBox clean;
    prepare (clean, { 0.5f, 12.0f, 12.0f, neutralMouth, 0.4f });
    const auto reference = run (clean, voice, carrier);

    TalkBox t;
    prepare (t, { 0.5f, 12.0f, 12.0f, neutralMouth, 0.4f });
    auto brokenVoice = voice;
    auto brokenCarrier = carrier;
    for (int i = 2000; i < 2016; ++i)
    {
        brokenVoice[(size_t) i] = std::numeric_limits<float>::quiet_NaN();
        brokenCarrier[(size_t) i + 7] = -std::numeric_limits<float>::infinity();
    }
    const auto out = run (t, brokenVoice, brokenCarrier);
    for (float y : out)
        ASSERT_TRUE (std::isfinite (y));
    EXPECT_NEAR (toDb (rms (out, n / 2)), toDb (rms (reference, n / 2)), 1.0);

    // After a reset the box behaves as if freshly prepared.
    t.reset();
    EXPECT_EQ (run (t, voice, carrier), reference);
}

TEST (TalkBox, AFrameThatComesOutNonFiniteKeepsThePreviousVocalTract)
{
    // Straight into the decimated step, an infinite sample reaches the analysis ring. Every
    // analysis whose frame holds it keeps the last good coefficients; the ones after it carry
    // on from clean frames.
    TalkBox t;
    prepare (t, {});
    const auto voice = resonantNoise (1000.0, 0.97, 16000.0, 16000);
    const auto carrier = harmonicTone (110.0, 16000.0, 16000, 0.5f);

    std::vector<double> kept;
    float keptGain = 0.0f;
    const int brokenAt = 8000 - 10;
    for (int i = 0; i < 16000; ++i)
    {
        const float v = i == brokenAt ? std::numeric_limits<float>::infinity() : voice[(size_t) i];
        ASSERT_TRUE (std::isfinite (t.synthesise (v, carrier[(size_t) i]))) << "sample " << i;

        if (i == brokenAt - 1)
        {
            kept.assign (t.getTargetReflection(), t.getTargetReflection() + t.getOrder());
            keptGain = t.getTargetGain();
        }
        else if (i > brokenAt && i < brokenAt + t.getFrameLength() - 2)
        {
            ASSERT_EQ (std::vector<double> (t.getTargetReflection(), t.getTargetReflection() + t.getOrder()), kept) << "sample " << i;
            ASSERT_EQ (t.getTargetGain(), keptGain);
        }
    }

    EXPECT_NE (std::vector<double> (t.getTargetReflection(), t.getTargetReflection() + t.getOrder()), kept);
    EXPECT_GT (t.getTargetGain(), 0.0f);
    EXPECT_TRUE (std::isfinite (t.getTargetGain()));
}

TEST (TalkBox, AnUnpreparedBoxRunsOnItsConstructionBuffers)
{
    // Its ring and frame exist from construction, so the first analyses read zeros.
    TalkBox t;
    const auto out = run (t, resonantNoise (800.0, 0.99, sr, 4800), harmonicTone (110.0, sr, 4800, 0.5f));
    for (float y : out)
        ASSERT_TRUE (std::isfinite (y));
    EXPECT_EQ (t.getTargetGain(), 0.0f);
}
