// The whole window with each of the ten block panels selected through its tile, a voice running
// and every block on, so each panel shows its live views at work: one snapshot per panel.

#include "EditorFixture.h"
#include "SignalFeed.h"

#include "editor/CorvaneEditor.h"
#include "editor/Palette.h"
#include "processor/Parameters.h"

namespace corvane::test
{

class WindowPanels : public EditorFixture
{
};

TEST_F (WindowPanels, EachPanelSelectedInTheWholeWindow)
{
    for (const auto& id : blockOnParamIDs)
        setFromHost (id, 1.0f);
    setFromHost ("revDuck", 60.0f);

    SignalFeed feed (*processor);
    auto editor = std::make_unique<CorvaneEditor> (*processor);
    auto& view = editor->getView();
    auto& strip = view.chainStrip;

    for (int block = 0; block < 10; ++block)
    {
        click (strip, strip.getTile (block).getCentre().toFloat().translated (-20.0f, 10.0f));
        ASSERT_EQ (view.blockPanels.current, block);
        // A whole phrase and pause with the window ticking, ending inside the next phrase.
        feed.runUntil (0.0, [&] { view.timerCallback(); });
        feed.runUntil (0.3, [&] { view.timerCallback(); });

        const auto name = juce::String (blockNames[block]).toLowerCase();
        const auto image = snapshot (*editor, "window-panel-" + name + ".png");
        EXPECT_GT (pixelsNear (image, { 16 + 20, 538 + 15, 60, 20 }, blockAccentColour (block), 40), 30) << name;
        EXPECT_EQ (image.getPixelAt (4, 4), Palette::background) << name;
    }
    editor.reset();
}

} // namespace corvane::test
