/*
 * Checks a vocoder by rebuilding what its filters and envelopes should do and comparing that with
 * measurements. One group of tests copies the filters out of a configured band, takes their
 * impulse response and derives centre, gain and Q from it, so no audio passes through the vocoder.
 * The others push whole signals through run() and then judge the output's level and spectrum, or
 * read the band levels the last sample left behind. Tests build a fresh Vocoder for each setting
 * they try, because filter and envelope state carries over from one sample to the next.
 */
#include "Vocoder.h"
#include "SignalTools.h"
#include "SpectrumTools.h"

#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <string>

using namespace corvane;
using namespace corvane::test;

namespace
{
constexpr double sr = 48000.0;

// Tests fill this by position and leave the tail at its defaults, as in { 24, 0.0f, speedMs }, so
// reordering the fields would silently change what those tests set. The defaults leave the formant
// unshifted and sibilance off.
struct VocoderSettings
{
    int bands = 24;
    float formant = 0.0f;
    float speedMs = 12.0f;
    float sibilance = 0.0f;
    float tone = 0.5f;
};

void prepare (Vocoder& v, const VocoderSettings& s, double rate = sr)
{
    v.prepare (rate);
    v.configure (s.bands, s.formant, s.speedMs, s.sibilance, s.tone);
}

// The carrier, and the noise if given, must be at least as long as the voice, which alone sets the
// length. Empty noise means zeros. State stays in v, so band levels can be read after the call.
std::vector<float> run (Vocoder& v, const std::vector<float>& voice, const std::vector<float>& carrier,
                        const std::vector<float>& noise = {})
{
    std::vector<float> out (voice.size());
    for (size_t i = 0; i < voice.size(); ++i)
        out[i] = v.processSample (voice[i], carrier[i], noise.empty() ? 0.0f : noise[i]);
    return out;
}

// Impulse response of a band's two cascaded band-passes (or of the first alone).
std::vector<double> impulseResponse (const SvfFilter (&pair)[2], double rate, bool firstOnly = false)
{
    // Work on copies: ringing the filters must not disturb the vocoder's own, and clearing the
    // copies makes the response start from rest.
    SvfFilter a = pair[0], b = pair[1];
    a.clearState();
    b.clearState();
    // A third of a second, 16000 samples at 48 kHz. gainAt sums just what is stored here, so a
    // response still ringing at the end would be measured wrongly.
    std::vector<double> h ((size_t) (rate / 3.0));
    for (size_t i = 0; i < h.size(); ++i)
    {
        a.process (i == 0 ? 1.0 : 0.0);
        // The band output of this kind of filter peaks at 1 / k, so scaling by k brings the gain
        // at the centre to 1. The 0 dB check and the -3 dB search in stageQ both rely on that.
        double y = a.svf.k * a.band;
        if (! firstOnly)
        {
            b.process (y);
            y = b.svf.k * b.band;
        }
        h[i] = y;
    }
    return h;
}

// Evaluates the Fourier sum of h at a single frequency, turning w by a fixed angle per sample.
// Unlike an FFT it is not tied to bins, which the searches need to resolve fractions of a cent.
double gainAt (const std::vector<double>& h, double hz, double rate)
{
    std::complex<double> sum = 0.0, w = 1.0;
    const std::complex<double> step = std::polar (1.0, -2.0 * kPi * hz / rate);
    for (double x : h)
    {
        sum += x * w;
        w *= step;
    }
    return std::abs (sum);
}

// Centre of a cascade: the frequency of its largest response, by golden-section search in log frequency.
double cascadeCentre (const SvfFilter (&pair)[2], double rate)
{
    const auto h = impulseResponse (pair, rate);
    double a = std::log (20.0), b = std::log (0.49 * rate);
    const double gr = 0.6180339887498949;
    for (int it = 0; it < 50; ++it)
    {
        // Each pass keeps 0.618 of the interval, so 50 passes shrink it by about 3.5e-11. The
        // search assumes a single peak between 20 Hz and 0.49 of the rate.
        const double c = b - gr * (b - a), d = a + gr * (b - a);
        if (gainAt (h, std::exp (c), rate) > gainAt (h, std::exp (d), rate))
            b = d;
        else
            a = c;
    }
    return std::exp (0.5 * (a + b));
}

// Q of the first stage from its -3 dB points, on the bilinear transform's warped frequency axis.
double stageQ (const SvfFilter (&pair)[2], double centreHz, double rate)
{
    // Two equal stages in cascade are 6 dB down where one is 3 dB down, so the pair would read as
    // a higher Q than either stage has.
    const auto h = impulseResponse (pair, rate, true);
    // Bisects for the -3 dB crossing, halving in log frequency. On the rising side a gain above
    // the threshold means the edge lies below mid; on the falling side it lies above, hence the
    // comparison with rising.
    auto edge = [&] (double lo, double hi, bool rising) {
        for (int it = 0; it < 40; ++it)
        {
            const double mid = std::sqrt (lo * hi);
            const bool above = gainAt (h, mid, rate) > std::sqrt (0.5);
            if (above == rising)
                hi = mid;
            else
                lo = mid;
        }
        return std::sqrt (lo * hi);
    };
    const double lower = edge (1.0, centreHz, true);
    const double upper = edge (centreHz, 0.499 * rate, false);
    auto warp = [rate] (double hz) { return std::tan (kPi * hz / rate); };
    // Q is centre over bandwidth, with each frequency warped first. In plain hertz the upper skirt
    // is squeezed towards Nyquist and the high bands would read too sharp.
    return warp (centreHz) / (warp (upper) - warp (lower));
}

double toneDb (const std::vector<float>& x, double hz)
{
    return toDb (toneAmplitude (x, hz, sr));
}

std::vector<float> noiseOf (int n, uint32_t seed, float amplitude = 0.5f)
{
    return whiteNoise (n, amplitude, seed);
}
} // namespace

