// What the plug-in's open window costs, measured as a user pays it: the built Corvane.vst3 in the
// test host, its editor in a real window on the display (Xvfb with a window manager), and a voice
// played through the processor on an audio thread in real time (48 kHz, 512-sample blocks).
//
//   corvane_window_bench [--seconds N] [--only SUBSTRING] [--bundle PATH] [--realtime] [--resident MB]
//
// --bundle loads another build's Corvane.vst3 in place of the one this build made, so two builds
// can be measured by the same host, one after the other. --realtime runs the audio thread at a
// real-time priority (SCHED_FIFO), as hosts run theirs, so that other work on a busy machine does
// not preempt it: what stays of a long block then is work the thread did. --resident makes the
// host hold that many megabytes of memory it has written, as a host with a song loaded does: what
// a fork of the process costs grows with it.
// Per case it reports:
//   - the process's CPU time minus the audio thread's, as % of one core, over N seconds
//     (default 20) with the window open: what the window costs (getrusage and the audio
//     thread's CPU clock);
//   - the audio thread's own CPU, as % of one core, over the same time;
//   - the same as the first figure while the voice plays with no window (a quarter of N seconds,
//     at least one): what the host itself costs, which the first figure includes;
//   - the longest audio block (wall time, and that block's CPU time on the audio thread) from
//     just before the host asks for the editor until a second after its window shows, the most CPU
//     time any block took in that time (work the audio thread did, where a long wall time with
//     little CPU time is the thread waiting or preempted), and the same two for the time of
//     playing before the host asks for the editor.
// Cases: a voice singing and a silent input; 1240 x 820 and 1984 x 1312; the TUNE panel and the
// TALK panel selected (a click on the chain strip's TALK tile, sent with xdotool). Two more open
// the host's window at each size around an empty view instead of the editor, the plug-in loaded
// and the voice playing: what the host and JUCE's window machinery cost by themselves.
// Needs DISPLAY, a window manager on it and a screen that holds a 1984 x 1312 window (see README).

#include "HostWindow.h"
#include "TestHost.h"

#include "bench/SungSignal.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

using namespace corvane;

namespace juce
{
    // JUCE's own wait for the next message or window event (the one its application loop uses).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    double threadCpuSeconds (clockid_t clock)
    {
        timespec ts {};
        clock_gettime (clock, &ts);
        return (double) ts.tv_sec + ts.tv_nsec * 1.0e-9;
    }

    double processCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1.0e-6
             + (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1.0e-6;
    }

    // The host's audio thread: one 512-sample block every 512 / 48000 s on a fixed schedule, the
    // input a sung line (looped) or silence. It keeps the longest block since the last restart.
    class AudioThread
    {
    public:
        AudioThread (test::TestHost& h, bool singing, bool realtime)
            : host (h), voice (bench::sungSignal (sampleRate, (int) sampleRate * 8)), sing (singing), fifo (realtime)
        {
            thread = std::thread ([this] { run(); });
            while (! started.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ~AudioThread()
        {
            keepGoing = false;
            thread.join();
        }

        double cpuSeconds() const { return threadCpuSeconds (cpuClock); }

        void restartLongest()
        {
            longestWallMs = 0.0;
            longestCpuMs = 0.0;
            mostCpuMs = 0.0;
        }

        double longestWall() const { return longestWallMs.load(); }
        double longestCpu() const  { return longestCpuMs.load(); }
        double mostCpu() const     { return mostCpuMs.load(); }

    private:
        void run()
        {
            pthread_getcpuclockid (pthread_self(), &cpuClock);
            pthread_setname_np (pthread_self(), "bench-audio"); // for profilers

            if (fifo)
            {
                sched_param param {};
                param.sched_priority = 80;
                if (pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) != 0)
                    std::fprintf (stderr, "no real-time priority for the audio thread (needs the right to it)\n");
            }

            started = true;

            auto block = host.makeBlock (blockSize);
            const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                std::chrono::duration<double> (blockSize / sampleRate));
            auto next = std::chrono::steady_clock::now();
            const int length = (int) voice.size() - blockSize;

            for (int b = 0; keepGoing.load(); ++b)
            {
                block.clear();

                if (sing)
                {
                    const int start = (int) (((long long) b * blockSize) % length);
                    for (int ch = 0; ch < juce::jmin (2, block.getNumChannels()); ++ch)
                        block.copyFrom (ch, 0, voice.data() + start, blockSize);
                }

                const auto wallBefore = std::chrono::steady_clock::now();
                const double cpuBefore = threadCpuSeconds (cpuClock);
                host.processBlock (block);
                const double cpuMs = (threadCpuSeconds (cpuClock) - cpuBefore) * 1000.0;
                const double wallMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - wallBefore).count();

                if (wallMs > longestWallMs.load())
                {
                    longestWallMs = wallMs;
                    longestCpuMs = cpuMs;
                }

                if (cpuMs > mostCpuMs.load())
                    mostCpuMs = cpuMs;

                next += period;
                std::this_thread::sleep_until (next);
            }
        }

