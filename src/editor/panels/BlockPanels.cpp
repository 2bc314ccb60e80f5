#include "BlockPanels.h"

#include "CharacterPanel.h"
#include "GatePanel.h"
#include "HarmonyPanel.h"
#include "PitchPanel.h"
#include "StripPanel.h"
#include "TunePanel.h"

namespace corvane
{

namespace
{
    // Blocks whose own panel is still to come show the bare frame: header, description and the
    // block's ON pill, so every block can already be switched from its panel.
    struct PlainPanel
    {
        int blockIndex;
        const char* description;
    };

    const PlainPanel plainPanels[] = {
        { 6, "Vocoder or talk box. Your voice shapes a synth, or a sidechained track." },
        { 7, "Sounds like you sang it again, panned wide. Two takes for pop, four for more, Gang for a crowd." },
        { 8, "Echoes that step back while you sing (Duck) and come forward in the gaps." },
        { 9, "The space around the voice. Duck keeps it out of the way while you sing." },
    };
}

BlockPanels::BlockPanels (CorvaneProcessor& processor)
{
    panels.add (new GatePanel (processor));
    panels.add (new StripPanel (processor));
    panels.add (new TunePanel (processor));
    panels.add (new PitchPanel (processor));
    panels.add (new HarmonyPanel (processor));
    panels.add (new CharacterPanel (processor));
    for (const auto& p : plainPanels)
        panels.add (new Panel (processor, p.blockIndex, juce::CharPointer_UTF8 (p.description)));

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
    if (current < panels.size() && panels[current] != nullptr)
        panels[current]->tick();
}

} // namespace corvane
