// The open editor's cost with the TALK, DOUBLER, DELAY or REVERB panel showing, every block on
// and a voice running: each simulated 22 ms the engine processes one block (not counted), then
// the panel ticks and the whole panel is painted (the upper bound: all but the tail view of
// these panels repaint on every tick).
// Counters: cpu_ms_per_s = CPU milliseconds of tick and paint per second of an open window;
// pct_of_core = the same as a percentage of one core.

#include "editor/CorvaneLook.h"
#include "editor/panels/BlockPanels.h"
#include "processor/Parameters.h"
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

    void effectPanelFrames (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        CorvaneProcessor processor;
        for (const auto& id : corvane::blockOnParamIDs)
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
}

BENCHMARK (effectPanelFrames)->Name ("Editor/EffectPanelTickAndPaint")->ArgName ("block")
    ->DenseRange (6, 9)->Unit (benchmark::kMillisecond);
