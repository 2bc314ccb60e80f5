#include "OctaveDecision.h"
#include "PitchTracker.h"

#include <algorithm>
#include <cmath>

namespace corvane
{

using namespace octaveTuning;

namespace
{
    // A dip that strays from where a fraction or a multiple of a lag should be: by more than
    // `share` of it and lagSlack lags.
    bool strays (double dipLag, double target, double share) noexcept
    {
        return std::abs (dipLag - target) > share * target + lagSlack;
    }

    // An age or a count of analyses `more` on, stopping at countLimit.
    int32_t countOn (int32_t count, int64_t more) noexcept
    {
        return (int32_t) std::min<int64_t> ((int64_t) count + more, countLimit);
    }

    // With nothing else to go by, the longer dip decides when it is far deeper than the shorter.
    bool farDeeper (float longDepth, float shortDepth) noexcept
    {
        return longDepth < deeperFactor * shortDepth && shortDepth - longDepth > deeperMargin;
    }

    // One analysis' vote on a pair: for the longer period when its excess lasts at the residual's
    // level or above, the more so the more it stands above it (one up to 16 times, then one more
    // for each doubling, six from 256 times: breath that mimics a longer period does so at a few
    // times its residual, an "oo" an octave down from the note before stands at hundreds);
    // against it when the excess stays under half the residual or does not last, three against
    // when there is none at all (a voice that leaps an octave up from a note whose longer period
    // was real); none in between or with too little of the past to tell.
    int voteOf (const Evidence& evidence, bool fitsBetter) noexcept
    {
        if (! fitsBetter)
            return -1;
        switch (evidence.verdict)
        {
            case Evidence::Verdict::unsteady:
            case Evidence::Verdict::faint:
                return -1;
            case Evidence::Verdict::none:
                return noExcessVote; // nothing at all between the multiples: the shorter period is all there is
            case Evidence::Verdict::measured:
                if (evidence.ratio >= realEvidence)
                    return evidence.ratio < strongEvidence ? 1 : std::min (maxVote, (int) std::log2 (evidence.ratio / voteScale));
                return evidence.ratio < weakEvidence ? -1 : 0;
            case Evidence::Verdict::notRead:
            case Evidence::Verdict::unknown:
                break;
        }
        return 0;
    }

    // A vote adds up; weak evidence (between half and once the residual) keeps the tally; an
    // analysis that cannot tell (the evidence reaches another note) lets it fade by one towards
    // none.
    void addVote (OctaveTally& tally, int vote, const Evidence& evidence) noexcept
    {
        const bool weak = evidence.atLeast (weakEvidence) && evidence.ratio < realEvidence;
        tally.votes = vote != 0 ? std::clamp (tally.votes + vote, -voteLimit, voteLimit)
                    : (weak ? tally.votes : tally.votes - (tally.votes > 0) + (tally.votes < 0));
        tally.voted = true;
    }

    // The residual at each multiple m L of a longer period, and the excess of what stands between
    // the multiples (the mean over the k - 1 lags at whole shorter periods between them) over the
    // residuals on either side, for the first `periods` periods.
    struct PeriodExcess
    {
        std::array<double, mostPeriods> excess {}, residuals {};
        int periods = 0;

        // At an onset (while the ring still reaches the silence before the voice), no period is
        // read from one whose residual has risen far above the first period's on: the voice's
        // level was still rising there, which lifts the residual and upsets the excess at long
        // lags alike. `rising` tells that the reading stopped there.
        bool onset = false, rising = false;

        void measureUpTo (PitchTracker& tracker, double L, int k, int last) noexcept
        {
            for (int m = periods + 1; m <= last && ! rising; ++m)
            {
                const double residual = tracker.rawDipNear (m * L);
                if (onset && m > 1 && residual > risingResidual * residuals[0] + excessFloor * tracker.meanDifference)
                {
                    rising = true;
                    break;
                }
                double between = 0.0;
                for (int j = 1; j < k; ++j)
                    between += tracker.rawDipNear ((m - 1) * L + j * L / k) / (k - 1);
                residuals[(size_t) m - 1] = residual;
                excess[(size_t) m - 1] = between - 0.5 * ((m > 1 ? residuals[(size_t) m - 2] : 0.0) + residuals[(size_t) m - 1]);
                periods = m;
            }
        }

