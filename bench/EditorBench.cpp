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
#include "SungSignal.h"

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

//==============================================================================
// What the window paints as it runs: the processor plays a sung phrase (or silence) block by
// block, the view ticks 45 times a second, and each tick paints exactly the areas the components
// asked to repaint, as a window's repaint manager would, at the size the window has. This is the
// painting the real-window benchmark pays for, without the display server and the event loop, so
// two builds compare within a percent or so. The TUNE panel or the TALK panel shows.
// Counters: pct_of_core = tick and paint CPU per second of window, as a percentage of one core;
// painted_kpx_per_s = thousands of device pixels painted per second; areas_per_tick = the
// rectangles those make (a window sends each to the display on its own).
namespace
{
    // Collects the areas asked for anywhere in the editor: a child's repaint reaches its parent,
    // and stops here, in the editor's space.
    class AskedAreas : public juce::CachedComponentImage
    {
    public:
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { all = true; return false; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return false; }
        void releaseResources() override {}

        juce::RectangleList<int> areas;
        bool all = false;
    };

    void windowFrames (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        const bool singing = state.range (1) != 0;
        const bool talkPanel = state.range (2) != 0;

        CorvaneProcessor processor;
        constexpr double sampleRate = 48000.0;
        constexpr int blockSize = 512;
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        const auto voice = corvane::bench::sungSignal (sampleRate, (int) sampleRate * 8);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        int played = 0;
        double samplesDue = 0.0;

        // Each 22 ms tick follows the audio that played since the last one.
        auto playTick = [&]
        {
            for (samplesDue += sampleRate * 0.022; samplesDue >= blockSize; samplesDue -= blockSize)
            {
                block.clear();
                if (singing)
                    for (int ch = 0; ch < 2; ++ch)
                        block.copyFrom (ch, 0, voice.data() + (played % ((int) voice.size() - blockSize)), blockSize);
                played += blockSize;
                processor.processBlock (block, midi);
            }
        };

        auto editor = std::make_unique<CorvaneEditor> (processor);
        auto& view = editor->getView();
        view.stopTimer();
        if (talkPanel)
            view.chainStrip.onSelect (6);

        const int width = (int) state.range (0);
        const float scale = (float) width / (float) editor->getWidth();
        juce::Image image (juce::Image::ARGB, width, width * 820 / 1240, true);

        auto* asked = new AskedAreas();
        editor->setVisible (true); // as in a window: a hidden component's repaints go nowhere
        editor->setCachedComponentImage (asked); // the editor owns it

        long areaCount = 0;
        auto paintAsked = [&]
        {
            juce::RectangleList<int> device;
            if (asked->all)
                device.add (image.getBounds());
            for (const auto& r : asked->areas)
                device.add ((r.toFloat() * scale).getSmallestIntegerContainer());
            asked->areas.clear();
            asked->all = false;

            if (device.isEmpty())
                return 0.0;

            juce::Graphics g (image);
            g.reduceClipRegion (device);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.addTransform (view.getTransform());
            view.paintEntireComponent (g, true);

            double pixels = 0.0;
            for (const auto& r : device)
                pixels += (double) r.getWidth() * r.getHeight();
            areaCount += device.getNumRectangles();
            return pixels;
        };

        // Ten seconds of playing first: a full history, the panel's views settled.
        for (int tick = 0; tick < 450; ++tick)
        {
            playTick();
            view.timerCallback();
            paintAsked();
        }

        double cpu = 0.0, pixels = 0.0;
        int frames = 0;
        areaCount = 0;
        for (auto _ : state)
        {
            playTick();

            const double start = corvane::bench::threadCpuSeconds();
            view.timerCallback();
            pixels += paintAsked();
            cpu += corvane::bench::threadCpuSeconds() - start;
            ++frames;
        }

        corvane::bench::reportWindowCost (state, cpu, frames);
        state.counters["painted_kpx_per_s"] = pixels / 1000.0 / ((double) frames / 45.0);
        state.counters["areas_per_tick"] = (double) areaCount / frames;
    }
}

BENCHMARK (windowFrames)->Name ("Editor/TickAndAskedRepaints")
    ->ArgNames ({ "width", "singing", "talk" })
    ->ArgsProduct ({ { 1240, 1984 }, { 1, 0 }, { 0, 1 } })
    ->Iterations (900)->Unit (benchmark::kMillisecond);
