// The open editor's cost with one of the TUNE .. REVERB panels showing, every block on and a voice
// running: each simulated 22 ms the engine processes one block (not counted), then the panel
// ticks and the whole panel is painted (the upper bound: most live views repaint on every tick).
// The GATE and STRIP panels are measured inside the whole editor (PanelBench.cpp).
// CharWaveRender is the cost of one render of the character wave view, which happens only when a
// CHARACTER setting changes.
// Counters: cpu_ms_per_s = CPU milliseconds of tick and paint per second of an open window;
// pct_of_core = the same as a percentage of one core; ms_per_render = one wave render.

#include "editor/CorvaneLook.h"
#include "editor/panels/BlockPanels.h"
#include "editor/panels/CharWave.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"
#include "tests/editor/SignalFeed.h"

#include "BenchTools.h"

namespace
{
    using corvane::bench::threadCpuSeconds;

    void blockPanelFrames (benchmark::State& state)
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

        corvane::bench::reportWindowCost (state, cpuSeconds, frames);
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

BENCHMARK (blockPanelFrames)->Name ("Editor/BlockPanelTickAndPaint")->ArgName ("block")
    ->DenseRange (2, 9)->Unit (benchmark::kMillisecond);
BENCHMARK (charWaveRender)->Name ("Editor/CharWaveRender")->ArgName ("mode")
    ->DenseRange (0, 7)->Unit (benchmark::kMillisecond);
