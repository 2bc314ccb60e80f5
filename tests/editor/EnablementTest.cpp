// Controls that draw dimmed when disabled must repaint themselves when their enablement changes:
// JUCE's setEnabled repaints nothing, so without it a real window keeps showing a disabled
// control in full colour (a headless snapshot, which paints everything afresh, cannot show that).
// A recording image cache on the control counts the repaints the control asks for itself.

#include "EditorFixture.h"

#include "editor/widgets/Captioned.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Note.h"
#include "editor/Palette.h"
#include "editor/widgets/Segmented.h"
#include "editor/widgets/Toggle.h"
#include "editor/panels/DelayPanel.h"
#include "editor/panels/VoxPanel.h"

#include <functional>
#include <map>
#include <string>

namespace corvane::test
{
namespace
{

// Counts whole-component repaints of the component it is installed on (a child's repaint reaches
// its parent only as a partial one, so it is not counted).
struct RepaintRecorder : juce::CachedComponentImage
{
    int wholeRepaints = 0;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++wholeRepaints; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}
};

// Installs recorders on components and takes them off again (the component owns its cache).
class Recorders
{
public:
    ~Recorders()
    {
        for (auto& [component, recorder] : recorders)
            component->setCachedComponentImage (nullptr);
    }

    void watch (juce::Component& c)
    {
        auto* recorder = new RepaintRecorder();
        c.setCachedComponentImage (recorder); // this itself repaints: start counting after it
        recorder->wholeRepaints = 0;
        recorders[&c] = recorder;
    }

    int repaints (juce::Component& c) { return recorders.at (&c)->wholeRepaints; }

    void reset()
    {
        for (auto& [component, recorder] : recorders)
            recorder->wholeRepaints = 0;
    }

private:
    std::map<juce::Component*, RepaintRecorder*> recorders;
};

class Enablement : public EditorFixture
{
};

} // namespace

TEST_F (Enablement, ControlsThatDimRepaintWhenEnabledOrDisabled)
{
    juce::Label child;
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<juce::Component>()> make;
    };
    const Case cases[] = {
        { "Segmented", [this] { return std::make_unique<Segmented> (apvts(), "voxBands", blockAccentColour (6), juce::StringArray()); } },
        { "Toggle", [this] { return std::make_unique<Toggle> (apvts(), "dlySync", blockAccentColour (8), "Sync"); } },
        { "Knob", [this] { return std::make_unique<Knob> (apvts(), "voxMouth", "Mouth", blockAccentColour (6)); } },
        { "Captioned", [&child] { return std::make_unique<Captioned> ("Bands", &child); } },
        { "Note", [] { return std::make_unique<Note> ("a note", 10.0f, juce::Justification::topLeft); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto control = c.make();
        control->setSize (200, 60);
        control->setVisible (true);
        Recorders recorders;
        recorders.watch (*control);

        control->setEnabled (false);
        EXPECT_EQ (recorders.repaints (*control), 1) << "disabled: repainted dimmed";
        control->setEnabled (false);
        EXPECT_EQ (recorders.repaints (*control), 1) << "no change, no repaint";
        control->setEnabled (true);
        EXPECT_EQ (recorders.repaints (*control), 2) << "enabled again: repainted in full colour";
    }
}

TEST_F (Enablement, TalkControlsRepaintAsTheModeAndCarrierDisableThem)
{
    VoxPanel panel (*processor);
    panel.setSize (1208, 266);
    panel.tick();
    Recorders recorders;
    recorders.watch (panel.getBands());
    recorders.watch (panel.getMouth());
    recorders.watch (panel.getWave());
    recorders.watch (panel.getOctave());

    // Talk Box: the Bands selector greys out and the Mouth knob comes alive.
    setFromHost ("voxMode", 1.0f);
    panel.tick();
    EXPECT_FALSE (panel.getBands().isEnabled());
    EXPECT_GE (recorders.repaints (panel.getBands()), 1);
    EXPECT_GE (recorders.repaints (panel.getMouth()), 1);
    EXPECT_EQ (recorders.repaints (panel.getWave()), 0) << "unchanged controls are left alone";

    // Sidechain carrier: Wave and Octave grey out with the synth knobs.
    recorders.reset();
    setFromHost ("voxCarrier", 2.0f);
    panel.tick();
    EXPECT_FALSE (panel.getWave().isEnabled());
    EXPECT_FALSE (panel.getOctave().isEnabled());
    EXPECT_GE (recorders.repaints (panel.getWave()), 1);
    EXPECT_GE (recorders.repaints (panel.getOctave()), 1);

    // Ticks that change nothing repaint nothing.
    recorders.reset();
    panel.tick();
    EXPECT_EQ (recorders.repaints (panel.getBands()), 0);
    EXPECT_EQ (recorders.repaints (panel.getWave()), 0);
}

TEST_F (Enablement, DelayDivisionRepaintsWhenSyncGoesOffAndOn)
{
    setFromHost ("dlySync", 1.0f);
    DelayPanel panel (*processor);
    panel.setSize (1208, 266);
    panel.tick();
    ASSERT_TRUE (panel.getDivision().isEnabled());
    Recorders recorders;
    recorders.watch (panel.getDivision());

    setFromHost ("dlySync", 0.0f);
    panel.tick();
    EXPECT_FALSE (panel.getDivision().isEnabled());
    EXPECT_EQ (recorders.repaints (panel.getDivision()), 1);

    setFromHost ("dlySync", 1.0f);
    panel.tick();
    EXPECT_TRUE (panel.getDivision().isEnabled());
    EXPECT_EQ (recorders.repaints (panel.getDivision()), 2);
}

} // namespace corvane::test
