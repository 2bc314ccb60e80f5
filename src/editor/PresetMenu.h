#pragma once

// The preset selector's logic: the menu of factory presets under their headings, the user's own
// preset files and the three commands; stepping through factory and user presets as one list
// that wraps around; saving and deleting through the preset card; and the status message each
// operation ends with. The main view owns the combo box and the card and calls this from its
// arrows, keys, mouse and tick; the processor owns the presets and the files.
//
// The box always follows the processor's current preset, whoever changed it (a host restoring
// its state included): it is never the truth about which preset is loaded.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class CorvaneProcessor;

namespace corvane
{

class PresetOverlay;

class PresetMenu
{
public:
    // Item ids of the box.
    static constexpr int noneSavedId = 999;
    static constexpr int firstUserId = 1001;
    static constexpr int saveId = 9001;
    static constexpr int deleteId = 9002;
    static constexpr int openFolderId = 9003;

    // Names wider than this (logical pixels, in the box's font) are shortened with an ellipsis,
    // so that a long name neither stretches the menu off the screen nor wraps in the box.
    static constexpr float maxItemTextWidth = 300.0f;

    PresetMenu (CorvaneProcessor& processor, juce::ComboBox& box, PresetOverlay& overlay,
                std::function<void (const juce::String&)> showStatus);
    ~PresetMenu();

    // Refills the box and the cached list of user preset files, then shows the current preset.
    void rebuildPresetMenu();

    // Selects the current preset's item (nothing, "Choose a preset", when none matches).
    void updatePresetLabel();

    // Moves through factory then user presets, wrapping at both ends; delta is -1 or +1.
    void stepPreset (int delta);

    void selectFactoryPreset (int index);
    void selectUserPreset (int index);

    // Loads a user preset file and reports it; a file that fails is reported and nothing changes.
    // Returns whether it loaded.
    bool selectUserPresetFile (const juce::File& file);

    // The box's onChange: the user picked an item.
    void itemPicked();

    // Lists the folder again and rebuilds the menu when its files changed; true when it did.
    bool rescan();

    // The main view's tick: a rescan every 60th tick while the card is closed, then the label.
    void tick (int ticks);

    // The up/left and down/right arrows without modifiers step the preset; true when used.
    bool keyPressed (const juce::KeyPress& key);

    // What the card's SAVE and DELETE do.
    void savePreset (const juce::String& name);
    void deleteCurrentPreset();

    // The name the save card starts with.
    juce::String suggestedSaveName() const;

    const juce::Array<juce::File>& getUserPresetFiles() const noexcept { return userPresetFiles; }
    int getShownPresetId() const noexcept { return shownPresetId; }

    // Opens a folder in the system's file manager; tests replace it.
    std::function<void (const juce::File&)> openFolder;

    // The program that opens a folder on Linux (a name found on PATH, or a path), started with
    // the folder's path as its only argument (never through a shell: a path may hold quotes,
    // `$(...)` or backticks), and with nothing else of the host's.
    juce::String folderOpener { "xdg-open" };

    // Starts the folder opener on a folder, detached from the host; false when the opener is
    // not there or could not be started.
    bool openInFileManager (const juce::File& folder);

    // The status message of a save that failed: what stands in the way of the file when it can
    // be seen, else the system's reason for the failed write (cause, from the save), else the
    // question the user can answer.
    juce::String saveFailureMessage (const juce::String& name, const juce::String& cause) const;

private:
    int indexOfCurrentUserPreset() const;
    juce::String whatStandsInTheWay (const juce::String& name) const;
    static juce::String itemText (const juce::File& file);
    juce::String couldNotLoad (const juce::File& file) const;
    bool pickPending() const;

    CorvaneProcessor& processor;
    juce::ComboBox& presetBox;
    PresetOverlay& presetOverlay;
    std::function<void (const juce::String&)> showStatus;

    juce::Array<juce::File> userPresetFiles;
    int shownPresetId = -2;
    bool deleteEnabled = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetMenu)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetMenu)
};

} // namespace corvane
