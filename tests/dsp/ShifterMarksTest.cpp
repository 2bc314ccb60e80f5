// The pitch marks as the shifted voices walk them. A voice's grain clock steps from mark to mark
// by each mark's period and runs on past the newest mark on its period, so it relies on three
// things, checked here on every mark of hand-fed takes:
//   1. a mark's period is the distance to the next mark, whatever moved the grid (a period
//      shorter than the real gap leaves the voice silent in between);
//   2. no mark is laid before it falls due, the look-ahead behind the newest input (a voice one
//      latency behind must not find the grid changed under a mark it already walked past);
//   3. once a voiced stretch has sounded 100 ms the grid stays where it is while the tracker says
//      voiced, however the period leaps: beyond the glide's small steps, every mark is spaced by
//      the tracker's period.
// The takes are sung voices whose pitch curve is known on every sample; the shifter is handed
// that period as the tracker's, so every run is exact and needs no tracker. Each runs at every
// rate in normal and low latency, with the look-ahead and unvoiced spacing the engine sets.

#include "Shifter.h"
#include "PitchTestTools.h"
#include "SungVoiceTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace
{

constexpr double kRates[] = { 44100.0, 48000.0, 96000.0 };

// How far a young stretch's grid may still be moved, and how far a mark's period may stray from
// the tracker's spacing while the grid glides (1.5 %, with room for rounding).
constexpr double youngSeconds = 0.1;
constexpr double glideAllowance = 0.02;

//==============================================================================
// A take: the input and, per sample, the period handed to the shifter as the tracker's (0 where
// the tracker says unvoiced).
struct Take
{
    std::vector<float> x;
    std::vector<float> trackerPeriod;
};

// The project's sung voice (SungVoiceTools.h, modal male /a/) along a period curve (samples per
// cycle, per sample), peak about 0.4 before the envelope. Where the envelope is 0 the take is
// exactly silent.
std::vector<float> voiceAlong (const std::vector<double>& period, const std::vector<double>& envelope, double sr)
{
    std::vector<double> hz (period.size());
    for (size_t i = 0; i < hz.size(); ++i)
        hz[i] = sr / period[i];
    auto out = renderVoice ({ VoiceType::modal, Sex::male, Vowel::a, 51u }, hz, sr, 0.4f);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (float) (envelope[i] * out[i]);
    return out;
}

// A raised-cosine rise from 0 to 1 over `length` samples from `start`.
double riseAt (int i, int start, int length)
{
    if (i < start)
        return 0.0;
    if (i >= start + length)
        return 1.0;
    return 0.5 - 0.5 * std::cos (0.5 * twoPi * (i - start) / length);
}

enum class Shape
{
    leaps,     // from the start, every `every` seconds up 5, 7, 4 or 6 semitones and back
    staircase, // from the start, every `every` seconds up 4 semitones, five times, then back down
    held,      // one note throughout
    flicker,   // one note throughout, the tracker voiced and unvoiced in turn every `every` seconds
    unvoiced,  // one note throughout, the tracker never voiced
    rise,      // 0.3 s of silence, then a note fading in over `every` seconds
    twoNotes,  // 0.3 s of silence, a note, a rest of `every` seconds, a note a fifth up
};

struct Row
{
    const char* name;
    Shape shape;
    double hz;    // the note, or the lowest of the line
    double every; // see Shape
    bool heldOnceOld; // the tracker stays voiced well past 100 ms: the grid must then stay put
};

void PrintTo (const Row& row, std::ostream* os) { *os << row.name; }

const Row rows[] = {
    { "LeapsEvery30Ms", Shape::leaps, 196.0, 0.03, true },
    { "LeapsEvery50Ms", Shape::leaps, 196.0, 0.05, true },
    { "LeapsEvery80Ms", Shape::leaps, 196.0, 0.08, true },
    { "StaircaseEvery50Ms", Shape::staircase, 110.0, 0.05, true },
    { "StaircaseEvery80Ms", Shape::staircase, 110.0, 0.08, true },
    { "VoicingFlickersEvery20Ms", Shape::flicker, 220.0, 0.02, false },
    { "LowVoicingFlickersEvery20Ms", Shape::flicker, 65.0, 0.02, false },
    { "RiseOutOfSilenceOver5Ms", Shape::rise, 220.0, 0.005, false },
    { "RiseOutOfSilenceOver500Ms", Shape::rise, 220.0, 0.5, false },
    { "NoteRestNoteAFifthUp", Shape::twoNotes, 220.0, 0.25, false },
    { "LowVoiceAt41HzLeapsEvery80Ms", Shape::leaps, 41.0, 0.08, true },
    { "LowVoiceAt45HzHeld", Shape::held, 45.0, 0.0, true },
    { "LowVoiceAt60HzLeapsEvery80Ms", Shape::leaps, 60.0, 0.08, true },
    { "LowVoiceAt80HzHeld", Shape::held, 80.0, 0.0, true },
    // No voiced mark, so nothing moves the grid: the fixture's own check, it holds today.
    { "UnvoicedThroughout", Shape::unvoiced, 220.0, 0.0, true },
};

// The row's take at a rate, for an input laying marks `lookAhead` behind. A note's tracker says
// voiced from two periods past the look-ahead after it sounds (as once its window has heard
// them) to its end; 20 cents of vibrato run through everything.
Take takeFor (const Row& row, double sr, int lookAhead)
{
    const int n = (int) (1.5 * sr);
    const int step = std::max (1, (int) std::lround (row.every * sr));
    const double semis[] = { 5.0, 7.0, 4.0, 6.0 };

    std::vector<double> hz ((size_t) n, row.hz), envelope ((size_t) n, 0.0);
    struct Note
    {
        int from, to;
    };
    std::vector<Note> notes;
    const int silence = (int) (0.3 * sr), fade = (int) (0.005 * sr);
    switch (row.shape)
    {
        case Shape::leaps:
        case Shape::staircase:
            for (int i = 0; i < n; ++i)
            {
                const int k = i / step;
                const double up = row.shape == Shape::leaps ? (k % 2 == 1 ? semis[(k / 2) % 4] : 0.0) : 4.0 * (k % 6);
                hz[(size_t) i] = row.hz * std::exp2 (up / 12.0);
            }
            notes.push_back ({ 0, n });
            break;
        case Shape::held:
        case Shape::flicker:
        case Shape::unvoiced:
            notes.push_back ({ 0, n });
            break;
        case Shape::rise:
            notes.push_back ({ silence, n });
            break;
        case Shape::twoNotes:
        {
            const int length = (int) (0.4 * sr), second = silence + length + step;
            for (int i = second; i < n; ++i)
                hz[(size_t) i] = row.hz * std::exp2 (7.0 / 12.0);
            notes.push_back ({ silence, silence + length });
            notes.push_back ({ second, second + length });
            break;
        }
    }

    std::vector<double> period ((size_t) n);
    for (int i = 0; i < n; ++i)
        period[(size_t) i] = sr / (hz[(size_t) i] * std::exp2 (20.0 * std::sin (twoPi * 5.5 * i / sr) / 1200.0));

    Take take;
    take.trackerPeriod.assign ((size_t) n, 0.0f);
    for (const auto& note : notes)
    {
        const int riseLength = row.shape == Shape::rise ? step : fade;
        for (int i = note.from; i < note.to; ++i)
            envelope[(size_t) i] = std::min (riseAt (i, note.from, riseLength), riseAt (note.to - 1 - i, 0, fade));

        // Heard once the voice stands 26 dB under its peak.
        int heard = note.from;
        while (heard < note.to && envelope[(size_t) heard] < 0.05)
            ++heard;
        const int voicedFrom = heard + lookAhead + (int) (2.0 * period[(size_t) heard]);
        for (int i = voicedFrom; i < note.to; ++i)
        {
            const bool flickeredOff = row.shape == Shape::flicker && ((i - voicedFrom) / step) % 2 == 1;
            if (row.shape != Shape::unvoiced && ! flickeredOff)
                take.trackerPeriod[(size_t) i] = (float) period[(size_t) i];
        }
    }
    take.x = voiceAlong (period, envelope, sr);
    return take;
}

//==============================================================================
// A mark as it stands after the take, with what was so when it appeared.
struct LaidMark
{
    int64_t index = 0;
    PitchMark mark;
    double laidAt = 0.0;     // position + fraction when it appeared
    int64_t countWhenLaid = 0; // the input count after the sample that laid it
    int32_t lookAhead = 0;
    bool trackerVoiced = false;
    float trackerPeriod = 0.0f;

    double at() const { return (double) mark.position + mark.fraction; }
};

// Feeds the take as the engine does (the per-block set-up every 64 samples) and notes every mark
// as it appears.
std::vector<LaidMark> layMarks (ShifterRig& rig, const Take& take)
{
    auto& in = rig.input;
    std::vector<LaidMark> laid;
    for (size_t i = 0; i < take.x.size(); ++i)
    {
        if (i % 64 == 0)
            rig.configureBlock();
        const int64_t before = in.markCount;
        const float p = take.trackerPeriod[i];
        in.pushSample (take.x[i], p > 0.0f, p);
        for (int64_t k = before; k < in.markCount; ++k)
        {
            LaidMark m;
            m.index = k;
            m.mark = in.mark (k);
            m.laidAt = m.at();
            m.countWhenLaid = in.sampleCount;
            m.lookAhead = in.lookAhead;
            m.trackerVoiced = p > 0.0f;
            m.trackerPeriod = p;
            laid.push_back (m);
        }
    }

    // Marks stay in the ring after they are laid; what counts is how they stand at the end.
    for (auto& m : laid)
        m.mark = in.mark (m.index);
    return laid;
}

std::string describe (const LaidMark& m, double sr)
{
    char text[160];
    std::snprintf (text, sizeof (text), "mark %lld at %.1f ms (sample %.2f, period %.2f, %s)", (long long) m.index,
                   1000.0 * m.at() / sr, m.at(), (double) m.mark.period, m.mark.voiced ? "voiced" : "unvoiced");
    return text;
}

// The first mark that breaks what the voices rely on, in words; empty where none does. The
// young-stretch rule is checked where `heldOnceOld`.
std::string firstFault (const std::vector<LaidMark>& marks, double sr, bool heldOnceOld)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    double stretchFrom = nan, movedFrom = nan;
    char text[320];
    for (size_t k = 0; k < marks.size(); ++k)
    {
        const auto& m = marks[k];
        const std::string where = describe (m, sr);
        if (! std::isfinite (m.mark.period) || m.mark.period < 1.0f)
            return where + ": the period is not a spacing";
        if (k > 0 && m.mark.position <= marks[k - 1].mark.position)
            return where + ": not after the mark before, at " + std::to_string (marks[k - 1].mark.position);

        // Laid when due: at most the look-ahead behind the input then (half a sample for rounding).
        if (const double due = (double) (m.countWhenLaid - m.lookAhead); m.laidAt > due + 0.5)
        {
            std::snprintf (text, sizeof (text),
                           ": laid at input count %lld at %.2f, %.2f samples before it fell due (look-ahead %d)",
                           (long long) m.countWhenLaid, m.laidAt, m.laidAt - due, m.lookAhead);
            return where + text;
        }

        if (k + 1 < marks.size())
            if (const double gap = marks[k + 1].at() - m.at(); std::abs (gap - m.mark.period) > 0.01)
            {
                std::snprintf (text, sizeof (text), ": the next mark lies %.2f on (sample %.2f)", gap, marks[k + 1].at());
                return where + text;
            }

        // A voiced stretch begins at the first mark laid while the tracker says voiced. Marks
        // laid then whose period is off the tracker's spacing move the grid; a run of them is one
        // move, which is allowed only where it begins inside the young window.
        if (! m.trackerVoiced)
        {
            stretchFrom = movedFrom = nan;
            continue;
        }
        if (std::isnan (stretchFrom))
            stretchFrom = m.at();
        const float p = m.trackerPeriod;
        const double spacing = p >= 8.0f ? std::min (sr / 40.0, (double) p) : 8.0;
        if (std::abs (m.mark.period / spacing - 1.0) <= glideAllowance)
        {
            movedFrom = nan;
            continue;
        }
        if (std::isnan (movedFrom))
            movedFrom = m.at();
        if (heldOnceOld && movedFrom - stretchFrom >= youngSeconds * sr)
        {
            std::snprintf (text, sizeof (text),
                           ": the grid moved %.1f ms into a voiced stretch begun at %.1f ms (tracker's spacing %.2f)",
                           1000.0 * (movedFrom - stretchFrom) / sr, 1000.0 * stretchFrom / sr, spacing);
            return where + text;
        }
    }
    return {};
}

