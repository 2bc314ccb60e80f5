// The preset menu and card in a real window, driven as a person drives them: the mouse opens the
// box's popup menu and clicks an item, the keyboard types into the card. A real popup menu takes
// and gives back the window's focus and runs its pick after it has closed, which no headless
// test sees. Needs a display (the test command starts a virtual one with a window manager) and
// xdotool; without a display these tests are skipped.

#include "EditorFixture.h"

#include "editor/CorvaneEditor.h"

namespace corvane::test
{
namespace
{

class PresetWindow : public EditorFixture
{
protected:
    void SetUp() override
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display";

       #if defined (__SANITIZE_ADDRESS__)
        // Under the sanitizers a debug build paints the window so slowly that a popup menu
        // driven from outside (by timing) is not reliable; the Release pass runs these.
        GTEST_SKIP() << "real-window menu tests run in the Release pass";
       #endif

        ASSERT_TRUE (xdotool ({ "version" })) << "xdotool is needed to drive the window (tools/install-deps.sh)";

        folder().deleteRecursively();
        editor = std::make_unique<CorvaneEditor> (*processor);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setTopLeftPosition (40, 40);
        editor->setVisible (true);
        editor->toFront (true);

        // The window manager maps and focuses the window in its own time (slowly in a debug
        // build under the sanitizers); a menu opened before that is dismissed at once.
        for (int i = 0; i < 200 && ! windowHasFocus(); ++i)
            pumpMessages (50);
        ASSERT_TRUE (windowHasFocus());
        pumpMessages (300);
    }

    bool windowHasFocus() const
    {
        auto* peer = editor->getPeer();
        return peer != nullptr && peer->isFocused();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages (50);
        editor.reset();
        folder().deleteRecursively();
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Farrowdale Audio").deleteRecursively();
    }

    juce::File folder() const { return processor->getUserPresetFolder(); }
    CorvaneView& view() { return editor->getView(); }

    void writePreset (const juce::String& name, float mix)
    {
        folder().createDirectory();
        folder().getChildFile (name + ".corvanepreset")
            .replaceWithText ("<CorvanePreset name=\"" + name + "\" version=\"0.5\"><PARAM id=\"mix\" value=\""
                              + juce::String (mix) + "\"/></CorvanePreset>");
    }

    // Runs xdotool while the message loop goes on, as the window's events need it to.
    static bool xdotool (const juce::StringArray& arguments)
    {
        juce::StringArray command { "xdotool" };
        command.addArray (arguments);

        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return false;

        for (int i = 0; i < 500 && process.isRunning(); ++i)
            pumpMessages (10);

        return ! process.isRunning() && process.getExitCode() == 0;
    }

    static void clickAt (juce::Point<int> screen)
    {
        EXPECT_TRUE (xdotool ({ "mousemove", juce::String (screen.x), juce::String (screen.y) }));
        pumpMessages (150);
        EXPECT_TRUE (xdotool ({ "click", "1" }));
        pumpMessages (200);
    }

    static void press (const juce::String& key)
    {
        EXPECT_TRUE (xdotool ({ "key", key }));
        pumpMessages (200);
    }

    // Lets the window's events run until the condition holds (a debug build under the
    // sanitizers is slow to paint, a loaded machine slower still), for at most 20 seconds.
    static void waitFor (std::function<bool()> condition)
    {
        for (int i = 0; i < 400 && ! condition(); ++i)
            pumpMessages (50);
    }

