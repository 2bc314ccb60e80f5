#pragma once

// The small card drawn over the whole main view to save the current settings under a name, or
// to confirm deleting the current user preset. It only asks: the main view's preset menu does
// the saving and deleting through the processor and reports the outcome.
//
// While it asks for a name the keyboard stays with the name field. The card usually opens from
// the preset box's popup menu, and when that menu closes the window gets the system's focus back
// and JUCE hands the keyboard to the component that had it before the menu (the main view),
// after the field took it: so whenever the focus lands elsewhere in the window while the card
// shows, it goes back to the field (at once when it lands on the view, which tells the card).

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace corvane
{

class PresetOverlay : public juce::Component,
                      private juce::FocusChangeListener
{
public:
    PresetOverlay();
    ~PresetOverlay() override;

    // Opens the card to save: the name field holds `name`, all selected, so typing replaces it.
    // `exists` tells whether a preset of a name is already there (the card then warns that it
    // will be replaced); `usable` whether a name can be saved at all (the card refuses it).
    void showForSave (const juce::String& name,
                      std::function<bool (const juce::String&)> exists,
                      std::function<bool (const juce::String&)> usable = {});

    // Opens the card to confirm deleting the preset called `name`.
    void showForDelete (const juce::String& name);

    // What SAVE or DELETE, and Return in the name field, do.
    void confirm();

    // The line under the name field as it reads now (save mode).
    juce::String getNote() const;

    // The card's rectangle within the overlay.
    juce::Rectangle<int> getCard() const;

    bool isSaving() const noexcept { return saving; }

    // Gives the keyboard back to the name field while the card asks for a name. The main view
    // calls it when it gains the focus, before any key of the window reaches it.
    void keepKeyboard();

    //==============================================================================
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void (const juce::String&)> onSave;
    std::function<void()> onDelete;

    juce::TextEditor nameEditor;
    juce::TextButton confirmButton;
    juce::TextButton cancelButton;

private:
    void close();
    void globalFocusChanged (juce::Component* focusedComponent) override;

    bool saving = true;
    juce::String presetName;
    std::function<bool (const juce::String&)> nameExists;
    std::function<bool (const juce::String&)> nameUsable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetOverlay)
};

} // namespace corvane
