/*
 * Stacks the block panels in one shared area and swaps them by visibility. The constructor creates
 * them all and shows the one at current; showPanel moves that index, and tickCurrent follows it.
 */
#include "BlockPanels.h"

#include "CharacterPanel.h"
#include "DelayPanel.h"
#include "DoublerPanel.h"
#include "GatePanel.h"
#include "HarmonyPanel.h"
#include "PitchPanel.h"
#include "ReverbPanel.h"
#include "StripPanel.h"
#include "TunePanel.h"
#include "VoxPanel.h"

namespace corvane
{

BlockPanels::BlockPanels (CorvaneProcessor& processor)
{
    // The order here is the block index: CharacterPanel passes 5 to its base and DelayPanel 8,
    // matching their places in this list.
    panels.add (new GatePanel (processor));
    panels.add (new StripPanel (processor));
    panels.add (new TunePanel (processor));
    panels.add (new PitchPanel (processor));
    panels.add (new HarmonyPanel (processor));
    panels.add (new CharacterPanel (processor));
    panels.add (new VoxPanel (processor));
    panels.add (new DoublerPanel (processor));
    panels.add (new DelayPanel (processor));
    panels.add (new ReverbPanel (processor));

    for (int i = 0; i < panels.size(); ++i)
    {
        addChildComponent (panels[i]);
        panels[i]->setVisible (i == current);
    }
}

BlockPanels::~BlockPanels() = default;

void BlockPanels::resized()
{
    for (auto* p : panels)
        p->setBounds (getLocalBounds());
}

void BlockPanels::showPanel (int index)
{
    current = juce::jlimit (0, 9, index);
    for (int i = 0; i < panels.size(); ++i)
        panels[i]->setVisible (i == current);
}

void BlockPanels::tickCurrent()
{
    // A negative index passes the first test, but OwnedArray returns null for it, which the second
    // test stops.
    if (current < panels.size() && panels[current] != nullptr)
        panels[current]->tick();
}

} // namespace corvane