        test::TestHost& host;
        const std::vector<float> voice;
        const bool sing, fifo;
        clockid_t cpuClock {};
        std::atomic<bool> started { false }, keepGoing { true };
        std::atomic<double> longestWallMs { 0.0 }, longestCpuMs { 0.0 }, mostCpuMs { 0.0 };
        std::thread thread;
    };

    struct Case
    {
        bool singing;
        int width;
        bool talkPanel;
        bool hostOnly = false; // the host's window holds an empty view of that size, not the editor

        std::string name() const
        {
            const auto size = std::to_string (width) + "x" + std::to_string (width * 820 / 1240);
            if (hostOnly)
                return "host window " + size;
            return std::string (singing ? "sing   " : "silence") + " " + size + " " + (talkPanel ? "TALK" : "TUNE");
        }
    };

    struct Result
    {
        double windowPercent = 0.0, audioPercent = 0.0, hostPercent = 0.0;
        double openWallMs = 0.0, openCpuMs = 0.0, openMostCpuMs = 0.0, beforeWallMs = 0.0, beforeMostCpuMs = 0.0;
        bool ok = false;
        std::string error;
    };

    // The editor reads its scale from the settings file when it opens: write the one the case
    // wants, so the window opens at that size.
    void storeScale (double scale)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Corvane";
        options.filenameSuffix = ".settings";
        options.folderName = "Farrowdale Audio";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile settings (options);
        settings.setValue ("scale", scale);
        settings.saveIfNeeded();
    }

    // A click in the middle of the chain strip's tile for a block, in the real window.
    bool clickTile (juce::Component& editor, int blockIndex)
    {
        // The strip sits at (16, 442) in the view's 1240 x 820 space; its tiles start 50 px in,
        // 101 px wide with 10 px between them, from 30 px below its top, 44 px high.
        const float scale = (float) editor.getWidth() / 1240.0f;
        const float x = 16.0f + 50.0f + (float) blockIndex * 111.0f + 40.0f;
        const float y = 442.0f + 30.0f + 26.0f;
        const auto screen = editor.getScreenPosition() + juce::Point<int> ((int) (x * scale), (int) (y * scale));

        juce::ChildProcess xdotool;
        if (! xdotool.start (juce::StringArray { "xdotool", "mousemove", juce::String (screen.x), juce::String (screen.y),
                                                 "click", "1", "mousemove", "0", "0" }))
            return false;
        xdotool.waitForProcessToFinish (5000);
        return xdotool.getExitCode() == 0;
    }

    // Runs the message thread for a while as a host's does: asleep until a message or a window
    // event arrives. (runDispatchLoopUntil wakes every millisecond to look, which costs the
    // process a few % of a core that the window would be charged with.) A timer wakes the loop
    // when the time is up.
    void pump (int milliseconds)
    {
        struct Alarm : juce::Timer
        {
            void timerCallback() override { stopTimer(); }
        } alarm;
        alarm.startTimer (juce::jmax (1, milliseconds));

        const double end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        while (juce::Time::getMillisecondCounterHiRes() < end)
            juce::dispatchNextMessageOnSystemQueue (false);
    }

    Result runCase (const Case& c, double seconds, bool realtime)
    {
        Result r;
        storeScale (c.width / 1240.0);

        test::TestHost host;
        if (! host.isLoaded())
        {
            r.error = host.getError().toStdString();
            return r;
        }

        host.prepare (sampleRate, blockSize);
        host.settle();

        {
            AudioThread audio (host, c.singing, realtime);

            // Playing without a window: the blocks as they usually are, and what the process
            // costs beside the audio thread before there is a window (the host's own share).
            pump (500);
            audio.restartLongest();
            {
                const double process0 = processCpuSeconds();
                const double audio0 = audio.cpuSeconds();
                const auto wall0 = std::chrono::steady_clock::now();

                pump (juce::jmax (1000, (int) (seconds * 250.0)));

                const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wall0).count();
                r.hostPercent = 100.0 * ((processCpuSeconds() - process0) - (audio.cpuSeconds() - audio0)) / wall;
            }
            r.beforeWallMs = audio.longestWall();
            r.beforeMostCpuMs = audio.mostCpu();

            // The window opens: from the host's request for the editor until a second after.
            audio.restartLongest();
            std::unique_ptr<juce::Component> editor;
            if (c.hostOnly)
            {
                editor = std::make_unique<juce::Component>();
                editor->setSize (c.width, c.width * 820 / 1240);
            }
            else
            {
                editor.reset (host.plugin().createEditorIfNeeded());
            }
            if (editor == nullptr)
            {
                r.error = "no editor";
                return r;
            }
            auto window = std::make_unique<test::HostWindow> (editor.get());
            if (c.hostOnly)
            {
                // An editor keeps its size through its resize limits; the empty view has none, and
                // a window manager may move in before it has settled.
                const int height = c.width * 820 / 1240;
                window->setResizeLimits (c.width, height, c.width, height);
                window->setContentComponentSize (c.width, height);
            }
            pump (1000);
            r.openWallMs = audio.longestWall();
            r.openCpuMs = audio.longestCpu();
            r.openMostCpuMs = audio.mostCpu();

            if (c.hostOnly && editor->getWidth() != c.width)
            {
                window->setContentComponentSize (c.width, c.width * 820 / 1240); // once more, settled
                pump (500);
            }

            if (editor->getWidth() != c.width)
            {
                r.error = "the window opened " + std::to_string (editor->getWidth()) + " wide";
                return r;
            }

            if (c.talkPanel && ! clickTile (*editor, 6))
            {
                r.error = "xdotool failed";
                return r;
            }
            pump (1000);

            const double process0 = processCpuSeconds();
            const double audio0 = audio.cpuSeconds();
            const auto wall0 = std::chrono::steady_clock::now();

            pump ((int) (seconds * 1000.0));

            const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wall0).count();
            const double audioCpu = audio.cpuSeconds() - audio0;
            const double processCpu = processCpuSeconds() - process0;
            r.windowPercent = 100.0 * (processCpu - audioCpu) / wall;
            r.audioPercent = 100.0 * audioCpu / wall;

            window.reset();
            pump (30);
            editor.reset();
            pump (10);
        }

        r.ok = true;
        return r;
    }
} // namespace