    juce::Component* menuWindow() const
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != editor.get() && c->isShowing() && c->getHeight() > 100)
                return c;
        return nullptr;
    }

    // Clicks the preset box; the menu that opens is a copy of the box's items as they are now.
    // (A slow build can miss the first click while the window settles: it clicks again.)
    bool openMenu()
    {
        for (int attempt = 0; attempt < 3 && menuWindow() == nullptr; ++attempt)
        {
            clickAt (view().presetBox.getScreenBounds().getCentre());

            for (int i = 0; i < 150 && menuWindow() == nullptr; ++i)
                pumpMessages (20);
        }

        pumpMessages (200);
        shownMenu = *view().presetBox.getRootMenu();
        return menuWindow() != nullptr;
    }

    // Where a row of the open menu is once the menu has stopped moving (scrolling takes effect
    // as the window's events arrive, late on a loaded machine: still for 300 ms counts as
    // stopped); empty when the menu went away meanwhile.
    static juce::Rectangle<int> settledBounds (juce::Component& row)
    {
        const juce::Component::SafePointer<juce::Component> alive (&row);
        auto bounds = row.getScreenBounds();
        for (int i = 0, still = 0; i < 60 && still < 3; ++i)
        {
            pumpMessages (100);
            if (alive == nullptr)
                return {};
            const auto now = alive->getScreenBounds();
            still = now == bounds ? still + 1 : 0;
            bounds = now;
        }
        return bounds;
    }

    // Clicks the item of the open menu with this text, scrolling the menu to it first (the
    // whole list is taller than the screen). The menu's rows are its item components, in order.
    void chooseFromMenu (const juce::String& text)
    {
        int index = -1, i = 0;
        for (juce::PopupMenu::MenuItemIterator it (shownMenu); it.next(); ++i)
            if (index < 0 && it.getItem().text == text && ! it.getItem().isSectionHeader)
                index = i;
        ASSERT_GE (index, 0) << text;

        for (int attempt = 0; attempt < 60; ++attempt)
        {
            auto* menu = menuWindow();
            ASSERT_NE (menu, nullptr);
            ASSERT_LT (index, menu->getNumChildComponents());

            const juce::Component::SafePointer<juce::Component> shown (menu);
            const auto row = settledBounds (*menu->getChildComponent (index));
            ASSERT_NE (shown, nullptr) << "the menu closed before " << text << " was picked";
            const auto clear = menu->getScreenBounds().reduced (0, 30);   // past the scroll arrows

            if (clear.contains (row))
            {
                // The pointer goes to the row first, and the click follows once the menu has
                // highlighted the row (it does so on its own timer, late on a loaded machine, and
                // a click before that picks nothing) while the row is still under the pointer (a
                // late scroll moves it away, and the click would pick its neighbour).
                EXPECT_TRUE (xdotool ({ "mousemove", juce::String (row.getCentre().x), juce::String (row.getCentre().y) }));
                const juce::Component::SafePointer<juce::Component> target (shown != nullptr ? shown->getChildComponent (index) : nullptr);
                auto highlighted = [&target]
                {
                    auto* handler = target != nullptr ? target->getAccessibilityHandler() : nullptr;
                    return handler != nullptr && handler->hasFocus (false);
                };
                waitFor (highlighted);
                if (! highlighted() || ! target->getScreenBounds().contains (row.getCentre()))
                    continue;
                EXPECT_TRUE (xdotool ({ "click", "1" }));
                pumpMessages (200);
                return;
            }

            const auto over = clear.getCentre();
            xdotool ({ "mousemove", juce::String (over.x), juce::String (over.y) });
            xdotool ({ "click", "--repeat", "3", row.getY() > clear.getY() ? "5" : "4" });
            pumpMessages (60);
        }

        FAIL() << "could not scroll to " << text;
    }

    std::unique_ptr<CorvaneEditor> editor;
    juce::PopupMenu shownMenu;
};

