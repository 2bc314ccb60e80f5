// The preset selector and the pitch view inside the whole editor: the arrows, the keys, the
// click that rescans the folder, the card over the window, and the open menu under a display.

#include "EditorFixture.h"

#include "editor/CorvaneEditor.h"
#include "editor/Palette.h"
#include "processor/FactoryPresets.h"
#include "tests/common/FileSizeLimit.h"

#include <cerrno>
#include <cstring>

namespace corvane::test
{
namespace
{

class PresetView : public EditorFixture
{
protected:
    void SetUp() override
    {
        folder().deleteRecursively();
        editor = std::make_unique<CorvaneEditor> (*processor);
    }

    void TearDown() override
    {
        editor.reset();
        folder().deleteRecursively();
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Farrowdale Audio").deleteRecursively();
    }

    juce::File folder() const { return processor->getUserPresetFolder(); }
    CorvaneView& view() { return editor->getView(); }

    void writePreset (const juce::String& name)
    {
        folder().createDirectory();
        folder().getChildFile (name + ".corvanepreset")
            .replaceWithText ("<CorvanePreset name=\"" + name + "\" version=\"0.5\"><PARAM id=\"mix\" value=\"40\"/></CorvanePreset>");
    }

    std::unique_ptr<CorvaneEditor> editor;
};

TEST_F (PresetView, ArrowsKeysAndStatusGoThroughTheView)
{
    EXPECT_EQ (view().presetBox.getText(), "Default");
    EXPECT_EQ (view().presetOverlay.getBounds(), juce::Rectangle<int> (0, 0, 1240, 820));
    EXPECT_FALSE (view().presetOverlay.isVisible());

    view().nextButton.triggerClick();
    pumpMessages();
    EXPECT_EQ (view().presetBox.getText(), factoryPresets()[1].name);
    EXPECT_EQ (view().getStatusText(), factoryPresets()[1].description);

    EXPECT_TRUE (view().keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_TRUE (view().keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (view().presetBox.getText(), factoryPresets()[35].name);
    EXPECT_FALSE (view().keyPressed (juce::KeyPress ('a')));

    // A host restoring a state changes the preset; the box follows within a tick.
    processor->applyFactoryPreset (7);
    view().timerCallback();
    EXPECT_EQ (view().presetBox.getText(), factoryPresets()[7].name);
}

TEST_F (PresetView, AClickOnTheBoxListsTheFolderAsItIsNow)
{
    writePreset ("Just Copied In");
    EXPECT_EQ (view().presetBox.indexOfItemId (1001), -1);

    const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier);
    view().mouseDown (mouseEvent (view().presetBox, { 5.0f, 5.0f }, { 5.0f, 5.0f }, down));
    EXPECT_GE (view().presetBox.indexOfItemId (1001), 0);
    EXPECT_EQ (view().presetBox.getItemText (view().presetBox.indexOfItemId (1001)), "Just Copied In");
}

TEST_F (PresetView, TheCardCoversTheWindowAndKeepsTheKeys)
{
    ASSERT_EQ (factoryPresets()[5].name, "Hard Tune");
    processor->applyFactoryPreset (5);
    view().timerCallback();
    view().presetBox.setSelectedId (PresetMenu::saveId, juce::sendNotificationSync);

    ASSERT_TRUE (view().presetOverlay.isVisible());
    EXPECT_EQ (view().presetBox.getText(), "Hard Tune");
    view().presetOverlay.nameEditor.setText ("Hard Tune for the chorus", true);

    // The arrows belong to the name field while the card is open.
    EXPECT_FALSE (view().keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (processor->currentFactoryPreset.load(), 5);

    // The 60-tick rescan waits for the card.
    writePreset ("Meanwhile");
    for (int i = 0; i < 61; ++i)
        view().timerCallback();
    EXPECT_EQ (view().presetBox.indexOfItemId (1001), -1);

    auto image = snapshot (*editor, "save-dialog.png");
    const auto card = view().presetOverlay.getCard();
    EXPECT_GT (pixelsNear (image, card.withTrimmedTop (110).withHeight (12).withWidth (100).translated (30, 0), Palette::panel, 4), 1000);
    EXPECT_GT (pixelsDifferingFrom (image, view().presetOverlay.nameEditor.getBounds().reduced (6), Palette::background), 50);
    EXPECT_GT (pixelsDifferingFrom (image, { card.getX() + 22, card.getY() + 82, 300, 20 }, Palette::panel), 30);

    view().presetOverlay.confirmButton.triggerClick();
    pumpMessages();
    EXPECT_FALSE (view().presetOverlay.isVisible());
    EXPECT_EQ (view().presetBox.getText(), "Hard Tune for the chorus");
    EXPECT_EQ (view().getStatusText(), "Saved as \"Hard Tune for the chorus\" in your presets");

    // The editor closed and opened again shows the saved preset; delete it from there.
    editor = std::make_unique<CorvaneEditor> (*processor);
    EXPECT_EQ (view().presetBox.getText(), "Hard Tune for the chorus");
    view().presetBox.setSelectedId (PresetMenu::deleteId, juce::sendNotificationSync);
    ASSERT_TRUE (view().presetOverlay.isVisible());
    image = snapshot (*editor, "delete-dialog.png");
    EXPECT_GT (pixelsDifferingFrom (image, { card.getX() + 22, card.getY() + 38, 300, 40 }, Palette::panel), 50);

    // A click beside the card closes it, like CANCEL, and deletes nothing.
    const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier);
    view().presetOverlay.mouseDown (mouseEvent (view().presetOverlay, { 20.0f, 700.0f }, { 20.0f, 700.0f }, down));
    EXPECT_FALSE (view().presetOverlay.isVisible());
    EXPECT_TRUE (folder().getChildFile ("Hard Tune for the chorus.corvanepreset").existsAsFile());
}

TEST_F (PresetView, ASaveThatFindsNoRoomKeepsThePresetAndSaysWhy)
{
    const auto saveAs = [this] (const juce::String& name, rlim_t room)
    {
        view().presetBox.setSelectedId (PresetMenu::saveId, juce::sendNotificationSync);
        EXPECT_TRUE (view().presetOverlay.isVisible());
        view().presetOverlay.nameEditor.setText (name, true);

        FileSizeLimit limit (room);
        EXPECT_TRUE (limit.isActive());
        view().presetOverlay.confirmButton.triggerClick();
        pumpMessages();
    };
    const auto noRoom = "Couldn't save the preset: " + juce::String (std::strerror (EFBIG));

    setFromHost ("mix", 10.0f);
    saveAs ("Keep", RLIM_INFINITY);
    ASSERT_EQ (view().getStatusText(), "Saved as \"Keep\" in your presets");
    const auto keep = folder().getChildFile ("Keep.corvanepreset");
    juce::MemoryBlock before;
    ASSERT_TRUE (keep.loadFileAsData (before));

    // Over the preset, with room for 4 KB of its 4.4.
    setFromHost ("mix", 90.0f);
    saveAs ("Keep", 4096);
    EXPECT_EQ (view().getStatusText(), noRoom);
    juce::MemoryBlock after;
    ASSERT_TRUE (keep.loadFileAsData (after));
    EXPECT_TRUE (after == before);
    EXPECT_EQ (view().presetBox.getText(), "Keep");

    // A new preset.
    saveAs ("Fresh", 4096);
    EXPECT_EQ (view().getStatusText(), noRoom);
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ (processor->getCurrentUserPreset(), "Keep");

    // The preset that was kept loads as it was saved.
    ASSERT_TRUE (processor->loadUserPreset (keep));
    EXPECT_NEAR (plain ("mix"), 10.0f, 1.0e-4f);
}

TEST_F (PresetView, TheTickFeedsThePitchViewAndTheViewShowsIt)
{
    for (int i = 0; i < 100; ++i)
        processor->chain.pushPitchFrame ({ i * 0.005, 64.2f, 64.0f, 64, -20.0f });

    view().timerCallback();
    EXPECT_EQ (view().pitchView.getHistory().size(), 100u);
    EXPECT_EQ (processor->chain.pitchFifo.getNumReady(), 0);
    EXPECT_EQ (view().pitchView.getReadoutTexts().note, "E");
    EXPECT_EQ (view().pitchView.getBounds(), juce::Rectangle<int> (36, 118, 1006, 198));
}

// The real menu, opened on a window under a display (skipped without one).
TEST_F (PresetView, SnapshotOfTheOpenMenu)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    writePreset ("Verse");
    writePreset ("Chorus");
    view().timerCallback();
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    editor->toFront (true);
    pumpMessages (200);

    // The window exists as soon as the menu shows; a process that is not in the foreground
    // (as under a virtual display) sees it dismissed at its first timer, so look at once.
    view().presetBox.showPopup();

    juce::Component* menuWindow = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c != editor.get() && c->isShowing() && c->getHeight() > 200)
            menuWindow = c;

    ASSERT_NE (menuWindow, nullptr);
    const auto image = snapshot (*menuWindow, "preset-menu-open.png");
    EXPECT_GT (pixelsDifferingFrom (image, image.getBounds().reduced (4), Palette::panel), 500);

    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (100);
}

} // namespace
} // namespace corvane::test