class ShifterMarks : public ::testing::TestWithParam<Row>
{
};

} // namespace

//==============================================================================
TEST_P (ShifterMarks, LieTheirPeriodsApartAreLaidWhenDueAndHoldOnceTheStretchIsOld)
{
    const Row& row = GetParam();
    for (double sr : kRates)
        for (bool low : { false, true })
        {
            ShifterRig rig;
            rig.prepare (sr, low, row.hz < 100.0 ? 2 : 1); // "Low" below 100 Hz, else "Mid"
            const auto take = takeFor (row, sr, rig.input.lookAhead);
            const auto marks = layMarks (rig, take);
            const std::string config = std::to_string ((int) sr) + " Hz, " + (low ? "low" : "normal") + " latency";

            // Every mark still in the ring at the end, and voiced marks where the tracker said voiced.
            ASSERT_LE (rig.input.markCount, ShifterInput::markRingSize) << config;
            ASSERT_GT (marks.size(), 30u) << config;
            const bool anyVoiced = std::any_of (marks.begin(), marks.end(), [] (const LaidMark& m) { return m.mark.voiced; });
            EXPECT_EQ (anyVoiced, row.shape != Shape::unvoiced) << config;

            const std::string fault = firstFault (marks, sr, row.heldOnceOld);
            EXPECT_TRUE (fault.empty()) << config << ": " << fault;
        }
}

INSTANTIATE_TEST_SUITE_P (Takes, ShifterMarks, ::testing::ValuesIn (rows),
                          [] (const ::testing::TestParamInfo<Row>& info) { return std::string (info.param.name); });
