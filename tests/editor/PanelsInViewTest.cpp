// The chain strip and the block panels inside the main view: a tile click shows its panel, the
// view's tick reaches only the panel that shows, and a light click switches without selecting.

#include "EditorFixture.h"

#include "editor/CorvaneEditor.h"
#include "editor/Palette.h"
#include "editor/panels/GateMeter.h"

namespace corvane::test
{

class PanelsInView : public EditorFixture
{
protected:
    void SetUp() override { editor = std::make_unique<CorvaneEditor> (*processor); }
    void TearDown() override { editor.reset(); }

    CorvaneView& view() { return editor->getView(); }

    GateMeter& gateMeter()
    {
        for (auto* c : view().blockPanels.getPanel (0)->getChildren())
            if (auto* meter = dynamic_cast<GateMeter*> (c))
                return *meter;
        throw std::runtime_error ("no gate meter");
    }

    std::unique_ptr<CorvaneEditor> editor;
};

TEST_F (PanelsInView, TileClickShowsItsPanelAndOnlyThatPanelTicks)
{
    auto& strip = view().chainStrip;
    auto& panels = view().blockPanels;
    EXPECT_EQ (strip.getBounds(), juce::Rectangle<int> (16, 442, 1208, 84));
    EXPECT_EQ (panels.getBounds(), juce::Rectangle<int> (16, 538, 1208, 266));
    EXPECT_EQ (panels.current, 2);

    // While TUNE shows, the GATE panel's meter does not move.
    processor->chain.status.setFloat (ChainStatus::gateLevelDb, -20.0f);
    view().timerCallback();
    EXPECT_EQ (gateMeter().getLevel(), -100.0f);

    click (strip, strip.getTile (0).getCentre().toFloat().translated (-20.0f, 10.0f));
    EXPECT_EQ (strip.selected, 0);
    EXPECT_EQ (panels.current, 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (panels.getPanel (i)->isVisible(), i == 0) << i;

    view().timerCallback();
    EXPECT_EQ (gateMeter().getLevel(), -20.0f);

    // A click on a light switches that block and leaves GATE's panel showing.
    const float reverbBefore = plain ("revOn");
    click (strip, strip.lightArea (9).getCentre());
    EXPECT_NE (plain ("revOn") > 0.5f, reverbBefore > 0.5f);
    EXPECT_EQ (panels.current, 0);

    for (int i = 0; i < 3; ++i)
        view().timerCallback();
    const auto image = snapshot (*editor, "panel-gate-main.png");
    // The GATE panel's name in its accent, where the panel area starts.
    EXPECT_GT (pixelsNear (image, { 16 + 20, 538 + 15, 70, 20 }, blockAccentColour (0), 40), 30);
}

} // namespace corvane::test
