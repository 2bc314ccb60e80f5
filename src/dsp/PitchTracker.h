#pragma once

// Pitch tracker of the processed mono voice: a fourth-order anti-alias
// low-pass, decimation to about 16 kHz, and every hop (4 ms) a cumulative-mean-normalised
// difference function (YIN) over a short window with absolute threshold, walk to the local
// minimum, an octave decision among the dips at multiples of one another (OctaveDecision.h
// says how), parabolic interpolation, a full-rate lag refinement and a median of three notes.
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
// lag, so the AVX and the baseline loops (LagSums.h) give the same values.
//
// Buffers are sized in prepare; pushSample, analyse, refineLag, reset, setWindowSeconds and
// setLagRangeForVoice allocate nothing. Every ring index is masked, so negative positions wrap.
// The octave decision reads the kept sums and, past maxLag, sums of its own kept the same way
// (per chunk, each lag when first asked for), a few dozen lags when an analysis has a longer
// period to check.
//
// A sound is dated from where it rose out of silence or the floor, which the ring still holds
// when the level gate opens (PitchTracker::soundBeginning), not from the analysis that opened it.
// While the sound is young (since then, until the longest lag no longer reaches back into its
// first half window), the voice's rising level lifts the difference at a lag by about (lag / time
// since the onset)^2 of its energy: far more at the period than at half of it, so a voice whose
// odd harmonics are weak reads an octave up. Those analyses model the rise in each lag's
// comparison: the window's samples and their partners a lag earlier are each weighed by a level
// envelope, a line over the frame kept positive wherever it weighs, and the difference is the
// least residual left relative to the weighed energy. A level that scales a periodic voice then
// leaves no difference at its period, and an anticorrelated lag (half the period of a modal
// voice) stays as far from a match as it was, the weights being positive. The rise outlasts the
// lags that reach before the sound (a soft attack takes some tens of milliseconds), so the model
// runs until the analysis no longer reads the sound's first half window. Only lags whose partners all
// lie within the sound are modelled (the rest compare the window with silence and keep their
// difference), the modelled difference replaces a lag's only where it is lower, and the
// chunk-kept sums are left as they are. Whether the analysis is voiced stays the verdict of the
// difference before the model. No envelope accounts for the young sound's first cycles, while
// its level is still well under the window's: the vibration is building up and the tract's
// resonances ring up from rest, so those cycles are not yet the steady shape. While the longest
// lag still reaches before the sound, the lags whose partners reach into that quiet start are
// also compared over the window's samples whose partners lie past it, and that too is taken
// where lower; later, the window begins more than the longest lag (12 ms or more) after the
// onset, past the ring-up's few milliseconds, and what lies under its level there is the rise
// the line models.