int main (int argc, char** argv)
{
    double seconds = 20.0;
    std::string only, bundle;
    bool realtime = false;
    size_t residentMegabytes = 0;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof (argv[++i]);
        else if (std::strcmp (argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp (argv[i], "--bundle") == 0 && i + 1 < argc)
            bundle = argv[++i];
        else if (std::strcmp (argv[i], "--realtime") == 0)
            realtime = true;
        else if (std::strcmp (argv[i], "--resident") == 0 && i + 1 < argc)
            residentMegabytes = (size_t) std::atol (argv[++i]);
        else
        {
            std::fprintf (stderr, "usage: %s [--seconds N] [--only SUBSTRING] [--bundle PATH] [--realtime] [--resident MB]\n", argv[0]);
            return 2;
        }
    }

    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "DISPLAY is not set: this benchmark needs a real window (see README)\n");
        return 2;
    }

    if (! bundle.empty())
    {
        const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (bundle);
        if (! path.isDirectory())
        {
            std::fprintf (stderr, "no bundle at %s\n", bundle.c_str());
            return 2;
        }
        test::TestHost::useBundle (path);
    }

    // Written once, so every page is the host's own and a fork has to copy its mapping.
    std::vector<char> resident (residentMegabytes << 20, 1);

    // A private home: the editor's settings file (its scale) is written per case.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("corvane-window-bench-XXXXXX").getFullPathName().toStdString();
    if (mkdtemp (pattern.data()) == nullptr)
        return 1;
    const juce::File home (pattern);
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int failures = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;

        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            std::fprintf (stderr, "no display found on %s\n", std::getenv ("DISPLAY"));
            home.deleteRecursively();
            return 2;
        }

        std::printf ("%-26s %9s %8s %8s %12s %13s %13s %12s %13s\n", "case", "window %", "audio %", "host %",
                     "open max ms", "(its cpu ms)", "open max cpu", "before max", "before max cpu");

        std::vector<Case> cases;
        for (const bool singing : { true, false })
            for (const int width : { 1240, 1984 })
                for (const bool talk : { false, true })
                    cases.push_back ({ singing, width, talk });
        for (const int width : { 1240, 1984 })
            cases.push_back ({ true, width, false, true });

        for (const auto& c : cases)
        {
            if (! only.empty() && c.name().find (only) == std::string::npos)
                continue;

            const auto r = runCase (c, seconds, realtime);
            if (! r.ok)
            {
                std::printf ("%-26s failed: %s\n", c.name().c_str(), r.error.c_str());
                ++failures;
                continue;
            }

            std::printf ("%-26s %9.2f %8.2f %8.2f %12.2f %13.2f %13.2f %12.2f %13.2f\n", c.name().c_str(),
                         r.windowPercent, r.audioPercent, r.hostPercent, r.openWallMs, r.openCpuMs, r.openMostCpuMs,
                         r.beforeWallMs, r.beforeMostCpuMs);
            std::fflush (stdout);
        }
    }

    home.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
