#pragma once

// Pitch-synchronous shifter: the shared input ring with its pitch marks
// (ShifterInput) and the overlap-add resynthesiser that every shifted voice is (ShifterVoice).
//
// A voice renders one latency behind the input: for each grain it picks the input mark
// nearest to where its next output grain belongs, asks its target for the output period,
// cuts a Hann-windowed grain of two input periods around the mark (read at the formant
// ratio with Catmull-Rom interpolation) and adds it into its output ring; grains are placed
// one output period apart.
//
// The marks follow the tracker's period. Where in the voice's cycle they fall decides how a
// shifted grain weighs each harmonic, so a voiced stretch does not take over the grid its
// predecessors left: its first mark is put on the voice's own cycles (ShifterInput::layMarks),
// and a note sounds the same whatever was sung before it. Where it was put still hung on when its
// first voiced mark fell due on the grid the notes before left; so a sound that rises out of
// silence lays its grid from where it rose (ShifterInput::restartGrid), and comes out as from a
// fresh shifter.
//
// Buffers are sized in prepare / ShifterVoice::reset; nothing else allocates. Every ring
// index is masked, so negative positions wrap.

#include "PitchTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace corvane
{

struct PitchMark
{
    int64_t position = 0;  // input sample index (before masking)
    float period = 240.0f; // spacing to the next mark in samples
    float note = 0.0f;     // MIDI note of that spacing, 0 when unvoiced
    bool voiced = false;
    float fraction = 0.0f; // where the mark really falls: position + fraction (within half a sample)

    // A mark of the way onto a voice's cycles out of unvoiced marks (ShifterInput::moveOntoVoice):
    // unvoiced, as the marks before it, but with the note of the voice the tracker now hears
    // (its spacing is the way's, not that voice's period), so a harmony voice can sing its
    // interval from the note's first cycles (ShifterVoice::render).
    bool leadIn = false;

    // The input count from which the mark's whole grain is in the ring: position + ceil(period) + 3.
    // Set when the mark is laid, so the voices' walk over the marks tests completeness with one compare.
    int64_t completeAt = 243;
};

//==============================================================================
struct ShifterInput
{
    static constexpr int32_t ringSize = 131072;
    static constexpr int64_t ringMask = ringSize - 1;
    static constexpr int32_t markRingSize = 4096;
    static constexpr int64_t markMask = markRingSize - 1;

    double sampleRate = 48000.0;
    std::vector<float> ring;
    std::vector<PitchMark> marks;
    int64_t sampleCount = 0;
    int64_t markCount = 0;
    double nextMarkTime = 0.0;
    float unvoicedSpacing = 240.0f;
    int32_t lookAhead = 0;
    int32_t longestSpacing = 1200; // sampleRate / 40 rounded up: no mark is spaced further (prepare)

    // The spacing at which the grid was put on the voice's cycles in this voiced stretch, the
    // time of the first mark laid on them, and the time the stretch's first voiced mark fell due
    // (its first 100 ms count from there). 0 while unvoiced, and after prepare and reset.
    float alignedSpacing = 0.0f;
    double alignedAt = 0.0;
    double voicedSince = 0.0;

    // The marks that take the grid onto the voice's cycles, or over the quiet onto a restarted
    // grid, still to be laid as they fall due: how many, their spacing, and how they are voiced.
    int bridgesLeft = 0;
    double bridgeStep = 0.0;
    bool bridgeVoiced = false;
    float bridgeNote = 0.0f;
    bool bridgeLeadIn = false;

    // Whether this voiced stretch's grid has been put on its cycles again from its first 40 ms
    // (layMarks); false after prepare and reset.
    bool settled = false;

    // How far the grid has still to glide onto the voice's cycles after that (samples, later where
    // positive): a little of it on each voiced mark's spacing (layMarks). 0 after prepare and reset
    // and while unvoiced.
    double glide = 0.0;

    // The index of the first mark laid since the grid last restarted (restartGrid): a voice's clock
    // that reaches it drops the fraction of a period it gathered before (ShifterVoice::followClock).
    // 0 after prepare and reset.
    int64_t restartMark = 0;

    // Where the sound rose that last restarted the grid (0 after prepare and reset): the output
    // before it is the quiet.
    int64_t restartRise = 0;

    // The last input sample above the quiet floor (restartGrid); far in the past after prepare and
    // reset, which leave the input silent. The floor is -60 dBFS, under the level at which the
    // tracker takes a voice as sung (-58 dB over its window): what the voices make of input below
    // it is a faint hiss at most, and a room's floor or a gate's range rests there between phrases.
    int64_t lastLoud = quietSinceEver;
    static constexpr int64_t quietSinceEver = -(int64_t (1) << 40);
    static constexpr float quietFloor = 0.001f;

    // VocalChain::prepare step 3 (call after PitchTracker::prepare): rate, ring of 131072
    // zeros, 4096 marks (position 0, period 240, note 0, unvoiced), unvoiced spacing 5 ms,
    // the normal look-ahead from the tracker, counters 0, the fold for the longest spacing.
    void prepare (double sr, const PitchTracker& tracker);

    // VocalChain::reset step 2: ring cleared, sampleCount = markCount = 0, nextMarkTime = 0,
    // no alignment (forgetAlignment), restartMark = restartRise = 0, silent since ever.
    void reset() noexcept;

    // How far behind the newest input the marks are laid:
    // int((maxLag / 2 + window) x 0.5 x decimation), and in low latency
    // roundf(that x factor); at least 0.
    static int32_t lookAheadFor (const PitchTracker& tracker, bool lowLatency, float factor) noexcept;

    // Sets the unvoiced spacing for a voice rendered `latency` samples behind the input (call
    // after setting the look-ahead): 5 ms where that fits, else the longest spacing whose mark is
    // laid and whose whole grain is in the ring by the time the grain must start, so unvoiced
    // sound keeps to the latency instead of falling back one mark (at least 1 ms).
    void fitUnvoicedSpacing (int32_t latency) noexcept;

    // Input step (after the tracker was fed the same sample): writes m, counts it, restarts the
    // grid where a sound rises out of silence, and lays the marks that are due, spaced by the
    // tracker's period.
    void pushSample (float m, bool trackerVoiced, float trackerPeriod) noexcept
    {
        if (ring.empty() || marks.empty())
            return; // not prepared

        const int64_t at = sampleCount;
        ring[(size_t) (at & ringMask)] = m;
        ++sampleCount;
        if (! (std::abs (m) <= quietFloor)) // not a number counts as loud
        {
            if (at - lastLoud > quietSpan() && markCount > 0)
                restartGrid (at);
            lastLoud = at;
        }

        if ((double) (sampleCount - lookAhead) >= nextMarkTime)
            layMarks (trackerVoiced, trackerPeriod); // most samples lay none
    }
    void pushSample (float m, const PitchTracker& tracker) noexcept { pushSample (m, tracker.voiced, tracker.period); }

    // Lays the marks that are due, spaced by the tracker's period (pushSample's second half). The
    // first voiced mark of a stretch, and in the stretch's first 100 ms the first whose spacing
    // lies more than three semitones from the one the grid was put on the voice at, is put on the
    // voice's cycles first (moveOntoVoice). Once the grid has sounded 40 ms on them it glides onto
    // the cycles found from all of them, where it lies more than a tenth of a period off. Every
    // mark's period is the spacing to the mark after it, whatever moves the grid, and no mark is
    // laid before it falls due.
    void layMarks (bool trackerVoiced, float trackerPeriod) noexcept;

    // How long the input must have stayed under the quiet floor for a sound after it to restart
    // the grid: the look-ahead and the longest grain's reach, so that the restarted grid's grains
    // read nothing but that quiet before the sound, as a fresh shifter's would.
    int64_t quietSpan() const noexcept { return (int64_t) lookAhead + longestSpacing + 3; }

    // A sound rising out of silence at input sample `rise`: the unvoiced grid is laid on from a
    // fixed place before it (whole unvoiced spacings, as far back as the look-ahead allows), and
    // the grid is taken as unvoiced, so the first voiced mark falls due, and is put on the voice,
    // as it would after a fresh start. The mark due next keeps its time and bridges the quiet up
    // to that grid, unvoiced; it lies in the silence, so its grain is silent and nothing sounding
    // is cut. A grid not laid yet (no mark since prepare or reset) carries nothing and starts
    // where it was set.
    void restartGrid (int64_t rise) noexcept;

    // No voiced stretch put on the voice yet: alignedSpacing = alignedAt = voicedSince = 0, not
    // settled, no glide, no bridge marks pending.
    void forgetAlignment() noexcept;

    // Plans the way from the due mark (at nextMarkTime) later onto the voice's cycles of period
    // `spacing` (delayOntoVoice, folding the whole periods of the last `foldSpan` samples): one or
    // two bridge marks from the due time, evenly spaced up to the cycle, whichever keeps
    // neighbouring marks' spacings closest; voiced within a voiced stretch, else unvoiced.
    // Returns the time of the first mark on the cycles (nextMarkTime where the due mark is on
    // them already).
    double moveOntoVoice (float spacing, double foldSpan) noexcept;

    // The MIDI note of a voiced mark spacing: 69 + 12 log2 (max (sampleRate / spacing, 1) / 440).
    float noteOf (double spacing) const noexcept;

    // How much later than `due` a mark lies on the voice's cycles of period `spacing` (0 up to
    // the period, landing on a whole sample): at the cycle's strongest excitation, where the
    // energy of the input's first difference, folded onto one period over the whole periods of
    // the last `foldSpan` samples (two at least) and smoothed over a quarter of the period,
    // stands highest. 0 where the input is silent. Allocates nothing.
    double delayOntoVoice (double due, float spacing, double foldSpan) noexcept;

    // Lays one mark at nextMarkTime, `spacing` on to the next, and moves nextMarkTime on by it.
    void appendMark (double spacing, float note, bool voiced, int64_t grainReach, bool leadIn = false) noexcept;

    // delayOntoVoice's two steps: the energy of the input's first difference over the whole
    // periods of the last `foldSpan` samples (two at least), Hann-weighted, folded onto `bins`
    // places of one period from `due` (into foldEnergy, and its place in the cycle into
    // foldPlace); and the highest place of that fold smoothed over a quarter of the period, in
    // bins (between -0.5 and bins - 0.5; not a number where the fold holds nothing finite).
    void foldExcitation (double due, double period, int bins, double foldSpan) noexcept;
    double smoothedPeak (double period, int bins) const noexcept;

    // delayOntoVoice's fold: per place of the period (a sample, or a few of a long period), the
    // energy and its place in the cycle (sized in prepare).
    std::vector<double> foldEnergy, foldPlace;

    // Every how many samples the fold takes the input's difference: 1 up to 48 kHz, about the
    // rate over 48 kHz above it (prepare).
    int foldStride = 1;

    const PitchMark& mark (int64_t index) const noexcept { return marks[(size_t) (index & markMask)]; }
    float sample (int64_t position) const noexcept { return ring[(size_t) (position & ringMask)]; }

    // A mark is complete when its whole grain is in the ring: position + ceil(period) + 3 <= sampleCount.
    bool isComplete (const PitchMark& mk) const noexcept;

    // The same for mark number index, from the point worked out when it was laid.
    bool isMarkComplete (int64_t index) const noexcept { return mark (index).completeAt <= sampleCount; }
};

//==============================================================================
// A non-owning reference to a voice target: any callable taking a const PitchMark& and
// returning the output period (float) of the grain at that mark, or 0 for a silent grain.
// The callable must outlive the render call (a lambda written in the call expression does).
// Never allocates.
class VoiceTarget
{
public:
    template <typename F, typename = std::enable_if_t<! std::is_same_v<std::decay_t<F>, VoiceTarget>>>
    VoiceTarget (F&& f) noexcept
        : object ((void*) std::addressof (f)), call (&invoke<std::remove_reference_t<F>>)
    {
    }

    float operator() (const PitchMark& mk) const { return call (object, mk); }

private:
    template <typename F>
    static float invoke (void* o, const PitchMark& mk) { return (float) (*static_cast<F*> (o)) (mk); }

    void* object;
    float (*call) (void*, const PitchMark&);
};

// The octave target of octave voice k (0 the octave down, 1 the octave up) for a voiced mark:
// note = appliedCorrection + mk.note + appliedShift -/+ 12; period = sampleRate / (440 x 2^((note - 69) / 12)).
struct OctaveTarget
{
    int voice = 0;
    float appliedCorrection = 0.0f;
    float appliedShift = 0.0f;
    double sampleRate = 48000.0;

    float operator() (const PitchMark& mk) const noexcept;
};

//==============================================================================
struct ShifterVoice
{
    static constexpr int32_t outSize = 16384;
    static constexpr int64_t outMask = outSize - 1;

    std::vector<float> out;
    bool useAvx = false; // the wide grain path (same result), chosen in reset when the CPU has it
    bool started = false;
    int64_t markIndex = 0;
    double nextGrainPos = 0.0;

    // The grain clock in the input's own terms: nextGrainPos lies clockPhase periods past mark
    // clockMark (phase below 1 once the following mark is laid). A voice within 5 cents of its
    // input's pitch, or on unvoiced marks, has the clock drawn onto whole periods, so its grains
    // land on the marks.
    int64_t clockMark = 0;
    double clockPhase = 0.0;

    // How far the grains lie behind the clock: 0 but for the few grains after the clock was
    // pulled back under a grain that was already due (see render).
    double grainDelay = 0.0;

    // Where the last grain placed (or passed over silent) lies and ends (output positions; far in
    // the past after reset and clear).
    double lastGrainAt = -1.0e300;
    double lastGrainEnd = -1.0e300;
    bool lastGrainSilent = false; // the last grain was silent (not after reset and clear: no grain yet)

    // Where the last walk over the marks stopped without a grain due, and what it depended on:
    // the input, its mark count, the input count from which a mark it stopped at completes,
    // and the grain position it looked for (see renderGrains). Cleared by reset and clear.
    const ShifterInput* settledInput = nullptr;
    int64_t settledMarkCount = 0;
    int64_t settledUntil = 0;
    int64_t settledMarkIndex = 0;
    double settledGrainPos = 0.0;

    // The settled walk's plan for the samples after it (see planDirectOutput): the formant ratio
    // it holds for (not a number: no plan), the input count from which it holds and the last
    // output position it covers.
    double directRatio = std::numeric_limits<double>::quiet_NaN();
    int64_t directFrom = 0;
    int64_t directLast = 0;

    // out = 16384 zeros (allocates: prepare only); started = false; markIndex = 0; nextGrainPos = 0.
    void reset();

    // Clearing (engine reset, setLowLatency, a harmony or octave voice becoming active):
    // out zeroed without resizing; started = false; markIndex = 0; nextGrainPos = 0.
    void clear() noexcept;

    // The voice's output sample at output position pos with formant ratio q. The three are
    // one algorithm: the lead and harmony targets are also called for unvoiced marks (their
    // result is not used then), the octave target only for voiced ones. A harmony voice sings
    // the lead-in marks onto a voice (PitchMark::leadIn) at its target, as voiced ones: it sings
    // an interval, so the input's own pitch there would be the lead's. The lead and the octave
    // voices pass over them as unvoiced, as over the marks before.
    enum class Kind
    {
        lead,
        harmony,
        octave
    };

    float renderLead (const ShifterInput& input, int64_t pos, double formantRatio, VoiceTarget target) noexcept
    {
        return render (input, pos, formantRatio, target, Kind::lead);
    }

    float renderHarmony (const ShifterInput& input, int64_t pos, double formantRatio, VoiceTarget target) noexcept
    {
        return render (input, pos, formantRatio, target, Kind::harmony);
    }

    float renderOctave (const ShifterInput& input, int64_t pos, double formantRatio, VoiceTarget target) noexcept
    {
        return render (input, pos, formantRatio, target, Kind::octave);
    }

    float render (const ShifterInput& input, int64_t pos, double formantRatio, VoiceTarget target, Kind kind) noexcept
    {
        // Most samples place no grain. With the walk over the marks settled (see renderGrains),
        // no resynchronisation due and the next grain not due yet (nor an unvoiced one to be
        // drawn in to the last grain's end), renderGrains would only take the sample out of the
        // ring. Those tests depend on nothing but the output position until the walk moves or a
        // mark is laid, so they are made once as a range of positions (planDirectOutput) and each
        // sample only checks it is in range.
        if (! (formantRatio == directRatio) && walkStillSettled (input))
            planDirectOutput (input, formantRatio, kind);

        if (formantRatio == directRatio && settledInput == &input && settledMarkCount == input.markCount
            && input.sampleCount < settledUntil && input.sampleCount >= directFrom && pos <= directLast)
            return takeOutput (pos);

        return renderGrains (input, pos, formantRatio, target, kind);
    }

    float renderGrains (const ShifterInput& input, int64_t pos, double formantRatio, VoiceTarget target, Kind kind) noexcept;

    bool walkStillSettled (const ShifterInput& input) const noexcept
    {
        return started && settledInput == &input && settledMarkCount == input.markCount
               && input.sampleCount < settledUntil && settledMarkIndex == markIndex && settledGrainPos == nextGrainPos;
    }

    // The output sample at pos, taken out of the ring (its slot is free for later grains).
    float takeOutput (int64_t pos) noexcept
    {
        float& slot = out[(size_t) (pos & outMask)];
        const float y = slot;
        slot = 0.0f;
        return y;
    }

    // Puts the grain clock on the input's marks: at the earliest mark whose grain lies wholly
    // ahead of output position pos, or whole periods past the newest mark.
    void synchronise (const ShifterInput& input, int64_t pos, double formantRatio) noexcept;

    // The rules for where a grain starts against output position pos, all in one place (see
    // there for what they keep): the clock drawn in to the grain before, a grain due already put
    // off to the output or cut there, and a harmony voice that waited for its note started at
    // once. Whether the grain at mark j (half width H) is due now, not yet, or now if its target
    // asks for a sounding grain (then startNow draws it in to the output).
    enum class GrainStart
    {
        notYet,
        now,
        ifItSounds
    };
    GrainStart startGrain (const ShifterInput& input, int64_t j, bool voiced, double H, int64_t pos, Kind kind) noexcept;
    void startNow (const ShifterInput& input, double H, int64_t pos) noexcept;

    // Notes where the walk over the marks stopped (markIndex, for nextGrainPos) and until when
    // that stays so.
    void settleWalk (const ShifterInput& input) noexcept;

    // Works out, for the settled walk at this formant ratio, from which input count (directFrom) and
    // up to which output position (directLast) renderGrains would place no grain and only take the
    // sample out of the ring: where the walk's mark is complete, the voice has not fallen 4000
    // samples behind its next grain, that grain is neither due nor behind the output, and (where it
    // would start after the one before ends) the output has not reached the end of the one before.
    // Every walk forgets it (directRatio not a number). A harmony voice waiting for its note
    // (lastGrainSilent) plans nothing: its next grain may start as soon as the target knows it.
    void planDirectOutput (const ShifterInput& input, double formantRatio, Kind kind) noexcept;

    // Moves the clock onto the marks laid since and works out nextGrainPos from it. Moving onto a
    // restarted grid, it lands on a whole period of it, as a fresh voice's clock does.
    void followClock (const ShifterInput& input) noexcept;

    // Adds one Hann grain centred at nextGrainPos, half width H, read around mk at ratio r,
    // gain g, from output position firstWritable on.
    void addGrain (const ShifterInput& input, const PitchMark& mk, double halfWidth, double formantRatio, float gain,
                   int64_t firstWritable) noexcept;
};

} // namespace corvane
