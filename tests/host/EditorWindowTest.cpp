// The plug-in's window as a host opens it: the host asks the loaded VST3 for its view, puts it
// in a window of its own on a real display, resizes it, and closes it again, while its audio
// thread keeps playing. Needs a display (the test command starts a virtual one); without one
// these tests are skipped.

#include "HostWindow.h"
#include "RobustnessTools.h"

#include "tests/common/ForkCounter.h"
#include "tests/common/StandInOpener.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

// Runs a program to its end while the host's message loop goes on, started with posix_spawn so
// that the test's own tools are never counted as forks of the process.
bool runWhilePumping (TestHost& host, juce::StringArray arguments)
{
    std::vector<std::string> strings;
    for (const auto& a : arguments)
        strings.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : strings)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init (&quiet);
    posix_spawn_file_actions_addopen (&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp (&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&quiet);
    if (started != 0)
        return false;

    int status = 0;
    for (int i = 0; i < 500; ++i)
    {
        if (waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0;
        host.pumpMessages (10);
    }
    return false;
}

// Whether a popup menu of the plug-in is on the screen: JUCE shows each as a top-level window
// named "menu".
bool menuShows (TestHost& host)
{
    return runWhilePumping (host, { "xdotool", "search", "--onlyvisible", "--name", "^menu$" });
}

bool waitForMenu (TestHost& host, bool shown)
{
    for (int i = 0; i < 50; ++i)
    {
        if (menuShows (host) == shown)
            return true;
        host.pumpMessages (100);
    }
    return false;
}

// Picks "Open presets folder" from the preset box's menu as a person does, until `started` says
// the opener ran: the box (at 421, 14, 350 x 30 of the 1240 x 820 layout) opens its menu; the
// arrow up from the current preset wraps to the last item, the command; Return picks it.
void pickOpenPresetsFolder (TestHost& host, HostWindow& window, juce::AudioProcessorEditor& editor,
                            const std::function<bool()>& started)
{
    // The pointer is placed relative to the host's window as X has it: the host's own idea of
    // where that window is can lag the window manager's placement by the title bar.
    const double scale = editor.getWidth() / 1240.0;
    const auto box = window.getLocalPoint (&editor, juce::Point<int> (juce::roundToInt (596 * scale),
                                                                      juce::roundToInt (29 * scale)));
    const auto windowId = juce::String ((juce::uint64) (juce::pointer_sized_uint) window.getWindowHandle());

    // A slow machine may miss a try while the window settles. A key that reaches the editor
    // before the menu shows steps the preset, so each try starts from the same state, and the
    // keys wait for the menu's own window.
    juce::MemoryBlock startingState;
    host.plugin().getStateInformation (startingState);

    for (int attempt = 0; attempt < 3 && ! started(); ++attempt)
    {
        if (menuShows (host))
        {
            runWhilePumping (host, { "xdotool", "key", "Escape" });
            waitForMenu (host, false);
        }

        host.plugin().setStateInformation (startingState.getData(), (int) startingState.getSize());
        host.pumpMessages (300);

        EXPECT_TRUE (runWhilePumping (host, { "xdotool", "mousemove", "--window", windowId, juce::String (box.x), juce::String (box.y) }));
        host.pumpMessages (300);
        EXPECT_TRUE (runWhilePumping (host, { "xdotool", "click", "1" }));

        if (! waitForMenu (host, true))
            continue;

        host.pumpMessages (300 + 500 * attempt);
        EXPECT_TRUE (runWhilePumping (host, { "xdotool", "key", "Up" }));
        host.pumpMessages (300 + 500 * attempt);
        EXPECT_TRUE (runWhilePumping (host, { "xdotool", "key", "Return" }));

        for (int i = 0; i < 60 && ! started(); ++i)
            host.pumpMessages (50);
    }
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

TEST_F (EditorWindow, ASizeTheHostImposesOffTheRatioReopensAsItClosed)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";

    settingsFile().deleteFile();
    host.prepare (48000.0, 256);

    // Taller than the ratio (JUCE's wrapper then rounds the height up), wider (it rounds the
    // width up), and one on the ratio.
    struct Request { int width, height; };
    for (const auto r : { Request { 900, 900 }, Request { 1100, 1000 }, Request { 1234, 999 }, Request { 1700, 1200 },
                          Request { 1700, 1000 }, Request { 2000, 1200 }, Request { 930, 615 } })
    {
        SCOPED_TRACE (juce::String (r.width) + " x " + juce::String (r.height));

        std::unique_ptr<juce::AudioProcessorEditor> editor (host.plugin().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto window = std::make_unique<HostWindow> (editor.get());
        host.pumpMessages (100);
        editor->setSize (r.width, r.height);
        host.pumpMessages (60);
        const juce::Point<int> closedAt (editor->getWidth(), editor->getHeight());
        closeWindow (window, editor, host);

        editor.reset (host.plugin().createEditorIfNeeded());
        window = std::make_unique<HostWindow> (editor.get());
        host.pumpMessages (100);
        EXPECT_EQ (juce::Point<int> (editor->getWidth(), editor->getHeight()), closedAt);
        closeWindow (window, editor, host);
    }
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

TEST_F (EditorWindow, NothingForksTheHostFromCreationThroughPlayingAndTheWindow)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";

    // "Open presets folder" starts the system's folder opener by name: a stand-in that notes
    // what it was given stands first on the path, and ends at once.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const StandInOpener opener (home.getChildFile ("stub-bin"));
    opener.release();
    const ScopedPath path (ScopedPath::withFirst (opener.program().getParentDirectory()));
    ASSERT_TRUE (runWhilePumping (host, { "xdotool", "version" })) << "xdotool drives the window";

    // The plug-in was created with the fixture: from here on, nothing may fork.
    const ForkCounter forks;

    host.prepare (48000.0, 256);
    PlayingThread audio (host);
    host.pumpMessages (300);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "first opening" : "opened again");
        std::unique_ptr<juce::AudioProcessorEditor> editor (host.plugin().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto window = std::make_unique<HostWindow> (editor.get());
        host.pumpMessages (500);
        EXPECT_EQ (forks.forksSinceStart(), 0);

       #if ! defined (__SANITIZE_ADDRESS__)
        // (Under the sanitizers a debug build paints so slowly that a popup menu driven from
        // outside is not reliable; the Release pass runs it.)
        if (round == 1)
        {
            pickOpenPresetsFolder (host, *window, *editor, [&opener] { return opener.hasStarted(); });

            const juce::File folder (opener.arguments().fromFirstOccurrenceOf ("|", false, false));
            EXPECT_TRUE (folder.getFullPathName().endsWith ("/Corvane/Presets")) << folder.getFullPathName();
            EXPECT_TRUE (folder.isDirectory());
            EXPECT_EQ (forks.forksSinceStart(), 0);
        }
       #endif

        closeWindow (window, editor, host);
    }

    audio.stop();
    EXPECT_EQ (forks.forksSinceStart(), 0);
}

TEST_F (EditorWindow, TheFolderOpenerGetsOnlyThePathAndNeverStaysAChildOfTheHost)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";
   #if defined (__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a popup menu driven from outside is left to the Release pass";
   #endif

    // The host holds descriptors open that a child would inherit (an audio file and a socket
    // pair of its own, JUCE's message socket pair besides), and the system's folder opener is a
    // stand-in that notes what it got and stays until it is let go, as a file manager stays.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const InheritableDescriptors held (home.getChildFile ("take.wav"));
    ASSERT_TRUE (held.areOpen());
    const StandInOpener opener (home.getChildFile ("stub-bin"));
    const ScopedPath path (ScopedPath::withFirst (opener.program().getParentDirectory()));
    host.prepare (48000.0, 256);

    const auto pumpUntil = [this] (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 200 && ! condition(); ++i)
            host.pumpMessages (25);
        return condition();
    };
    const auto openerHasExited = [&opener] { const char s = processState (opener.pid()); return s == 0 || s == 'Z'; };

    const struct { const char* what; bool windowClosesAtOnce; } cases[] = {
        { "the opener ends while the window is open", false },
        { "the window is closed at once, while the opener runs", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        opener.reset();

        std::unique_ptr<juce::AudioProcessorEditor> editor (host.plugin().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto window = std::make_unique<HostWindow> (editor.get());
        host.pumpMessages (500);

        pickOpenPresetsFolder (host, *window, *editor, [&opener] { return opener.hasStarted(); });
        ASSERT_TRUE (opener.hasStarted()) << "the menu's command did not start the opener";

        EXPECT_TRUE (opener.arguments().startsWith ("1|")) << opener.arguments();
        EXPECT_TRUE (opener.arguments().endsWith ("/Corvane/Presets")) << opener.arguments();
        EXPECT_EQ (StandInOpener::describe (opener.descriptors()), "0 -> /dev/null, 1 -> /dev/null, 2 -> /dev/null");
        EXPECT_EQ (getsid (opener.pid()), opener.pid()) << "the opener is in the host's session";

        if (c.windowClosesAtOnce)
        {
            closeWindow (window, editor, host);
            EXPECT_FALSE (opener.hasEnded()) << "closing the window waited for the opener";
            EXPECT_EQ (describe (childrenOfThisProcess()), "none");
        }
        else
        {
            // While it runs, it is no child of the host's: what the menu started has ended.
            EXPECT_TRUE (pumpUntil ([] { return childrenOfThisProcess().empty(); })) << describe (childrenOfThisProcess());
        }

        opener.release();
        ASSERT_TRUE (pumpUntil (openerHasExited));
        host.pumpMessages (1500);

        // No zombie of the host's: the ended opener was never its child, and is init's to reap.
        EXPECT_EQ (describe (childrenOfThisProcess()), "none");

        if (window != nullptr)
            closeWindow (window, editor, host);
    }
}

} // namespace corvane::test