//==============================================================================
TEST (Vocoder, BandsRunLogSpacedFrom110HzTo7600HzWithQFromTheirSpacing)
{
    struct Case
    {
        int requested, expected;
    };

    // Requests outside 4 to 32 are held at the nearer limit: 3 gives 4 bands and 40 gives 32.
    for (const Case c : { Case { 3, 4 }, Case { 8, 8 }, Case { 12, 12 }, Case { 16, 16 }, Case { 24, 24 }, Case { 32, 32 }, Case { 40, 32 } })
    {
        SCOPED_TRACE (std::to_string (c.requested) + " bands requested");
        Vocoder v;
        prepare (v, { c.requested });
        ASSERT_EQ (v.getBandCount(), c.expected);

        // N bands have N - 1 gaps between 110 and 7600 Hz. For 24 bands the ratio is 69.09^(1/23)
        // = 1.202.
        const double ratio = std::pow (7600.0 / 110.0, 1.0 / (c.expected - 1));
        const double half = std::sqrt (ratio);
        // The bracket is the width of one spacing centred on the band, relative to its centre.
        // With 24 bands, half is 1.096 and the width 0.184, so Q is about 6.8; with 4 bands it is
        // about 0.82, still above the 0.3 floor.
        const double expectedQ = std::max (1.25 / (half - 1.0 / half), 0.3);

        for (const int b : { 0, c.expected / 2, c.expected - 1 })
        {
            const auto& band = v.getBand (b);
            const double centre = 110.0 * std::pow (ratio, b);
            const double measured = cascadeCentre (band.voiceFilters, sr);

            EXPECT_NEAR (centsBetween (measured, centre), 0.0, 1.0) << "band " << b;
            EXPECT_NEAR (toDb (gainAt (impulseResponse (band.voiceFilters, sr), centre, sr)), 0.0, 0.01) << "band " << b;
            EXPECT_NEAR (stageQ (band.voiceFilters, centre, sr), expectedQ, 0.01 * expectedQ) << "band " << b;
            // With no formant shift the carrier filters must sit on the same centres as the voice
            // filters.
            EXPECT_NEAR (centsBetween (cascadeCentre (band.carrierFilters, sr), centre), 0.0, 1.0) << "band " << b;
        }

        if (c.expected == 24)
        {
            EXPECT_NEAR (ratio, 1.202, 0.001);
        }
    }
}

