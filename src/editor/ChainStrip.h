#pragma once

// The "SIGNAL CHAIN" strip: the ten blocks as tiles in processing order on a wire from IN to OUT,
// each with its name, an accent bar, an on light and a one-line summary of its main settings.
// A click on a tile selects the block; a click on its light, or a double-click elsewhere on the
// tile, switches the block as one host gesture. Nothing is cached: every paint reads the tree,
// and the main view repaints the strip every third tick so it follows changes made anywhere.

#include <juce_audio_processors/juce_audio_processors.h>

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

    /** Called with the block index when a tile is clicked outside its light. */
    std::function<void (int)> onSelect;

    int selected = 2; // TUNE, whose panel the editor shows first; the main view may set it
    int hovered = -1;

private:
    bool inLightHitArea (int index, juce::Point<float> p) const;

    CorvaneProcessor& processor;
    std::array<juce::Rectangle<int>, 10> tiles {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainStrip)
};

} // namespace corvane
