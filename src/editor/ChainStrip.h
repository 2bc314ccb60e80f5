#pragma once

// The "SIGNAL CHAIN" strip: the ten blocks as tiles in processing order on a wire from IN to OUT,
// each with its name, an accent bar, an on light and a one-line summary of its main settings.
// A click on a tile selects the block; a click on its light, or a double-click elsewhere on the
// tile, switches the block as one host gesture.
//
// Nothing is cached between paints: every paint reads the tree afresh, draws from what it read
// and reports that. The main view's tick asks the strip every third tick whether what it would
// show now differs from what it was last asked to show, and the strip repaints only then. A paint
// the tick did not ask for (a hover, a window or tooltip uncovering it) may land while a host
// moves a parameter through a passing value; because it reports what it drew, the next check
// repaints the whole strip once the value is back, so no tile keeps the passing value.

#include <juce_audio_processors/juce_audio_processors.h>

#include "ShownContent.h"
#include "ChainParams.h"

#include <array>
#include <functional>

class CorvaneProcessor;

namespace corvane
{

class ChainStrip : public juce::Component
{
public:
    explicit ChainStrip (CorvaneProcessor& processor);
    ~ChainStrip() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The first block whose tile holds the point (right and bottom edges outside); -1 for none. */
    int blockAt (juce::Point<int> p) const;
    /** The tile's on light. */
    juce::Rectangle<float> lightArea (int index) const;
    /** Toggles the block's on-parameter inside one begin/end gesture. */
    void toggleBlock (int index);
    /** The tile's summary line; empty outside 0..9. */
    juce::String blockSummary (int index) const;

    bool isBlockOn (int index) const;
    juce::Rectangle<int> getTile (int index) const { return tiles[(size_t) index]; }

    // Everything a paint draws that can change: each tile's summary, which blocks are on, which
    // tile is selected and which is under the mouse.
    struct Content
    {
        std::array<juce::String, numBlocks> summaries;
        int on = 0, selected = 0, hovered = 0;

        bool operator== (const Content& o) const
        {
            return summaries == o.summaries && on == o.on && selected == o.selected && hovered == o.hovered;
        }
    };

    /** What the strip would show now, read from the tree. */
    Content content() const;

    /** Called by the main view every third editor tick: repaints the strip when what it would
        show differs from what it was last asked to show, or from what a paint since then drew. */
    void tick();

    /** Called with the block index when a tile is clicked outside its light. */
    std::function<void (int)> onSelect;

    int selected = 2; // TUNE, whose panel the editor shows first; the main view may set it
    int hovered = -1;

private:
    bool inLightHitArea (int index, juce::Point<float> p) const;

    CorvaneProcessor& processor;
    std::array<juce::Rectangle<int>, 10> tiles {};
    ShownContent<Content> shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainStrip)
};

} // namespace corvane
