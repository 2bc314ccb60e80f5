// The open editor's cost with the TUNE, PITCH, HARMONY or CHARACTER panel showing and a voice
// running: each simulated 22 ms the engine processes one block (not counted), then the panel
// ticks and the whole panel is painted (the upper bound: every live view of these panels but
// the character views repaints on every tick). CharWaveRender is the cost of one render of the
// character wave view, which happens only when a CHARACTER setting changes.
// Counters: cpu_ms_per_s = CPU milliseconds of tick and paint per second of an open window;
// pct_of_core = the same as a percentage of one core; ms_per_render = one wave render.

#include "editor/CorvaneLook.h"
#include "editor/panels/BlockPanels.h"
#include "editor/panels/CharWave.h"
#include "processor/PluginProcessor.h"
#include "tests/editor/SignalFeed.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace
{
    double threadCpuSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
    }

    void voicePanelFrames (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        CorvaneProcessor processor;
        for (const auto* id : { "tuneOn", "pitchOn", "harmOn", "charOn" })
            if (auto* p = processor.parameters.getParameter (id))
                p->setValueNotifyingHost (1.0f);
        corvane::test::SignalFeed feed (processor);

        corvane::CorvaneLook look;
        corvane::BlockPanels panels (processor);
        panels.setLookAndFeel (&look);
        panels.setSize (1208, 266);
        panels.showPanel ((int) state.range (0));
        juce::Image image (juce::Image::ARGB, panels.getWidth(), panels.getHeight(), true);

        constexpr int framesPerSecond = 45;
        int frames = 0;
        double cpuSeconds = 0.0;
        for (auto _ : state)
        {
            state.PauseTiming();
            feed.runBlock();
            state.ResumeTiming();

            const double start = threadCpuSeconds();
            panels.tickCurrent();
            {
                juce::Graphics g (image);
                panels.paintEntireComponent (g, true);
            }
            cpuSeconds += threadCpuSeconds() - start;
            benchmark::DoNotOptimize (image.getPixelAt (10, 10));
            ++frames;
        }
        panels.setLookAndFeel (nullptr);

        const double simulatedSeconds = (double) frames / framesPerSecond;
        state.counters["cpu_ms_per_s"] = 1000.0 * cpuSeconds / simulatedSeconds;
        state.counters["pct_of_core"] = 100.0 * cpuSeconds / simulatedSeconds;
    }

    void charWaveRender (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        CorvaneProcessor processor;
        corvane::CharWave wave (processor);
        auto* amount = processor.parameters.getParameter ("charAmount");
        auto* mode = processor.parameters.getParameter ("charMode");
        mode->setValueNotifyingHost (mode->convertTo0to1 ((float) state.range (0)));

        int renders = 0;
        double cpuSeconds = 0.0;
        for (auto _ : state)
        {
            // A new setting each time, so every tick renders.
            amount->setValueNotifyingHost ((float) (renders % 100) / 100.0f);
            const double start = threadCpuSeconds();
            wave.tick();
            cpuSeconds += threadCpuSeconds() - start;
            ++renders;
        }
        state.counters["ms_per_render"] = 1000.0 * cpuSeconds / renders;
    }
}

BENCHMARK (voicePanelFrames)->Name ("Editor/VoicePanelTickAndPaint")->ArgName ("block")
    ->Arg (2)->Arg (3)->Arg (4)->Arg (5)->Unit (benchmark::kMillisecond);
BENCHMARK (charWaveRender)->Name ("Editor/CharWaveRender")->ArgName ("mode")
    ->DenseRange (0, 7)->Unit (benchmark::kMillisecond);
