/*
 * Draws a modal-looking card over its parent and runs it in one of two modes, save or delete,
 * chosen by whichever show method opened it. The flag `saving` is the shared state: confirming,
 * painting and focus handling all branch on it. In save mode the typed name goes through the same
 * checks twice, once for the note under the field and once on confirming, so a refusal has its
 * reason on screen. Closing only hides the component, and the result leaves through `onSave` or
 * `onDelete`.
 */
#include "PresetOverlay.h"

#include "Palette.h"

namespace corvane
{

namespace
{
    constexpr int cardWidth = 440, cardHeight = 178;
    constexpr int inset = 22;
    constexpr int buttonWidth = 100, buttonHeight = 30;
}

PresetOverlay::PresetOverlay()
{
    nameEditor.setFont (editorFont (15.0f));
    nameEditor.setColour (juce::TextEditor::backgroundColourId, Palette::background);
    nameEditor.setColour (juce::TextEditor::outlineColourId, Palette::border);
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, Palette::orange);
    nameEditor.setIndents (10, 7);
    nameEditor.onTextChange = [this] { repaint(); };   // the note below follows the typing
    nameEditor.onReturnKey = [this] { confirm(); };
    nameEditor.onEscapeKey = [this] { close(); };
    addAndMakeVisible (nameEditor);

    confirmButton.setColour (juce::TextButton::buttonColourId, Palette::orange);
    confirmButton.setColour (juce::TextButton::textColourOffId, Palette::background);
    confirmButton.onClick = [this] { confirm(); };

    cancelButton.setButtonText ("CANCEL");
    cancelButton.onClick = [this] { close(); };

    addAndMakeVisible (confirmButton);
    addAndMakeVisible (cancelButton);

