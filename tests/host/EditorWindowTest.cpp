// The plug-in's window as a host opens it: the host asks the loaded VST3 for its view, puts it
// in a window of its own on a real display, resizes it, and closes it again, while its audio
// thread keeps playing. Needs a display (the test command starts a virtual one); without one
// these tests are skipped.

#include "HostWindow.h"
#include "RobustnessTools.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace corvane::test
{
namespace
{

bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// The host's audio thread: plays a voice block after block, counting the blocks and keeping
// the longest time one took.
class PlayingThread
{
public:
    explicit PlayingThread (TestHost& h)
        : host (h), voice (makeSungLike (2, 48000, 48000.0)), thread ([this] { run(); })
    {
    }

    ~PlayingThread() { stop(); }

    void stop()
    {
        keepGoing = false;
        if (thread.joinable())
            thread.join();
    }

    int blocksPlayed() const          { return blocks.load(); }
    double longestBlockMs() const     { return longestMs.load(); }
    void restartLongest()             { longestMs = 0.0; }

private:
    void run()
    {
        const int blockSize = 256;
        auto block = host.makeBlock (blockSize);

        for (int b = 0; keepGoing.load(); ++b)
        {
            block.clear();
            const int start = (b * blockSize) % (48000 - blockSize);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, voice, ch, start, blockSize);

            const auto before = std::chrono::steady_clock::now();
            host.processBlock (block);
            const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - before).count();

            if (ms > longestMs.load())
                longestMs = ms;

            ++blocks;

            // Roughly real time, so the message thread gets its share of the machine.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    TestHost& host;
    const juce::AudioBuffer<float> voice;
    std::atomic<bool> keepGoing { true };
    std::atomic<int> blocks { 0 };
    std::atomic<double> longestMs { 0.0 };
    std::thread thread;
};

// Closes the host's window, then deletes the plug-in's view. JUCE's hosting posts work for the
// embedded window when it is reconfigured (as closing does) that runs later and needs the view
// alive: let it run first, as a host's event loop would between the two.
void closeWindow (std::unique_ptr<HostWindow>& window, std::unique_ptr<juce::AudioProcessorEditor>& editor, TestHost& host)
{
    window.reset();
    host.pumpMessages (30);
    editor.reset();
    host.pumpMessages (10);
}

juce::File settingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
               .getChildFile ("Farrowdale Audio").getChildFile ("Corvane.settings");
}

using EditorWindow = HostTest;

} // namespace

TEST_F (EditorWindow, OpensAtTheSizeItPicksForTheScreenAndTheHostResizesItWithinItsLimits)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";

    settingsFile().deleteFile();
    host.prepare (48000.0, 256);

    // What the window should be on this screen with nothing stored: the logical 1240 x 820, made
    // smaller when the screen's user area (less a margin) cannot hold it, never below 0.6.
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const double fit = juce::jlimit (0.6, 1.6, juce::jmin (1.0, (area.getHeight() - 80) / 820.0, (area.getWidth() - 40) / 1240.0));

    std::unique_ptr<juce::AudioProcessorEditor> editor (host.plugin().createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto window = std::make_unique<HostWindow> (editor.get());
    host.pumpMessages (200);

    EXPECT_EQ (editor->getWidth(), (int) (fit * 1240));
    EXPECT_EQ (editor->getHeight(), (int) (fit * 820));

    // The host asks for sizes; the plug-in answers with the nearest it allows: between
    // 744 x 492 and 1984 x 1312, always 1240 : 820.
    struct Request { int width, height; };
    for (const auto r : { Request { 1000, 900 }, Request { 300, 200 }, Request { 4000, 3000 }, Request { 930, 615 },
                          Request { 1600, 700 } })
    {
        editor->setSize (r.width, r.height);
        host.pumpMessages (60);

        const int w = editor->getWidth(), h = editor->getHeight();
        SCOPED_TRACE (juce::String (r.width) + " x " + juce::String (r.height) + " gave " + juce::String (w) + " x " + juce::String (h));
        EXPECT_GE (w, 744);
        EXPECT_LE (w, 1984);
        EXPECT_GE (h, 492);
        EXPECT_LE (h, 1312);
        EXPECT_NEAR ((double) w / (double) h, 1240.0 / 820.0, 0.01);
    }

    // The last size is what the next window opens at: closing writes the pending setting.
    const int lastWidth = editor->getWidth();
    closeWindow (window, editor, host);

    auto stored = juce::PropertiesFile (settingsFile(), {}).getDoubleValue ("scale", 0.0);
    EXPECT_NEAR (stored, lastWidth / 1240.0, 0.002);

    editor.reset (host.plugin().createEditorIfNeeded());
    window = std::make_unique<HostWindow> (editor.get());
    host.pumpMessages (200);
    EXPECT_EQ (editor->getWidth(), lastWidth);

    closeWindow (window, editor, host);
}

TEST_F (EditorWindow, OpenedAndClosedTwentyTimesWhileAudioPlays)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";

    host.prepare (48000.0, 256);
    PlayingThread audio (host);

    // The same time with no window, for comparison in the output.
    host.pumpMessages (1500);
    const double longestWithoutWindow = audio.longestBlockMs();
    audio.restartLongest();

    for (int i = 0; i < 20; ++i)
    {
        const int before = audio.blocksPlayed();

        std::unique_ptr<juce::AudioProcessorEditor> editor (host.plugin().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto window = std::make_unique<HostWindow> (editor.get());
        host.pumpMessages (20);

        // The audio thread goes on while the editor ticks: its timer never holds it up.
        const int whileOpen = audio.blocksPlayed();
        host.pumpMessages (60);
        EXPECT_GT (audio.blocksPlayed(), whileOpen) << "cycle " << i;
        EXPECT_EQ (host.plugin().getActiveEditor(), editor.get());

        closeWindow (window, editor, host);

        for (int wait = 0; wait < 100 && audio.blocksPlayed() == before; ++wait)
            host.pumpMessages (5);
        EXPECT_GT (audio.blocksPlayed(), before) << "cycle " << i;
        EXPECT_EQ (host.plugin().getActiveEditor(), nullptr);
    }

    audio.stop();
    RecordProperty ("longestBlockMs", juce::String (audio.longestBlockMs(), 2).toStdString());
    std::cout << "longest audio block (256 samples) with no window: " << longestWithoutWindow
              << " ms; while the window opened and closed: " << audio.longestBlockMs() << " ms\n";
}

} // namespace corvane::test
