// The octave sweep: sung voices of three types (modal, breathy, weak odd harmonics), male
// 82-392 Hz and female 175-880 Hz, five vowels, and lines with octave leaps, through the lead
// voice in TUNE (chromatic, Retune Speed 0) and PITCH -12, -5, +5, +12 (tests/dsp/
// OctaveSweepTools.h). Prints, per sample rate, one row per voice type and mode:
//   items         notes and lines measured
//   fail          items under 90 % of their energy on the intended harmonics, or over 2 % of
//                 their frames an octave or a fifth off
//   fail, ref ok  items that fail where the same voice from a tracker that is never wrong does
//                 not (the shifter can reach the goal there)
//   fail vs ref   items that fall short of the goal and of that voice (by 2 points of share, or
//                 2 % of frames), taken at its worst with its marks at the sung pitch or 4 cents
//                 either side (OctaveSweepTools.h, referenceMoveCents)
//   worst off     the largest share of frames an octave or a fifth off
//   worst share   the smallest share of energy on the intended harmonics
//   ref fail, ref worst share   the same for the voice from the tracker that is never wrong
// The "(input)" row holds each input against its own pitch; the "(tracker)" row the items whose
// tracker is off (more than 3 semitones, whatever the interval) in over 2 % of its settled
// analyses, and the worst share off.
//
// --onsets prints, in place of that, the onsets: per voice type and latency mode the notes sung
// one after another in takes (OctaveSweepTools.h, onsetTakes), the tracker alone:
//   notes         notes counted (those the lag range holds)
//   off           notes with 3 or more analyses in a row off in their first 150 ms
//   goal          the most that may be (3 % of the notes, and no more than before)
//   before        the same with the tracker before its octave decision (onsetsBefore)
//   sustained     analyses off from 150 ms into each note to 50 ms before its end
//   -5 between    (normal latency) the lead voice at PITCH -5 over each note's first 50 ms
//                 (onsetShareBetween): the notes with over 10 % of their energy between the
//                 intended harmonics, the median share there and the largest. Notes whose
//                 tracker starts right keep 0.2-2 % there (the breathy ones the most), at most 14 %
//
// --takes prints, in place of that, each voice type's onset takes through the lead voice in every
// mode, each note against itself sung alone (OctaveSweepTools.h, takeAgainstAlone): per mode the
// pairs (a note with frames heard an octave up in the take and none alone; PITCH -12 is not held
// to it), the notes with such frames in the take and alone; with --list every note with such
// frames in a take, with the tracker's analyses off there and alone. --every-note sings every note
// alone too and counts the note-modes whose mean balance of fundamental and second harmonic in the
// take lies 1 dB or more (and 3 dB or more) from the note's alone (--list adds them to the list).
// --holes prints, in place of that, the holes in the shifted voices (tests/dsp/HoleTools.h: 1 ms
// or more of output under -100 dBFS while the input one latency earlier sounds): per kind of take
// (the onset takes, "sweep"; low male notes after a rest with a leap of a fifth, "leaps"), latency
// mode and voice (the lead voice at PITCH 0, +5, -5, +12 and -12, a harmony voice 4 semitones up,
// the octave voices following a lead at 0), the holes of 1 ms or more, of 2 and of 5 ms or more,
// and the longest; --list adds each hole (take, note, time into the note, length). --only keeps
// the takes whose name holds TEXT ("leap", "modal male /u/"); --onset-step N sings the onset
// takes on every Nth semitone.
// --balance prints, in place of that, the high female /a/, /e/ and /o/ notes (294-880 Hz, modal
// and breathy), each alone after silence through the lead voice at PITCH +5 and -5 with the shift
// held: per note and mode the output's fundamental over its second harmonic (dB, mean over the
// settled note), the input's envelope at the new pitch (its level at f1 over its level at 2 f1,
// from the input's harmonics and from the generator's own pulse and formants), the difference,
// and where the marks sit in the cycle; per voice type, vowel and mode the mean and worst
// difference and the notes within 4 dB.
// --grid-delay N starts the marks N samples later, to see how much a figure hangs on where the grid
// falls in the cycles (the sustained rows' notes, which sound from the input's start: a sound after
// silence, as in the takes, lays its grid from where it rose whatever the delay).
//
// Built with the benchmarks; run by hand:
//   build/bench/corvane_octave_sweep [--rate HZ[,HZ...]] [--step N] [--jobs N] [--list] [--only TEXT]
//                                    [--onsets] [--onset-step N] [--takes] [--every-note] [--holes] [--balance]
//                                    [--grid-delay N]
// --rate takes one rate or several (44100,48000,96000), each printed in turn. --list prints every
// item that fails against the reference, with its figures and its share with the marks laid by
// each glottal cycle's own rate (cycle marks: a tracker that follows every cycle exactly, jitter
// and all), and every item whose tracker is off in over 2 % of its analyses, with the interval
// it typically takes; with --onsets, every note off at its onset, with each analysis off (ms
// from the first analysis within the note: semitones off). --only keeps the items (or the
// notes) whose name holds TEXT. --onset-step N sings every Nth semitone of every voice type in
// place of each type's own step (the goal's "before" then does not apply).

