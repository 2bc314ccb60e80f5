#include "dsp/engine/KeyDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

using namespace corvane;

namespace
{
constexpr double rate48k = 16000.0;     // the tracker's decimated rate at 48 kHz
constexpr double rate44k = 14700.0;     // ... and at 44.1 kHz

double noteHz (int midiNote)
{
    return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
}

// A held instrument note: six partials falling off as 1/h, as a string or a reed would give,
// so the harmonic sums see something other than bare sines.
void addNote (std::vector<float>& out, size_t start, size_t length, int midiNote, double rate, float level)
{
    const double f0 = noteHz (midiNote);

    for (int h = 1; h <= 6; ++h)
    {
        const double f = f0 * h;
        if (f >= rate * 0.5)
            break;

        const double amplitude = level / h;
        for (size_t i = 0; i < length && start + i < out.size(); ++i)
            out[start + i] += (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * f * (double) i / rate));
    }
}

std::vector<float> chord (const std::vector<int>& notes, double rate, double seconds)
{
    std::vector<float> out ((size_t) (seconds * rate), 0.0f);
    for (auto n : notes)
        addNote (out, 0, out.size(), n, rate, 0.2f);
    return out;
}

std::vector<float> melody (const std::vector<int>& notes, double rate, double secondsPerNote)
{
    const auto noteLength = (size_t) (secondsPerNote * rate);
    std::vector<float> out (noteLength * notes.size(), 0.0f);
    for (size_t i = 0; i < notes.size(); ++i)
        addNote (out, i * noteLength, noteLength, notes[i], rate, 0.3f);
    return out;
}

void feed (KeyDetector& d, const std::vector<float>& x)
{
    for (auto s : x)
        d.pushSample (s);
}

struct Estimate
{
    bool ok = false;
    int tonic = -1;
    bool minor = false;
    float confidence = -1.0f;
};

Estimate estimate (const KeyDetector& d)
{
    Estimate e;
    e.ok = estimateKey (d, e.tonic, e.minor, e.confidence);
    return e;
}

double total (const PitchClassProfile& p)
{
    return std::accumulate (p.begin(), p.end(), 0.0);
}

const std::vector<int> cMajorScale { 60, 62, 64, 65, 67, 69, 71, 72 };
} // namespace

//==============================================================================
struct KeyCase
{
    const char* name;
    std::vector<int> notes;
    bool asMelody;
    double rate;
    int tonic;
    bool minor;
};

class KeyFromAudio : public ::testing::TestWithParam<KeyCase> {};

TEST_P (KeyFromAudio, EstimatesTheKeyOfWhatItHears)
{
    const auto& c = GetParam();

    KeyDetector d;
    d.prepare (c.rate);
    feed (d, c.asMelody ? melody (c.notes, c.rate, 0.5) : chord (c.notes, c.rate, 4.0));

    const auto e = estimate (d);
    ASSERT_TRUE (e.ok);
    EXPECT_EQ (e.tonic, c.tonic);
    EXPECT_EQ (e.minor, c.minor);
    EXPECT_GE (e.confidence, 0.0f);
    EXPECT_LE (e.confidence, 1.0f);
}