TEST_F (PresetWindow, SavePresetAsFromTheMenuTakesTypingReturnAndEscape)
{
    // Typing replaces the suggestion, and Return saves under the typed name.
    ASSERT_TRUE (openMenu());
    chooseFromMenu ("Save preset as...");
    waitFor ([this] { return view().presetOverlay.isVisible(); });
    // The window gets the focus back once the menu has gone; a loaded machine takes a while.
    waitFor ([this] { return windowHasFocus(); });
    pumpMessages (400);

    ASSERT_TRUE (view().presetOverlay.isVisible());
    EXPECT_TRUE (view().presetOverlay.nameEditor.hasKeyboardFocus (false));
    EXPECT_TRUE (xdotool ({ "type", "--delay", "40", "Chorus take" }));
    waitFor ([this] { return view().presetOverlay.nameEditor.getText() == "Chorus take"; });
    EXPECT_EQ (view().presetOverlay.nameEditor.getText(), "Chorus take");
    press ("Return");
    waitFor ([this] { return ! view().presetOverlay.isVisible(); });

    EXPECT_FALSE (view().presetOverlay.isVisible());
    EXPECT_TRUE (folder().getChildFile ("Chorus take.corvanepreset").existsAsFile());
    EXPECT_EQ (processor->getCurrentUserPreset(), "Chorus take");

    // Escape closes the card and saves nothing.
    ASSERT_TRUE (openMenu());
    chooseFromMenu ("Save preset as...");
    waitFor ([this] { return view().presetOverlay.isVisible(); });
    waitFor ([this] { return windowHasFocus(); });
    pumpMessages (400);

    ASSERT_TRUE (view().presetOverlay.isVisible());
    EXPECT_TRUE (xdotool ({ "type", "--delay", "40", "Never" }));
    press ("Escape");
    waitFor ([this] { return ! view().presetOverlay.isVisible(); });
    EXPECT_FALSE (view().presetOverlay.isVisible());
    EXPECT_FALSE (folder().getChildFile ("Never.corvanepreset").exists());
    EXPECT_EQ (processor->getUserPresetFiles().size(), 1);
}

TEST_F (PresetWindow, PickingTheCurrentUserPresetLoadsItAgain)
{
    writePreset ("Chorus", 30.0f);
    writePreset ("Verse", 40.0f);
    view().presetMenu.rescan();
    ASSERT_TRUE (view().presetMenu.selectUserPresetFile (folder().getChildFile ("Verse.corvanepreset")));

    // Edits since, then the same preset picked again.
    setFromHost ("mix", 85.0f);
    view().showStatus ({});
    ASSERT_TRUE (openMenu());
    chooseFromMenu ("Verse");
    waitFor ([this] { return view().getStatusText().isNotEmpty(); });

    EXPECT_EQ (plain ("mix"), 40.0f);
    EXPECT_EQ (view().getStatusText(), "Your preset: Verse");
    EXPECT_EQ (view().presetBox.getText(), "Verse");
}

TEST_F (PresetWindow, AFileAddedWhileTheMenuIsOpenDoesNotChangeWhatAPickLoads)
{
    writePreset ("Chorus", 30.0f);
    writePreset ("Verse", 40.0f);
    view().presetMenu.rescan();

    // Another instance saves "Bridge", which sorts first, while the menu shows; the view's
    // 60-tick rescan comes round meanwhile.
    ASSERT_TRUE (openMenu());
    writePreset ("Bridge", 20.0f);
    pumpMessages (1800);
    ASSERT_NE (menuWindow(), nullptr);

    chooseFromMenu ("Chorus");
    waitFor ([this] { return processor->getCurrentUserPreset().isNotEmpty(); });

    // On a loaded machine the menu can miss a click altogether (it tells one partly by looking at
    // the button on its own timer): then nothing at all is picked, and only then is the pick made
    // again, from the menu still open or from one opened afresh. A pick that loaded anything
    // else still fails below.
    for (int retry = 0; retry < 2 && processor->getCurrentUserPreset().isEmpty(); ++retry)
    {
        if (menuWindow() == nullptr)
        {
            ASSERT_TRUE (openMenu());
        }
        chooseFromMenu ("Chorus");
        waitFor ([this] { return processor->getCurrentUserPreset().isNotEmpty(); });
    }

    EXPECT_EQ (processor->getCurrentUserPreset(), "Chorus");
    EXPECT_EQ (plain ("mix"), 30.0f);
    EXPECT_EQ (view().presetBox.getText(), "Chorus");

    // The folder's change shows once the pick is done.
    for (int i = 0; i < 61; ++i)
        view().timerCallback();
    EXPECT_EQ (view().presetMenu.getUserPresetFiles().size(), 3);
}

} // namespace
} // namespace corvane::test