#include "tests/dsp/HoleTools.h"
#include "tests/dsp/OctaveSweepTools.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace
{

struct Options
{
    int step = 1, jobs = 3, onsetStep = 0;
    std::vector<double> rates { 48000.0 };
    bool list = false, onsets = false, takes = false, everyNote = false, holes = false, balance = false;
    std::string only;
};

// Runs task(k, j) for k = 0 .. count - 1 on `jobs` threads, j being the thread's number.
void inParallel (size_t count, int jobs, const std::function<void (size_t, int)>& task)
{
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back ([&, j]
        {
            for (size_t k; (k = next++) < count;)
                task (k, j);
        });
    for (auto& t : threads)
        t.join();
}

void sustained (const Options& o, double rate)
{
    std::vector<SweepItem> items;
    for (VoiceType t : allVoiceTypes)
        for (Sex s : { Sex::male, Sex::female })
        {
            for (auto& it : sweepNotes (t, s, o.step))
                if (o.only.empty() || it.name.find (o.only) != std::string::npos)
                    items.push_back (it);
            for (auto& it : sweepLines (t, s))
                if (o.only.empty() || it.name.find (o.only) != std::string::npos)
                    items.push_back (it);
        }

    std::vector<ItemResult> results (items.size());
    std::vector<SweepMeasurer> measurers ((size_t) o.jobs);
    inParallel (items.size(), o.jobs, [&] (size_t k, int j) { results[k] = runItem (items[k], rate, measurers[(size_t) j]); });

    std::printf ("%.0f Hz: sustained notes and lines\n", rate);
    std::printf ("%-9s %-10s %6s %6s %13s %12s %10s %12s %9s %15s\n", "voice", "mode", "items", "fail", "fail, ref ok", "fail vs ref",
                 "worst off", "worst share", "ref fail", "ref worst share");
    int totalFailing = 0, totalWhereReferencePasses = 0, totalAgainstReference = 0, totalReference = 0;
    for (VoiceType t : allVoiceTypes)
        for (int m = -1; m < sweepModeCount; ++m)
        {
            int count = 0, failing = 0, whereReferencePasses = 0, againstReference = 0, referenceFailing = 0;
            double worstOff = 0.0, worstShare = 1.0, referenceWorstShare = 1.0;
            for (size_t k = 0; k < items.size(); ++k)
            {
                if (items[k].voice.type != t)
                    continue;
                const auto& r = m < 0 ? results[k].input : results[k].modes[m];
                ++count;
                failing += fails (r) ? 1 : 0;
                worstOff = std::max (worstOff, r.offShare());
                worstShare = std::min (worstShare, r.share);
                if (m >= 0)
                {
                    const auto& ref = results[k].reference[m];
                    againstReference += failsAgainstReference (results[k], m) ? 1 : 0;
                    whereReferencePasses += fails (r) && ! fails (ref) ? 1 : 0;
                    referenceFailing += fails (ref) ? 1 : 0;
                    referenceWorstShare = std::min (referenceWorstShare, ref.share);
                }
            }
            if (m < 0)
            {
                std::printf ("%-9s %-10s %6d %6d %13s %12s %9.1f%% %11.1f%%\n", nameOf (t), "(input)", count, failing, "", "",
                             100.0 * worstOff, 100.0 * worstShare);

                // The tracker alone: "fail" counts the items with over 2 % of their settled
                // analyses more than 3 semitones off, "worst off" the most such analyses.
                int trackerFailing = 0;
                double trackerWorst = 0.0;
                for (size_t k = 0; k < items.size(); ++k)
                    if (items[k].voice.type == t)
                    {
                        trackerFailing += results[k].trackerOff > maxOffShare ? 1 : 0;
                        trackerWorst = std::max (trackerWorst, results[k].trackerOff);
                    }
                std::printf ("%-9s %-10s %6d %6d %13s %12s %9.1f%%\n", nameOf (t), "(tracker)", count, trackerFailing, "", "",
                             100.0 * trackerWorst);
                continue;
            }
            totalFailing += failing;
            totalWhereReferencePasses += whereReferencePasses;
            totalAgainstReference += againstReference;
            totalReference += referenceFailing;
            std::printf ("%-9s %-10s %6d %6d %13d %12d %9.1f%% %11.1f%% %9d %14.1f%%\n", nameOf (t), sweepModes[m].name, count, failing,
                         whereReferencePasses, againstReference, 100.0 * worstOff, 100.0 * worstShare, referenceFailing,
                         100.0 * referenceWorstShare);
        }
    std::printf ("all modes: %zu (item, mode) pairs, %d fail, %d where the reference does not, %d against the reference, %d fail in "
                 "the reference\n",
                 items.size() * sweepModeCount, totalFailing, totalWhereReferencePasses, totalAgainstReference, totalReference);

    if (! o.list)
        return;
    for (size_t k = 0; k < items.size(); ++k)
        if (results[k].trackerOff > maxOffShare)
            std::printf ("  %-46s tracker    %.1f %% of analyses off (%.1f %% high), typically %+d semitones\n", items[k].name.c_str(),
                         100.0 * results[k].trackerOff, 100.0 * results[k].trackerHigh, results[k].trackerInterval);

    SweepMeasurer listMeasurer;
    for (size_t k = 0; k < items.size(); ++k)
    {
        std::array<NoteMeasure, sweepModeCount> cycle {};
        bool cycleTaken = false;
        for (int m = 0; m < sweepModeCount; ++m)
        {
            const auto& r = results[k].modes[m];
            const auto& ref = results[k].reference[m];
            if (! failsAgainstReference (results[k], m) && ! (fails (r) && ! fails (ref)))
                continue;
            if (! cycleTaken)
            {
                cycle = measureWithCycleMarks (items[k], rate, listMeasurer);
                cycleTaken = true;
            }
            char moved[64] = "";
            if (results[k].referenceMoved)
                std::snprintf (moved, sizeof moved, "; +-%.0f cents %.1f%%, %.1f%%", referenceMoveCents,
                               100.0 * results[k].referenceShare[m], 100.0 * results[k].referenceOff[m]);
            const auto& byCycle = cycle[(size_t) m];
            std::printf ("  %-46s %-9s share %5.1f%% (ref %5.1f%%, cycle marks %5.1f%%)  off %5.1f%% (ref %4.1f%%%s; cycle marks "
                         "%4.1f%%; down %d, fifth %d of %d)  tracker off %4.1f%% (high %4.1f%%)\n",
                         items[k].name.c_str(), sweepModes[m].name, 100.0 * r.share, 100.0 * ref.share, 100.0 * byCycle.share,
                         100.0 * r.offShare(), 100.0 * ref.offShare(), moved, 100.0 * byCycle.offShare(), r.off[1], r.off[2], r.frames,
                         100.0 * results[k].trackerOff, 100.0 * results[k].trackerHigh);
        }
    }
}

// Every voice type's onset takes, each with the index of its type in allVoiceTypes.
struct TakeTask
{
    int type;
    OnsetTake take;
};

std::vector<TakeTask> takeTasks (const Options& o)
{
    std::vector<TakeTask> tasks;
    for (int t = 0; t < 3; ++t)
        for (const auto& take : onsetTakes (allVoiceTypes[t], o.onsetStep))
            tasks.push_back ({ t, take });
    return tasks;
}

// The share between the intended harmonics over which a note's onset at PITCH -5 counts as off.
constexpr double onsetOutputOff = 0.10;

void onsets (const Options& o, double rate)
{
    const auto tasks = takeTasks (o);

    // Per take: the notes in each latency mode, and each note's share between the harmonics at
    // PITCH -5 (normal latency).
    struct TakeResult
    {
        std::array<std::vector<OnsetNote>, 2> notes;
        std::vector<double> between;
    };
    std::vector<TakeResult> results (tasks.size());
    const int pitchMinus5 = 2;
    inParallel (tasks.size(), o.jobs, [&] (size_t k, int)
    {
        const auto& take = tasks[k].take;
        const auto sung = renderTake (take, rate);
        auto& r = results[k];
        for (int m = 0; m < 2; ++m)
            r.notes[(size_t) m] = measureTake (take, sung, rate, latencyModes[m].low);

        SweepRig rig (rate);
        std::vector<float> outputs[sweepModeCount];
        rig.run (sung.samples, outputs);
        std::vector<double> intended (sung.hz);
        for (auto& f : intended)
            f *= std::pow (2.0, sweepModes[pitchMinus5].shift / 12.0);
        for (const auto& n : r.notes[0])
            r.between.push_back (onsetShareBetween (outputs[pitchMinus5], rig.latency, intended, n.start, rate));
    });

    std::printf ("%.0f Hz: onsets (notes sung one after another %.1f s apart, the tracker alone%s)\n", rate, takeGapSeconds,
                 o.onsetStep > 0 ? ", every semitone step given" : "");
    std::printf ("%-9s %-14s %6s %5s %5s %7s %10s   %s\n", "voice", "latency", "notes", "off", "goal", "before", "sustained",
                 "-5 between: notes over 10 %, median, worst");
    for (int t = 0; t < 3; ++t)
        for (int m = 0; m < 2; ++m)
        {
            OnsetRow row;
            std::vector<double> between;
            for (size_t k = 0; k < tasks.size(); ++k)
                if (tasks[k].type == t)
                    for (size_t j = 0; j < results[k].notes[(size_t) m].size(); ++j)
                    {
                        const auto& n = results[k].notes[(size_t) m][j];
                        if (! o.only.empty() && n.name.find (o.only) == std::string::npos)
                            continue;
                        row.add (n);
                        if (m == 0 && n.counted)
                            between.push_back (results[k].between[j]);
                    }
            const int before = o.onsetStep > 0 ? -1 : onsetsBefore (allVoiceTypes[t], latencyModes[m].low, rate);
            char beforeText[16] = "-";
            if (before >= 0)
                std::snprintf (beforeText, sizeof beforeText, "%d", before);
            std::printf ("%-9s %-14s %6d %5d %5d %7s %9.2f%%", nameOf (allVoiceTypes[t]), latencyModes[m].name, row.notes, row.offAtOnset,
                         onsetGoal (row.notes, before), beforeText, 100.0 * row.sustainedShare());
            if (! between.empty())
            {
                std::sort (between.begin(), between.end());
                const auto over = std::count_if (between.begin(), between.end(), [] (double b) { return b > onsetOutputOff; });
                std::printf ("   %4d  %5.1f%%  %5.1f%%", (int) over, 100.0 * between[between.size() / 2], 100.0 * between.back());
            }
            std::printf ("\n");
        }

    if (! o.list)
        return;
    for (int t = 0; t < 3; ++t)
        for (int m = 0; m < 2; ++m)
            for (size_t k = 0; k < tasks.size(); ++k)
                if (tasks[k].type == t)
                    for (size_t j = 0; j < results[k].notes[(size_t) m].size(); ++j)
                    {
                        const auto& n = results[k].notes[(size_t) m][j];
                        if (! n.counted || ! n.offAtOnset() || (! o.only.empty() && n.name.find (o.only) == std::string::npos))
                            continue;
                        std::printf ("  %-30s %-14s", n.name.c_str(), latencyModes[m].name);
                        if (m == 0)
                            std::printf (" -5 between %5.1f%% ", 100.0 * results[k].between[j]);
                        for (const auto& a : n.onset)
                            if (std::abs (a.off) > offSemitones)
                                std::printf (" %.0f:%+.0f", a.ms, a.off);
                        std::printf ("\n");
                    }
}

// Takes against notes alone: each voice type's onset takes (every note sung one after another)
// through the lead voice in every mode, and each note held against itself sung alone.
void takes (const Options& o, double rate)
{
    const auto tasks = takeTasks (o);
    std::vector<std::vector<TakeNote>> results (tasks.size());
    inParallel (tasks.size(), o.jobs, [&] (size_t k, int) { results[k] = takeAgainstAlone (tasks[k].take, rate, o.everyNote); });

    std::printf ("%.0f Hz: notes in a take against the same notes alone (frames heard an octave up: the fundamental %.0f dB "
                 "or more under the second harmonic)\n",
                 rate, -octaveUpDb);
    std::printf ("%-9s %6s %9s   %s\n", "voice", "notes", "pairs", "by mode (TUNE, -12, -5, +5, +12): pairs, notes with such frames in the take, alone");
    int total = 0;
    for (int t = 0; t < 3; ++t)
    {
        int notes = 0, pairs = 0, byMode[sweepModeCount] = {}, inTake[sweepModeCount] = {}, alone[sweepModeCount] = {};
        for (size_t k = 0; k < tasks.size(); ++k)
            if (tasks[k].type == t)
                for (const auto& n : results[k])
                {
                    if (! o.only.empty() && n.name.find (o.only) == std::string::npos)
                        continue;
                    ++notes;
                    for (int m = 0; m < sweepModeCount; ++m)
                    {
                        pairs += n.modes[m].isPair() ? 1 : 0;
                        byMode[m] += n.modes[m].isPair() ? 1 : 0;
                        inTake[m] += n.modes[m].inTake > 0 ? 1 : 0;
                        alone[m] += n.modes[m].alone > 0 ? 1 : 0;
                    }
                }
        total += pairs;
        std::printf ("%-9s %6d %9d  ", nameOf (allVoiceTypes[t]), notes, pairs);
        for (int m = 0; m < sweepModeCount; ++m)
            std::printf (" %3d %3d %3d |", byMode[m], inTake[m], alone[m]);
        std::printf ("\n");
    }
    std::printf ("all: %d pairs\n", total);

    // With --every-note: how far each note's mean balance in the take lies from its balance alone,
    // over the modes held to it.
    if (o.everyNote)
    {
        int held = 0, over1 = 0, over3 = 0;
        double largest = 0.0;
        for (const auto& notes : results)
            for (const auto& n : notes)
                for (int m = 0; m < sweepModeCount; ++m)
                {
                    const auto& r = n.modes[m];
                    if (r.alone < 0 || (! o.only.empty() && n.name.find (o.only) == std::string::npos))
                        continue;
                    ++held;
                    const double d = std::abs (r.takeDb - r.aloneDb);
                    over1 += d >= 1.0 ? 1 : 0;
                    over3 += d >= 3.0 ? 1 : 0;
                    largest = std::max (largest, d);
                }
        std::printf ("mean balance in the take against alone: %d note-modes, %d differ by 1 dB or more, %d by 3 dB or more, "
                     "largest %.1f dB\n",
                     held, over1, over3, largest);
    }

    if (! o.list)
        return;
    for (size_t k = 0; k < tasks.size(); ++k)
        for (const auto& n : results[k])
            for (int m = 0; m < sweepModeCount; ++m)
            {
                const auto& r = n.modes[m];
                const bool apart = o.everyNote && r.alone >= 0 && std::abs (r.takeDb - r.aloneDb) >= 1.0;
                if ((r.inTake == 0 && ! apart) || (! o.only.empty() && n.name.find (o.only) == std::string::npos))
                    continue;
                std::printf ("  %-30s %-9s %s in the take %3d of %3d frames (mean %+5.1f dB), alone %3d (%+5.1f dB); tracker off in "
                             "the take %d, alone %d analyses\n",
                             n.name.c_str(), sweepModes[m].name, r.isPair() ? "PAIR" : "    ", r.inTake, r.frames, r.takeDb, r.alone,
                             r.aloneDb, n.trackerOffInTake, n.trackerOffAlone);
            }
}

// Holes: each voice (HoleTools.h, holeVoices) over the sweep's takes and the leaps of a fifth, in
// both latency modes.
void holes (const Options& o, double rate)
{
    const auto voices = holeVoices();
    struct Task
    {
        HoleTake take;
        bool low;
    };
    std::vector<Task> tasks;
    std::vector<HoleTake> sweepTakes;
    for (VoiceType t : allVoiceTypes)
        for (const auto& take : onsetTakes (t, o.onsetStep))
            sweepTakes.push_back ({ take });
    for (const auto& sets : { sweepTakes, leapTakes() })
        for (const auto& take : sets)
            if (o.only.empty() || take.name().find (o.only) != std::string::npos)
                for (bool low : { false, true })
                    tasks.push_back ({ take, low });
    std::vector<std::vector<NoteHole>> results (tasks.size());
    inParallel (tasks.size(), o.jobs, [&] (size_t k, int) { results[k] = takeHoles (tasks[k].take, rate, tasks[k].low, voices); });

    std::printf ("%.0f Hz: holes (output under -100 dBFS for 1 ms or more while the input one latency earlier sounds)\n", rate);
    std::printf ("%-6s %-14s %-12s %6s %6s %6s %9s\n", "takes", "latency", "voice", ">=1ms", ">=2ms", ">=5ms", "longest");
    for (int leap = 0; leap < 2; ++leap)
        for (int low = 0; low < 2; ++low)
            for (size_t v = 0; v < voices.size(); ++v)
            {
                HoleTally tally;
                for (size_t k = 0; k < tasks.size(); ++k)
                    if (tasks[k].take.leap == (leap == 1) && tasks[k].low == (low == 1))
                        for (const auto& h : results[k])
                            if (h.voice == (int) v)
                                tally.add (h.ms);
                std::printf ("%-6s %-14s %-12s %6d %6d %6d %6.1f ms\n", leap ? "leaps" : "sweep", latencyModes[low].name,
                             voices[v].name().c_str(), tally.holes, tally.over2, tally.over5, tally.longestMs);
            }

    if (! o.list)
        return;
    for (size_t k = 0; k < tasks.size(); ++k)
        for (const auto& h : results[k])
        {
            const auto& take = tasks[k].take.take;
            std::printf ("  %-14s %-12s %-32s note %.0f Hz, %6.1f ms into it, %5.2f ms\n", latencyModes[tasks[k].low ? 1 : 0].name,
                         voices[(size_t) h.voice].name().c_str(), tasks[k].take.name().c_str(),
                         midiToHz (take.midiNotes[(size_t) h.note]), h.msIntoNote, h.ms);
        }
}

// Balance: the high female /a/, /e/ and /o/ notes (294-880 Hz), modal and breathy, each sung alone
// after 0.2 s of silence through the lead voice at PITCH +5 and -5 with the shift held. Where the
// marks sit in the cycle decides how a shifted grain weighs each harmonic; the output's
// fundamental over its second harmonic is held against what the input's own envelope gives at
// the new pitch, its level at f1 = f0 x 2^(s/12) over its level at 2 f1: the balance of a
// shifter that keeps the formants exactly.
constexpr Vowel balanceVowels[] = { Vowel::a, Vowel::e, Vowel::o };
constexpr int balanceModes[] = { 3, 2 }; // PITCH +5, PITCH -5
constexpr int balanceLowest = 62, balanceHighest = 81, balanceHarmonics = 4;
constexpr double balanceGoalDb = 4.0;

// The input's harmonics 1 .. balanceHarmonics in dB over from .. to: frames warped onto the sung
// pitch as the sweep's (16 periods of 256 points, every 4 periods), each harmonic's power that of
// its bin and the two beside it, averaged over the frames. A fixed-frequency reading would lose
// the lines to the vibrato (30 cents at 880 Hz puts the fundamental's carrier near a zero).
std::array<double, balanceHarmonics + 1> inputHarmonicsDb (const RenderedTake& sung, int from, int to, double rate)
{
    const int n = to - from, lead = (int) std::lround (0.005 * rate);
    const auto y = lowPassedOutput (sung.samples, 0, from, n, lead, rate);
    std::vector<double> phase ((size_t) n + 1, 0.0);
    for (int i = 0; i < n; ++i)
        phase[(size_t) i + 1] = phase[(size_t) i] + sung.hz[(size_t) (from + i)] / rate;

    std::vector<std::complex<double>> buffer ((size_t) frameSize);
    std::array<double, balanceHarmonics + 1> power {};
    int frames = 0;
    for (double start = 0.0; start + framePeriods + 0.01 < phase[(size_t) n]; start += framePeriods / 4, ++frames)
    {
        warpFrame (y, phase, n, start, pointsPerPeriod, sung.hz, from, buffer);
        fftInPlace (buffer);
        for (int k = 1; k <= balanceHarmonics; ++k)
            for (int b = k * framePeriods - 1; b <= k * framePeriods + 1; ++b)
                power[(size_t) k] += std::norm (buffer[(size_t) b]);
    }
    std::array<double, balanceHarmonics + 1> db {};
    for (int k = 1; k <= balanceHarmonics; ++k)
        db[(size_t) k] = 10.0 * std::log10 (power[(size_t) k] / std::max (1, frames) + 1e-30);
    return db;
}

// The envelope at `harmonic` (a multiple of f0, not a whole one as a rule): linear in dB between
// the neighbouring harmonics, and held at the fundamental's level below it.
double envelopeAt (const std::array<double, balanceHarmonics + 1>& db, double harmonic)
{
    if (harmonic <= 1.0)
        return db[1];
    const auto k = std::min ((int) harmonic, balanceHarmonics - 1);
    return db[(size_t) k] + (harmonic - k) * (db[(size_t) k + 1] - db[(size_t) k]);
}

// The generator's own envelope at hz for a voice at f0, in dB: one glottal pulse's spectrum (the
// flow's derivative, at hz / f0 of a harmonic; a periodic voice samples it at the harmonics)
// through the vowel's five resonators in cascade, as SungVoiceTools.h renders them.
double trueEnvelopeDb (VoiceType type, Vowel vowel, double f0, double hz, double rate)
{
    const auto spec = specOf (type);
    constexpr int points = 4096;
    const double nu = hz / f0;
    std::complex<double> g {};
    for (int i = 0; i < points; ++i)
        g += glottalFlow ((double) i / points, spec.opening, spec.closing) * std::polar (1.0, -twoPi * nu * i / points);
    double db = 20.0 * std::log10 (nu * std::abs (g) / points);

    const auto& fs = formantsOf (Sex::female, vowel);
    const auto z = std::polar (1.0, -twoPi * hz / rate);
    for (int k = 0; k < 5; ++k)
    {
        if (fs.hz[k] >= 0.45 * rate)
            continue;
        const double r = std::exp (-0.5 * twoPi * fs.bandwidth[k] / rate);
        const double a1 = 2.0 * r * std::cos (twoPi * fs.hz[k] / rate), a2 = -r * r;
        db += 20.0 * std::log10 ((1.0 - a1 - a2) / std::abs (1.0 - a1 * z - a2 * z * z));
    }
    return db;
}

struct BalanceNote
{
    VoiceType type;
    Vowel vowel;
    int midiNote;
    double outputDb[2], envelopeDb[2], trueDb[2]; // per balanceModes
    double inputDb, inputTrueDb;                  // the input's own fundamental over second harmonic
    double markPhase;                             // voiced marks' mean place, periods after the glottal closure
};

BalanceNote balanceOf (VoiceType type, Vowel vowel, int midiNote, double rate)
{
    BalanceNote r { type, vowel, midiNote, {}, {}, {}, 0.0, 0.0, 0.0 };
    const auto sung = renderTake ({ type, Sex::female, vowel, { midiNote } }, rate);
    SweepRig rig (rate);
    rig.holdShifts();
    std::vector<float> outputs[sweepModeCount];
    std::vector<PitchMark> marks;
    rig.run (sung.samples, outputs, nullptr, nullptr, &marks);

    const int start = sung.starts[0];
    int from = start, to = start + sung.noteLength;
    while (from < to && ! sung.settled[(size_t) from])
        ++from;
    while (to > from && ! sung.settled[(size_t) to - 1])
        --to;
    const auto harmonics = inputHarmonicsDb (sung, from, to, rate);
    double f0 = 0.0;
    for (int i = from; i < to; ++i)
        f0 += sung.hz[(size_t) i] / (to - from);
    r.inputDb = harmonics[1] - harmonics[2];
    r.inputTrueDb = trueEnvelopeDb (type, vowel, f0, f0, rate) - trueEnvelopeDb (type, vowel, f0, 2.0 * f0, rate);

    const IntendedOutput intended (sung.hz, sung.note, sung.settled, rig.latency);
    for (int j = 0; j < 2; ++j)
    {
        const int m = balanceModes[j];
        const auto db = fundamentalOverSecond (outputs[m], intended.hz[m], intended.held, start + rig.latency,
                                               start + rig.latency + sung.noteLength, rate);
        double sum = 0.0;
        for (double d : db)
            sum += d;
        r.outputDb[j] = db.empty() ? 0.0 : sum / (double) db.size();
        const double ratio = std::pow (2.0, sweepModes[m].shift / 12.0);
        r.envelopeDb[j] = envelopeAt (harmonics, ratio) - envelopeAt (harmonics, 2.0 * ratio);
        r.trueDb[j] = trueEnvelopeDb (type, vowel, f0, ratio * f0, rate) - trueEnvelopeDb (type, vowel, f0, 2.0 * ratio * f0, rate);
    }

    // Where the voiced marks of the settled part sit in the glottal cycle (the pulses keep to the
    // sung pitch's phase within the jitter, a few thousandths of a period), from the closure on.
    std::vector<double> cycles ((size_t) (to - start) + 1, 0.0);
    for (int i = start; i < to; ++i)
        cycles[(size_t) (i - start) + 1] = cycles[(size_t) (i - start)] + sung.hz[(size_t) i] / rate;
    const auto spec = specOf (type);
    std::complex<double> place {};
    for (const auto& mk : marks)
        if (mk.voiced && mk.position >= from && mk.position < to)
        {
            const double cycle = cycles[(size_t) (mk.position - start)] + mk.fraction * sung.hz[(size_t) mk.position] / rate;
            place += std::polar (1.0, twoPi * (cycle - spec.opening - spec.closing));
        }
    r.markPhase = std::arg (place) / twoPi;
    return r;
}

void balance (const Options& o, double rate)
{
    std::vector<BalanceNote> notes;
    for (VoiceType t : { VoiceType::modal, VoiceType::breathy })
        for (Vowel v : balanceVowels)
            for (int note = balanceLowest; note <= balanceHighest; ++note)
                notes.push_back ({ t, v, note, {}, {}, {}, 0.0, 0.0, 0.0 });
    inParallel (notes.size(), o.jobs, [&] (size_t k, int) { notes[k] = balanceOf (notes[k].type, notes[k].vowel, notes[k].midiNote, rate); });

    auto nameOfNote = [] (const BalanceNote& n)
    { return std::string (nameOf (n.type)) + " female " + nameOf (n.vowel) + " " + std::to_string ((int) std::lround (midiToHz (n.midiNote))) + " Hz"; };
    std::printf ("%.0f Hz: fundamental over second harmonic (dB, mean over the settled note) against the input's envelope at the new "
                 "pitch (measured harmonics, and the generator's own)\n",
                 rate);
    std::printf ("%-28s %-9s %7s %9s %7s %7s %10s %13s  %s\n", "note", "mode", "output", "envelope", "diff", "true", "diff true",
                 "input (true)", "marks: periods after the closure");
    for (const auto& n : notes)
    {
        const auto name = nameOfNote (n);
        if (! o.only.empty() && name.find (o.only) == std::string::npos)
            continue;
        for (int j = 0; j < 2; ++j)
            std::printf ("%-28s %-9s %+7.1f %+9.1f %+7.1f %+7.1f %+10.1f %+6.1f (%+5.1f)  marks %+.2f\n", name.c_str(),
                         sweepModes[balanceModes[j]].name, n.outputDb[j], n.envelopeDb[j], n.outputDb[j] - n.envelopeDb[j],
                         n.trueDb[j], n.outputDb[j] - n.trueDb[j], n.inputDb, n.inputTrueDb, n.markPhase);
    }

    std::printf ("per vowel (goal: within %.0f dB of the envelope): mean |diff|, worst, notes within; the same against the true "
                 "envelope\n",
                 balanceGoalDb);
    for (VoiceType t : { VoiceType::modal, VoiceType::breathy })
        for (Vowel v : balanceVowels)
            for (int j = 0; j < 2; ++j)
            {
                int count = 0, within = 0, withinTrue = 0;
                double sum = 0.0, worst = 0.0, sumTrue = 0.0, worstTrue = 0.0;
                int worstNote = 0;
                for (const auto& n : notes)
                {
                    if (n.type != t || n.vowel != v)
                        continue;
                    const double d = std::abs (n.outputDb[j] - n.envelopeDb[j]), dt = std::abs (n.outputDb[j] - n.trueDb[j]);
                    ++count;
                    sum += d;
                    sumTrue += dt;
                    within += d <= balanceGoalDb ? 1 : 0;
                    withinTrue += dt <= balanceGoalDb ? 1 : 0;
                    worstTrue = std::max (worstTrue, dt);
                    if (d > worst)
                    {
                        worst = d;
                        worstNote = n.midiNote;
                    }
                }
                std::printf ("%-8s %-4s %-9s %5.1f %5.1f dB (%3.0f Hz) %2d of %2d   true %5.1f %5.1f dB %2d of %2d\n", nameOf (t),
                             nameOf (v), sweepModes[balanceModes[j]].name, sum / count, worst, midiToHz (worstNote), within, count,
                             sumTrue / count, worstTrue, withinTrue, count);
            }
}

} // namespace

