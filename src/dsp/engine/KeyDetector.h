#pragma once

// Listen's key detection. While a run is in progress the engine feeds the detector with the
// song at the pitch tracker's decimated rate, and the tune stage adds the notes it tracks with
// confidence; at the end the message thread turns both accumulations into a key and a mode.
//
// Threads: prepare runs with the engine's prepare; pushSample and addConfidentPitch run on the
// audio thread; reset and estimateKey run on the message thread while nothing is being fed.
// Neither of the last two allocates, so they may run as soon as the audio thread has let go.

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvane
{

using PitchClassProfile = std::array<double, 12>;

// Krumhansl-Kessler probe-tone ratings, index 0 = tonic, index k = k semitones above it.
inline constexpr PitchClassProfile majorKeyProfile { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                                     2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
inline constexpr PitchClassProfile minorKeyProfile { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                                     2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

struct KeyDetector
{
    static constexpr int fftOrder = 12;
    static constexpr int frameSize = 1 << fftOrder;     // 4096
    static constexpr int hopSize = frameSize / 2;        // 2048

    double sampleRate = 16000.0;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> fftData;         // 2 x frameSize: the real-only transform works in place
    std::vector<float> ring;            // the last frameSize samples
    std::vector<float> window;          // Hann, zero at both ends
    std::vector<float> harmonicSum;     // per bin, current frame
    PitchClassProfile pitchHistogram {};  // sung notes, seconds weighted by how well in tune
    PitchClassProfile chroma {};          // sum of the frames' normalised chroma
    int32_t writeIndex = 0;
    int32_t samplesSinceFrame = 0;
    int32_t framesAnalysed = 0;
    double secondsOfConfidentPitch = 0.0;

    // Allocates everything the detector will ever use, then resets.
    // rate is the rate of the samples that will be pushed (the tracker's decimated rate).
    void prepare (double rate);

    // Empties both accumulators and the ring; allocation-free.
    void reset() noexcept;

    // One sample at sampleRate; every hopSize samples a frame is analysed into chroma.
    void pushSample (float x) noexcept;

    // One confidently tracked step of the sung voice: note as a MIDI number, seconds the
    // step lasted. The caller decides what counts as confident and whether Listen runs.
    void addConfidentPitch (float note, double seconds) noexcept;

    // The time the accumulators stand for: the larger of the analysed frames' span and the
    // confident singing.
    double secondsHeard() const noexcept;

private:
    void analyseFrame() noexcept;
};

// Correlation (Pearson) of profile, read from tonic upwards, against the keyProfile; -1..1,
// 0 for a flat profile.
double correlateKeyProfile (const PitchClassProfile& profile,
                            const PitchClassProfile& keyProfile,
                            int tonic) noexcept;

// The best matching major or minor key for what the detector has accumulated. Returns false
// when there is nothing to judge; otherwise tonic is 0..11 (0 = C) and confidence 0..1.
bool estimateKey (const KeyDetector& detector, int& tonic, bool& minor, float& confidence) noexcept;

// The name of a pitch class spelled with sharps or flats as the key signature of key and
// scale (an index into the scale list) would have it.
juce::String noteNameInKey (int pitchClass, int key, int scale);

} // namespace corvane
