// Engine cost per second of audio at 48 kHz on a sung-like signal, block 512.
// Run: build/bench/corvane_bench
// Counters: cpu_ms_per_s = CPU milliseconds spent per second of audio; realtime_x = how many
// times faster than real time one core runs the engine; worst_block_pct (64-sample blocks) =
// the slowest single block's time as a percentage of that block's duration. The context line
// vector_path names the vector instructions the wide loops took on this CPU.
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

#include <chrono>
#include <malloc.h>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>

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

    // The worst 64-sample block of a fixed 10 s stretch, by thread CPU time so that time spent
    // descheduled on a loaded machine does not count as the engine's.
    void worstBlockOverTenSeconds (benchmark::State& state, const ChainParams& params)
    {
        constexpr int size = 64;
        constexpr int blocks = (int) (10.0 * sampleRate) / size;
        const auto& input = signal();
        std::vector<float> left ((size_t) size), right ((size_t) size);
        juce::MidiBuffer midi;
        double worstOfRuns = 0.0, totalCpu = 0.0;
        int runs = 0;
        const juce::ScopedNoDenormals noDenormals;

        for (auto _ : state)
        {
            auto chain = std::make_unique<VocalChain>();
            chain->prepare (sampleRate, size);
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
        state.counters["worst_block_pct"] = 100.0 * worstOfRuns / (size / sampleRate);
    }

    void registerCase (const std::string& name, std::function<ChainParams()> make, int size = blockSize)
    {
        benchmark::RegisterBenchmark (name.c_str(), [make, size] (benchmark::State& state) { runEngine (state, make(), size); })
            ->Unit (benchmark::kMicrosecond)
            ->MinTime (1.0);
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
