#pragma once

// Test-only: how each voice of the whole engine starts a note sung after a rest. A take is notes
// of 0.35 s with a 1 ms attack, each after a rest of 40, 80, 150, 300 or 500 ms in turn (modal,
// no vibrato: the onset is what is measured, not the tracker's hold on a moving pitch), run
// through VocalChain in 512-sample blocks as a host runs it. Per note:
// - the entry: from the input's first sample over 0.003 to the voice's first over 1e-4, on the
//   input's time line (the output one latency earlier), 0 where the voice comes first;
// - whether the voice sounds at all while the note does;
// - the holes after the entry (tests/dsp/HoleTools.h: 1 ms or more under -100 dBFS while the
//   input sounds).
// A harmony voice is the output's left channel with HARMONY on minus the same render with it off,
// its pan full left: the lead is the same in both, so what is left is that voice alone.

#include "dsp/engine/VocalChain.h"
#include "tests/dsp/HoleTools.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace corvane::test
{
namespace
{

constexpr double startNoteSeconds = 0.35, startAttackSeconds = 0.001;
constexpr double startRests[] = { 0.04, 0.08, 0.15, 0.3, 0.5 };
constexpr float startInputOver = 0.003f, startVoiceOver = 1.0e-4f;

struct StartNote
{
    Sex sex;
    Vowel vowel;
    int midiNote;
    double restSeconds;
};

// Male /a/ and /o/ from A2 to E4, female from G3 to E4, every `step`-th semitone; the rests
// taken in turn, so each rest meets low and high notes.
inline std::vector<StartNote> startNotes (int step = 1)
{
    std::vector<StartNote> notes;
    int k = 0;
    for (Sex sex : { Sex::male, Sex::female })
        for (Vowel v : { Vowel::a, Vowel::o })
            for (int m = sex == Sex::male ? 45 : 55; m <= 64; m += step)
                notes.push_back ({ sex, v, m, startRests[(size_t) (k++ % 5)] });
    return notes;
}

struct StartTake
{
    std::vector<float> samples;
    std::vector<int> starts, ends; // where each note begins and ends
};

inline StartTake renderStartTake (const std::vector<StartNote>& notes, double rate)
{
    StartTake t;
    t.samples.assign ((size_t) (0.3 * rate), 0.0f);
    const int attack = std::max (1, (int) std::lround (startAttackSeconds * rate));
    for (const auto& n : notes)
    {
        t.samples.resize (t.samples.size() + (size_t) std::lround (n.restSeconds * rate), 0.0f);
        auto performance = sweepPerformance (VoiceType::modal, n.sex, n.vowel, n.midiNote);
        performance.vibratoCents = 0.0;
        auto sung = sungNote (sweepVoice (VoiceType::modal, n.sex, n.vowel, n.midiNote), performance, rate, startNoteSeconds);
        const int len = (int) sung.samples.size();
        for (int i = 0; i < attack && i < len; ++i)
        {
            sung.samples[(size_t) i] *= (float) i / attack;
            sung.samples[(size_t) (len - 1 - i)] *= (float) i / attack;
        }
        t.starts.push_back ((int) t.samples.size());
        t.samples.insert (t.samples.end(), sung.samples.begin(), sung.samples.end());
        t.ends.push_back ((int) t.samples.size());
    }
    t.samples.resize (t.samples.size() + (size_t) (0.3 * rate), 0.0f);
    return t;
}

// Every block off; the caller turns on what it measures.
inline ChainParams startParamsAllOff()
{
    ChainParams p;
    for (auto& on : p.blockOn)
        on = false;
    return p;
}

// HARMONY as a singer sets it to hear one voice: voice 1 full left at 100 %, voice 2 full right,
// no humanize, no timing offsets. `mode` 0 Scale (3rd and 5th above), 1 Fixed (+4, +7), 2 MIDI
// Chord (the held notes given to runEngine).
inline ChainParams harmonyParams (int mode, float formant = 0.0f)
{
    auto p = startParamsAllOff();
    p.blockOn[blockHarmony] = true;
    p.harmFixed = mode == 1;
    p.harmMidiChord = mode == 2;
    p.key = 0;
    p.scale = 1;
    p.h1Interval = 6;
    p.h2Interval = 8;
    p.h1FixedSemis = 4;
    p.h2FixedSemis = 7;
    p.h1Level = p.h2Level = 1.0f;
    p.h1Pan = -1.0f;
    p.h2Pan = 1.0f;
    p.harmHuman = 0.0f;
    p.h1Formant = p.h2Formant = formant;
    p.h1Timing = p.h2Timing = 0.0f;
    return p;
}

// The engine's output over the take, and its latency.
struct EngineRun
{
    std::vector<float> left, right;
    int latency = 0;
};

inline EngineRun runEngine (const ChainParams& p, const std::vector<float>& input, double rate, bool lowLatency,
                            const std::vector<int>& heldNotes = {})
{
    auto engine = std::make_unique<VocalChain>();
    engine->prepare (rate, 512);
    engine->setLowLatency (lowLatency);
    juce::MidiBuffer held, none;
    for (int n : heldNotes)
        held.addEvent (juce::MidiMessage::noteOn (1, n, 0.8f), 0);

    EngineRun run { input, input, engine->latencySamples };
    for (int start = 0; start < (int) input.size(); start += 512)
    {
        float* channels[2] = { run.left.data() + start, run.right.data() + start };
        engine->process (p, channels, 2, nullptr, 0, std::min (512, (int) input.size() - start), start == 0 ? held : none, 120.0);
    }
    return run;
}

// How one voice started each note.
struct VoiceStart
{
    double entryMs = 0.0;  // 0 where the voice comes with the input or before
    bool sounded = false;  // the voice rose over 1e-4 at all while the note sounded
    std::vector<double> holesMs; // holes after the entry, within the note
    std::vector<double> holesAtMs; // where each begins, after the input's first sample over 0.003
};

inline std::vector<VoiceStart> voiceStarts (const StartTake& take, const std::vector<float>& voice, int latency, double rate)
{
    const auto holes = findHoles (voice, take.samples, latency, rate);
    std::vector<VoiceStart> starts;
    for (size_t k = 0; k < take.starts.size(); ++k)
    {
        VoiceStart s;
        const int from = take.starts[k], to = take.ends[k];
        int in = from;
        while (in < to && std::abs (take.samples[(size_t) in]) <= startInputOver)
            ++in;
        // The voice may come before the input (a grain reaches half a period back), but not from
        // the note before: the search starts halfway into the rest.
        const int searchFrom = from - (from - (k > 0 ? take.ends[k - 1] : 0)) / 2;
        int out = searchFrom;
        while (out < to && std::abs (voice[(size_t) (out + latency)]) <= startVoiceOver)
            ++out;
        s.sounded = out < to;
        s.entryMs = s.sounded ? std::max (0.0, 1000.0 * (out - in) / rate) : 1000.0 * (to - in) / rate;
        for (const auto& h : holes)
            if (const int at = h.start - latency; s.sounded && at > out && at < to)
            {
                s.holesMs.push_back (1000.0 * h.length / rate);
                s.holesAtMs.push_back (1000.0 * (at - in) / rate);
            }
        starts.push_back (s);
    }
    return starts;
}

// Entries summed up: median, 90th percentile and the latest, and how many came 1 ms, 7.5 ms and
// 10 ms or more late, or never sounded; holes of 1 ms or more after the entry, and the longest.
struct StartSummary
{
    int notes = 0, late1 = 0, late7 = 0, late10 = 0, silent = 0, holes = 0;
    double medianMs = 0.0, p90Ms = 0.0, maxMs = 0.0, longestHoleMs = 0.0;
};

inline StartSummary summarise (const std::vector<VoiceStart>& starts)
{
    StartSummary s;
    std::vector<double> ms;
    for (const auto& v : starts)
    {
        ++s.notes;
        s.silent += v.sounded ? 0 : 1;
        ms.push_back (v.entryMs);
        s.late1 += v.entryMs >= 1.0 ? 1 : 0;
        s.late7 += v.entryMs > 7.5 ? 1 : 0;
        s.late10 += v.entryMs >= 10.0 ? 1 : 0;
        for (double h : v.holesMs)
        {
            ++s.holes;
            s.longestHoleMs = std::max (s.longestHoleMs, h);
        }
    }
    if (ms.empty())
        return s;
    std::sort (ms.begin(), ms.end());
    s.medianMs = ms[ms.size() / 2];
    s.p90Ms = ms[std::min (ms.size() - 1, (size_t) std::ceil (0.9 * (double) ms.size()) - 1)];
    s.maxMs = ms.back();
    return s;
}

// Both harmony voices over a take: with HARMONY on minus with it off, voice 1 on the left and
// voice 2 on the right.
struct HarmonyStarts
{
    std::vector<VoiceStart> voice[2];
};

inline HarmonyStarts bothHarmonyStarts (const StartTake& take, double rate, bool lowLatency, int mode, float formant = 0.0f)
{
    const std::vector<int> chord = mode == 2 ? std::vector<int> { 60, 64, 67 } : std::vector<int> {};
    auto on = runEngine (harmonyParams (mode, formant), take.samples, rate, lowLatency, chord);
    auto offParams = harmonyParams (mode, formant);
    offParams.blockOn[blockHarmony] = false;
    const auto off = runEngine (offParams, take.samples, rate, lowLatency, chord);
    for (size_t i = 0; i < on.left.size(); ++i)
    {
        on.left[i] -= off.left[i];
        on.right[i] -= off.right[i];
    }
    return { { voiceStarts (take, on.left, on.latency, rate), voiceStarts (take, on.right, on.latency, rate) } };
}

inline std::vector<VoiceStart> harmonyStarts (const StartTake& take, double rate, bool lowLatency, int mode, float formant = 0.0f)
{
    return bothHarmonyStarts (take, rate, lowLatency, mode, formant).voice[0];
}

// The lead in TUNE (Chromatic, Retune Speed 0) at a formant, or in PITCH at a shift (TUNE off).
inline std::vector<VoiceStart> leadStarts (const StartTake& take, double rate, bool lowLatency, float formant, bool pitch = false,
                                           float shift = 0.0f)
{
    auto p = startParamsAllOff();
    p.blockOn[pitch ? blockPitch : blockTune] = true;
    p.scale = 0;
    p.speed = 0.0f;
    p.formant = formant;
    p.shift = shift;
    const auto run = runEngine (p, take.samples, rate, lowLatency);
    return voiceStarts (take, run.left, run.latency, rate);
}

} // namespace
} // namespace corvane::test