INSTANTIATE_TEST_SUITE_P (KeyChordsAndScales, KeyFromAudio, ::testing::Values (
    KeyCase { "CEG",          { 60, 64, 67 },     false, rate48k, 0, false },
    KeyCase { "ACE",          { 57, 60, 64 },     false, rate48k, 9, true },
    KeyCase { "DFA",          { 62, 65, 69 },     false, rate48k, 2, true },
    KeyCase { "GBD",          { 55, 59, 62 },     false, rate48k, 7, false },
    KeyCase { "CMajorScale",  cMajorScale,        true,  rate48k, 0, false },
    KeyCase { "CEG_44k",      { 60, 64, 67 },     false, rate44k, 0, false },
    KeyCase { "DFA_44k",      { 62, 65, 69 },     false, rate44k, 2, true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
namespace
{
KeyDetector afterSine (double hz, double seconds)
{
    KeyDetector d;
    d.prepare (rate48k);
    for (int i = 0; i < (int) (seconds * rate48k); ++i)
        d.pushSample (0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate48k));
    return d;
}
} // namespace

TEST (KeyDetector, PureToneLandsOnItsPitchClass)
{
    const auto d = afterSine (440.0, 3.0);
    ASSERT_EQ (d.framesAnalysed, (int) (3.0 * rate48k) / KeyDetector::hopSize);

    // A frame adds the square root of each class's share of its weight: over 0.9 means more
    // than 80 % on A; the rest is window leakage seen through its harmonic sums.
    EXPECT_GT (d.chroma[9] / d.framesAnalysed, 0.9);
    for (size_t c = 0; c < 12; ++c)
    {
        if (c != 9)
        {
            EXPECT_LT (d.chroma[c] / d.framesAnalysed, 0.2) << "pitch class " << c;
        }
    }
}

TEST (KeyDetector, QuarterToneBelongsToNeitherNeighbour)
{
    // Half-way between A and A#: the frames still count, but neither class gains much.
    const auto d = afterSine (440.0 * std::pow (2.0, 0.5 / 12.0), 3.0);
    EXPECT_EQ (d.framesAnalysed, (int) (3.0 * rate48k) / KeyDetector::hopSize);
    EXPECT_LT (d.chroma[9] / d.framesAnalysed, 0.3);
    EXPECT_LT (d.chroma[10] / d.framesAnalysed, 0.3);
}

TEST (KeyDetector, AnalysesOneFramePerHopAndCountsItsTime)
{
    KeyDetector d;
    d.prepare (rate48k);

    const auto tone = chord ({ 69 }, rate48k, 1.0);
    for (int i = 0; i < KeyDetector::hopSize - 1; ++i)
        d.pushSample (tone[(size_t) i]);
    EXPECT_EQ (d.framesAnalysed, 0);
    EXPECT_DOUBLE_EQ (d.secondsHeard(), 0.0);

    d.pushSample (tone[(size_t) KeyDetector::hopSize - 1]);
    EXPECT_EQ (d.framesAnalysed, 1);
    EXPECT_DOUBLE_EQ (d.secondsHeard(), KeyDetector::hopSize / rate48k);

    for (int i = 0; i < 3 * KeyDetector::hopSize; ++i)
        d.pushSample (tone[(size_t) (i % 4000)]);
    EXPECT_EQ (d.framesAnalysed, 4);
}

TEST (KeyDetector, SilenceLeavesNothingToJudge)
{
    KeyDetector d;
    d.prepare (rate48k);
    feed (d, std::vector<float> ((size_t) (2.0 * rate48k), 0.0f));
    EXPECT_EQ (d.framesAnalysed, 0);
    EXPECT_FALSE (estimate (d).ok);
}

TEST (KeyDetector, NonFiniteInputSpoilsOnlyTheFramesThatHoldIt)
{
    KeyDetector d;
    d.prepare (rate48k);

    d.pushSample (std::numeric_limits<float>::quiet_NaN());
    d.pushSample (std::numeric_limits<float>::infinity());
    feed (d, chord ({ 57, 60, 64 }, rate48k, 4.0));

    for (auto v : d.chroma)
        ASSERT_TRUE (std::isfinite (v));

    EXPECT_GT (d.framesAnalysed, 0);
    const auto e = estimate (d);
    ASSERT_TRUE (e.ok);
    EXPECT_EQ (e.tonic, 9);
    EXPECT_TRUE (e.minor);
}

TEST (KeyDetector, ResetStartsAFreshRun)
{
    KeyDetector d;
    d.prepare (rate48k);
    feed (d, chord ({ 62, 65, 69 }, rate48k, 4.0));
    d.addConfidentPitch (62.0f, 3.0);

    d.reset();
    EXPECT_DOUBLE_EQ (d.secondsHeard(), 0.0);
    EXPECT_EQ (total (d.chroma), 0.0);
    EXPECT_EQ (total (d.pitchHistogram), 0.0);
    EXPECT_FALSE (estimate (d).ok);

    // Nothing of the D minor run may leak into the next one, not even through the ring.
    feed (d, chord ({ 60, 64, 67 }, rate48k, 4.0));
    const auto e = estimate (d);
    ASSERT_TRUE (e.ok);
    EXPECT_EQ (e.tonic, 0);
    EXPECT_FALSE (e.minor);
}

//==============================================================================
TEST (KeyFromSinging, SungMelodyAloneGivesItsKey)
{
    KeyDetector d;
    d.prepare (rate48k);

    // A G major tune, sung a little off here and there, leaning on G, B and D.
    const struct { float note; double seconds; } sung[] {
        { 67.0f, 0.6 }, { 71.1f, 0.3 }, { 74.0f, 0.6 }, { 72.0f, 0.2 }, { 71.0f, 0.4 },
        { 69.0f, 0.3 }, { 66.05f, 0.3 }, { 67.0f, 0.8 }, { 62.0f, 0.4 }, { 64.0f, 0.3 },
        { 66.0f, 0.3 }, { 67.0f, 0.9 }, { 71.0f, 0.5 }, { 69.0f, 0.3 }, { 67.0f, 1.0 }
    };
    for (const auto& s : sung)
        d.addConfidentPitch (s.note, s.seconds);

    EXPECT_EQ (d.framesAnalysed, 0);
    const auto e = estimate (d);
    ASSERT_TRUE (e.ok);
    EXPECT_EQ (e.tonic, 7);
    EXPECT_FALSE (e.minor);
}

TEST (KeyFromSinging, HistogramWeighsNotesByHowWellTheyAreInTune)
{
    KeyDetector d;
    d.prepare (rate48k);

    d.addConfidentPitch (60.0f, 1.0);
    d.addConfidentPitch (61.8f, 1.0);      // 0.2 flat of D: half weight
    d.addConfidentPitch (-3.0f, 1.0);      // pitch class 9, however low
    d.addConfidentPitch (64.45f, 1.0);     // between E and F: all time, no weight
    d.addConfidentPitch (std::numeric_limits<float>::quiet_NaN(), 1.0);

    EXPECT_NEAR (d.pitchHistogram[0], 1.0, 1e-9);
    EXPECT_NEAR (d.pitchHistogram[2], 0.5, 1e-5);      // 61.8 as a float
    EXPECT_NEAR (d.pitchHistogram[9], 1.0, 1e-9);
    EXPECT_NEAR (total (d.pitchHistogram), 2.5, 1e-5);
    EXPECT_DOUBLE_EQ (d.secondsOfConfidentPitch, 4.0);
    EXPECT_DOUBLE_EQ (d.secondsHeard(), 4.0);
}

TEST (KeyFromSinging, ASingleHeldNoteAloneStillGivesAnEstimate)
{
    KeyDetector d;
    d.prepare (rate48k);
    d.addConfidentPitch (64.0f, 3.0);

    const auto e = estimate (d);
    EXPECT_TRUE (e.ok);
}

TEST (KeyFromSinging, OneOrTwoSungNotesBesideTheSpectrumAreIgnored)
{
    KeyDetector spectrumOnly;
    spectrumOnly.prepare (rate48k);
    feed (spectrumOnly, chord ({ 60, 64, 67 }, rate48k, 4.0));
    const auto reference = estimate (spectrumOnly);
    ASSERT_TRUE (reference.ok);

    KeyDetector both;
    both.prepare (rate48k);
    feed (both, chord ({ 60, 64, 67 }, rate48k, 4.0));
    both.addConfidentPitch (57.0f, 8.0);
    both.addConfidentPitch (64.0f, 4.0);

    const auto e = estimate (both);
    ASSERT_TRUE (e.ok);
    EXPECT_EQ (e.tonic, reference.tonic);
    EXPECT_EQ (e.minor, reference.minor);
    EXPECT_FLOAT_EQ (e.confidence, reference.confidence);

    // From five notes on the singing counts fully: an A minor tune over the chord tips it.
    both.addConfidentPitch (59.0f, 2.0);
    both.addConfidentPitch (62.0f, 2.0);
    both.addConfidentPitch (60.0f, 3.0);
    const auto tipped = estimate (both);
    ASSERT_TRUE (tipped.ok);
    EXPECT_EQ (tipped.tonic, 9);
    EXPECT_TRUE (tipped.minor);
}

//==============================================================================
TEST (KeyEstimate, NothingToJudgeIsNotCMajor)
{
    KeyDetector d;
    d.prepare (rate48k);
    int tonic = 5;
    bool minor = true;
    float confidence = 0.7f;

    EXPECT_FALSE (estimateKey (d, tonic, minor, confidence));

    // Half a second of singing is as little as none; too little to count, so too little to
    // judge, not an empty profile read as C major.
    d.addConfidentPitch (64.0f, 0.5);
    EXPECT_FALSE (estimateKey (d, tonic, minor, confidence));

    d.addConfidentPitch (64.0f, 0.01);
    EXPECT_TRUE (estimateKey (d, tonic, minor, confidence));
}

TEST (KeyEstimate, EqualCorrelationsGiveCMajorWithNoConfidence)
{
    KeyDetector d;
    d.prepare (rate48k);
    d.chroma.fill (1.0);

    const auto e = estimate (d);
    ASSERT_TRUE (e.ok);
    EXPECT_EQ (e.tonic, 0);
    EXPECT_FALSE (e.minor);
    EXPECT_EQ (e.confidence, 0.0f);
}

TEST (KeyEstimate, ProfileCorrelation)
{
    // The profile read from its own tonic matches itself exactly, at every rotation.
    for (int t : { 0, 2, 11 })
    {
        PitchClassProfile rotated {};
        for (int k = 0; k < 12; ++k)
            rotated[(size_t) ((t + k) % 12)] = minorKeyProfile[(size_t) k];

        EXPECT_NEAR (correlateKeyProfile (rotated, minorKeyProfile, t), 1.0, 1e-9);
        EXPECT_LT (correlateKeyProfile (rotated, minorKeyProfile, t + 1), 0.9);
        EXPECT_NEAR (correlateKeyProfile (rotated, minorKeyProfile, t - 12), 1.0, 1e-9);
    }

    PitchClassProfile inverted {};
    for (size_t k = 0; k < 12; ++k)
        inverted[k] = -majorKeyProfile[k];
    EXPECT_NEAR (correlateKeyProfile (inverted, majorKeyProfile, 0), -1.0, 1e-9);

    PitchClassProfile flat {};
    flat.fill (0.3);
    EXPECT_NEAR (correlateKeyProfile (flat, majorKeyProfile, 4), 0.0, 1e-9);
}

//==============================================================================
TEST (NoteNameInKey, SpellsForTheKeySignature)
{
    enum Scale { chromatic, major, minor, harmonicMinor, majorPentatonic, minorPentatonic,
                 blues, dorian, mixolydian, phrygian, lydian };

    const struct { int pc, key, scale; const char* name; } cases[] {
        { 3, 0, major, "Eb" },           // C major: the neutral names
        { 1, 0, chromatic, "C#" },
        { 8, 0, major, "Ab" },
        { 3, 4, major, "D#" },           // E major: sharps
        { 3, 0, minor, "Eb" },           // C minor: relative Eb, flats
        { 3, 4, dorian, "D#" },          // E Dorian: relative D, sharps
        { 10, 5, major, "Bb" },          // F major
        { 6, 7, major, "F#" },           // G major
        { 10, 2, minor, "Bb" },          // D minor: relative F
        { 6, 4, harmonicMinor, "F#" },   // E harmonic minor: relative G
        { 1, 9, minorPentatonic, "C#" }, // A minor pentatonic: relative C, neutral
        { 6, 9, blues, "F#" },
        { 1, 7, mixolydian, "C#" },      // G Mixolydian: relative C
        { 1, 4, phrygian, "C#" },        // E Phrygian: relative C
        { 10, 0, mixolydian, "Bb" },     // C Mixolydian: relative F
        { 6, 5, lydian, "F#" },          // F Lydian: relative C
        { 6, 0, lydian, "F#" },          // C Lydian: relative G
        { 8, 7, majorPentatonic, "G#" }, // G major pentatonic
        { 1, 6, major, "C#" },           // F# major: sharps
        { 1, 1, major, "Db" },           // Db major: flats
        { -1, 0, major, "B" },           // pitch class and key wrap
        { 13, 13, major, "Db" },
        { 15, -11, major, "Eb" },
        { 6, 0, 99, "F#" },              // scale beyond the list: the last one (Lydian)
        { 3, 4, -5, "D#" },              // scale below the list: Chromatic
    };

    for (const auto& c : cases)
        EXPECT_EQ (noteNameInKey (c.pc, c.key, c.scale), juce::String (c.name))
            << "pitch class " << c.pc << ", key " << c.key << ", scale " << c.scale;
}
