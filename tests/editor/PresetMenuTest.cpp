/*
 * Exercises the preset menu as a user would, by picking items in the combo box, stepping with the
 * arrows and answering the save and delete card, with preset files on disk. A pick notifies
 * synchronously, so its effects can be checked at once, while a click on one of the card's buttons
 * needs the messages pumped first. The menu reads the folder when it is built and on rescans, so
 * files are mostly written before it is made. Later tests watch how the folder opener is started
 * as a process, and the last draws the menu into an image.
 */
#include "EditorFixture.h"

#include "editor/CorvaneLook.h"
#include "editor/Palette.h"
#include "editor/PresetMenu.h"
#include "editor/PresetOverlay.h"
#include "processor/FactoryPresets.h"
#include "tests/common/ForkCounter.h"
#include "tests/common/StandInOpener.h"

#include <optional>

namespace corvane::test
{
namespace
{

// Gives the 0-based position in the factory list; the menu's item id is one more. An unknown name
// throws, so a renamed preset stops the test at once instead of selecting something else.
int factoryIndex (const juce::String& name)
{
    const auto& presets = factoryPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == name)
            return (int) i;
    throw std::runtime_error (("no factory preset " + name).toStdString());
}

// Stands in for the main view: the box and the card in a window-sized component that draws
// the window's background, and the status messages the view would show.
struct PresetHost : juce::Component
{
    PresetHost()
    {
        setLookAndFeel (&look);
        addAndMakeVisible (box);
        addChildComponent (overlay);
        // Setting the size comes last because it calls resized, which places the box and the
        // overlay. The overlay is added hidden; it shows when the menu asks for a name or a
        // confirmation.
        setSize (1240, 820);
    }

    void resized() override
    {
        box.setBounds (421, 14, 350, 30);
        overlay.setBounds (getLocalBounds());
    }

    // The look is a member of this component and is about to be destroyed, so it is detached
    // first; JUCE expects no component to refer to a look that is gone.
    ~PresetHost() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override { g.fillAll (Palette::background); }

    CorvaneLook look;
    juce::ComboBox box;
    PresetOverlay overlay;
};

class PresetMenuTest : public EditorFixture
{
protected:
    PresetMenuTest()
    {
        documents().getChildFile ("Corvane").deleteRecursively();
    }

    ~PresetMenuTest() override
    {
        // The menu's callbacks write to statuses and openedFolders, which are declared after it
        // and would be destroyed before it. Resetting it here, while the whole fixture still
        // exists, rules that out, and it goes before its folder does.
        menu.reset();
        documents().getChildFile ("Corvane").deleteRecursively();
    }

    // Looked up on each call and not kept, because a test below moves the Documents folder while
    // it runs.
    static juce::File documents() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }
    juce::File folder() const { return processor->getUserPresetFolder(); }

    // The file name and the name inside the file are separate arguments, since one test needs them
    // to differ. The attribute is inserted without XML escaping, so it must not contain double
    // quotes, ampersands or less-than signs. A menu that already exists doesn't list the file
    // before its next rescan.
    juce::File writePreset (const juce::String& fileName, const juce::String& nameAttribute, float mix = 50.0f)
    {
        folder().createDirectory();
        auto file = folder().getChildFile (fileName + ".corvanepreset");
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CorvanePreset name=\"" + nameAttribute
                              + "\" version=\"0.5\"><PARAM id=\"mix\" value=\"" + juce::String (mix) + "\"/></CorvanePreset>\n");
        return file;
    }

    // The menu; unless asked for the real opener, opening the folder is only recorded.
    void makeMenu (bool realFolderOpener = false)
    {
        // Builds a new menu for the same box, which reads the presets folder as it is now. Files
        // the test expects in the first listing have to be there already.
        menu = std::make_unique<PresetMenu> (*processor, host.box, host.overlay,
                                             [this] (const juce::String& text) { statuses.add (text); });
        if (! realFolderOpener)
            menu->openFolder = [this] (const juce::File& f) { openedFolders.add (f); };
    }

    // The user picks an item of the open menu.
    void pick (int id) { host.box.setSelectedId (id, juce::sendNotificationSync); }

    // What the menu lists, in order: "---" for a separator, "[HEADING]", "text #id" for an item,
    // with " (off)" when it can't be picked.
    juce::StringArray menuLines()
    {
        juce::StringArray lines;
        for (juce::PopupMenu::MenuItemIterator it (*host.box.getRootMenu()); it.next();)
        {
            const auto& item = it.getItem();
            // The item's kind decides the form: a disabled command reads "Delete this preset #9002
            // (off)". The id is part of the line, so a test that compares lines checks order,
            // text, id and enabled state at once.
            if (item.isSeparator)
                lines.add ("---");
            else if (item.isSectionHeader)
                lines.add ("[" + item.text + "]");
            else
                lines.add (item.text + " #" + juce::String (item.itemID) + (item.isEnabled ? "" : " (off)"));
        }
        return lines;
    }

    // Relative paths with sizes, sorted because the file system gives no fixed order. Comparing
    // two listings shows files added, removed or changed in size, but not a change that keeps the
    // size.
    juce::StringArray folderListing()
    {
        juce::StringArray names;
        for (const auto& f : folder().findChildFiles (juce::File::findFilesAndDirectories, true))
            names.add (f.getRelativePathFrom (folder()) + " " + juce::String (f.getSize()));
        names.sort (false);
        return names;
    }

    // The card must be open already. triggerClick posts the click as a message, so the card acts
    // on it when the messages are pumped, not before.
    void typeAndConfirm (const juce::String& text)
    {
        host.overlay.nameEditor.setText (text, true);
        host.overlay.confirmButton.triggerClick();
        pumpMessages();
    }

    PresetHost host;
    std::unique_ptr<PresetMenu> menu;
    juce::StringArray statuses;
    juce::Array<juce::File> openedFolders;
};

