#pragma once

// The pitch tracker's octave decision: from the dip the absolute threshold found, which of the
// dips at multiples of one another is the period.
//
// The absolute threshold takes the first lag whose normalised difference falls under 0.15, and
// a voice's difference dips at every multiple of its period. So the dip found may be half the
// period (a voice whose odd harmonics are weak, or an "oo" whose second harmonic sits on a narrow
// first formant: nearly a sine an octave up) or a few times it (a breathy voice, whose breath
// keeps its difference at the period above the threshold). Neither how deep two dips are nor by
// how much they differ tells which is the period: breath through a narrow first formant near
// half the pitch makes the dip at twice the period deeper than the one at the period, by as
// much as weak odd harmonics do for a voice whose period it truly is.
//
// What does tell is whether the longer period's own components last. Over a longer period L = k s
// the signal holds what repeats every s and what does not: components between the harmonics of
// 1 / s (for k = 2, the odd harmonics of a voice whose period is L). Those lift the difference at
// the lags between the multiples of L above the residual at the multiples. A voice keeps its
// harmonics in phase as long as it holds its pitch, so that excess stands alike in every period
// L; breath through a formant, jitter and shimmer also lift the difference at s, but they lose
// their phase within a few milliseconds, and a period or two further on their excess has died
// away or changed. The longer period is real when its excess is there, steady from period to
// period, and at least as large as the residual.
//
// One analysis sees 16 ms and a few periods, and breath can mimic a steady excess for that long.
// So each analysis votes on the pair of dips it asks about, and the votes of the analyses in a
// row that ask about the same pair add up; a pair the voice leaves (a leap, a glide) starts
// afresh, its first analyses deciding alone until their evidence no longer reads the note
// before. Where the votes are even, the previous period stays.
//
// A note's onset is read like that too, and more: lags that reach back before the sound began
// compare the window with silence, and for some 20 ms more the voice's rising level lifts the
// difference at long lags (more the longer the lag). There the evidence reads only the sound and
// stops where the residual shows the rise; until it can read two periods, the dip the threshold
// found stands unless the dip at twice it is far deeper. The walk down waits for one and a half
// longer periods of sound, then takes the shorter dip unless the longer is far deeper, and while
// the evidence still reaches the silence keeps the longer dip only on what a vote needs (over
// the few periods it reads there, breath through a narrow formant mimics a longer period). An
// unvoiced analysis clears everything the decision keeps, so the next note starts as it would in
// a fresh tracker.
//
// The decision walks down first (from a first dip at two to six times a dip that may be the
// period), then keeps a period held through the last analyses where the dip taken is still three
// or more of it out (a voice does not fall that far within a hop), then steps across a comb
// (below), and then walks up (from a dip at half a longer one). A leap of an octave is followed:
// the new note's own period has no excess at twice itself, and the note an octave below an "oo"
// shows its excess at hundreds of times its residual, which outvotes at once.
//
// Across a comb. A voice whose strongest harmonic is its k-th (a high /i/ with its second formant
// on the fourth harmonic) dips at every k-th of its period, and where the first few of those dips
// lie below the lag range, the first the threshold meets in range is j of them, j not a multiple
// of k: three quarters of the period, read a fourth up. Neither walk reaches the period from there.
// Both j s and k s are multiples of the finer period s, and the one that is the period has all
// its multiples at the residual, while the other's stand above it, by the voice's weaker
// harmonics, at every multiple it does not share. So the dips at the neighbouring multiples
// (j + 1) s and (j - 1) s go to the same votes, with the evidence how much deeper their multiples
// lie than the current dip's over the same lags. Those depths are read between the lags
// (PitchTracker::bandLimitedDip): at a few lags per cycle of the strongest harmonic, where the
// whole lags fall decides the depth a dip reads, and the period can read shallower than its
// neighbour (a high /i/ at 831 Hz, read four semitones low at 44.1 kHz).
//
// It reads the tracker's current analysis (the normalised difference and its dips, the raw
// difference also past the lag range) and keeps its own state between analyses: the tallies, the
// held period and the counts below. Nothing here allocates.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace corvane
{

struct PitchTracker;

// Every tuning figure of the decision. Lags are decimated lags; depths are values of the
// normalised difference; "evidence" is the lasting excess over the residual (see above).
namespace octaveTuning
{
    // Pairs and their tallies.
    constexpr int64_t pairGapAnalyses = 4;      // a pair unasked for up to this many analyses is still the same pair (breath can hide a dip for one or two)
    constexpr double samePairLogRatio = 0.04;   // |ln| of the shorter lag's move within which it is the same pair (4 %: more than a vibrato moves in that time, less than a leap)
    constexpr int32_t inheritedVotes = -3;      // a new pair takes the votes of a pair on the same shorter lag at or under this (it found the shorter period is all there is)
    constexpr float perfectDepth = 0.02f;       // a shorter dip under this is (nearly) perfect...
    constexpr float imperfectDepth = 0.05f;     // ...and over this plainly imperfect; crossing from one to the other clears the votes
    constexpr int32_t voteLimit = 12;           // a tally's votes stay within this either way
    constexpr int64_t freshReadingAnalyses = 2; // a tally at its limit whose evidence, read this few analyses ago, agreed, skips the reading
    constexpr int32_t unseenWindowDivisor = 2;  // a pair was there for a window over this before it was first asked about
    constexpr int32_t countLimit = 1 << 24;     // ages and counts of analyses stop here (18 hours of 4 ms hops, where the decision reads a few dozen)

    // One analysis' vote.
    constexpr double realEvidence = 1.0;        // evidence at or above this votes for the longer period
    constexpr double strongEvidence = 16.0;     // under this a single vote for; above it log2 (evidence / voteScale)
    constexpr double voteScale = 4.0;           // so that 16 gives 2 votes and each doubling one more
    constexpr int maxVote = 6;                  // most votes one analysis casts (from 256 times the residual)
    constexpr int noExcessVote = -3;            // the votes when nothing at all stands between the multiples
    constexpr double weakEvidence = 0.5;        // under this votes against; from it up to realEvidence keeps the tally as it is
    constexpr double aloneEvidence = 0.75;      // an analysis deciding alone takes the longer period from this evidence...
    constexpr double aloneAboveEvidence = 1.0;  // ...and from this at an onset where the shorter dip stood above the threshold (the walk down)

    // When the evidence cannot tell, a far deeper longer dip decides.
    constexpr float deeperFactor = 0.5f;        // the longer dip under this times the shorter one's depth...
    constexpr float deeperMargin = 0.02f;       // ...and under it by more than this

    // The evidence's reach: two longer periods before the window, and two lags for the dip search.
    constexpr double evidencePeriods = 2.0;
    constexpr int32_t evidenceLagSlack = 2;
    constexpr double onsetDepthPeriods = 1.5;   // at an onset, the walk down's depths decide from this many longer periods before the window

    // The walks.
    constexpr int downSteps = 6;                // at most this many steps down...
    constexpr int mostDivisor = 6;              // ...each to a dip at a half, a third ... of the lag, up to this
    constexpr float shorterDipCeiling = 0.5f;   // a shorter dip is taken only under this depth...
    constexpr int mostCombDivisor = 12;         // ...or, up to this divisor (the lag range spans 12.5 of its shortest lag), where it and every multiple of it dip under multipleDipCeiling...
    constexpr float breathLiftFactor = 0.2f;    // ...and the longer dip is not deeper than this times its depth (a near perfect dip with a shallow one at a fraction is more often a period with a harmonic on its first formant)
    constexpr double multipleTolerance = 0.04;  // a dip at a fraction or multiple sits within this share of its lag...
    constexpr double lagSlack = 0.25;           // ...plus this many lags
    constexpr int upSteps = 4;                  // at most this many steps up, each to the dip at twice the lag
    constexpr double doubleTolerance = 0.025;   // the dip at twice the lag sits within this share of it (plus lagSlack)

    // The walk up past a pair that fits no better, or past twice the lag.
    constexpr int32_t asWellVotes = 3;          // votes for the longer period with which it is taken when its dip is no deeper...
    constexpr float asWellDepthRatio = 1.5f;    // ...yet less than this times the shorter dip's depth
    constexpr int mostMultiple = 4;             // the walk up looks as far as this many times the lag...
    constexpr int32_t furtherMultipleVotes = 6; // ...past twice, where a pair asked about in the last analyses holds this many votes for it

    // Across a comb (a dip at j s for a finer period s, the next multiple (j +- 1) s the period).
    constexpr int mostAcross = 5;               // the dip taken may be up to this many of the finer period
    constexpr double combSpanPeriods = 3.0;     // the multiples are compared over this many of the longer lag...
    constexpr double combSpanMeetings = 2.0;    // ...or this many of the lag where both meet (j k s), the longer
    constexpr double sharedMultiple = 0.1;      // a multiple of the current lag within this of one of the other's is shared, and left out
    constexpr double combEvidenceScale = 2.0;   // evidence = this times how much deeper the other's multiples lie (as a share): 1 at half as deep again
    constexpr double combSpanMargin = 6.0;      // the span stops this many lags short of the ring's reach (a dip is read from five lags either side)
    constexpr int firstAcrossPair = 16;         // tallies across a comb are kept under 16 j + k, apart from the multiples' k

    // The held period.
    constexpr int32_t heldAnalysesNeeded = 8;   // analyses (32 ms) a period must have held to outlast far multiples
    constexpr int32_t heldPeriodVotes = 3;      // a new pair whose longer lag is the held period starts with these votes for it
    constexpr int farMultiple = 3;              // far: a dip this many held periods out or more
    constexpr float multipleDipCeiling = 0.7f;  // the difference dips under this at every multiple between (and at every multiple of a comb's finer period)
    constexpr double heldLogRatio = 0.04;       // |ln| of a period's move from the last analysis within which it held

    // The evidence.
    constexpr int fewestPeriods = 2;            // the first reading covers at least this many longer periods...
    constexpr int mostPeriods = 6;              // ...and at most this many
    constexpr int furtherPeriods = 4;           // a lasting excess is read again over up to this many, as far as the pair reaches
    constexpr double lastingAllowance = 0.3;    // each period's excess stays within this share of the lasting excess...
    constexpr double residualAllowance = 0.2;   // ...plus this share of the residual
    constexpr double firstPeriodHeadroom = 1.5; // the first period's may stand up to this times the lasting (plus residualAllowance)
    constexpr double fadeAllowance = 0.25;      // the second period's excess stands over the last one's by at most this share of the lasting...
    constexpr double fadeResidualAllowance = 0.1; // ...plus this share of the residual
    constexpr double leapExcess = 16.0;         // an unsteady first period's excess over this many residuals reaches into the note before a leap
    constexpr double excessFloor = 0.002;       // a lasting excess under this share of the mean difference is too faint to call a period...
    constexpr double faintFloor = 0.0005;       // ...and under this share none at all
    constexpr double exactResidual = 1.0e-5;    // a residual under this share of the mean difference: a tone exactly periodic in samples
    constexpr double risingResidual = 4.0;      // at an onset, no period is read from one whose residual stands at this many times the first one's (plus excessFloor) on: the level was still rising there
}

// What the difference tells of a longer period: a verdict, and for `measured` the lasting excess
// over the residual (as a ratio; not a number when the difference was not).
struct Evidence
{
    enum class Verdict
    {
        notRead,  // the longer dip is not the deeper, so nothing was read
        unknown,  // too little of the past can be read to tell, or it reaches the note before a leap
        unsteady, // the excess comes and goes from one period to the next
        none,     // nothing at all stands between the multiples
        faint,    // an excess, but too faint to call a period
        measured, // a lasting excess: `ratio` times the residual
    };

    Verdict verdict = Verdict::notRead;
    double ratio = 0.0;

    // Measured at `ratio` or above.
    bool atLeast (double r) const noexcept { return verdict == Verdict::measured && ratio >= r; }
};

// The votes on the octave of a pair of dips (a shorter lag and k times it).
struct OctaveTally
{
    int32_t k = 0;
    double shortLag = 1.0;      // the shorter lag when last asked about
    int32_t votes = 0;          // the sum of the votes of the analyses in a row that asked about it
    int64_t lastAsked = -2;     // the decision (decisionCount) that last asked about it
    int32_t age = 0;            // how many decisions ago it was first there, up to countLimit
    bool voted = false;         // whether the last one has voted
    float shortDepth = 0.0f;    // the shorter dip's depth when last asked about
    int64_t lastRead = -2;      // the decision that last read the evidence, and its vote
    int32_t lastReadVote = 0;
};

struct OctaveDecision
{
    // The tallies of the last few pairs asked about, and of the last pairs across a comb.
    std::array<OctaveTally, 3> tallies {};
    std::array<OctaveTally, 3> acrossTallies {};

    // The lag (decimated) the previous analysis took, 0 when it was unvoiced, and how many voiced
    // analyses in a row have taken it (within 4 %) since the window and the longest lag hold
    // nothing from before the voice's onset (stops at countLimit). Whether the analyses since the
    // last silent one have sounded, and where that sound began (the absolute decimated position
    // the tracker dates it to, PitchTracker::soundBeginning).
    double lastVoicedLag = 0.0;
    int32_t heldAnalyses = 0;
    bool sounding = false;
    int64_t soundBegan = 0;

    // The analyses that have reached the decision since the last reset (the current one's number
    // while it decides).
    int64_t decisionCount = 0;

    void reset() noexcept;

    // What the analysis found before and after the decision: silence (or a level that is not a
    // number), a sounding window, and an unvoiced result. Nothing of the decision outlasts an
    // unvoiced analysis: the next voiced stretch is a new note (or the same one after a break),
    // decided as a fresh tracker decides it, its first analyses alone. The first sounding analysis
    // after silence gives where its sound began.
    void noteSilence() noexcept { sounding = false; }
    void noteSounding (int64_t began) noexcept
    {
        sounding = true;
        soundBegan = began;
    }
    void noteUnvoiced() noexcept
    {
        lastVoicedLag = 0.0;
        heldAnalyses = 0;
        tallies.fill (OctaveTally {});
        acrossTallies.fill (OctaveTally {});
    }

    // The decision for one analysis: from the dip tau, the dip that is the period.
    int32_t settle (PitchTracker& tracker, int32_t tau) noexcept;

    // The lag (decimated, between the lags) the analysis took; the held period follows it.
    void noteVoicedLag (const PitchTracker& tracker, double lag) noexcept;

    // How far the period longLag is real rather than a multiple of the period longLag / k: the
    // lasting excess of its own components over the residual at its multiples, read from lags up
    // to reach and within the sound since the last silence.
    Evidence longerPeriodEvidence (PitchTracker& tracker, double longLag, int k, int32_t reach) const noexcept;

    // How far before the window the sound since the last silence reaches (decimated samples, up
    // to the ring's length): the lags that read the voice rather than the silence before it.
    int32_t soundingLags (const PitchTracker& tracker) const noexcept;

    // How far the multiples of `candidate` lie deeper than those of `current` that are not also
    // the candidate's, over the same lags: measured on the scale above (1 when half as deep
    // again), none when no deeper; read within the sound since the last silence.
    Evidence combEvidence (PitchTracker& tracker, double current, double candidate) const noexcept;

    // The decision between the dip `shorter` and the dip `longer` at k times its lag, with the
    // votes of the previous analyses on the same pair; fitsBetter: the longer dip is the deeper.
    // Across a comb, `shorter` is the dip taken and `longer` its neighbour, k the neighbour's
    // multiple of the finer period, and `pair` the key its votes are kept under. An analysis
    // deciding alone takes the longer period from evidence `alone`.
    bool takeLongerPeriod (PitchTracker& tracker, int k, int32_t shorter, int32_t longer, bool fitsBetter, int pair = 0,
                           double alone = octaveTuning::aloneEvidence) noexcept;

    // The tally of the pair (k, shortLag), carried on from the last analyses or started afresh.
    OctaveTally& tallyFor (int k, double shortLag) noexcept;

    // The votes of the pair (k, shortLag) asked about in the last analyses, 0 when there is none.
    int32_t standingVotes (int k, double shortLag) const noexcept;

private:
    // Whether a lag is the period held through the last 32 ms.
    bool isHeld (double lag) const noexcept
    {
        return heldAnalyses >= octaveTuning::heldAnalysesNeeded && lastVoicedLag > 0.0
            && std::abs (std::log (lag / lastVoicedLag)) < octaveTuning::heldLogRatio;
    }

    int32_t walkDown (PitchTracker& tracker, int32_t tau) noexcept;
    // Whether a shorter dip the walk down would not take on its depth (over the 0.5, or more than
    // six periods under the lag) is still asked about, as a period breath lifted.
    bool liftedByBreath (const PitchTracker& tracker, int32_t shorter, int32_t tau, int k) const noexcept;
    int32_t heldPeriodUnder (PitchTracker& tracker, int32_t met, int32_t tau) const noexcept;
    int32_t stepAcross (PitchTracker& tracker, int32_t tau) noexcept;
    int32_t walkUp (PitchTracker& tracker, int32_t tau) noexcept;

    // takeLongerPeriod's steps: the evidence on a pair (combEvidence across a comb, where `pair`
    // is not 0), read only where the longer dip is the deeper; the decision of an analysis
    // deciding alone, which takes the longer period from evidence `alone`; and the decision where
    // the votes are even.
    Evidence pairEvidence (PitchTracker& tracker, const OctaveTally& tally, int k, double shortLag, double longLag, int pair) const noexcept;
    bool decideAlone (const PitchTracker& tracker, int32_t longer, double longLag, float shortDepth, bool fitsBetter, const Evidence& evidence,
                      double alone) const noexcept;
    bool decideWithoutMajority (const PitchTracker& tracker, int32_t shorter, int32_t longer, bool fitsBetter, const Evidence& evidence) const noexcept;
};

} // namespace corvane
