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
// --grid-delay N starts the marks N samples later, to see how much a figure hangs on where the grid
// falls in the cycles (the sustained rows' notes, which sound from the input's start: a sound after
// silence, as in the takes, lays its grid from where it rose whatever the delay).
//
// Built with the benchmarks; run by hand:
//   build/bench/corvane_octave_sweep [--rate HZ[,HZ...]] [--step N] [--jobs N] [--list] [--only TEXT]
//                                    [--onsets] [--onset-step N] [--takes] [--every-note] [--grid-delay N]
// --rate takes one rate or several (44100,48000,96000), each printed in turn. --list prints every
// item that fails against the reference, with its figures and its share with the marks laid by
// each glottal cycle's own rate (cycle marks: a tracker that follows every cycle exactly, jitter
// and all), and every item whose tracker is off in over 2 % of its analyses, with the interval
// it typically takes; with --onsets, every note off at its onset, with each analysis off (ms
// from the first analysis within the note: semitones off). --only keeps the items (or the
// notes) whose name holds TEXT. --onset-step N sings every Nth semitone of every voice type in
// place of each type's own step (the goal's "before" then does not apply).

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
    bool list = false, onsets = false, takes = false, everyNote = false;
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
        else if (a == "--every-note")
            o.everyNote = true;
        else if (a == "--grid-delay" && i + 1 < argc)
            sweepGridDelay = std::max (0.0, std::atof (argv[++i]));
        else if (a == "--onset-step" && i + 1 < argc)
            o.onsetStep = std::max (1, std::atoi (argv[++i]));
        else
        {
            std::fprintf (stderr,
                          "usage: %s [--rate HZ[,HZ...]] [--step N] [--jobs N] [--list] [--only TEXT] [--onsets] [--takes] [--every-note] [--onset-step N] [--grid-delay N]\n",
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
        if (o.takes)
            takes (o, rate);
        else if (o.onsets)
            onsets (o, rate);
        else
            sustained (o, rate);
    }
    return 0;
}