    // The desktop keeps a plain pointer to this listener, so the destructor has to take it off
    // again.
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

PresetOverlay::~PresetOverlay()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void PresetOverlay::showForSave (const juce::String& name,
                                 std::function<bool (const juce::String&)> exists,
                                 std::function<bool (const juce::String&)> usable)
{
    saving = true;
    // Both predicates stay stored after the card closes, until the next save replaces them, so
    // whatever they capture must stay valid that long. An empty `usable` accepts any name that
    // isn't blank.
    nameExists = std::move (exists);
    nameUsable = std::move (usable);

    confirmButton.setButtonText ("SAVE");

    nameEditor.setVisible (true);
    // No notification means `onTextChange` doesn't run here; the repaint at the end refreshes the
    // note instead.
    nameEditor.setText (name, juce::dontSendNotification);
    nameEditor.selectAll();

    setVisible (true);
    toFront (true);
    // JUCE asserts when a component that isn't showing grabs the focus, which can happen if a
    // parent is hidden.
    if (nameEditor.isShowing())
        nameEditor.grabKeyboardFocus();
    repaint();
}

void PresetOverlay::showForDelete (const juce::String& name)
{
    saving = false;
    presetName = name;

    confirmButton.setButtonText ("DELETE");
    // The question is painted across the space the field takes up in save mode.
    nameEditor.setVisible (false);

    setVisible (true);
    toFront (true);
    repaint();
}

void PresetOverlay::confirm()
{
    if (! saving)
    {
        close();
        if (onDelete != nullptr)
            onDelete();
        return;
    }

    // Trimmed as in `getNote`, so "  Bass " is checked, described and saved as "Bass".
    const auto name = nameEditor.getText().trim();

    // A name that can't be saved keeps the card open; its note says why.
    if (name.isEmpty() || (nameUsable != nullptr && ! nameUsable (name)))
    {
        repaint();
        return;
    }

    // Closing comes before the callback, so a callback that opens the card again isn't undone by a
    // late hide.
    close();
    if (onSave != nullptr)
        onSave (name);
}

juce::String PresetOverlay::getNote() const
{
    const auto name = nameEditor.getText().trim();

    // Blank names are caught first, so neither predicate is ever asked about an empty string.
    if (name.isEmpty())
        return "Type a name";

    if (nameUsable != nullptr && ! nameUsable (name))
        return "This name can't be a file name: use letters or digits";

    if (nameExists != nullptr && nameExists (name))
        return "This replaces your preset with the same name";

    return "Saved in Documents > Corvane > Presets";
}

void PresetOverlay::close()
{
    setVisible (false);
}

void PresetOverlay::keepKeyboard()
{
    // Grabbing the focus triggers `globalFocusChanged` again, but with the field focused, which
    // returns early there, so this doesn't loop.
    if (saving && isShowing() && nameEditor.isShowing() && ! nameEditor.hasKeyboardFocus (false))
        nameEditor.grabKeyboardFocus();
}

void PresetOverlay::globalFocusChanged (juce::Component* focused)
{
    // Focus that moves inside the card (to its buttons) or to another window stays there.
    if (focused == nullptr || focused == this || isParentOf (focused)
        || focused->getTopLevelComponent() != getTopLevelComponent())
        return;

    keepKeyboard();
}

juce::Rectangle<int> PresetOverlay::getCard() const
{
    // Centred: in a 1000 by 600 view the card starts at (280, 211). In a view narrower than 440
    // the x turns negative and both sides are cut off equally.
    return { (getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight };
}

//==============================================================================
void PresetOverlay::mouseDown (const juce::MouseEvent& e)
{
    // A click beside the card dismisses it, like CANCEL.
    if (! getCard().contains (e.getPosition()))
        close();
}

void PresetOverlay::paint (juce::Graphics& g)
{
    const auto card = getCard();
    const auto cardF = card.toFloat();
    // Rows are measured from the card's top and are 440 - 2 * 22 = 396 wide.
    const auto line = [&card] (int y, int height) { return juce::Rectangle<int> (card.getX() + inset, card.getY() + y, card.getWidth() - 2 * inset, height); };

    // 1. The view shows through, darkened.
    g.fillAll (Palette::background.withAlpha ((juce::uint8) 0xa6));

    // 2. The card.
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (cardF, 10.0f);
    g.setColour (Palette::orange.withAlpha ((juce::uint8) 0x99));
    g.drawRoundedRectangle (cardF.getX() + 0.5f, cardF.getY() + 0.5f, cardF.getWidth() - 1.0f, cardF.getHeight() - 1.0f, 10.0f, 1.2f);

    // 3. Title.
    g.setColour (Palette::orange);
    g.setFont (editorFont (14.0f, true, 0.08f));
    g.drawText (saving ? "SAVE PRESET" : "DELETE PRESET", line (16, 22), juce::Justification::centredLeft, true);

    if (saving)
    {
        // 4. What SAVE will do with the name as typed.
        g.setColour (Palette::textDim);
        g.setFont (editorFont (11.5f));
        // The predicates run on each repaint in save mode, so they need to be quick.
        g.drawText (getNote(), line (82, 20), juce::Justification::centredLeft, true);
    }
    else
    {
        // 5. Which preset goes.
        g.setColour (Palette::text);
        g.setFont (editorFont (13.0f));
        g.drawText ("Delete \"" + presetName + "\" from your presets?", line (38, 40), juce::Justification::centredLeft, true);
    }
}

void PresetOverlay::resized()
{
    const auto card = getCard();
    nameEditor.setBounds (card.getX() + inset, card.getY() + 46, card.getWidth() - 2 * inset, 34);
    // Laid out from the right edge: this button spans 318 to 418 within the card and CANCEL 208 to
    // 308, leaving a gap of 10.
    confirmButton.setBounds (card.getRight() - inset - buttonWidth, card.getY() + 132, buttonWidth, buttonHeight);
    cancelButton.setBounds (card.getRight() - inset - 2 * buttonWidth - 10, card.getY() + 132, buttonWidth, buttonHeight);
}

} // namespace corvane