        Evidence judge (double meanDifference) const noexcept
        {
            double lasting = 0.0, residual = 0.0;
            for (int m = 1; m <= periods; ++m)
            {
                residual += residuals[(size_t) m - 1] / periods;
                if (m > 1)
                    lasting += excess[(size_t) m - 1] / (periods - 1);
            }

            // A voice's own components stand alike in every period; breath's die away or come
            // and go. The first period's excess may stand a little higher (its residual rises from
            // lag 0).
            const double allowance = lastingAllowance * lasting + residualAllowance * residual;
            bool steady = excess[0] <= firstPeriodHeadroom * lasting + residualAllowance * residual
                       && excess[1] - excess[(size_t) periods - 1] <= fadeAllowance * lasting + fadeResidualAllowance * residual;
            for (int m = 2; m <= periods; ++m)
                steady = steady && std::abs (excess[(size_t) m - 1] - lasting) <= allowance;

            // An excess that does not last, yet stands in the first period far above anything
            // breath makes: the later periods reach into the note before a leap. No verdict.
            if (! steady)
                return { excess[0] > leapExcess * residuals[0] ? Evidence::Verdict::unknown : Evidence::Verdict::unsteady };
            // Under a floor of 0.2 % of the mean difference the excess is too faint to call a
            // period: none at all under a quarter of that, else a vote against.
            if (! (lasting > excessFloor * meanDifference))
                return { lasting > faintFloor * meanDifference ? Evidence::Verdict::faint : Evidence::Verdict::none };

            // Nothing at all left at the longer period: a tone exactly periodic in samples, such as
            // one whose period falls halfway between two lags, repeats exactly only every other
            // period, and the lag grid alone makes the excess. The dips' depths decide.
            if (residual < exactResidual * meanDifference)
                return { Evidence::Verdict::unknown };
            return { Evidence::Verdict::measured, lasting / residual };
        }
    };
}

void OctaveDecision::reset() noexcept
{
    tallies.fill (OctaveTally {});
    acrossTallies.fill (OctaveTally {});
    lastVoicedLag = 0.0;
    heldAnalyses = 0;
    sounding = false;
    soundBegan = 0;
    decisionCount = 0;
}

int32_t OctaveDecision::settle (PitchTracker& tracker, int32_t tau) noexcept
{
    ++decisionCount;
    const int32_t met = tau;
    tau = walkDown (tracker, tau);
    if (const int32_t held = heldPeriodUnder (tracker, met, tau); held >= 0)
        return held;
    return walkUp (tracker, stepAcross (tracker, tau));
}

int32_t OctaveDecision::walkDown (PitchTracker& tracker, int32_t tau) noexcept
{
    // A dip at a half, a third ... a sixth of this lag is the period unless this one is real
    // (breath can keep the difference at the period and its first few multiples above the
    // threshold, so the first dip under it may lie several periods out).
    for (int step = 0; step < downSteps; ++step)
    {
        bool moved = false;
        const double lag = tracker.dipLag (tau);
        for (int k = 2; k <= mostCombDivisor && ! moved; ++k)
        {
            const double target = lag / k;
            if (k > mostDivisor && target < tracker.minLag - 1)
                break;
            const int32_t shorter = tracker.dipNear (target);
            if (shorter < 0 || shorter >= tau || strays (tracker.dipLag (shorter), target, multipleTolerance))
                continue;
            if ((k > mostDivisor || ! (tracker.diff[(size_t) shorter] < shorterDipCeiling)) && ! liftedByBreath (tracker, shorter, tau, k))
                continue;
            // Until the sound before the window holds one and a half longer periods (at an onset),
            // a longer dip that fits better stays as the threshold found it: the depths alone would
            // take an onset, whose rising level lifts the difference at long lags, down to a
            // shallow dip an octave or two up. The young sound's level model reads a lag once its
            // partners lie within the sound, but a lag only just within it compares the window
            // with the note's first milliseconds, whose fade-in a straight line fits worst; half a
            // period on, the depths decide (the longer dip stays where it is far deeper) until the
            // evidence can read two periods. Breath through a narrow first formant can hold a
            // breathy voice's dip at the period above the threshold there and the dip at twice
            // (or three times) it deeper: the period is taken unless that dip is far deeper.
            const bool fitsBetter = tracker.dipDepth (tau) < tracker.dipDepth (shorter);
            const int32_t soundNow = soundingLags (tracker);
            if (fitsBetter && onsetDepthPeriods * tracker.dipLag (tau) + evidenceLagSlack > soundNow)
                continue;
            // The shorter dip stood above the threshold. At an onset the evidence reads few
            // periods (from two), over which breath through a narrow formant at a half or a third
            // of the pitch stands as steady as a longer period's own components, until its excess
            // falls under the residual a window or two later (a breathy /i/ at 784 Hz read an
            // octave and a fifth low for 12 ms). Yet the longer period's own components, strong
            // enough to lift the shorter dip over the threshold, stand at the residual or above.
            // So an analysis deciding alone at an onset (while the evidence still reaches the
            // silence) keeps the longer dip only on the evidence a vote for it needs.
            const double alone = soundNow < tracker.reachableLag() ? aloneAboveEvidence : aloneEvidence;
            if (! takeLongerPeriod (tracker, k, shorter, tau, fitsBetter, 0, alone))
            {
                tau = shorter;
                moved = true;
            }
        }
        if (! moved)
            break;
    }
    return tau;
}

bool OctaveDecision::liftedByBreath (const PitchTracker& tracker, int32_t shorter, int32_t tau, int k) const noexcept
{
    // Breath through a narrow first formant well under the pitch (an "oo" at 880 Hz) lifts the
    // difference at the period, half a cycle of the formant, past the 0.5, while the multiples
    // that fall nearer whole cycles of it dip deep: before any period has held, the threshold
    // meets one three to eleven periods out, and the voice read an octave and a fifth low or
    // more for tens of milliseconds. So a dip over the 0.5, or more than six periods under the
    // lag, is asked about too where it is still a dip under 0.7, the difference dips under 0.7
    // at every multiple of it up to the lag, and the lag's own dip is not five or more times
    // deeper. A near perfect dip with a shallow one at a fraction of it is more often the
    // period with a harmonic on its first formant (a breathy /a/ at 208 Hz, its third harmonic
    // there, dips at 0.55 a third of the way to its dip at 0.05), and at an onset the evidence,
    // read over few periods, does not tell that from breath; the breath of an "oo" at 880 Hz
    // leaves its period's dip at two to four times the depth of the dip the threshold met. A
    // period held through the last 32 ms is asked about whatever the lag's depth: breath through
    // a formant near half the pitch lifts its dip over 0.5 and deepens the one at twice it for an
    // analysis (an "oo" at 659 Hz, just after a leap up to it, read an octave low for 12 ms), and
    // the votes its pair has gathered stand against that. The evidence then decides as for any
    // shorter dip.
    const double shortLag = tracker.dipLag (shorter);
    bool comb = tracker.diff[(size_t) shorter] < multipleDipCeiling
             && (isHeld (shortLag) || ! (tracker.dipDepth (tau) < breathLiftFactor * tracker.dipDepth (shorter)));
    for (int j = 2; j < k && comb; ++j)
        comb = tracker.dipsNear (j * shortLag, multipleDipCeiling);
    return comb;
}

int32_t OctaveDecision::heldPeriodUnder (PitchTracker& tracker, int32_t met, int32_t tau) const noexcept
{
    // A dip still three or more periods of a held period out, that the walk could not take
    // back (a multiple it does not reach, or a dip at the period that breath lifts past the
    // walk's 0.5): breath through a narrow first formant well under the pitch (an "oo" at
    // 880 Hz) lifts the difference at the period, half a cycle of the formant, and lowers it
    // at multiples that fall on whole cycles. A voice does not drop an octave and a fifth or
    // more within one hop without a glide the analyses follow or a break that clears the
    // period, so a period held for the last 32 ms stays where the difference still dips at
    // every multiple of it up to this one. More than half of the multiples between dip under
    // 0.7; the rest, like the period itself, where the breath lifts the difference the most,
    // need only still be dips: the breath lifts the difference wherever a multiple falls near an
    // odd number of half cycles of the formant, not at the period alone (four periods out, with
    // the formant near 350 Hz, a held period of 880 Hz went as its fourth multiple rose over 0.7
    // for one analysis, and the voice read two octaves and a third low for 24 ms). (Held counts
    // only once the analyses hear no silence before the onset: a formant's ringing, which a
    // note's first analyses can take for its period, is never held.) The held period's dip, or
    // -1.
    //
    // The walk can also stop part way, at twice the held period or more, when the same breath
    // lifts the period's dip past the 0.5 but not the dips at its multiples: from the dip the
    // threshold met eight periods out, down to two (a breathy "oo" at 880 Hz, read an octave low
    // and then, the held period lost, an octave and a fifth low for tens of milliseconds at
    // 44.1 kHz). The voice fell no further for the walk's stopping there, so the dip the
    // threshold met is judged as one the walk could not take back. So is a stop above the held
    // period that lies on none of its multiples: the breath that lifts the period's dip towards
    // 0.9 also shifts the dips it leaves shallow by a few per cent, and the held period, which
    // follows what each analysis took, by as much (the same "oo" in another take, its held
    // period read 3 % short, stopped 2.1 held periods out: an octave low, then, the held period
    // lost, two octaves and a third low for 12 ms at 44.1 kHz). Where the walk went under the
    // held period (a leap up), it stands.
    if (! (lastVoicedLag > 0.0 && heldAnalyses >= heldAnalysesNeeded))
        return -1;
    auto heldMultiple = [&] (int32_t dip) // how many held periods out a dip lies, 0 when at none
    {
        const int k = (int) std::lround (tracker.dipLag (dip) / lastVoicedLag);
        const bool onHeld = k >= 1 && std::abs (tracker.dipLag (dip) / k - lastVoicedLag) <= multipleTolerance * lastVoicedLag + lagSlack;
        return onHeld ? k : 0;
    };
    int k = heldMultiple (tau);
    if (k < farMultiple && k != 1 && met != tau && tracker.dipLag (tau) > lastVoicedLag)
        if (const int kMet = heldMultiple (met); kMet >= farMultiple)
        {
            tau = met;
            k = kMet;
        }
    if (k < farMultiple)
        return -1;
    const double held = tracker.dipLag (tau) / k;

    const int32_t shorter = tracker.dipNear (held);
    bool everyMultiple = shorter >= 0 && shorter < tau;
    int deep = 0; // the multiples between that dip under multipleDipCeiling
    for (int j = 1; j < k && everyMultiple; ++j)
    {
        const int32_t d = tracker.dipNear (j * held);
        everyMultiple = d >= 0 && std::abs (tracker.dipLag (d) - j * held) <= multipleTolerance * j * held + lagSlack;
        deep += everyMultiple && j > 1 && tracker.diff[(size_t) d] < multipleDipCeiling;
    }
    return everyMultiple && 2 * deep > k - 2 ? shorter : -1;
}

int32_t OctaveDecision::stepAcross (PitchTracker& tracker, int32_t tau) noexcept
{
    // The finer period s = tau / j where the difference dips (under multipleDipCeiling) at every
    // multiple of it up to tau, below the lag range too; and the dip at (j + 1) s or (j - 1) s
    // where it is the deeper (read between the lags) and its multiples fit better than tau's.
    const double lag = tracker.dipLag (tau);
    for (int j = 2; j <= mostAcross; ++j)
    {
        const double s = lag / j;
        if (s < 2.0)
            break;
        bool comb = true;
        for (int i = 1; i < j && comb; ++i)
            comb = tracker.dipsNear (i * s, multipleDipCeiling);
        if (! comb)
            continue;
        for (const int k : { j + 1, j - 1 })
        {
            if (k < 2)
                continue;
            const double target = k * s;
            const int32_t other = tracker.dipNear (target);
            if (other < 0 || other == tau || strays (tracker.dipLag (other), target, doubleTolerance))
                continue;
            if (tracker.bandLimitedDip (tracker.dipLag (other)) < tracker.bandLimitedDip (lag)
                && takeLongerPeriod (tracker, k, tau, other, true, firstAcrossPair * j + k))
                return other;
        }
    }
    return tau;
}

int32_t OctaveDecision::walkUp (PitchTracker& tracker, int32_t tau) noexcept
{
    // The dip at twice this lag, where it fits better and is real, or where it fits about as well
    // and the votes for it have lasted: odd harmonics 9 dB down leave the dip at a 466 Hz period
    // as shallow as the one at half of it in some analyses, whichever of the two the threshold
    // met first. Failing that, the dip at three or four times this lag, where a pair asked about
    // in the last analyses holds it real: a low /o/ whose first dip lies at three quarters of its
    // period walks down to a quarter, and twice that is no period.
    for (int step = 0; step < upSteps; ++step)
    {
        const double lag = tracker.dipLag (tau);
        std::array<int32_t, mostMultiple + 1> standing {};
        for (int k = 3; k <= mostMultiple; ++k)
            standing[(size_t) k] = standingVotes (k, lag); // before asking about twice the lag, which may evict their tallies

        int32_t next = -1;
        for (int k = 2; k <= mostMultiple && next < 0; ++k)
        {
            const double target = k * lag;
            const int32_t longer = tracker.dipNear (target);
            if (longer < 0 || longer <= tau || strays (tracker.dipLag (longer), target, doubleTolerance))
            {
                if (k == 2)
                    break;
                continue;
            }
            const bool fitsBetter = tracker.dipDepth (longer) < tracker.dipDepth (tau);
            if (k == 2)
            {
                const bool real = takeLongerPeriod (tracker, 2, tau, longer, fitsBetter);
                const bool asWell = tracker.dipDepth (longer) < asWellDepthRatio * tracker.dipDepth (tau) && standingVotes (2, lag) >= asWellVotes;
                if (real && (fitsBetter || asWell))
                    next = longer;
            }
            else if (fitsBetter && standing[(size_t) k] >= furtherMultipleVotes)
            {
                next = longer;
            }
        }
        if (next < 0)
            break;
        tau = next;
    }
    return tau;
}

void OctaveDecision::noteVoicedLag (const PitchTracker& tracker, double lag) noexcept
{
    // How long the period has held, counted only once the analyses read nothing from before
    // the voice's onset (the window and the longest lag): until then a formant's ringing can
    // pass for a period over many analyses.
    const bool heard = soundingLags (tracker) >= tracker.maxLag;
    heldAnalyses = heard && lastVoicedLag > 0.0 && std::abs (std::log (lag / lastVoicedLag)) < heldLogRatio ? countOn (heldAnalyses, 1) : 0;
    lastVoicedLag = lag;
}

int32_t OctaveDecision::standingVotes (int k, double shortLag) const noexcept
{
    for (const auto& t : k < firstAcrossPair ? tallies : acrossTallies)
        if (t.k == k && t.lastAsked >= decisionCount - pairGapAnalyses && std::abs (std::log (shortLag / t.shortLag)) < samePairLogRatio)
            return t.votes;
    return 0;
}

OctaveTally& OctaveDecision::tallyFor (int k, double shortLag) noexcept
{
    // The pair asked about in one of the last four analyses (or this one) with the same k and a
    // shorter lag within 4 % of its lag then (a vibrato moves it less in that time; a leap
    // moves it more). Breath can hide a dip for an analysis or two. Pairs across a comb keep
    // their own few tallies, so that they never push out those of the walks.
    auto& pool = k < firstAcrossPair ? tallies : acrossTallies;
    for (auto& t : pool)
        if (t.k == k && t.lastAsked >= decisionCount - pairGapAnalyses && std::abs (std::log (shortLag / t.shortLag)) < samePairLogRatio)
        {
            if (t.lastAsked != decisionCount)
            {
                t.age = countOn (t.age, decisionCount - t.lastAsked);
                t.lastAsked = decisionCount;
                t.voted = false;
            }
            t.shortLag = shortLag;
            return t;
        }

    // A new pair: it has been there for as long as another pair with the same shorter lag has
    // (the voice did not move; only the dips asked about did). Where such a pair has found,
    // over a few analyses at least, that the shorter lag is all there is (a signal that repeats
    // every shorter period has no longer one of any multiple), the new pair starts from those
    // votes: breath that lifts the dips at the period and twice it above the threshold for an
    // analysis, so that the first dip under it lies three periods out, does not get a fresh
    // vote to take it there.
    int32_t age = 1, votes = 0;
    float shortDepth = 0.0f;
    for (const auto& t : tallies)
        if (t.lastAsked >= decisionCount - pairGapAnalyses && std::abs (std::log (shortLag / t.shortLag)) < samePairLogRatio)
        {
            age = std::max (age, countOn (t.age, decisionCount - t.lastAsked));
            if (k < firstAcrossPair && t.votes <= inheritedVotes && t.votes < votes)
            {
                votes = t.votes;
                shortDepth = t.shortDepth;
            }
        }

    // A new pair whose longer lag is the period held through the last 32 ms starts with votes for
    // it: breath through a first formant on the second harmonic (a breathy /a/ at 392 Hz) can
    // open a dip at half the period for a few analyses, and those analyses must outvote the held
    // period, not decide alone. Its shorter dip counts as imperfect, so one that turns perfect,
    // as on a leap an octave up, clears the votes.
    if (votes == 0 && k < firstAcrossPair && isHeld (k * shortLag))
    {
        votes = heldPeriodVotes;
        shortDepth = imperfectDepth;
    }

    auto* oldest = &pool[0];
    for (auto& t : pool)
        if (t.lastAsked < oldest->lastAsked)
            oldest = &t;
    *oldest = OctaveTally { k, shortLag, votes, decisionCount, age, false, shortDepth };
    return *oldest;
}

bool OctaveDecision::takeLongerPeriod (PitchTracker& tracker, int k, int32_t shorter, int32_t longer, bool fitsBetter, int pair,
                                       double alone) noexcept
{
    const double shortLag = tracker.dipLag (shorter), longLag = tracker.dipLag (longer);
    const float shortDepth = tracker.dipDepth (shorter);
    auto& tally = tallyFor (pair != 0 ? pair : k, shortLag);

    // A shorter dip that goes from (nearly) perfect to plainly imperfect, or back, belongs to
    // another note now (an "oo" an octave below a note whose period it was): its votes go.
    if ((tally.shortDepth < perfectDepth && shortDepth > imperfectDepth) || (tally.shortDepth > imperfectDepth && shortDepth < perfectDepth))
        tally.votes = 0;
    tally.shortDepth = shortDepth;

    // A tally at its limit whose evidence, read in one of the last two analyses, voted that way:
    // this analysis' vote could only keep it there. A turn in the evidence waits for the next
    // reading, at most 8 ms on, and a steady voice reads it in every third analysis.
    if (fitsBetter && std::abs (tally.votes) == voteLimit && tally.lastRead >= decisionCount - freshReadingAnalyses
        && tally.lastReadVote * tally.votes > 0)
    {
        tally.voted = true;
        return tally.votes > 0;
    }

    const Evidence evidence = ! fitsBetter ? Evidence {} : pairEvidence (tracker, tally, k, shortLag, longLag, pair);
    const int vote = voteOf (evidence, fitsBetter);
    if (fitsBetter)
    {
        tally.lastRead = decisionCount;
        tally.lastReadVote = vote;
    }

    // Until the pair has been there for all the evidence reads (the window and two periods
    // before it), that may be a note's onset or the note before a leap: this analysis decides
    // alone. After that the votes on the pair add up (up to twelve either way), so breath that
    // mimics a longer period for a few milliseconds does not carry a voice that is steady at
    // the shorter one, nor the reverse. Breath through a narrow formant near half the pitch can
    // keep a longer period's excess standing at a few times the residual for 30 to 40 ms (seven
    // to nine analyses in a row), and the odd harmonics of a voice whose longer period is real
    // can sink to the residual's level for as long; a tally that has held for longer than that
    // outlasts either. A real change comes with stronger votes (up to six at once) or clears
    // the tally (the shorter dip turning perfect or imperfect).
    if ((double) tally.age * tracker.hop < tracker.window + evidencePeriods * longLag + evidenceLagSlack)
        return decideAlone (tracker, longer, longLag, shortDepth, fitsBetter, evidence, alone);
    if (! tally.voted)
        addVote (tally, vote, evidence);
    if (tally.votes != 0)
        return tally.votes > 0;
    return decideWithoutMajority (tracker, shorter, longer, fitsBetter, evidence);
}

Evidence OctaveDecision::pairEvidence (PitchTracker& tracker, const OctaveTally& tally, int k, double shortLag, double longLag,
                                       int pair) const noexcept
{
    // How far back the pair has been there (with half a window before it was first seen):
    // beyond two periods the evidence reads no further, not into the note before a leap. (It
    // reads no further than the ring reaches either, which bounds the product of a long age.)
    const auto reach = (int32_t) std::min<int64_t> ((int64_t) (tally.age - 1) * tracker.hop + tracker.window / unseenWindowDivisor,
                                                    tracker.reachableLag());
    return pair != 0 ? combEvidence (tracker, shortLag, longLag) : longerPeriodEvidence (tracker, longLag, k, reach);
}

bool OctaveDecision::decideAlone (const PitchTracker& tracker, int32_t longer, double longLag, float shortDepth, bool fitsBetter,
                                  const Evidence& evidence, double alone) const noexcept
{
    // The held period stays unless nothing at all stands between its multiples (see tallyFor).
    if (fitsBetter && evidence.verdict != Evidence::Verdict::none && isHeld (longLag))
        return true;
    if (evidence.verdict == Evidence::Verdict::unknown)
        return fitsBetter && farDeeper (tracker.dipDepth (longer), shortDepth);
    return evidence.atLeast (alone);
}

bool OctaveDecision::decideWithoutMajority (const PitchTracker& tracker, int32_t shorter, int32_t longer, bool fitsBetter,
                                            const Evidence& evidence) const noexcept
{
    // With too little of the past, a far deeper dip at the longer lag decides; with weak
    // evidence, the period of the previous voiced analysis, if there was one.
    if (evidence.verdict == Evidence::Verdict::unknown && fitsBetter)
        return farDeeper (tracker.dipDepth (longer), tracker.dipDepth (shorter));
    if (lastVoicedLag > 0.0)
    {
        const double shortLag = tracker.dipLag (shorter), longLag = tracker.dipLag (longer);
        return std::abs (std::log (longLag / lastVoicedLag)) < std::abs (std::log (shortLag / lastVoicedLag));
    }
    return evidence.atLeast (aloneEvidence);
}

int32_t OctaveDecision::soundingLags (const PitchTracker& tracker) const noexcept
{
    const auto ringLength = (int64_t) tracker.decimatedRing.size();
    const int64_t beforeWindow = tracker.decimatedCount - tracker.window - soundBegan;
    return (int32_t) std::clamp (beforeWindow, -(int64_t) tracker.window, ringLength);
}

Evidence OctaveDecision::longerPeriodEvidence (PitchTracker& tracker, double longLag, int k, int32_t reach) const noexcept
{
    // Only lags within the sound: those that reach the silence before the voice's onset compare
    // the window with nothing, and tell nothing of its period.
    const double L = longLag;
    const int32_t readable = std::min (tracker.reachableLag(), soundingLags (tracker));
    if (evidencePeriods * L + evidenceLagSlack > readable)
        return { Evidence::Verdict::unknown };

    // First over the periods the lag range covers (two to six); where that finds a lasting
    // excess, over up to four periods as far as `reach`, for breath whose excess dies away
    // only after a few periods. One period alone cannot tell a lasting excess from breath.
    PeriodExcess read;
    read.onset = readable < tracker.reachableLag();
    const int32_t covered = std::min (tracker.maxLag + 1, readable) - evidenceLagSlack;
    read.measureUpTo (tracker, L, k, std::clamp ((int) (covered / L), fewestPeriods, mostPeriods));
    if (read.periods < fewestPeriods)
        return { Evidence::Verdict::unknown };
    Evidence evidence = read.judge (tracker.meanDifference);
    const int further = std::min (furtherPeriods, (int) ((std::min (reach, readable) - evidenceLagSlack) / L));
    if (evidence.atLeast (weakEvidence) && further > read.periods)
    {
        read.measureUpTo (tracker, L, k, further);
        evidence = read.judge (tracker.meanDifference);
    }
    return evidence;
}

Evidence OctaveDecision::combEvidence (PitchTracker& tracker, double current, double candidate) const noexcept
{
    // Over three of the longer lag, or two of the lag where the multiples of both meet (j k s),
    // as far as the ring reaches within the sound since the last silence.
    const double s = std::abs (candidate - current);
    const double readable = std::min (tracker.reachableLag(), soundingLags (tracker)) - combSpanMargin;
    const double span = std::min (std::max (combSpanPeriods * std::max (candidate, current), combSpanMeetings * candidate * current / s), readable);
    double atCandidate = 0.0, atCurrent = 0.0;
    int candidates = 0, currents = 0;
    for (int m = 1; m * candidate <= span; ++m, ++candidates)
        atCandidate += tracker.bandLimitedDip (m * candidate);
    for (int m = 1; m * current <= span; ++m)
    {
        const double shared = m * current / candidate;
        if (std::abs (shared - std::round (shared)) < sharedMultiple)
            continue;
        atCurrent += tracker.bandLimitedDip (m * current);
        ++currents;
    }
    if (candidates == 0 || currents == 0 || ! (atCandidate > 0.0))
        return { Evidence::Verdict::unknown };
    const double deeper = (atCurrent / currents) / (atCandidate / candidates) - 1.0;
    if (! (deeper > 0.0))
        return { Evidence::Verdict::none };
    return { Evidence::Verdict::measured, combEvidenceScale * deeper };
}

} // namespace corvane
