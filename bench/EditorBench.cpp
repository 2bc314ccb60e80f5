// The open editor's cost: the view's tick and a repaint, 45 times for each simulated second,
// while the engine publishes a moving pitch line (about 200 frames a second, a sung phrase with
// vibrato) and the meters see new peaks. TickAndFullRepaint paints the whole window every tick
// (the upper bound: a host that invalidates everything); TickAndRegionRepaints paints what the
// tick itself invalidates (the meters and the pitch view every tick; the strip, the control
// row, the knob row and the MASTER card every third tick), as a window on screen does when
// nothing else changes. The pitch view holds a full 5.5 s history throughout.
// Counters: cpu_ms_per_s = CPU milliseconds per second of an open window; pct_of_core = the same
// as a percentage of one core; worst_frame_ms = the slowest tick plus repaint.

#include "editor/CorvaneEditor.h"
#include "editor/PitchView.h"
#include "processor/PluginProcessor.h"

#include "BenchTools.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>

namespace
{
    using corvane::bench::threadCpuSeconds;

    // The regions of the logical 1240 x 820 view that the tick repaints on tick number n.
    juce::RectangleList<int> tickRegions (int n)
    {
        juce::RectangleList<int> regions ({ 1176, 96, 46, 242 });
        regions.add ({ 36, 118, 1006, 198 }); // the pitch view repaints itself on every tick

        if (n % 3 == 0)
        {
            regions.add ({ 16, 442, 1208, 84 });
            regions.add ({ 16, 58, 1046, 60 });
            regions.add ({ 36, 322, 1026, 102 });
            regions.add ({ 1074, 58, 150, 372 });
        }

        return regions;
    }

    void editorFrames (benchmark::State& state, bool wholeWindow)
    {
        const juce::ScopedJuceInitialiser_GUI gui;

        CorvaneProcessor processor;
        processor.setPlayConfigDetails (2, 2, 48000.0, 512);
        processor.prepareToPlay (48000.0, 512);

        auto editor = std::make_unique<CorvaneEditor> (processor);
        auto& view = editor->getView();
        view.stopTimer();

        // Sizing the window would store its scale in the user's settings: paint it scaled instead,
        // which draws the same pixels as a window of that size.
        const int width = (int) state.range (0);
        const int height = width * 820 / 1240;
        const float scale = (float) width / (float) editor->getWidth();
        const float editorScale = (float) editor->getWidth() / 1240.0f;

        juce::Image image (juce::Image::ARGB, width, height, true);

        constexpr int framesPerSecond = 45;
        constexpr int pitchFramesPerTick = 5;
        double engineTime = 0.0;
        int frames = 0;
        double worstFrame = 0.0;
        auto publishPitchFrames = [&]
        {
            for (int i = 0; i < pitchFramesPerTick; ++i)
            {
                engineTime += 1.0 / (framesPerSecond * pitchFramesPerTick);
                const float note = 64.0f + 2.0f * (float) std::floor (std::fmod (engineTime, 4.0))
                                   + 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * engineTime);
                processor.chain.pushPitchFrame ({ engineTime, note, std::round (note), (int) std::round (note), -18.0f });
            }
        };

        // The pitch view draws a full history from the first measured frame, as after singing
        // for a while: 5.5 s of frames, taken in by the ticks.
        for (int tick = 0; tick <= (int) (corvane::PitchView::historySeconds * framesPerSecond); ++tick)
        {
            publishPitchFrames();
            view.timerCallback();
        }

        const double cpuStart = threadCpuSeconds();

        for (auto _ : state)
        {
            publishPitchFrames();

            processor.inputPeak = 0.5f + 0.4f * (float) std::sin (engineTime * 3.0);
            processor.outputPeak = 0.4f;

            const auto start = std::chrono::steady_clock::now();
            view.timerCallback();
            {
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale (scale));

                if (! wholeWindow)
                {
                    // The regions are in the view's logical space; the editor may hold it scaled.
                    juce::RectangleList<int> clip;
                    for (const auto& r : tickRegions (frames + 1))
                        clip.add ((r.toFloat() * editorScale).getSmallestIntegerContainer());
                    g.reduceClipRegion (clip);
                }

                editor->paintEntireComponent (g, true);
            }
            worstFrame = std::max (worstFrame, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            benchmark::DoNotOptimize (image.getPixelAt (width / 2, height / 2));
            ++frames;
        }

        const double simulatedSeconds = (double) frames / framesPerSecond;
        const double cpuSeconds = threadCpuSeconds() - cpuStart;
        state.counters["cpu_ms_per_s"] = 1000.0 * cpuSeconds / simulatedSeconds;
        state.counters["pct_of_core"] = 100.0 * cpuSeconds / simulatedSeconds;
        state.counters["worst_frame_ms"] = 1000.0 * worstFrame;
    }
}

BENCHMARK_CAPTURE (editorFrames, fullRepaint, true)->Name ("Editor/TickAndFullRepaint")
    ->Arg (1240)->Arg (744)->Arg (1984)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (editorFrames, regionRepaints, false)->Name ("Editor/TickAndRegionRepaints")
    ->Arg (1240)->Unit (benchmark::kMillisecond);
