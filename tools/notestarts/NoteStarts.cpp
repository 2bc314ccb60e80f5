// How every voice starts a note after a rest, through the whole engine (tests/unit/NoteStartTools.h):
// male /a/ /o/ A2-E4 and female /a/ /o/ G3-E4, 0.35 s notes after rests of 40-500 ms, per rate and
// latency mode:
//   harmony     voice 1 of HARMONY (Scale, Fixed, MIDI Chord), TUNE and PITCH off, at the harmony
//               formants given: the entry's median, 90th percentile and latest (ms after the input),
//               the notes 10 ms or more late, over 7.5 ms, never sounding, and the holes after the
//               entry (1 ms or more) with the longest
//   tune        the lead in TUNE (Chromatic, Retune Speed 0) at each formant: the notes that start
//               1 ms or more late, the latest, and the holes
//   pitch       the lead in PITCH at -12, -5, +5 and +12: the same
// Built with the benchmarks; run by hand:
//   build/bench/corvane_note_starts [--rate HZ[,HZ...]] [--step N] [--formants F[,F...]] [--list]
//                                   [--only harmony|tune|pitch]
// --list prints every note that starts 1 ms or more late, never sounds or has a hole.

#include "tests/unit/NoteStartTools.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace
{

struct Options
{
    std::vector<double> rates { 44100.0, 48000.0, 96000.0 };
    std::vector<float> formants { -12.0f, -6.0f, 0.0f, 6.0f, 12.0f };
    int step = 1;
    bool list = false;
    std::string only;
};

std::vector<double> numbers (const std::string& text)
{
    std::vector<double> v;
    std::stringstream s (text);
    for (std::string part; std::getline (s, part, ',');)
        v.push_back (std::atof (part.c_str()));
    return v;
}

std::string noteName (const StartNote& n)
{
    static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    char text[96];
    std::snprintf (text, sizeof text, "%s %s %s%d after %.0f ms", nameOf (n.sex), nameOf (n.vowel), names[n.midiNote % 12],
                   n.midiNote / 12 - 1, 1000.0 * n.restSeconds);
    return text;
}

void printRow (const char* what, const StartSummary& s)
{
    std::printf ("  %-34s median %5.1f  p90 %5.1f  max %5.1f ms | late >=1 %2d  >7.5 %2d  >=10 %2d  silent %2d of %d | holes %2d, longest %4.1f ms\n",
                 what, s.medianMs, s.p90Ms, s.maxMs, s.late1, s.late7, s.late10, s.silent, s.notes, s.holes, s.longestHoleMs);
}

void listNotes (const std::vector<StartNote>& notes, const std::vector<VoiceStart>& starts)
{
    for (size_t k = 0; k < notes.size(); ++k)
    {
        const auto& s = starts[k];
        if (s.entryMs < 1.0 && s.sounded && s.holesMs.empty())
            continue;
        std::printf ("      %-32s %s %5.1f ms", noteName (notes[k]).c_str(), s.sounded ? "entry" : "SILENT", s.entryMs);
        for (size_t h = 0; h < s.holesMs.size(); ++h)
            std::printf ("  hole of %.1f ms at %.1f ms", s.holesMs[h], s.holesAtMs[h]);
        std::printf ("\n");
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
        if (a == "--rate" && i + 1 < argc)
            o.rates = numbers (argv[++i]);
        else if (a == "--formants" && i + 1 < argc)
        {
            o.formants.clear();
            for (double f : numbers (argv[++i]))
                o.formants.push_back ((float) f);
        }
        else if (a == "--step" && i + 1 < argc)
            o.step = std::max (1, std::atoi (argv[++i]));
        else if (a == "--only" && i + 1 < argc)
            o.only = argv[++i];
        else if (a == "--list")
            o.list = true;
        else
        {
            std::fprintf (stderr, "usage: corvane_note_starts [--rate HZ[,HZ...]] [--step N] [--formants F[,F...]] [--list] [--only harmony|tune|pitch]\n");
            return 2;
        }
    }

    const auto notes = startNotes (o.step);
    for (double rate : o.rates)
    {
        const auto take = renderStartTake (notes, rate);
        for (bool low : { false, true })
        {
            std::printf ("%.0f Hz, %s latency, %zu notes\n", rate, low ? "low" : "normal", notes.size());

            auto show = [&] (const std::string& what, const std::vector<VoiceStart>& starts)
            {
                printRow (what.c_str(), summarise (starts));
                if (o.list)
                    listNotes (notes, starts);
            };

            if (o.only.empty() || o.only == "harmony")
            {
                static const char* modes[] = { "Scale", "Fixed", "MIDI Chord" };
                for (int mode = 0; mode < 3; ++mode)
                    for (float f : o.formants)
                    {
                        if (f != 0.0f && mode != 1)
                            continue; // the formants on Fixed alone
                        char what[64];
                        std::snprintf (what, sizeof what, "harmony %s, formant %+.0f", modes[mode], f);
                        const auto both = bothHarmonyStarts (take, rate, low, mode, f);
                        show (what, both.voice[0]);
                        show (std::string (what) + " v2", both.voice[1]);
                    }
            }
            if (o.only.empty() || o.only == "tune")
                for (float f : o.formants)
                {
                    char what[64];
                    std::snprintf (what, sizeof what, "tune, formant %+.0f", f);
                    show (what, leadStarts (take, rate, low, f));
                }
            if (o.only.empty() || o.only == "pitch")
                for (float shift : { -12.0f, -5.0f, 5.0f, 12.0f })
                {
                    char what[64];
                    std::snprintf (what, sizeof what, "pitch %+.0f", shift);
                    show (what, leadStarts (take, rate, low, 0.0f, true, shift));
                }
            std::fflush (stdout);
        }
    }
    return 0;
}
