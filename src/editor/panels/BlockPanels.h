#pragma once

// The ten block panels, one per block index, of which exactly one shows. The main view selects
// the panel through showPanel and ticks only the one that shows; hidden panels keep their last
// state and catch up on their next tick, because their live views poll what they show.

#include "Panel.h"

namespace corvane
{

class BlockPanels : public juce::Component
{
public:
    explicit BlockPanels (CorvaneProcessor& processor);
    ~BlockPanels() override;

    void resized() override;

    /** Shows the panel of the block (clamped to 0..9) and hides the others. */
    void showPanel (int index);

    /** Ticks the panel that shows. */
    void tickCurrent();

    static constexpr int numPanels = 10;

    int getNumPanels() const noexcept { return panels.size(); }
    Panel* getPanel (int index) const noexcept { return panels[index]; }

    int current = 2; // the panel that shows: TUNE first; set through showPanel

private:
    juce::OwnedArray<Panel> panels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlockPanels)
};

} // namespace corvane