int main (int argc, char** argv)
{
    keepFreedMemory();
    Options o;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--step" && i + 1 < argc)
            o.step = std::max (1, std::atoi (argv[++i]));
        else if (a == "--jobs" && i + 1 < argc)
            o.jobs = std::max (1, std::atoi (argv[++i]));
        else if (a == "--rate" && i + 1 < argc)
        {
            o.rates.clear();
            for (std::string list = argv[++i]; ! list.empty();)
            {
                const auto comma = list.find (',');
                o.rates.push_back (std::atof (list.substr (0, comma).c_str()));
                list = comma == std::string::npos ? "" : list.substr (comma + 1);
            }
        }
        else if (a == "--list")
            o.list = true;
        else if (a == "--only" && i + 1 < argc)
            o.only = argv[++i];
        else if (a == "--onsets")
            o.onsets = true;
        else if (a == "--takes")
            o.takes = true;
        else if (a == "--holes")
            o.holes = true;
        else if (a == "--balance")
            o.balance = true;
        else if (a == "--every-note")
            o.everyNote = true;
        else if (a == "--grid-delay" && i + 1 < argc)
            sweepGridDelay = std::max (0.0, std::atof (argv[++i]));
        else if (a == "--onset-step" && i + 1 < argc)
            o.onsetStep = std::max (1, std::atoi (argv[++i]));
        else
        {
            std::fprintf (stderr,
                          "usage: %s [--rate HZ[,HZ...]] [--step N] [--jobs N] [--list] [--only TEXT] [--onsets] [--takes] [--holes] [--balance] [--every-note] [--onset-step N] [--grid-delay N]\n",
                          argv[0]);
            return 2;
        }
    }

    for (double rate : o.rates)
    {
        if (! (rate >= 8000.0))
        {
            std::fprintf (stderr, "%s: not a sample rate\n", argv[0]);
            return 2;
        }
        if (o.balance)
            balance (o, rate);
        else if (o.holes)
            holes (o, rate);
        else if (o.takes)
            takes (o, rate);
        else if (o.onsets)
            onsets (o, rate);
        else
            sustained (o, rate);
    }
    return 0;
}
