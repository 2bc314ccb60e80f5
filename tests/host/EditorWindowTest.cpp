// The plug-in's window as a host opens it: the host asks the loaded VST3 for its view, puts it
// in a window of its own on a real display, resizes it, and closes it again, while its audio
// thread keeps playing. Needs a display (the test command starts a virtual one); without one
// these tests are skipped.

#include "HostWindow.h"
#include "ScreenPixel.h"
#include "RobustnessTools.h"

#include "tests/common/ForkCounter.h"
#include "tests/common/StandInOpener.h"

#include <juce_gui_extra/juce_gui_extra.h>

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

// Lets the host's message loop run until the condition holds, for at most 20 s: a loaded machine
// can take seconds over what a quiet one does at once.
bool pumpUntil (TestHost& host, const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 20000;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return condition();

        host.pumpMessages (10);
    }

    return true;
}

// Runs what the host's message loop holds now: a message posted last runs after all before it.
void runPostedWork (TestHost& host)
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    EXPECT_TRUE (pumpUntil (host, [done] { return done->load(); }));
}

// Closes the host's window, then deletes the plug-in's view. JUCE's hosting posts work holding
// the view, with no check that it is still alive, whenever the plug-in's embedded window is
// reconfigured (as closing does), at a time that only the window system decides. So the view
// lets go of the plug-in's window first (as it does when it is deleted), which ends that, and
// the work already posted runs before the view is deleted.
void closeWindow (std::unique_ptr<HostWindow>& window, std::unique_ptr<juce::AudioProcessorEditor>& editor, TestHost& host)
{
    window.reset();

    if (editor != nullptr)
        for (auto* child : editor->getChildren())
            if (auto* embedded = dynamic_cast<juce::XEmbedComponent*> (child))
                embedded->removeClient();

    runPostedWork (host);
    editor.reset();
    runPostedWork (host);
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

juce::String windowId (HostWindow& window)
{
    return juce::String ((juce::uint64) (juce::pointer_sized_uint) window.getWindowHandle());
}

// Whether the host's window shows the plug-in's picture: the editor's background colour near its
// top left corner, as the screen has it.
bool showsThePlugin (HostWindow& window)
{
    return pixelOnScreen (window, { 3, 3 }) == std::optional<juce::Colour> (juce::Colour (0xff0f1318));
}

// Opens the plug-in's view in a host window and waits until the window shows it, as a person
// sees it before they resize it.
std::unique_ptr<HostWindow> openShown (TestHost& host, juce::AudioProcessorEditor& editor)
{
    auto window = std::make_unique<HostWindow> (&editor);
    EXPECT_TRUE (pumpUntil (host, [&] { return showsThePlugin (*window); })) << "the window never showed the plug-in";
    return window;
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

        EXPECT_TRUE (runWhilePumping (host, { "xdotool", "mousemove", "--window", windowId (window), juce::String (box.x), juce::String (box.y) }));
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
    auto window = openShown (host, *editor);

    EXPECT_EQ (editor->getWidth(), (int) (fit * 1240));
    EXPECT_EQ (editor->getHeight(), (int) (fit * 820));

    // The host asks for sizes; the plug-in answers with the nearest it allows: between
    // 744 x 492 and 1984 x 1312, always 1240 : 820.
    struct Request { int width, height; };
    for (const auto r : { Request { 1000, 900 }, Request { 300, 200 }, Request { 4000, 3000 }, Request { 930, 615 },
                          Request { 1600, 700 } })
    {
        editor->setSize (r.width, r.height);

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
    window = openShown (host, *editor);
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
        auto window = openShown (host, *editor);
        editor->setSize (r.width, r.height);
        const juce::Point<int> closedAt (editor->getWidth(), editor->getHeight());
        closeWindow (window, editor, host);

        editor.reset (host.plugin().createEditorIfNeeded());
        window = openShown (host, *editor);
        EXPECT_EQ (juce::Point<int> (editor->getWidth(), editor->getHeight()), closedAt);
        closeWindow (window, editor, host);
    }
}

TEST_F (EditorWindow, SizesTheHostPassesThroughWhileTheWindowOpensOrClosesAreNeitherTakenNorStored)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display";

    settingsFile().deleteFile();
    host.prepare (48000.0, 256);

    // Every size the host gives the plug-in's view.
    struct Sizes final : juce::ComponentListener
    {
        void componentMovedOrResized (juce::Component& c, bool, bool wasResized) override
        {
            if (wasResized)
                seen.add (juce::String (c.getWidth()) + " x " + juce::String (c.getHeight()));
        }
        juce::StringArray seen;
    } sizes;

    const auto sizeOf = [] (juce::Component& c) { return juce::String (c.getWidth()) + " x " + juce::String (c.getHeight()); };

    std::unique_ptr<juce::AudioProcessorEditor> editor (host.plugin().createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    const auto opening = sizeOf (*editor);
    editor->addComponentListener (&sizes);

    // A host lays its window out while the window manager shows it. Before the window manager
    // has applied the size the host asked for, the host can read back the size its new window had
    // (JUCE's default, 128 x 128) and offer the view that. Were the view to answer with its
    // smallest size, the host would ask the window manager for that too, and that request would
    // land after the right one. The view keeps its own size until the window shows.
    auto window = std::make_unique<HostWindow> (editor.get());
    editor->setSize (128, 128);
    EXPECT_EQ (sizeOf (*editor), opening);
    ASSERT_TRUE (pumpUntil (host, [&] { return showsThePlugin (*window); }));
    runPostedWork (host);
    EXPECT_EQ (sizeOf (*editor), opening);
    sizes.seen.removeString (opening);
    EXPECT_EQ (sizes.seen.joinIntoString (", "), "") << "sizes the view passed through while its window opened";

    // Shown, the window takes what the host asks for.
    editor->setSize (1000, 900);
    EXPECT_EQ (sizeOf (*editor), "1000 x 662");

    // A host that hides its window before closing it: what it sets the view to meanwhile is no
    // one's choice, and the next window opens as this one was last seen.
    window->setVisible (false);
    ASSERT_TRUE (pumpUntil (host, [&] { return ! showsThePlugin (*window); }));
    editor->setSize (1600, 1200);
    EXPECT_EQ (sizeOf (*editor), "1600 x 1059");
    editor->removeComponentListener (&sizes);
    closeWindow (window, editor, host);

    EXPECT_NEAR (juce::PropertiesFile (settingsFile(), {}).getDoubleValue ("scale", 0.0), 1000.0 / 1240.0, 1e-6);

    editor.reset (host.plugin().createEditorIfNeeded());
    window = openShown (host, *editor);
    EXPECT_EQ (sizeOf (*editor), "1000 x 662");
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
        runPostedWork (host);

        // The audio thread goes on while the editor ticks: its timer never holds it up.
        const int whileOpen = audio.blocksPlayed();
        EXPECT_TRUE (pumpUntil (host, [&] { return audio.blocksPlayed() > whileOpen; })) << "cycle " << i;
        EXPECT_EQ (host.plugin().getActiveEditor(), editor.get());

        closeWindow (window, editor, host);

        EXPECT_TRUE (pumpUntil (host, [&] { return audio.blocksPlayed() > before; })) << "cycle " << i;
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
        auto window = openShown (host, *editor);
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
        auto window = openShown (host, *editor);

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
            EXPECT_TRUE (pumpUntil (host, [] { return childrenOfThisProcess().empty(); })) << describe (childrenOfThisProcess());
        }

        opener.release();
        ASSERT_TRUE (pumpUntil (host, openerHasExited));
        host.pumpMessages (1500);

        // No zombie of the host's: the ended opener was never its child, and is init's to reap.
        EXPECT_EQ (describe (childrenOfThisProcess()), "none");

        if (window != nullptr)
            closeWindow (window, editor, host);
    }
}

} // namespace corvane::test
