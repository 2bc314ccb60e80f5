// The pitch view alone at its place in the window (1006 x 198, and scaled to the largest window):
// one tick (drain the FIFO, follow the singer, the readout) and one paint, 45 times for each
// simulated second, with a full 5.5 s history. Frames per second follow the sung pitch (one
// per lead-voice period): 220 for a low voice, 1000 for a high soprano, the most the history
// holds.
// Counters: cpu_ms_per_s = CPU milliseconds per second of an open window; pct_of_core = the same
// as a percentage of one core; history = frames drawn.

#include "editor/Palette.h"
#include "editor/PitchView.h"
#include "processor/PluginProcessor.h"

#include "BenchTools.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

namespace
{
    using corvane::bench::threadCpuSeconds;

    void pitchViewFrames (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI gui;

        CorvaneProcessor processor;
        corvane::PitchView view (processor);
        view.setSize (1006, 198);

        const int pitchFramesPerSecond = (int) state.range (0);
        const float scale = (float) state.range (1) / 100.0f;
        juce::Image image (juce::Image::ARGB, (int) std::ceil (1006 * scale), (int) std::ceil (198 * scale), true);

        constexpr int ticksPerSecond = 45;
        double engineTime = 0.0;
        double owed = 0.0;

        // A sung phrase: a step every second, a 5.5 Hz vibrato, and the tuned line on the note.
        auto tick = [&]
        {
            owed += (double) pitchFramesPerSecond / ticksPerSecond;
            for (; owed >= 1.0; owed -= 1.0)
            {
                engineTime += 1.0 / pitchFramesPerSecond;
                const float note = 60.0f + 2.0f * (float) std::floor (std::fmod (engineTime, 4.0))
                                   + 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * engineTime);
                processor.chain.pushPitchFrame ({ engineTime, note, std::round (note), (int) std::round (note), -18.0f });
            }
            view.pullFrames();
        };

        for (int i = 0; i <= (int) (corvane::PitchView::historySeconds * ticksPerSecond); ++i)
            tick();

        int frames = 0;
        const double cpuStart = threadCpuSeconds();

        for (auto _ : state)
        {
            tick();
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            view.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2));
            ++frames;
        }

        const double cpuSeconds = threadCpuSeconds() - cpuStart;
        const double simulatedSeconds = (double) frames / ticksPerSecond;
        state.counters["cpu_ms_per_s"] = 1000.0 * cpuSeconds / simulatedSeconds;
        state.counters["pct_of_core"] = 100.0 * cpuSeconds / simulatedSeconds;
        state.counters["history"] = (double) view.getHistory().size();
    }
}

BENCHMARK (pitchViewFrames)->Name ("Editor/PitchViewTickAndPaint")
    ->Args ({ 220, 100 })->Args ({ 1000, 100 })->Args ({ 1000, 160 })->Unit (benchmark::kMillisecond);