//==============================================================================
TEST_F (PresetMenuTest, MenuListsFactoryPresetsUnderHeadingsThenUserPresetsAndCommands)
{
    // The factory part: Default without a heading, then each category after a separator.
    juce::StringArray factoryPart;
    // Starts as something other than Default's empty category, so that the first preset enters the
    // branch too; there i is 0 and the category empty, so it adds neither a separator nor a
    // heading.
    juce::String last = "-";
    for (size_t i = 0; i < factoryPresets().size(); ++i)
    {
        const auto& p = factoryPresets()[i];
        if (p.category != last)
        {
            if (i > 0)
                factoryPart.add ("---");
            if (p.category.isNotEmpty())
                factoryPart.add ("[" + p.category + "]");
            last = p.category;
        }
        factoryPart.add (p.name + " #" + juce::String ((int) i + 1));
    }

    ASSERT_EQ (factoryPresets().size(), 36u);
    EXPECT_EQ (factoryPart[0], "Default #1");
    juce::StringArray headings;
    for (const auto& line : factoryPart)
        if (line.startsWith ("["))
            headings.add (line);
    EXPECT_EQ (headings.joinIntoString (" "), "[NATURAL] [HARD TUNE] [HARMONY] [VOCODER] [TALK BOX] [CHARACTER] [SPACE]");

    const struct
    {
        const char* what;
        juce::StringArray files;
        bool loadSecond;
        // User presets count from 1001 in natural order without regard to case: apple, Take 2,
        // Take 10. The placeholder 999 can't be picked, and the delete command is enabled just in
        // the case that loads a user preset.
        juce::StringArray userPart;
    } cases[] = {
        { "no user presets", {}, false,
          { "---", "[YOUR PRESETS]", "(none saved yet) #999 (off)", "---",
            "Save preset as... #9001", "Delete this preset #9002 (off)", "Open presets folder #9003" } },
        { "three, sorted naturally", { "Take 10", "apple", "Take 2" }, false,
          { "---", "[YOUR PRESETS]", "apple #1001", "Take 2 #1002", "Take 10 #1003", "---",
            "Save preset as... #9001", "Delete this preset #9002 (off)", "Open presets folder #9003" } },
        { "three, one loaded", { "Take 10", "apple", "Take 2" }, true,
          { "---", "[YOUR PRESETS]", "apple #1001", "Take 2 #1002", "Take 10 #1003", "---",
            "Save preset as... #9001", "Delete this preset #9002", "Open presets folder #9003" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder().deleteRecursively();
        for (const auto& name : c.files)
            writePreset (name, name);

        // The processor outlives each case; going back to Default here gives every case the same
        // start, with id 1 shown and nothing to delete.
        processor->applyFactoryPreset (0);
        makeMenu();
        if (c.loadSecond)
            pick (1002);

        auto expected = factoryPart;
        expected.addArray (c.userPart);
        EXPECT_EQ (menuLines().joinIntoString ("\n"), expected.joinIntoString ("\n"));
        EXPECT_EQ (host.box.getSelectedId(), c.loadSecond ? 1002 : 1);
        EXPECT_EQ (host.box.getText(), c.loadSecond ? "Take 2" : "Default");
    }
}

TEST_F (PresetMenuTest, ArrowsStepThroughOneWrappingList)
{
    const int springSlap = factoryIndex ("Spring Slap");
    // 35 is the last of the 36 factory presets, which makes Spring Slap the place where a step
    // forward has to wrap or move on to the user presets.
    ASSERT_EQ (springSlap, 35);

    struct Step { const char* from; int delta; const char* to; };

    const struct
    {
        const char* what;
        juce::StringArray files;
        std::vector<Step> steps;
    } cases[] = {
        { "factory only", {},
          { { "Spring Slap", +1, "Default" }, { "Default", -1, "Spring Slap" }, { "Default", +1, "Natural Tune" } } },
        { "with user presets", { "Alpha", "Beta" },
          { { "Spring Slap", +1, "Alpha" }, { "Alpha", +1, "Beta" }, { "Beta", +1, "Default" },
            { "Default", -1, "Beta" }, { "Alpha", -1, "Spring Slap" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder().deleteRecursively();
        for (const auto& name : c.files)
            writePreset (name, name);
        makeMenu();

        for (const auto& step : c.steps)
        {
            SCOPED_TRACE (juce::String (step.from) + " by " + juce::String (step.delta));
            const juce::String from (step.from);
            // The files are given in alphabetical order, so the position in the list is also the
            // position in the menu: Beta is 1, hence id 1002.
            if (c.files.contains (from))
                pick (PresetMenu::firstUserId + c.files.indexOf (from));
            else
                processor->applyFactoryPreset (factoryIndex (from));
            // applyFactoryPreset changes the processor without going through the menu. This call
            // brings the box in line with it before the step is taken.
            menu->updatePresetLabel();

            // The arrow keys and the arrow buttons take the same step.
            EXPECT_TRUE (menu->keyPressed (juce::KeyPress (step.delta > 0 ? juce::KeyPress::downKey : juce::KeyPress::upKey)));
            EXPECT_EQ (host.box.getText(), step.to);

            const bool isUser = c.files.contains (juce::String (step.to));
            EXPECT_EQ (processor->getCurrentUserPreset(), isUser ? juce::String (step.to) : juce::String());
            EXPECT_EQ (statuses[statuses.size() - 1],
                       isUser ? "Your preset: " + juce::String (step.to)
                              : factoryPresets()[(size_t) factoryIndex (step.to)].description);
        }
    }

    // Keys with modifiers, and any key while the card is open, are left to others.
    processor->applyFactoryPreset (0);
    EXPECT_FALSE (menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0)));
    pick (PresetMenu::saveId);
    ASSERT_TRUE (host.overlay.isVisible());
    EXPECT_FALSE (menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (processor->currentFactoryPreset.load(), 0);
}

TEST_F (PresetMenuTest, SaveCardSuggestsANameAndWarnsBeforeReplacing)
{
    writePreset ("Mine", "Mine");
    makeMenu();

    const struct
    {
        const char* what;
        // Puts the processor in the state the card takes its suggestion from. A factory preset
        // gets "(mine)" added, a user preset keeps its name and so warns about replacing, and with
        // neither, index -1 and an empty name, it is "My preset".
        std::function<void()> makeCurrent;
        const char* suggestion;
        const char* note;
    } cases[] = {
        { "factory preset", [this] { processor->applyFactoryPreset (factoryIndex ("Hard Tune")); },
          "Hard Tune (mine)", "Saved in Documents > Corvane > Presets" },
        { "nothing current", [this] { processor->currentFactoryPreset = -1; processor->setCurrentUserPreset ({}); },
          "My preset", "Saved in Documents > Corvane > Presets" },
        { "user preset", [this] { pick (PresetMenu::firstUserId); },
          "Mine", "This replaces your preset with the same name" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.makeCurrent();
        menu->updatePresetLabel();
        // Remembered before the command is picked, because the pick itself puts the command's id
        // in the box and the menu has to set it back.
        const int shown = host.box.getSelectedId();

        pick (PresetMenu::saveId);

        // The command never stays in the box.
        EXPECT_EQ (host.box.getSelectedId(), shown);
        ASSERT_TRUE (host.overlay.isVisible());
        EXPECT_TRUE (host.overlay.isSaving());
        EXPECT_EQ (host.overlay.confirmButton.getButtonText(), "SAVE");
        EXPECT_EQ (host.overlay.nameEditor.getText(), c.suggestion);
        EXPECT_EQ (host.overlay.nameEditor.getHighlightedRegion(), juce::Range<int> (0, juce::String (c.suggestion).length()));
        EXPECT_EQ (host.overlay.getNote(), c.note);

        host.overlay.cancelButton.triggerClick();
        pumpMessages();
        EXPECT_FALSE (host.overlay.isVisible());
    }

    EXPECT_EQ (processor->getUserPresetFiles().size(), 1);
}

TEST_F (PresetMenuTest, SaveCardRefusesNamesThatCannotBeSaved)
{
    processor->applyFactoryPreset (3);
    makeMenu();

    const struct
    {
        const char* typed;
        const char* note;
    } refused[] = {
        { "", "Type a name" },
        { "    ", "Type a name" },
        { "///", "This name can't be a file name: use letters or digits" },
        { " <?> ", "This name can't be a file name: use letters or digits" },
    };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.typed);
        pick (PresetMenu::saveId);
        host.overlay.nameEditor.setText (c.typed, true);
        EXPECT_EQ (host.overlay.getNote(), c.note);

        // Neither SAVE nor Return closes the card or writes anything.
        host.overlay.confirmButton.triggerClick();
        pumpMessages();
        host.overlay.nameEditor.onReturnKey();
        EXPECT_TRUE (host.overlay.isVisible());
        EXPECT_FALSE (folder().exists());
        EXPECT_TRUE (statuses.isEmpty());
        EXPECT_EQ (processor->currentFactoryPreset.load(), 3);

        host.overlay.nameEditor.onEscapeKey();
        EXPECT_FALSE (host.overlay.isVisible());
    }

    // Spaces around a name go; the status shows the name without them.
    pick (PresetMenu::saveId);
    typeAndConfirm ("  My Take  ");
    EXPECT_FALSE (host.overlay.isVisible());
    EXPECT_TRUE (folder().getChildFile ("My Take.corvanepreset").existsAsFile());
    EXPECT_EQ (statuses.joinIntoString ("|"), "Saved as \"My Take\" in your presets");
    EXPECT_EQ (host.box.getText(), "My Take");
}

TEST_F (PresetMenuTest, SaveThenDeleteLeavesTheFolderAsItWas)
{
    writePreset ("Keep", "Keep");
    makeMenu();
    const auto before = folderListing();

    pick (PresetMenu::saveId);
    typeAndConfirm ("Take 1");
    ASSERT_EQ (host.box.getText(), "Take 1");
    // The line after the heading is Keep, so two after it is Take 1, which shows that the saved
    // preset was listed without a separate rescan.
    EXPECT_EQ (menuLines()[menuLines().indexOf ("[YOUR PRESETS]") + 2], "Take 1 #1002");

    pick (PresetMenu::deleteId);
    // The card is still open here: picking the command must have put the box back to the preset
    // that is about to be deleted.
    EXPECT_EQ (host.box.getText(), "Take 1");
    ASSERT_TRUE (host.overlay.isVisible());
    EXPECT_FALSE (host.overlay.isSaving());
    EXPECT_FALSE (host.overlay.nameEditor.isVisible());
    EXPECT_EQ (host.overlay.confirmButton.getButtonText(), "DELETE");
    const auto card = render (host);
    EXPECT_GT (pixelsNear (card, host.overlay.getCard().withHeight (40).reduced (22, 10), Palette::orange, 40), 20); // the title

    host.overlay.confirmButton.triggerClick();
    pumpMessages();

    EXPECT_FALSE (host.overlay.isVisible());
    EXPECT_EQ (folderListing(), before);
    // With its preset deleted, the box selects nothing and falls back to its prompt; it doesn't
    // move to a neighbour such as Keep.
    EXPECT_EQ (host.box.getSelectedId(), 0);
    EXPECT_EQ (host.box.getTextWhenNothingSelected(), "Choose a preset");
    EXPECT_EQ (statuses[statuses.size() - 1], "Deleted \"Take 1\"");
    EXPECT_TRUE (menuLines().contains ("Delete this preset #9002 (off)"));
}

TEST_F (PresetMenuTest, FailedLoadsAndDeletesAreReportedAndTheBoxShowsWhatIsCurrent)
{
    writePreset ("Good", "Good", 20.0f);
    const auto notXml = folder().getChildFile ("Broken.corvanepreset");
    notXml.replaceWithText ("this is not a preset");
    const auto hostState = folder().getChildFile ("Wrong Root.corvanepreset");
    hostState.replaceWithText ("<Corvane version=\"0.5\"><PARAM id=\"mix\" value=\"5\"/></Corvane>");

    processor->applyFactoryPreset (4);
    makeMenu();
    const auto mixBefore = plain ("mix");

    for (const auto* name : { "Broken", "Wrong Root" })
    {
        SCOPED_TRACE (name);
        pick (PresetMenu::firstUserId + menu->getUserPresetFiles().indexOf (folder().getChildFile (juce::String (name) + ".corvanepreset")));

        // Factory preset 4 has id 5: a failed load leaves it current and the box goes back to it.
        EXPECT_EQ (host.box.getSelectedId(), 5);
        EXPECT_EQ (processor->currentFactoryPreset.load(), 4);
        EXPECT_EQ (plain ("mix"), mixBefore);
        EXPECT_EQ (statuses[statuses.size() - 1], "Couldn't load \"" + juce::String (name) + "\" (it isn't a Corvane preset file)");
    }

    // A preset whose file went away meanwhile: the box goes back, and the list loses it.
    pick (1002); // Good
    ASSERT_EQ (host.box.getText(), "Good");
    folder().getChildFile ("Good.corvanepreset").deleteFile();
    // Going back to a factory preset makes the next pick a change of selection; picking the id
    // already shown would not notify. The menu hasn't rescanned, so 1002 still stands for the
    // deleted file.
    processor->applyFactoryPreset (4);
    menu->updatePresetLabel();
    pick (1002);
    EXPECT_EQ (host.box.getSelectedId(), 5);
    EXPECT_EQ (statuses[statuses.size() - 1], "Couldn't load \"Good\" (the file is gone)");
    EXPECT_EQ (menu->getUserPresetFiles().size(), 2);

    // A delete that fails (the file was removed while the card asked) says so.
    writePreset ("Doomed", "Doomed");
    menu->rescan();
    pick (PresetMenu::firstUserId + menu->getUserPresetFiles().indexOf (folder().getChildFile ("Doomed.corvanepreset")));
    pick (PresetMenu::deleteId);
    // The file goes while the card waits for an answer, so the delete itself meets a missing file.
    folder().getChildFile ("Doomed.corvanepreset").deleteFile();
    host.overlay.confirmButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (statuses[statuses.size() - 1], "Couldn't delete \"Doomed\"");
    EXPECT_FALSE (menuLines().joinIntoString ("|").contains ("Doomed"));
}

TEST_F (PresetMenuTest, APresetWhoseFileHasAnotherNameStaysShown)
{
    // "Old" holds the preset "Lead"; a file named "Lead" holds another.
    writePreset ("Old", "Lead", 10.0f);
    writePreset ("Lead", "Lead", 90.0f);
    writePreset ("Zed", "Zed");
    makeMenu();

    pick (PresetMenu::firstUserId + 1); // Old (sorted: Lead, Old, Zed)
    // The processor knows the preset by the name inside the file, Lead, and there is a file of
    // that name too.
    EXPECT_EQ (processor->getCurrentUserPreset(), "Lead");
    EXPECT_EQ (plain ("mix"), 10.0f);

    // A tick that matched the processor's name against file names would switch the box to Lead,
    // whose mix is 90; the menu has to stay with the file it loaded.
    for (int tick = 1; tick <= 3; ++tick)
        menu->tick (tick);
    EXPECT_EQ (host.box.getText(), "Old");

    // Stepping goes on from the file that is loaded.
    menu->stepPreset (+1);
    EXPECT_EQ (host.box.getText(), "Zed");
    menu->stepPreset (-1);
    EXPECT_EQ (host.box.getText(), "Old");
    EXPECT_EQ (plain ("mix"), 10.0f);
}

TEST_F (PresetMenuTest, HundredsOfPresetsAndLongNamesKeepTheMenuUsable)
{
    for (int i = 0; i < 300; ++i)
        writePreset ("Take " + juce::String (i), "Take " + juce::String (i));
    makeMenu();

    const juce::String longName = juce::String::repeatedString ("Long name ", 50);
    ASSERT_EQ (longName.length(), 500);
    pick (PresetMenu::saveId);
    typeAndConfirm (longName);

    ASSERT_EQ (processor->getCurrentUserPreset(), longName.trim());
    ASSERT_EQ (menu->getUserPresetFiles().size(), 301);
    // 36 factory presets, 301 user presets and 3 commands; headings and separators aren't in the
    // count.
    EXPECT_EQ (host.box.getNumItems(), 36 + 301 + 3);

    // Every item fits the box's width; the long one ends in an ellipsis and is what the box shows.
    const auto font = editorFont (13.0f);
    for (int i = 0; i < host.box.getNumItems(); ++i)
        EXPECT_LE (font.getStringWidthFloat (host.box.getItemText (i)), PresetMenu::maxItemTextWidth) << i;

    EXPECT_GE (host.box.getSelectedId(), PresetMenu::firstUserId);
    EXPECT_TRUE (host.box.getText().startsWith ("Long name Long name"));
    EXPECT_TRUE (host.box.getText().endsWithChar ((juce::juce_wchar) 0x2026));
    const auto image = snapshot (host, "preset-box-long-name.png");
    EXPECT_GT (pixelsDifferingFrom (image, host.box.getBounds().withTrimmedRight (40).reduced (8, 4), Palette::surface), 200);

    // The last of the list still steps on to the first.
    menu->selectUserPreset (300);
    menu->stepPreset (+1);
    EXPECT_EQ (host.box.getText(), "Default");
}

TEST_F (PresetMenuTest, RescansFindFilesChangedOutsideButNotWhileTheCardIsOpen)
{
    makeMenu();
    writePreset ("From Elsewhere", "From Elsewhere");

    // Up to tick 59 no rescan is due. Tick 60 would bring one but for the open card, and tick 120
    // does; the menu goes by the number it is given, not by how often it was called.
    for (int tick = 1; tick < 60; ++tick)
        menu->tick (tick);
    EXPECT_TRUE (menuLines().contains ("(none saved yet) #999 (off)"));

    pick (PresetMenu::saveId);
    menu->tick (60);
    EXPECT_TRUE (menuLines().contains ("(none saved yet) #999 (off)"));

    host.overlay.nameEditor.onEscapeKey();
    menu->tick (120);
    EXPECT_TRUE (menuLines().contains ("From Elsewhere #1001"));

    folder().getChildFile ("From Elsewhere.corvanepreset").deleteFile();
    // The result says whether the list changed: the second call finds the folder as the first left
    // it.
    EXPECT_TRUE (menu->rescan());
    EXPECT_FALSE (menu->rescan());
    EXPECT_TRUE (menuLines().contains ("(none saved yet) #999 (off)"));

    // "Open presets folder" makes the folder first, and leaves the box as it was.
    folder().deleteRecursively();
    pick (PresetMenu::openFolderId);
    EXPECT_TRUE (folder().isDirectory());
    ASSERT_EQ (openedFolders.size(), 1);
    EXPECT_EQ (openedFolders[0], folder());
    EXPECT_EQ (host.box.getText(), "Default");
}

TEST_F (PresetMenuTest, TheArrowsStepPastFilesThatFailToLoad)
{
    struct Step { const char* from; int delta; const char* to; const char* status; };

    const struct
    {
        const char* what;
        juce::StringArray good, broken;
        // The status names the files that failed in the order they were tried, so a step back
        // lists Bad 2 before Bad 1. A run of broken files at the end is passed in one step, across
        // the wrap to Default.
        std::vector<Step> steps;
    } cases[] = {
        { "one broken file", { "Alpha", "Verse" }, { "Bad" },
          { { "Alpha", +1, "Verse", "Couldn't load \"Bad\" (it isn't a Corvane preset file); skipped to \"Verse\"" },
            { "Verse", -1, "Alpha", "Couldn't load \"Bad\" (it isn't a Corvane preset file); skipped to \"Alpha\"" } } },
        { "two adjacent broken files", { "Alpha", "Verse" }, { "Bad 1", "Bad 2" },
          { { "Alpha", +1, "Verse", "Couldn't load \"Bad 1\" (it isn't a Corvane preset file) or \"Bad 2\" (it isn't a Corvane preset file); skipped to \"Verse\"" },
            { "Verse", -1, "Alpha", "Couldn't load \"Bad 2\" (it isn't a Corvane preset file) or \"Bad 1\" (it isn't a Corvane preset file); skipped to \"Alpha\"" } } },
        { "broken files at the end of the list", { "Alpha" }, { "Zed 1", "Zed 2" },
          { { "Default", -1, "Alpha", "Couldn't load \"Zed 2\" (it isn't a Corvane preset file) or \"Zed 1\" (it isn't a Corvane preset file); skipped to \"Alpha\"" },
            { "Alpha", +1, "Default", "Couldn't load \"Zed 1\" (it isn't a Corvane preset file) or \"Zed 2\" (it isn't a Corvane preset file); skipped to \"Default\"" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder().deleteRecursively();
        for (const auto& name : c.good)
            writePreset (name, name, 10.0f + 10.0f * (float) c.good.indexOf (name));
        for (const auto& name : c.broken)
            folder().getChildFile (name + ".corvanepreset").replaceWithText ("not a preset");
        makeMenu();

        for (const auto& step : c.steps)
        {
            SCOPED_TRACE (juce::String (step.from) + " by " + juce::String (step.delta));
            const juce::String from (step.from), to (step.to);
            if (c.good.contains (from))
                ASSERT_TRUE (menu->selectUserPresetFile (folder().getChildFile (from + ".corvanepreset")));
            else
                menu->selectFactoryPreset (factoryIndex (from));
            // Taken after the starting preset is chosen, so that just the step is counted: passing
            // two broken files must give one message, not one for each.
            const int before = statuses.size();

            menu->stepPreset (step.delta);
            EXPECT_EQ (host.box.getText(), to);
            EXPECT_EQ (processor->getCurrentUserPreset(), c.good.contains (to) ? to : juce::String());
            EXPECT_EQ (statuses.size(), before + 1);
            EXPECT_EQ (statuses[statuses.size() - 1], step.status);
        }
    }
}

TEST_F (PresetMenuTest, LongNamesAreSavedAndAFailedSaveSaysWhy)
{
    makeMenu();
    // Runs the whole way a user takes, from the command to the confirmed card, and gives the last
    // status, which tells a success from a failure.
    const auto save = [this] (const juce::String& name)
    {
        pick (PresetMenu::saveId);
        typeAndConfirm (name);
        return statuses[statuses.size() - 1];
    };

    // Names longer than a file name may be, in characters of two, three and four bytes.
    for (const juce::juce_wchar c : { (juce::juce_wchar) 0xe9, (juce::juce_wchar) 0x97f3, (juce::juce_wchar) 0x1f3a4 })
    {
        // 130 characters make 260, 390 or 520 bytes in UTF-8, more than the 255 a file name may
        // have on common file systems. The file name has to be shorter then, while the preset
        // keeps its full name.
        juce::String name;
        for (int i = 0; i < 130; ++i)
            name += juce::String::charToString (c);
        SCOPED_TRACE (name.getNumBytesAsUTF8());

        EXPECT_EQ (save (name), "Saved as \"" + name + "\" in your presets");
        EXPECT_EQ (processor->getCurrentUserPreset(), name);
        EXPECT_GE (host.box.getSelectedId(), PresetMenu::firstUserId);
    }
    EXPECT_EQ (menu->getUserPresetFiles().size(), 3);

    // Where the preset should go stands a folder of its name.
    ASSERT_TRUE (folder().getChildFile ("Taken.corvanepreset").getChildFile ("inside").createDirectory().wasOk());
    EXPECT_EQ (save ("Taken"), "Couldn't save the preset (there is a folder named \"Taken.corvanepreset\" in the presets folder)");

    // Where the presets folder should be stands a file.
    documents().getChildFile ("Corvane").deleteRecursively();
    documents().getChildFile ("Corvane").replaceWithText ("in the way");
    EXPECT_EQ (save ("Anything"), "Couldn't save the preset (there is a file named \"Corvane\" where the presets folder should be)");
    documents().getChildFile ("Corvane").deleteFile();
}

TEST_F (PresetMenuTest, TheFolderOpenerGetsThePathAsItIsAndNoShellRunsItNorAFork)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The folder name is full of shell syntax. If a shell evaluated the path, touch would leave a
    // MARKER file in the working folder, which the checks at the end look for.
    const auto documentsWithCode = home.getChildFile ("docs $(touch MARKER) `touch MARKER2` it's \"quoted\" too");
    ASSERT_TRUE (documentsWithCode.createDirectory().wasOk());
    home.getChildFile (".config").createDirectory();
    const auto userDirs = home.getChildFile (".config/user-dirs.dirs");
    // JUCE on Linux takes the Documents folder from this file, so the presets folder moves below
    // the oddly named one.
    userDirs.replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/" + documentsWithCode.getFileName() + "\"\n");
    ASSERT_EQ (documents(), documentsWithCode);

    // The opener records its arguments, one a line, after their count.
    const auto record = home.getChildFile ("opener-arguments");
    const auto opener = home.getChildFile ("record-opener.sh");
    // The script writes to a side file and renames it at the end, so the record appears complete
    // or not at all. The line ending is given as a plain newline because the first line must name
    // the interpreter without a trailing carriage return.
    opener.replaceWithText ("#!/bin/sh\nout=\"" + record.getFullPathName() + "\"\nprintf '%s\\n' \"$#\" > \"$out.part\"\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\nmv \"$out.part\" \"$out\"\n",
                            false, false, "\n");
    ASSERT_TRUE (opener.setExecutePermission (true));

    const auto workingFolder = home.getChildFile ("cwd");
    workingFolder.createDirectory();
    const auto previousWorkingFolder = juce::File::getCurrentWorkingDirectory();
    workingFolder.setAsCurrentWorkingDirectory();

    makeMenu (true);
    menu->folderOpener = opener.getFullPathName();
    const ForkCounter forks;
    pick (PresetMenu::openFolderId);

    for (int i = 0; i < 250 && ! record.existsAsFile(); ++i)
        juce::Thread::sleep (20);

    // The host may be playing: its address space is never copied to start the opener.
    EXPECT_EQ (forks.forksSinceStart(), 0);

    previousWorkingFolder.setAsCurrentWorkingDirectory();

    EXPECT_TRUE (folder().isDirectory());
    juce::StringArray arguments;
    // The first line is the count of arguments and the second the path, which must arrive as one
    // argument in spite of its spaces.
    record.readLines (arguments);
    arguments.removeEmptyStrings();
    EXPECT_EQ (arguments.joinIntoString ("|"), "1|" + folder().getFullPathName());
    EXPECT_FALSE (workingFolder.getChildFile ("MARKER").exists());
    EXPECT_FALSE (workingFolder.getChildFile ("MARKER2").exists());
    EXPECT_TRUE (workingFolder.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());

    // Ticks reap what the menu started.
    menu->tick (60);
    // With this file gone, documents() gives the usual folder again, which is the one the
    // destructor clears.
    userDirs.deleteFile();
    documentsWithCode.deleteRecursively();
}

TEST_F (PresetMenuTest, TheFolderOpenerInheritsNothingOfTheHostAndIsNeverLeftItsChild)
{
    // A host holds descriptors open that a child would inherit: an audio file and a socket pair
    // here, JUCE's own message socket pair besides.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const InheritableDescriptors held (home.getChildFile ("take.wav"));
    ASSERT_TRUE (held.areOpen());
    const StandInOpener opener (home.getChildFile ("opener-bin"));

    // Polls for up to 5 s, 10 ms apart, and calls meanwhile between the polls; some waits pass a
    // tick there, because the menu reaps what it started on its ticks. Timing out gives the last
    // answer instead of failing here.
    const auto waitFor = [] (const std::function<bool()>& condition, const std::function<void()>& meanwhile = {})
    {
        for (int i = 0; i < 500; ++i)
        {
            if (condition())
                return true;
            if (meanwhile != nullptr)
                meanwhile();
            juce::Thread::sleep (10);
        }
        return condition();
    };
    // A zombie has ended too, though its entry remains until its parent reaps it, so both states
    // count.
    const auto openerHasExited = [&opener] { const char s = processState (opener.pid()); return s == 0 || s == 'Z'; };

    // Where setsid can't be found, the shell starts the opener, in the host's session.
    const struct { const char* what; bool menuGoesAtOnce, setsidOnThePath; } cases[] = {
        { "the opener ends while the menu is there", false, true },
        { "the menu goes at once, while the opener runs", true, true },
        { "no setsid, the opener ends while the menu is there", false, false },
        { "no setsid, the menu goes at once", true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        opener.reset();
        makeMenu (true);
        menu->folderOpener = opener.program().getFullPathName();
        int ticks = 0;
        const auto tick = [this, &ticks] { if (menu != nullptr) menu->tick (++ticks); };

        {
            // With just the opener's folder on the path, setsid can't be found. The path is
            // changed for the pick alone and restored at the end of this block.
            std::optional<ScopedPath> withoutSetsid;
            if (! c.setsidOnThePath)
                withoutSetsid.emplace (opener.program().getParentDirectory().getFullPathName());
            pick (PresetMenu::openFolderId);
        }
        ASSERT_TRUE (waitFor ([&opener] { return opener.hasStarted(); }));

        // The folder as its one argument, the standard streams on /dev/null, and nothing else.
        EXPECT_EQ (opener.arguments(), "1|" + folder().getFullPathName());
        EXPECT_EQ (StandInOpener::describe (opener.descriptors()), "0 -> /dev/null, 1 -> /dev/null, 2 -> /dev/null");
        // setsid makes the opener the leader of a session of its own, whose id is its process id;
        // started by the shell it stays in the session of this process.
        EXPECT_EQ (getsid (opener.pid()), c.setsidOnThePath ? opener.pid() : getsid (0));

        if (c.menuGoesAtOnce)
        {
            // The opener is still running here, held until release, so a destructor that waited
            // for it would be noticed: hasEnded would be true or the test would hang.
            menu.reset();
            EXPECT_FALSE (opener.hasEnded()) << "the menu waited for the opener to end";
            EXPECT_EQ (describe (childrenOfThisProcess()), "none");
        }
        else
        {
            // While it runs, it is no child of the host's: what the menu started has ended.
            EXPECT_TRUE (waitFor ([] { return childrenOfThisProcess().empty(); }, tick)) << describe (childrenOfThisProcess());
        }

        opener.release();
        ASSERT_TRUE (waitFor (openerHasExited, tick));
        // 130 ticks in a row include at least two multiples of 60, the ticks on which the menu
        // does its periodic work.
        for (int i = 0; i < 130; ++i)
            tick();

        // No zombie of the host's: the ended opener was never its child, and is init's to reap.
        EXPECT_EQ (describe (childrenOfThisProcess()), "none");
        menu.reset();
    }

    // An opener that isn't there starts nothing, and says so.
    makeMenu (true);
    menu->folderOpener = home.getChildFile ("no-such-opener").getFullPathName();
    folder().createDirectory();
    EXPECT_FALSE (menu->openInFileManager (folder()));
    // A bare name is searched for on the path, unlike the full path before it; both must fail at
    // once and leave no child.
    menu->folderOpener = "no-such-opener-on-the-path";
    EXPECT_FALSE (menu->openInFileManager (folder()));
    EXPECT_EQ (describe (childrenOfThisProcess()), "none");
}

//==============================================================================
// The box's menu drawn row by row with the editor's look, as the open menu draws it: headings,
// separators, the ticked current item, and the commands, disabled ones dimmed.
juce::Image drawMenuItems (juce::ComboBox& box, juce::LookAndFeel& look)
{
    struct Row { juce::PopupMenu::Item item; int height; };
    // Two passes: the image has to be as wide as the widest row and as high as the rows together,
    // so they are measured and copied before anything is drawn.
    std::vector<Row> rows;
    int width = box.getWidth(), height = 0;

    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
    {
        const auto& item = it.getItem();
        int w = 0, h = 0;
        look.getIdealPopupMenuItemSize (item.text, item.isSeparator, box.getHeight(), w, h);
        rows.push_back ({ item, h });
        width = juce::jmax (width, w);
        height += h;
    }

    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    look.drawPopupMenuBackground (g, width, height);

    int y = 0;
    for (const auto& row : rows)
    {
        const juce::Rectangle<int> area (0, y, width, row.height);
        // Headings have a drawing call of their own; the other rows share one, in which the item
        // with the box's selected id is both highlighted and ticked.
        if (row.item.isSectionHeader)
            look.drawPopupMenuSectionHeader (g, area, row.item.text);
        else
            look.drawPopupMenuItem (g, area, row.item.isSeparator, row.item.isEnabled,
                                    row.item.itemID == box.getSelectedId(), row.item.itemID == box.getSelectedId(),
                                    false, row.item.text, {}, nullptr, nullptr);
        y += row.height;
    }

    return image;
}

TEST_F (PresetMenuTest, SnapshotOfTheMenuItems)
{
    for (const auto* name : { "Verse", "Chorus", "Bridge" })
        writePreset (name, name);
    makeMenu();
    pick (PresetMenu::firstUserId + 1); // Chorus

    const auto image = drawMenuItems (host.box, host.look);
    const auto file = screenshotFolder().getChildFile ("preset-menu.png");
    // A JUCE file stream appends to a file that exists, so an earlier picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out));

    // 36 presets, 8 headings, 3 user presets, 3 commands and 9 separators, every row drawn.
    EXPECT_GT (image.getHeight(), 50 * 10);
    // The first and last rows must differ from the plain panel, so a drawing that stops short of
    // the end fails.
    EXPECT_GT (pixelsDifferingFrom (image, image.getBounds().removeFromTop (24), Palette::panel), 50);
    EXPECT_GT (pixelsDifferingFrom (image, image.getBounds().removeFromBottom (24), Palette::panel), 50);
}

} // namespace
} // namespace corvane::test