#include "OctaveDecision.h"
#include "Primitives.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace corvane
{

// A ring of samples held as double (which every float is exactly), twice over after `padding`
// zeros: sample i sits at padding + i and at padding + i + size(), so that any run of up to
// size() samples lies in one piece and the wide loops read it in place, a few doubles before it
// included. Positions are masked, so negative ones wrap.
struct MirroredRing
{
    static constexpr int32_t padding = 8;
    std::vector<double> store;
    int32_t length = 0;

    // Zeros for a ring of n samples (a power of two); 0 leaves it empty.
    void assign (int32_t n)
    {
        length = n;
        store.assign (n > 0 ? (size_t) (2 * n + padding) : 0, 0.0);
    }
    void clear() noexcept { std::fill (store.begin(), store.end(), 0.0); }

    size_t size() const noexcept { return (size_t) length; }
    bool empty() const noexcept { return length == 0; }
    int32_t mask() const noexcept { return length - 1; }

    void write (int32_t position, double x) noexcept
    {
        const auto at = (size_t) (padding + (position & mask()));
        store[at] = store[at + (size_t) length] = x;
    }
    double operator[] (int32_t position) const noexcept { return store[(size_t) (padding + (position & mask()))]; }

    // The run of samples that starts at `position`.
    const double* run (int32_t position) const noexcept { return store.data() + padding + (position & mask()); }
};

struct PitchTracker
{
    double sampleRate = 48000.0;
    double decimatedRate = 16000.0;
    int32_t decimation = 3;
    int32_t window = 256;
    int32_t hop = 64;
    int32_t minLag = 16, maxLag = 200;
    int32_t fullWritePos = 0;
    MirroredRing fullRing;
    Biquad antiAlias[2];
    MirroredRing decimatedRing;
    // The normalised difference of the last analysis. A young analysis (below) decides on the
    // modelled one, which diff holds while it runs, and leaves the plain one, kept in plainDiff.
    std::vector<float> diff, plainDiff;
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

    // The young sound's level model: per position of the frame, the running sums of the squared
    // signal times the powers 0..2 of its place (riseMomentCount each, one more set at the start);
    // per lag, the sums of the products with the partner times the place and its square; the
    // window's samples times their place and its square.
    static constexpr int32_t riseMomentCount = 3;
    std::vector<double> risePrefix, riseFirst, riseSecond, risePlaced;

    // The young sound's quiet start: how far under the window's mean level a stretch of it (in
    // blocks of 2 ms) is taken as still building up, and the block in decimated samples.
    static constexpr double quietStartDb = 4.0;
    int32_t quietBlock = 32;

    // Where a sound begins, in the same blocks: after a block this far under the loudest one
    // after it, or within this much of the quietest block the ring holds.
    static constexpr double soundUnderPeakDb = 40.0;
    static constexpr double soundOverFloorDb = 6.0;

    // The raw difference past maxLag, which the octave decision reads, added up from the kept
    // pieces below when first asked for in an analysis (farSummedIn holds the decision each was
    // summed in), and the mean difference over the lag range of the current analysis.
    std::vector<double> farSums;
    std::vector<int64_t> farSummedIn;
    // The same past maxLag per piece of a kept chunk (slot * farStride + lag), each lag with the
    // piece it was summed for (pieceKey of its chunk's end and split, -1 for none).
    size_t farStride = 0;
    std::vector<double> farHeadSums, farTailSums;
    std::vector<int64_t> farHeadPieces, farTailPieces;
    double meanDifference = 0.0;

    // The octave decision's state between analyses: its tallies, the held period, its counts.
    OctaveDecision octave;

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

    // One analysis over the newest decimated samples (called by pushSample every hop), in the
    // steps below.
    void analyse() noexcept;

    // The steps of an analysis: the level of the newest window in dB; the window's raw
    // difference (windowSums) from the kept chunks, false when they cannot hold the window; the
    // normalised difference (diff), returning the sum of the raw one over the lag range; the
    // steps from the threshold to the published period, given that sum; the lag the absolute
    // threshold takes, -1 for unvoiced; the lag between the lags; the note and period from a
    // decimated lag; and an unvoiced result.
    double windowLevelDb (const double* newest) const noexcept;
    bool sumWindow (const double* frame, int32_t n) noexcept;
    double normaliseDifference() noexcept;
    void readPeriod (double running) noexcept;
    int32_t thresholdLag() const noexcept;
    double interpolatedLag (int32_t tau) const noexcept;
    void publishPeriod (double lag) noexcept;
    void setUnvoiced() noexcept;

    // Puts the plain difference (plainDiff, lags 0..last) back into diff when the analysis that
    // decided on the modelled one ends, whichever way it ends; last -1 puts nothing back.
    struct PlainDifferenceAfterwards
    {
        PitchTracker& tracker;
        int32_t last = -1;
        ~PlainDifferenceAfterwards()
        {
            if (last >= 0)
                std::copy (tracker.plainDiff.begin(), tracker.plainDiff.begin() + last + 1, tracker.diff.begin());
        }
    };

    // The young sound's step of an analysis: where the sound is young, the plain difference is
    // kept (and plainAfterwards set to put it back) and the rise modelled in windowSums; false
    // when the plain difference is unvoiced.
    bool modelYoungSound (const double* frame, int32_t n, PlainDifferenceAfterwards& plainAfterwards) noexcept;

    // How far before the window the young sound reaches, up to maxLag (the lags whose level the
    // analysis models), 0 when the sound is not young or the window itself reaches the silence; the
    // model for lags 1..reach (windowSums lowered where it fits better); the comparison past the
    // quiet start for those lags (after modelRise, whose running sums it reads).
    int32_t youngLags() const noexcept;

    // Where the sound that has just passed the gate began (an absolute decimated position): see
    // the .cpp.
    int64_t soundBeginning() const noexcept;
    void modelRise (const double* frame, int32_t n, int32_t reach) noexcept;
    void modelQuietStart (const double* frame, int32_t n, int32_t reach) noexcept;

    // The sums the rise model fits its line from, for the window w and the lags 1..reach, places
    // counted from `first` in steps of dt: risePrefix, risePlaced, riseFirst and riseSecond.
    void sumRiseMoments (const double* w, int32_t reach, double first, double dt) noexcept;

    // Full-rate refinement of a period estimate in full-rate samples.
    float refineLag (float fullRatePeriod) noexcept;

    // The raw difference (before normalising) at a lag, also beyond maxLag; its lowest value
    // near a lag (between the lags, at the vertex of a parabola); the longest lag it can reach.
    double rawDifference (int32_t lag) noexcept;
    void sumBeyondKept (int32_t from, int32_t to) noexcept;
    void sumFarPiece (double* sums, int64_t* pieces, int64_t key, const double* start, int32_t len, int32_t from, int32_t to,
                      bool wide) noexcept;
    double rawDipNear (double lag) noexcept;
    int32_t reachableLag() const noexcept;

    // The lowest raw difference near a lag (within rawDipNear's reach), read between the lags:
    // the difference function of the band-limited decimated voice is itself band-limited, so it
    // is interpolated at quarter lags and the lowest of those refined by a parabola. A voice whose
    // strongest harmonic lies high has dips a few lags wide, and the nearest whole lag, or a
    // parabola through three of them, can miss most of a dip's depth.
    double bandLimitedDip (double lag) noexcept;

    // A local minimum of the normalised difference within 2 % (at least 2 lags) of a lag, or -1;
    // its depth and its lag between the lags (the vertex of the parabola through its neighbours,
    // at the dip's bottom).
    int32_t dipNear (double lag) const noexcept;
    float dipDepth (int32_t t) const noexcept;
    double dipLag (int32_t t) const noexcept;

    // The lag at the bottom of the dip t: t itself, but for a dip met at minLag whose bottom lies
    // below the range (the differences there are computed all the same).
    int32_t dipBottom (int32_t t) const noexcept;

    // Whether the normalised difference has a local minimum under `under` within 4 % (at least
    // one lag) of a lag, below the lag range too.
    bool dipsNear (double lag, float under) const noexcept;

    // How the window splits into kept pieces: `whole` chunks ending at now, now - hop, ..., and
    // when window is not a multiple of hop, the tail (the last `rest` samples) of the chunk
    // before them; a chunk's head is its first `split` samples; `used` chunks in all. And the
    // slot a chunk ending at `end` is kept in.
    struct WindowPieces
    {
        int32_t whole, rest, split, used;
    };
    WindowPieces windowPieces() const noexcept;
    size_t chunkSlotOf (int64_t end) const noexcept;

    // The key of a kept chunk's piece: its end and its split in one number (the split is under
    // splitKeyRange, the hop being far shorter).
    static constexpr int64_t splitKeyRange = 4096;
    static int64_t pieceKey (int64_t end, int32_t split) noexcept { return end * splitKeyRange + split; }

    // Length of the difference buffer (diff), which bounds maxLag to diffLength() - 2.
    int32_t diffLength() const noexcept { return (int32_t) diff.size(); }
};

} // namespace corvane