// Expected carrier centres are the voice centres times 2^(formant / 12), held between 60 Hz and
// 0.42 of the sample rate. Down an octave, 110 Hz would land on 55 and is held at 60; up an octave
// at 32 kHz, 15200 is held at 13440, while at 48 kHz the limit is 20160 and it passes.
TEST (Vocoder, FormantShiftMovesOnlyTheCarrierBands)
{
    struct Case
    {
        const char* name;
        double rate;
        float formant;
        int band;
        double expectedCarrierHz;
    };

    const double ratio24 = std::pow (7600.0 / 110.0, 1.0 / 23.0);
    const Case cases[] = {
        { "+12, lowest band", sr, 12.0f, 0, 220.0 },
        { "+12, middle band", sr, 12.0f, 12, 220.0 * std::pow (ratio24, 12) },
        { "+12, top band", sr, 12.0f, 23, 15200.0 },
        { "-12, lowest band held at 60 Hz", sr, -12.0f, 0, 60.0 },
        { "-12, second band just above 60 Hz", sr, -12.0f, 1, 55.0 * ratio24 },
        { "-12, top band", sr, -12.0f, 23, 3800.0 },
        { "+7, middle band", sr, 7.0f, 12, 110.0 * std::pow (ratio24, 12) * std::pow (2.0, 7.0 / 12.0) },
        { "+12 at 32 kHz, top band held at 0.42 of the rate", 32000.0, 12.0f, 23, 13440.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Vocoder v;
        prepare (v, { 24, c.formant }, c.rate);

        const auto& band = v.getBand (c.band);
        EXPECT_NEAR (centsBetween (cascadeCentre (band.carrierFilters, c.rate), c.expectedCarrierHz), 0.0, 1.0);
        // The expected voice centre leaves the formant out, so a shift leaking into the analysis
        // side fails here.
        EXPECT_NEAR (centsBetween (cascadeCentre (band.voiceFilters, c.rate), 110.0 * std::pow (ratio24, c.band)), 0.0, 1.0);
    }
}

TEST (Vocoder, AVoiceToneOnANoiseCarrierPutsItsEnergyInItsBand)
{
    for (const double hz : { 250.0, 1000.0, 4000.0 })
    {
        SCOPED_TRACE (std::to_string (hz) + " Hz");
        Vocoder v;
        prepare (v, {});
        // One second to settle, then the 8 x 4096 samples that powerSpectrum is asked to start
        // from and average below.
        const int n = 48000 + 8 * 4096;
        const auto out = run (v, sine (hz, sr, n, 0.3f), noiseOf (n, 777u));

        // The loudest band is the one centred nearest the tone.
        int loudest = 0;
        for (int b = 1; b < v.getBandCount(); ++b)
            if (v.getBandLevel (b) > v.getBandLevel (loudest))
                loudest = b;
        const double ratio = std::pow (7600.0 / 110.0, 1.0 / 23.0);
        // Neighbouring centres are about 319 cents apart with 24 bands, so the nearest one is less
        // than 160 cents from a tone inside the range.
        EXPECT_LT (std::abs (centsBetween (110.0 * std::pow (ratio, loudest), hz)), 0.5 * 1200.0 * std::log2 (ratio));

        // The output is the carrier's noise in that band: most of its power lies within a band
        // spacing of the tone.
        const auto spectrum = powerSpectrum (out, 48000, 8);
        const double near = powerBetween (spectrum, sr, hz / ratio, hz * ratio);
        EXPECT_GT (near / powerBetween (spectrum, sr, 20.0, 24000.0), 0.75);
    }
}

TEST (Vocoder, OutputFollowsTheVoiceLevelWhateverTheCarrierLevel)
{
    const int n = 96000;
    const auto voice = harmonicTone (180.0, sr, n, 0.2f);
    const double voiceDb = toDb (rms (voice, 48000));

    // These amplitudes span 34 dB, yet the output must stay within 1.5 dB of the voice: the
    // carrier's level has to be divided out.
    for (const float carrierAmplitude : { 0.02f, 0.3f, 1.0f })
    {
        SCOPED_TRACE ("carrier amplitude " + std::to_string (carrierAmplitude));
        Vocoder v;
        prepare (v, {});
        const auto out = run (v, voice, harmonicTone (110.0, sr, n, carrierAmplitude));
        EXPECT_NEAR (toDb (rms (out, 48000)), voiceDb, 1.5);
    }
}

TEST (Vocoder, SibilanceAddsNoiseToTheCarrierAndPassesTheVoicesHighs)
{
    struct Case
    {
        const char* name;
        float sibilance;
        bool hasOutput;
    };

    // The carrier is silent: everything that comes out is the sibilance noise or pass-through.
    const Case cases[] = {
        { "sibilance 0", 0.0f, false },
        { "sibilance 0.5", 0.5f, true },
        { "sibilance 1", 1.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Vocoder v;
        prepare (v, { 24, 0.0f, 12.0f, c.sibilance });
        const int n = 48000;
        // 9 kHz lies above the highest band centre, 7600 Hz, so it stands for hiss rather than for
        // something the bands resolve.
        const auto voice = sine (9000.0, sr, n, 0.3f);
        const auto out = run (v, voice, std::vector<float> ((size_t) n, 0.0f), noiseOf (n, 99u, 1.0f));

        const double outDb = toDb (rms (out, 24000));
        if (c.hasOutput)
        {
            EXPECT_GT (outDb, toDb (rms (voice)) - 12.0);
            // The voice's own hiss passes through, and noise fills the top bands.
            EXPECT_GT (toneDb (out, 9000.0), -30.0);
            const auto spectrum = powerSpectrum (out, 24000, 4);
            // The 9 kHz tone falls outside 5 to 8 kHz, so power found here comes from the noise.
            // It needs to be no more than 30 dB below the total.
            EXPECT_GT (powerBetween (spectrum, sr, 5000.0, 8000.0), 1e-3 * powerBetween (spectrum, sr, 20.0, 24000.0));
        }
        else
        {
            EXPECT_LT (outDb, toDb (rms (voice)) - 60.0);
        }
    }
}

TEST (Vocoder, BandEnvelopesRiseWithTheSpeedAndFallTwoAndAHalfTimesSlower)
{
    const int band = 12; // 1007 Hz
    const double hz = 110.0 * std::pow (std::pow (7600.0 / 110.0, 1.0 / 23.0), band);

    // Samples until the band's envelope of a tone reaches half its settled level.
    std::vector<int> halfRise;

    for (const float speedMs : { 12.0f, 40.0f })
    {
        SCOPED_TRACE (std::to_string (speedMs) + " ms");
        const double fall = 2.5 * 0.001 * speedMs;

        Vocoder v;
        prepare (v, { 24, 0.0f, speedMs });

        std::vector<float> level;
        // Twelve release times, 0.36 s at 12 ms, let the envelope settle so that the last level
        // can serve as the reference.
        for (float x : sine (hz, sr, (int) (12.0 * fall * sr), 0.3f))
        {
            v.processSample (x, 0.0f, 0.0f);
            level.push_back (v.getBandLevel (band));
        }
        const float settled = level.back();
        // The search always finds an entry, since the last level is itself at least half of
        // settled.
        halfRise.push_back ((int) (std::find_if (level.begin(), level.end(), [settled] (float l) { return l >= 0.5f * settled; }) - level.begin()));

        // Silence: once the band-passes have rung out, a plain exponential fall.
        for (int i = 0; i < 960; ++i)
            v.processSample (0.0f, 0.0f, 0.0f);
        const double from = v.getBandLevel (band);
        for (int i = 0; i < (int) (fall * sr); ++i)
            v.processSample (0.0f, 0.0f, 0.0f);
        // After one release time an exponential has fallen to 1/e, 0.368 of where it began.
        EXPECT_NEAR (v.getBandLevel (band) / from, std::exp (-1.0), 0.01);
    }

    // The envelope chases a rectified tone, so its rise mixes attack and release: it is not a
    // plain exponential, but it must scale with the speed.
    EXPECT_GT (halfRise[0], (int) (0.006 * sr));
    EXPECT_LT (halfRise[0], (int) (0.024 * sr));
    // The speeds differ by 3.33, but the bound is looser because the band-pass adds a rise time of
    // its own that does not scale. The cast keeps the division from truncating.
    EXPECT_GT ((double) halfRise[1] / halfRise[0], 2.2);
}

TEST (Vocoder, ToneTiltsTheOutputAboutTwoKilohertz)
{
    const int n = 48000 + 6 * 4096;
    const auto voice = noiseOf (n, 4242u, 0.2f);
    const auto carrier = noiseOf (n, 1717u, 0.5f);

    // The same voice and carrier go through a fresh vocoder for each tone, so differences between
    // the results cancel the signals' own spectra and leave the tilt.
    auto highOverLowDb = [&] (float tone) {
        Vocoder v;
        prepare (v, { 24, 0.0f, 12.0f, 0.0f, tone });
        const auto spectrum = powerSpectrum (run (v, voice, carrier), 48000, 6);
        return 10.0 * std::log10 (powerBetween (spectrum, sr, 5000.0, 7000.0) / powerBetween (spectrum, sr, 200.0, 800.0));
    };

    const double bright = highOverLowDb (1.0f);
    const double neutral = highOverLowDb (0.5f);
    const double dark = highOverLowDb (0.0f);
    EXPECT_NEAR (bright - neutral, 7.0, 1.5);
    EXPECT_NEAR (neutral - dark, 7.0, 1.5);
}

TEST (Vocoder, SilenceInGivesSilenceOutAndBrokenSamplesLeaveNothingBehind)
{
    const int n = 48000;
    const auto voice = harmonicTone (200.0, sr, n, 0.3f);

    {
        SCOPED_TRACE ("silent carrier");
        Vocoder v;
        prepare (v, {});
        const auto out = run (v, voice, std::vector<float> ((size_t) n, 0.0f));
        // Exactly zero, not merely quiet: the voice is sounding, but sibilance is off and run()
        // supplies zero noise.
        EXPECT_EQ (peakAbs (out), 0.0);
    }

    {
        SCOPED_TRACE ("non-finite samples");
        Vocoder v;
        prepare (v, { 24, 0.0f, 12.0f, 0.5f });
        const auto carrier = harmonicTone (110.0, sr, n, 0.5f);
        auto brokenVoice = voice;
        auto brokenCarrier = carrier;
        // The voice breaks at samples 1000 to 1009 and the carrier at 1020 to 1029. The ranges do
        // not overlap, so each input's handling is exercised separately.
        for (int i = 1000; i < 1010; ++i)
        {
            brokenVoice[(size_t) i] = std::numeric_limits<float>::quiet_NaN();
            brokenCarrier[(size_t) i + 20] = std::numeric_limits<float>::infinity();
        }
        const auto out = run (v, brokenVoice, brokenCarrier);
        for (float y : out)
            ASSERT_TRUE (std::isfinite (y));
        // Finite output alone could still be a vocoder stuck at silence; the second half must be
        // back at the voice's level.
        EXPECT_NEAR (toDb (rms (out, 24000)), toDb (rms (voice, 24000)), 1.5);
    }
}

// The band loop runs bands in vector lanes with a remainder after the last whole group: every
// count must still run its last bands, each with its own filters.
TEST (Vocoder, ATopBandToneLightsTheTopBandWhateverTheCountsRemainder)
{
    // Divided by 4 these counts leave 0, 1, 2, 3, 1, 2, 3 and 3; divided by 8 they leave 4, 5, 6,
    // 7, 1, 2, 3 and 7.
    for (const int count : { 4, 5, 6, 7, 9, 10, 11, 31 })
    {
        SCOPED_TRACE (std::to_string (count) + " bands");
        Vocoder v;
        prepare (v, { count });
        const int n = 12000;
        // 7600 Hz is the centre of the last band at any count, so one tone serves them all.
        const auto voice = sine (7600.0, sr, n, 0.3f);
        run (v, voice, noiseOf (n, 99u));

        int loudest = 0;
        for (int b = 1; b < count; ++b)
            if (v.getBandLevel (b) > v.getBandLevel (loudest))
                loudest = b;

        EXPECT_EQ (loudest, count - 1);
        // Dividing by the tone's amplitude makes this relative: the top band must read above about
        // 0.15, which rules out winning merely because the other bands are lower still.
        EXPECT_GT (toDb (v.getBandLevel (count - 1) / 0.3), -6.0);
    }
}
