// Engine cost per second of audio at 48 kHz on a sung-like signal, block 512; the worst 64-sample
// block also on low notes after rests at 48, 96 and 192 kHz in both latency modes, and the shifter's
// costliest input sample against the tracker's costliest analysis on the same notes.
// Run: build/bench/corvane_bench
// Counters: cpu_ms_per_s = CPU milliseconds spent per second of audio; realtime_x = how many
// times faster than real time one core runs the engine; worst_block_pct and worst_block_us
// (64-sample blocks) = the slowest single block's time as a percentage of that block's duration
// and in microseconds. The context line vector_path names the vector instructions the wide loops
// took on this CPU.
// The machine may be shared: compare runs with --benchmark_repetitions=5 and take the minimum
// (the CPU counters are thread CPU time, so waiting for a core is not counted, but cache and
// frequency effects of neighbours are).

#include "dsp/VectorPath.h"
#include "dsp/engine/VocalChain.h"
#include "processor/PluginProcessor.h"

#include "BenchTools.h"
#include "ChainSettings.h"
#include "SungSignal.h"
#include "tests/dsp/SungVoiceTools.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <malloc.h>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>

using namespace corvane;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    const std::vector<float>& signal()
    {
        static const auto s = corvane::bench::sungSignal (sampleRate, (int) sampleRate * 4);
        return s;
    }

    using corvane::bench::threadCpuSeconds;

    // Low sung notes (46 to 78 Hz) of 0.3 to 0.5 s, each after 0.15 to 0.3 s of silence, at the
    // given rate: each rest outlasts the shifter's quiet span, so every note restarts the mark
    // grid and has it put on its own cycles (and again from its first 40 ms), and at these
    // periods the input folded onto one cycle is at its longest. The same notes at every rate
    // (their lengths and pitches come from fixed seeds), 10.5 s in all, built once per rate.
    const std::vector<float>& lowNotesAfterRests (double rate)
    {
        using namespace corvane::test;
        static std::map<double, std::vector<float>> byRate;
        auto& out = byRate[rate];
        if (! out.empty())
            return out;

        Draw draw (51u);
        for (int k = 0; (double) out.size() < 10.5 * rate; ++k)
        {
            out.resize (out.size() + (size_t) (draw.between (0.15, 0.3) * rate), 0.0f);
            const int note = 30 + (int) (draw.uniform() * 10.0);
            const double seconds = draw.between (0.3, 0.5);
            const Vowel v = allVowels[k % 5];
            const auto sung = sweepNote (VoiceType::modal, Sex::male, v, note, rate, seconds);
            out.insert (out.end(), sung.samples.begin(), sung.samples.end());
        }
        return out;
    }

    // TUNE alone with "voice" on "Low": the tracker, the shifter's input and one lead voice, so
    // a block's cost beyond the lead voice's steady work is the tracker's analysis or the
    // shifter's burst where it puts a mark on the voice.
    ChainParams lowTuneOnlyParams()
    {
        auto p = bench::defaultChainParams();
        for (auto& on : p.blockOn)
            on = false;
        p.blockOn[blockTune] = true;
        p.voice = 2;
        return p;
    }

    const char* rateName (double rate) { return rate == 48000.0 ? "48k" : (rate == 96000.0 ? "96k" : "192k"); }

    void runEngine (benchmark::State& state, const ChainParams& params, int size)
    {
        auto chain = std::make_unique<VocalChain>();
        chain->prepare (sampleRate, size);

        const auto& input = signal();
        std::vector<float> left ((size_t) size), right ((size_t) size);
        juce::MidiBuffer midi;
        size_t position = 0;
        int64_t samples = 0;
        double worstBlock = 0.0;
        // The plug-in processes with denormals flushed to zero, as its processBlock sets it up.
        const juce::ScopedNoDenormals noDenormals;
        const double cpuStart = threadCpuSeconds();

        for (auto _ : state)
        {
            for (int i = 0; i < size; ++i)
            {
                left[(size_t) i] = right[(size_t) i] = input[position];
                if (++position == input.size())
                    position = 0;
            }

            float* channels[2] = { left.data(), right.data() };
            const float* sidechain[1] = { left.data() };
            const auto start = std::chrono::steady_clock::now();
            chain->process (params, channels, 2, sidechain, 1, size, midi, 120.0);
            const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            worstBlock = std::max (worstBlock, elapsed);
            benchmark::DoNotOptimize (left.data());
            samples += size;
        }

        const double audioSeconds = (double) samples / sampleRate;
        const double cpuSeconds = threadCpuSeconds() - cpuStart;
        state.counters["cpu_ms_per_s"] = 1000.0 * cpuSeconds / audioSeconds;
        state.counters["realtime_x"] = audioSeconds / cpuSeconds;
        state.counters["worst_block_pct"] = 100.0 * worstBlock / (size / sampleRate);
    }

    // The worst 64-sample block of a fixed 10 s stretch of `input` at `rate`, by thread CPU time
    // so that time spent descheduled on a loaded machine does not count as the engine's; the
    // least of the runs' worsts, as a neighbour's cache traffic only ever adds.
    void worstBlockOverTenSeconds (benchmark::State& state, const ChainParams& params, double rate = sampleRate,
                                   const std::vector<float>& input = signal(), bool lowLatency = false)
    {
        constexpr int size = 64;
        const int blocks = (int) (10.0 * rate) / size;
        std::vector<float> left ((size_t) size), right ((size_t) size);
        juce::MidiBuffer midi;
        double worstOfRuns = 0.0, totalCpu = 0.0;
        int runs = 0;
        const juce::ScopedNoDenormals noDenormals;

        for (auto _ : state)
        {
            auto chain = std::make_unique<VocalChain>();
            chain->prepare (rate, size);
            chain->setLowLatency (lowLatency);
            size_t position = 0;
            double worst = 0.0;
            const double runStart = threadCpuSeconds();

            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < size; ++i)
                {
                    left[(size_t) i] = right[(size_t) i] = input[position];
                    if (++position == input.size())
                        position = 0;
                }

                float* channels[2] = { left.data(), right.data() };
                const float* sidechain[1] = { left.data() };
                const double start = threadCpuSeconds();
                chain->process (params, channels, 2, sidechain, 1, size, midi, 120.0);
                worst = std::max (worst, threadCpuSeconds() - start);
                benchmark::DoNotOptimize (left.data());
            }

            totalCpu += threadCpuSeconds() - runStart;
            worstOfRuns = runs == 0 ? worst : std::min (worstOfRuns, worst);
            ++runs;
        }

        state.counters["cpu_ms_per_s"] = 1000.0 * totalCpu / (10.0 * runs);
        state.counters["worst_block_pct"] = 100.0 * worstOfRuns / (size / rate);
        state.counters["worst_block_us"] = 1.0e6 * worstOfRuns;
    }

    // The shifter's input step alone, sample by sample, against the tracker's: the engine's
    // tracker and shifter input (set up by the engine for "voice" on "Low" in the latency mode)
    // fed the low notes directly, each call timed on its own. The input is the same on every
    // run, so each sample's cost is taken as the least of the runs' (a sample the thread was
    // interrupted or descheduled in, on a steady clock, costs more on one run only), and the worst
    // sample is the most of those. shifter_worst_us is the costliest input sample for the shifter
    // (where it puts a mark on the voice's cycles), tracker_worst_us the tracker's (an analysis),
    // and shifter_over_tracker the one over the other: the shifter's burst is meant to stay within
    // what an analysis already costs. folds counts the times a run folded the input onto a period
    // (a voiced stretch's grid put on the voice, or on it again from its first 40 ms), lowest_hz
    // the lowest pitch the tracker gave the marks.
    void shifterWorstSample (benchmark::State& state, double rate, bool lowLatency)
    {
        const auto& input = lowNotesAfterRests (rate);
        auto chain = std::make_unique<VocalChain>();
        chain->prepare (rate, 64);
        chain->setLowLatency (lowLatency);
        {
            std::vector<float> left (64, 0.0f), right (64, 0.0f);
            float* channels[2] = { left.data(), right.data() };
            const float* sidechain[1] = { left.data() };
            chain->process (lowTuneOnlyParams(), channels, 2, sidechain, 1, 64, juce::MidiBuffer(), 120.0);
        }
        auto& tracker = chain->tracker;
        auto& shifter = chain->shifterInput;

        using Clock = std::chrono::steady_clock;
        constexpr double unmeasured = std::numeric_limits<double>::infinity();
        std::vector<double> trackerCost (input.size(), unmeasured), shifterCost (input.size(), unmeasured);
        int folds = 0;
        float longestPeriod = 0.0f;
        const juce::ScopedNoDenormals noDenormals;

        for (auto _ : state)
        {
            chain->reset();
            folds = 0;
            for (size_t i = 0; i < input.size(); ++i)
            {
                const double alignedAt = shifter.alignedAt;
                const bool settled = shifter.settled;
                const auto t0 = Clock::now();
                tracker.pushSample (input[i]);
                const auto t1 = Clock::now();
                shifter.pushSample (input[i], tracker);
                const auto t2 = Clock::now();
                trackerCost[i] = std::min (trackerCost[i], std::chrono::duration<double> (t1 - t0).count());
                shifterCost[i] = std::min (shifterCost[i], std::chrono::duration<double> (t2 - t1).count());
                const bool movedOntoVoice = shifter.alignedAt != alignedAt && shifter.alignedAt != 0.0;
                folds += movedOntoVoice || (shifter.settled && ! settled) ? 1 : 0;
                if (tracker.voiced)
                    longestPeriod = std::max (longestPeriod, tracker.period);
            }
            benchmark::DoNotOptimize (shifter.markCount);
        }

        const double trackerWorst = *std::max_element (trackerCost.begin(), trackerCost.end());
        const double shifterWorst = *std::max_element (shifterCost.begin(), shifterCost.end());
        state.counters["shifter_worst_us"] = 1.0e6 * shifterWorst;
        state.counters["tracker_worst_us"] = 1.0e6 * trackerWorst;
        state.counters["shifter_over_tracker"] = shifterWorst / trackerWorst;
        state.counters["folds"] = folds;
        state.counters["lowest_hz"] = longestPeriod > 0.0f ? rate / longestPeriod : 0.0;
    }

    void registerCase (const std::string& name, std::function<ChainParams()> make, int size = blockSize)
    {
        auto* b = benchmark::RegisterBenchmark (name.c_str(), [make, size] (benchmark::State& state) { runEngine (state, make(), size); })
            ->Unit (benchmark::kMicrosecond);
        // A fixed number of blocks lets two runs under an instruction counter be subtracted, which
        // leaves the per-block cost without the start-up (see README).
        if (const char* blocks = std::getenv ("CORVANE_BENCH_BLOCKS"); blocks != nullptr && std::atoi (blocks) > 0)
            b->Iterations (std::atoi (blocks));
        else
            b->MinTime (1.0);
    }

    // The tracker's analysis runs all at once when a hop completes: its cost is the burst a
    // single short block can carry on top of the steady per-sample work. Each iteration feeds
    // one hop of the sung signal at full rate, so the analysis sees new samples every time as
    // it does in the engine (a repeated analysis of unchanged samples would measure nothing
    // real). pct_of_64_block is the analysis alone: the cost of a hop minus the cost of feeding
    // the same samples into a tracker that never reaches its hop; hop_pct_of_64_block is the
    // whole hop, feed included; voiced_pct is the share of hops that were analysed as voiced.
    // Sung notes of one voice type (tests/dsp/SungVoiceTools.h), half a second each over the
    // male and female ranges (87 to 932 Hz, tracked with "voice" on "Mid"): the voices whose
    // octave the tracker weighs in most analyses.
    std::vector<float> sungVoices (corvane::test::VoiceType type)
    {
        using namespace corvane::test;
        std::vector<float> out;
        const Vowel vowels[] = { Vowel::a, Vowel::e, Vowel::i, Vowel::o, Vowel::u };
        for (int k = 0; k < 10; ++k)
        {
            const Sex sex = k % 2 == 0 ? Sex::male : Sex::female;
            const int note = (sex == Sex::male ? 41 : 55) + 3 * k;
            const Vowel v = vowels[k % 5];
            const auto sung = sweepNote (type, sex, v, note, sampleRate, 0.5);
            out.insert (out.end(), sung.samples.begin(), sung.samples.end());
        }
        return out;
    }

    const std::vector<float>& breathyVoices()
    {
        static const auto s = sungVoices (corvane::test::VoiceType::breathy);
        return s;
    }

    const std::vector<float>& weakOddVoices()
    {
        static const auto s = sungVoices (corvane::test::VoiceType::weakOdd);
        return s;
    }

    void trackerAnalysis (benchmark::State& state, const std::vector<float>& input, int voiceRange)
    {
        PitchTracker tracker, feedOnly;
        for (auto* t : { &tracker, &feedOnly })
        {
            t->prepare (sampleRate);
            t->setLagRangeForVoice (voiceRange, false);
        }
        feedOnly.hop = std::numeric_limits<int32_t>::max();

        const int perHop = tracker.hop * tracker.decimation;
        size_t position = 0;
        for (size_t i = 0; i < input.size(); ++i)
            tracker.pushSample (input[i]);

        int64_t hops = 0, voicedHops = 0;
        const double cpuStart = threadCpuSeconds();
        for (auto _ : state)
        {
            for (int i = 0; i < perHop; ++i)
            {
                tracker.pushSample (input[position]);
                position = (position + 1) % input.size();
            }
            voicedHops += tracker.voiced ? 1 : 0;
            ++hops;
            benchmark::DoNotOptimize (tracker.period);
        }
        const double perHopCost = (threadCpuSeconds() - cpuStart) / (double) hops;

        position = 0;
        const double feedStart = threadCpuSeconds();
        for (int64_t h = 0; h < hops; ++h)
        {
            for (int i = 0; i < perHop; ++i)
            {
                feedOnly.pushSample (input[position]);
                position = (position + 1) % input.size();
            }
            benchmark::DoNotOptimize (feedOnly.lastDecimated);
        }
        const double perHopFeed = (threadCpuSeconds() - feedStart) / (double) hops;

        const double block = 64.0 / sampleRate;
        state.counters["pct_of_64_block"] = 100.0 * std::max (0.0, perHopCost - perHopFeed) / block;
        state.counters["hop_pct_of_64_block"] = 100.0 * perHopCost / block;
        state.counters["voiced_pct"] = 100.0 * (double) voicedHops / (double) hops;
    }

    // The heap one engine holds once prepared at 48 kHz (its own object and every buffer it
    // sizes in prepare), from the allocator's count of bytes in use.
    void stateMemory (benchmark::State& state)
    {
        const auto inUse = []
        {
            const auto m = mallinfo2();
            return (double) m.uordblks + (double) m.hblkhd;
        };

        double bytes = 0.0;
        for (auto _ : state)
        {
            const double before = inUse();
            auto chain = std::make_unique<VocalChain>();
            chain->prepare (sampleRate, blockSize);
            bytes = inUse() - before;
            benchmark::DoNotOptimize (chain.get());
        }

        state.counters["state_kib"] = bytes / 1024.0;
    }

    void registerAll()
    {
        benchmark::RegisterBenchmark ("Memory/PerInstance48k", stateMemory)->Unit (benchmark::kMillisecond)->Iterations (1);
        benchmark::RegisterBenchmark ("TrackerAnalysis/LowVoice", [] (benchmark::State& state) { trackerAnalysis (state, signal(), 2); })
            ->Unit (benchmark::kMicrosecond);
        benchmark::RegisterBenchmark ("TrackerAnalysis/BreathyVoices", [] (benchmark::State& state) { trackerAnalysis (state, breathyVoices(), 1); })
            ->Unit (benchmark::kMicrosecond);
        benchmark::RegisterBenchmark ("TrackerAnalysis/WeakOddVoices", [] (benchmark::State& state) { trackerAnalysis (state, weakOddVoices(), 1); })
            ->Unit (benchmark::kMicrosecond);

        registerCase ("AllBlocksOff", []
        {
            auto p = bench::defaultChainParams();
            for (auto& on : p.blockOn)
                on = false;
            return p;
        });
        registerCase ("Default", [] { return bench::defaultChainParams(); });
        registerCase ("TuneOnly", []
        {
            auto p = bench::defaultChainParams();
            for (auto& on : p.blockOn)
                on = false;
            p.blockOn[blockTune] = true;
            return p;
        });
        benchmark::RegisterBenchmark ("Default/WorstBlock64Over10s", [] (benchmark::State& state)
        {
            worstBlockOverTenSeconds (state, bench::defaultChainParams());
        })->Unit (benchmark::kMillisecond)->Iterations (2);
        benchmark::RegisterBenchmark ("EverythingOn/WorstBlock64Over10s", [] (benchmark::State& state)
        {
            worstBlockOverTenSeconds (state, bench::everythingOnParams());
        })->Unit (benchmark::kMillisecond)->Iterations (1);
        for (const double rate : { 48000.0, 96000.0, 192000.0 })
            for (const bool lowLatency : { false, true })
            {
                const std::string mode = std::string (rateName (rate)) + (lowLatency ? "/LowLatency" : "");
                benchmark::RegisterBenchmark (("LowNotes/TuneOnly/WorstBlock64Over10s/" + mode).c_str(),
                                              [rate, lowLatency] (benchmark::State& state)
                                              {
                                                  worstBlockOverTenSeconds (state, lowTuneOnlyParams(), rate,
                                                                            lowNotesAfterRests (rate), lowLatency);
                                              })
                    ->Unit (benchmark::kMillisecond)
                    ->Iterations (3);
                benchmark::RegisterBenchmark (("LowNotes/ShifterWorstSample/" + mode).c_str(),
                                              [rate, lowLatency] (benchmark::State& state)
                                              {
                                                  shifterWorstSample (state, rate, lowLatency);
                                              })
                    ->Unit (benchmark::kMillisecond)
                    ->Iterations (3);
            }
        registerCase ("Default/Block64", [] { return bench::defaultChainParams(); }, 64);
        registerCase ("EverythingOn", [] { return bench::everythingOnParams(); });
        registerCase ("EverythingOn/TalkBox", []
        {
            auto p = bench::everythingOnParams();
            p.voxMode = 1;
            return p;
        });
        registerCase ("EverythingOn/Doubler4Takes", []
        {
            auto p = bench::everythingOnParams();
            p.dblTakes = 1;
            return p;
        });
        registerCase ("EverythingOn/DoublerGang", []
        {
            auto p = bench::everythingOnParams();
            p.dblTakes = 2;
            return p;
        });

        static const char* reverbNames[] = { "Room", "Plate", "Hall", "Shimmer", "Chamber", "Spring" };
        for (int mode = 0; mode < 6; ++mode)
            registerCase (std::string ("EverythingOn/Reverb") + reverbNames[mode], [mode]
            {
                auto p = bench::everythingOnParams();
                p.revMode = mode;
                return p;
            });
    }
}

int main (int argc, char** argv)
{
    registerAll();
    benchmark::AddCustomContext ("vector_path", vectorPathName());
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
