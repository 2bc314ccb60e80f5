// The octave sweep: sung voices of three types (modal, breathy, weak odd harmonics), male
// 82-392 Hz and female 175-880 Hz, five vowels, and lines with octave leaps, through the lead
// voice in TUNE (chromatic, Retune Speed 0) and PITCH -12, -5, +5, +12 (tests/dsp/
// OctaveSweepTools.h). Prints one row per voice type and mode:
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
// tracker is off (an octave or a fifth) in over 2 % of its settled analyses, and the worst share
// off. Built with the benchmarks; run by hand:
//   build/bench/corvane_octave_sweep [--step 2] [--jobs 3] [--rate 48000] [--list] [--only TEXT]
// --list prints every item that fails against the reference, with its figures and its share with
// the marks laid by each glottal cycle's own rate (cycle marks: a tracker that follows every
// cycle exactly, jitter and all); --only keeps the items whose name holds TEXT.

#include "tests/dsp/OctaveSweepTools.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using namespace corvane::test;

int main (int argc, char** argv)
{
    int step = 1, jobs = 3;
    double rate = 48000.0;
    bool list = false;
    std::string only;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--step" && i + 1 < argc)
            step = std::max (1, std::atoi (argv[++i]));
        else if (a == "--jobs" && i + 1 < argc)
            jobs = std::max (1, std::atoi (argv[++i]));
        else if (a == "--rate" && i + 1 < argc)
            rate = std::atof (argv[++i]);
        else if (a == "--list")
            list = true;
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else
        {
            std::fprintf (stderr, "usage: %s [--step N] [--jobs N] [--rate HZ] [--list] [--only TEXT]\n", argv[0]);
            return 2;
        }
    }

    std::vector<SweepItem> items;
    for (VoiceType t : allVoiceTypes)
        for (Sex s : { Sex::male, Sex::female })
        {
            for (auto& it : sweepNotes (t, s, step))
                if (only.empty() || it.name.find (only) != std::string::npos)
                    items.push_back (it);
            for (auto& it : sweepLines (t, s))
                if (only.empty() || it.name.find (only) != std::string::npos)
                    items.push_back (it);
        }

    std::vector<ItemResult> results (items.size());
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back ([&]
        {
            SweepMeasurer measurer;
            for (size_t k; (k = next++) < items.size();)
                results[k] = runItem (items[k], rate, measurer);
        });
    for (auto& t : threads)
        t.join();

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
                // analyses an octave or a fifth off, "worst off" the most such analyses.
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

    SweepMeasurer listMeasurer;
    if (list)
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
                             100.0 * r.offShare(), 100.0 * ref.offShare(), moved, 100.0 * byCycle.offShare(), r.off[1], r.off[2],
                             r.frames, 100.0 * results[k].trackerOff, 100.0 * results[k].trackerHigh);
            }
        }
    return 0;
}
