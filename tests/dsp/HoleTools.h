#pragma once

// Test-only: holes in a shifted voice. A hole is a stretch where a voice falls silent while the
// singer still sounds: 1 ms or more of output under 1e-5 (-100 dBFS) on every sample, while the
// input one latency earlier sounds: above 1e-3 (-60 dBFS, the shifter input's quiet floor), or
// between two samples above it no more than 2 ms apart, which bridges the zero crossings of a low
// voice (its envelope over the stretch is clearly above silence) and reaches no further than the
// sound itself: a voice that ends with the input's fade is not holed there.
//
// The voices run on SweepRig (OctaveSweepTools.h) in either latency mode, over two kinds of take:
// the octave sweep's notes sung one after another with 0.2 s gaps (onsetTakes), and low male notes
// after a rest with a leap of a fifth (leapTakes), where the grid is put on the voice's cycles
// anew at every onset.

#include "OctaveSweepTools.h"

#include <string>
#include <vector>

namespace corvane::test
{
namespace
{

constexpr float holeSilence = 1.0e-5f;
constexpr float holeInputSounds = 1.0e-3f;
constexpr double holeInputWindowSeconds = 0.002;
constexpr double holeShortestSeconds = 0.001;

// A hole: where it starts in the output (aligned as SweepRig gives it: output sample i belongs
// with input sample i - latency) and its length, in samples.
struct Hole
{
    int start;
    int length;
};

inline std::vector<Hole> findHoles (const std::vector<float>& output, const std::vector<float>& input, int latency, double sampleRate)
{
    // Whether the input sounds at each sample: above the floor, or between two samples above it
    // that lie within the window of each other. That bridges a low voice's zero crossings without
    // reaching past either end of a sound into the silence around it.
    const int n = (int) input.size(), window = (int) std::lround (holeInputWindowSeconds * sampleRate);
    std::vector<int> lastLoud ((size_t) n), nextLoud ((size_t) n);
    for (int i = 0, last = -(1 << 30); i < n; ++i)
        lastLoud[(size_t) i] = last = std::abs (input[(size_t) i]) > holeInputSounds ? i : last;
    for (int i = n - 1, next = 1 << 30; i >= 0; --i)
        nextLoud[(size_t) i] = next = std::abs (input[(size_t) i]) > holeInputSounds ? i : next;
    auto sounds = [&] (int at) { return at >= 0 && at < n && nextLoud[(size_t) at] - lastLoud[(size_t) at] <= window; };

    std::vector<Hole> holes;
    const int m = std::min ((int) output.size(), n + latency);
    for (int i = latency, run = 0; i <= m; ++i)
    {
        if (i < m && std::abs (output[(size_t) i]) < holeSilence && sounds (i - latency))
        {
            ++run;
            continue;
        }
        if (run > 0 && run >= holeShortestSeconds * sampleRate)
            holes.push_back ({ i - run, run });
        run = 0;
    }
    return holes;
}

// The voices measured: the lead voice at the PITCH shifts a user meets, a harmony voice a third
// up, and the octave voices.
inline std::vector<RigVoice> holeVoices()
{
    using K = RigVoice::Kind;
    return { { K::lead, 0.0f },    { K::lead, 5.0f },    { K::lead, -5.0f },  { K::lead, 12.0f },
             { K::lead, -12.0f },  { K::harmony, 4.0f }, { K::octaveDown },   { K::octaveUp } };
}

// A take and the gap before, between and after its notes.
struct HoleTake
{
    OnsetTake take;
    double gapSeconds = takeGapSeconds;
    bool leap = false;

    std::string name() const
    {
        return std::string (leap ? "leap " : "") + nameOf (take.type) + " " + nameOf (take.sex) + " " + nameOf (take.vowel);
    }
};

// Low male notes after a rest with a leap of a fifth: the note, 0.25 s of silence and the note a
// fifth up, for every `step`-th root from E2 to A3, on /a/, /o/ and /u/ (modal).
inline std::vector<HoleTake> leapTakes (int step = 1)
{
    std::vector<HoleTake> takes;
    for (Vowel v : { Vowel::a, Vowel::o, Vowel::u })
        for (int root = 40; root <= 57; root += step)
            takes.push_back ({ { VoiceType::modal, Sex::male, v, { root, root + 7 } }, 0.25, true });
    return takes;
}

// A hole of one voice within a take: the note it falls in (by index) and where.
struct NoteHole
{
    int voice;
    int note;
    double msIntoNote, ms;
};

// Every hole of every voice of `voices` over a take, in one latency mode.
inline std::vector<NoteHole> takeHoles (const HoleTake& take, double sampleRate, bool lowLatency, const std::vector<RigVoice>& voices)
{
    const auto sung = renderTake (take.take, sampleRate, take.gapSeconds);
    SweepRig rig (sampleRate, lowLatency);
    std::vector<std::vector<float>> outputs;
    rig.runVoices (sung.samples, voices, outputs);

    std::vector<NoteHole> found;
    for (size_t v = 0; v < voices.size(); ++v)
        for (const auto& h : findHoles (outputs[v], sung.samples, rig.latency, sampleRate))
        {
            const int at = h.start - rig.latency;
            int k = 0;
            while (k + 1 < (int) sung.starts.size() && sung.starts[(size_t) k + 1] <= at)
                ++k;
            found.push_back ({ (int) v, k, 1000.0 * (at - sung.starts[(size_t) k]) / sampleRate, 1000.0 * h.length / sampleRate });
        }
    return found;
}

// Holes counted: all (1 ms or more), those of 2 ms or more and of 5 ms or more, and the longest.
struct HoleTally
{
    int holes = 0, over2 = 0, over5 = 0;
    double longestMs = 0.0;

    void add (double ms)
    {
        ++holes;
        over2 += ms >= 2.0 ? 1 : 0;
        over5 += ms >= 5.0 ? 1 : 0;
        longestMs = std::max (longestMs, ms);
    }
};

} // namespace
} // namespace corvane::test
