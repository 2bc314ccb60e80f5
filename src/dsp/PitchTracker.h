#pragma once

// Pitch tracker of the processed mono voice: a fourth-order anti-alias
// low-pass, decimation to about 16 kHz, and every hop (4 ms) a cumulative-mean-normalised
// difference function (YIN) over a short window with absolute threshold, walk to the local
// minimum, parabolic interpolation, a full-rate lag refinement and a median of three notes.
//
// The difference function is the dearest part, so it is kept as partial sums: the window is
// made of whole hops, and each hop's terms for every lag are summed once, when that hop is the
// newest, and kept in a small ring of chunk slots. An analysis then computes only the newest
// chunk and adds the kept ones. A window that is not a whole number of hops ends in part of an
// older chunk; every chunk therefore keeps two sums, a head and a tail whose length is that
// remainder, so the remainder is a kept tail too. A slot counts only for the exact chunk (its
// absolute end in decimated samples), the head/tail split and the lags it was computed for;
// anything else (a reset, hops skipped in silence, a longer lag range, another window) is
// computed again on the next analysis. The sums are double throughout, in a fixed order per
// lag, so the AVX and the baseline loops give the same values.
//
// Buffers are sized in prepare; pushSample, analyse, refineLag, reset, setWindowSeconds and
// setLagRangeForVoice allocate nothing. Every ring index is masked, so negative positions wrap.

#include "Primitives.h"

#include <cstdint>
#include <vector>

namespace corvane
{

struct PitchTracker
{
    double sampleRate = 48000.0;
    double decimatedRate = 16000.0;
    int32_t decimation = 3;
    int32_t window = 256;
    int32_t hop = 64;
    int32_t minLag = 16, maxLag = 200;
    int32_t fullWritePos = 0;
    std::vector<float> fullRing;
    Biquad antiAlias[2];
    std::vector<float> decimatedRing;
    std::vector<float> frame;
    std::vector<float> diff;
    int32_t decimatedWritePos = 0;
    int32_t decimationCounter = 0;
    int32_t hopCounter = 0;
    bool voiced = false;
    float period = 0.0f;
    float levelDb = -120.0f;
    float confidence = 0.0f;
    float note = 0.0f;
    float prevNote = 0.0f, prevNote2 = 0.0f;
    float lastDecimated = 0.0f;
    bool decimatedTick = false;

    // Decimated samples since the last reset: the absolute position chunk slots are keyed by.
    int64_t decimatedCount = 0;

    // One kept chunk of the difference function: which chunk it holds (the absolute index one
    // past its newest sample, -1 for none), where its head ends, and how many lags (1..n) of
    // the head and of the tail are valid. Its sums sit in headSums / tailSums at slot * stride.
    struct ChunkSlot
    {
        int64_t end = -1;
        int32_t split = 0;
        int32_t headLags = 0, tailLags = 0;
    };
    std::vector<ChunkSlot> chunkSlots;
    std::vector<double> headSums, tailSums;
    std::vector<double> windowSums;  // d(tau) of the current window, before normalising
    std::vector<double> frameWide;   // frame as double, which the lag sums read
    std::vector<double> refineSpan;  // the full-rate samples refineLag reads, unwrapped
    static constexpr int32_t refinePadding = 8;

    // Tests only: take the baseline loops even on a CPU with AVX, to compare the two paths.
    static inline bool forceBaselinePath = false;

    // Sizes everything for the rate, then reset.
    void prepare (double sr);

    // Clears the signal state and every kept chunk; levelDb and confidence keep their values.
    void reset() noexcept;

    // Sets the analysis window (never beyond the 16 ms that prepare sized the buffers for).
    void setWindowSeconds (double seconds) noexcept;

    // The per-block lag range for the "voice" choice: 0 "High", 1 "Mid", 2 "Low"
    // (clamped to 0..2), from the normal or the low-latency table.
    void setLagRangeForVoice (int voice, bool lowLatency) noexcept;

    // The analysis window for a voice and latency mode, in seconds.
    static double windowSecondsForVoice (int voice, bool lowLatency) noexcept;

    // The feed: one full-rate sample; an analysis runs every hop.
    void pushSample (float x) noexcept;

    // One analysis over the newest decimated samples (called by pushSample every hop).
    void analyse() noexcept;

    // Full-rate refinement of a period estimate in full-rate samples.
    float refineLag (float fullRatePeriod) noexcept;

    // Length of the difference buffer (diff), which bounds maxLag to diffLength() - 2.
    int32_t diffLength() const noexcept { return (int32_t) diff.size(); }
};

} // namespace corvane
