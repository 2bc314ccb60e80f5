// The open editor's cost with the GATE or the STRIP panel showing and a voice running: each
// simulated 22 ms the engine processes one block (not counted), then the view ticks (the panel's
// live views poll the engine's status cells) and painted, with the chain strip every third tick
// as the view invalidates it. PanelTickAndPaint paints the whole panel every tick (the upper
// bound: knobs and all); PanelTickAndLivePaint paints only the panel's live views (meters,
// badge, history, curve), which is what the tick invalidates while no knob moves.
// Counters: cpu_ms_per_s = CPU milliseconds of tick and paint per second of an open window;
// pct_of_core = the same as a percentage of one core; worst_frame_ms = the slowest tick + paint.

#include "editor/CorvaneEditor.h"
#include "editor/panels/Panel.h"
#include "processor/PluginProcessor.h"
#include "tests/editor/SignalFeed.h"

#include "BenchTools.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace
{
    using corvane::bench::threadCpuSeconds;

    void panelFrames (benchmark::State& state, bool wholePanel)
    {
        const juce::ScopedJuceInitialiser_GUI gui;

        CorvaneProcessor processor;
        for (const auto* id : { "gateOn", "stripOn" })
            if (auto* p = processor.parameters.getParameter (id))
                p->setValueNotifyingHost (1.0f);
        if (auto* p = processor.parameters.getParameter ("comp"))
            p->setValueNotifyingHost (0.6f);
        if (auto* p = processor.parameters.getParameter ("deess"))
            p->setValueNotifyingHost (0.6f);
        corvane::test::SignalFeed feed (processor);

        auto editor = std::make_unique<CorvaneEditor> (processor);
        auto& view = editor->getView();
        view.stopTimer();

        const int block = (int) state.range (0);
        view.chainStrip.selected = block;
        view.blockPanels.showPanel (block);

        const auto stripArea = editor->getLocalArea (&view.chainStrip, view.chainStrip.getLocalBounds());

        // What this panel's tick repaints, in the editor's coordinates.
        juce::RectangleList<int> panelRegions;
        auto* panel = view.blockPanels.getPanel (block);
        for (auto* child : panel->getChildren())
            if (wholePanel || dynamic_cast<corvane::Live*> (child) != nullptr)
                panelRegions.add (editor->getLocalArea (child, child->getLocalBounds()));
        if (wholePanel)
            panelRegions = juce::RectangleList<int> (editor->getLocalArea (panel, panel->getLocalBounds()));
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

        constexpr int framesPerSecond = 45;
        int frames = 0;
        double cpuSeconds = 0.0;
        double worstFrame = 0.0;

        for (auto _ : state)
        {
            state.PauseTiming();
            feed.runBlock();
            state.ResumeTiming();

            const double cpuStart = threadCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            view.timerCallback();
            {
                juce::Graphics g (image);
                auto clip = panelRegions;
                if ((frames + 1) % 3 == 0)
                    clip.add (stripArea);
                g.reduceClipRegion (clip);
                editor->paintEntireComponent (g, true);
            }
            worstFrame = std::max (worstFrame, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            cpuSeconds += threadCpuSeconds() - cpuStart;
            benchmark::DoNotOptimize (image.getPixelAt (stripArea.getCentreX(), stripArea.getCentreY()));
            ++frames;
        }

        const double simulatedSeconds = (double) frames / framesPerSecond;
        state.counters["cpu_ms_per_s"] = 1000.0 * cpuSeconds / simulatedSeconds;
        state.counters["pct_of_core"] = 100.0 * cpuSeconds / simulatedSeconds;
        state.counters["worst_frame_ms"] = 1000.0 * worstFrame;
    }
}

BENCHMARK_CAPTURE (panelFrames, wholePanel, true)->Name ("Editor/PanelTickAndPaint")->ArgName ("block")
    ->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (panelFrames, liveViews, false)->Name ("Editor/PanelTickAndLivePaint")->ArgName ("block")
    ->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
