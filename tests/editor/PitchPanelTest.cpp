// The PITCH panel: the sung and heard notes and the shift summary, the octave boxes and voice
// rows for voiced, unvoiced and nonsense note cells, the level bars and pan dots as drawn, and
// the panel with a voice running.

#include "EditorFixture.h"
#include "SignalFeed.h"

#include "editor/CorvaneLook.h"
#include "editor/Palette.h"
#include "editor/panels/OctReadout.h"
#include "editor/panels/PitchPanel.h"
#include "editor/panels/ShiftReadout.h"
#include "editor/panels/VoicesView.h"

namespace corvane::test
{

class PitchPanelTest : public EditorFixture
{
protected:
    void publish (float detected, float output)
    {
        processor->chain.status.setFloat (ChainStatus::detectedNote, detected);
        processor->chain.status.setFloat (ChainStatus::outputNote, output);
    }

    // Columns of `area` holding at least one pixel near `colour`: the first and last, or -1.
    static std::pair<int, int> columnsWith (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 6)
    {
        int first = -1, last = -1;
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (pixelsNear (image, { x, area.getY(), 1, area.getHeight() }, colour, tolerance) > 0)
            {
                first = first < 0 ? x : first;
                last = x;
            }
        return { first, last };
    }
};

TEST_F (PitchPanelTest, ShiftReadoutNamesTheSungAndHeardNotes)
{
    struct Case
    {
        float shift, fine, detected, output;
        const char *sung, *heard, *summary;
    };
    const Case cases[] = {
        { 0, 0, 0.0f, 0.0f, "-", "-", "0 st · 0 cents" },
        { -5, 12, 57.1f, 51.9f, "A3", "E3", "-5 st · 12 cents" },
        { 7, -30, 60.0f, 67.0f, "C4", "G4", "+7 st · -30 cents" },
        { 24, 0, 1.0f, 200.0f, "-", "-", "+24 st · 0 cents" },
    };
    for (const auto& c : cases)
    {
        setFromHost ("shift", c.shift);
        setFromHost ("shiftFine", c.fine);
        publish (c.detected, c.output);
        const auto t = ShiftReadout::read (*processor);
        EXPECT_EQ (t.sung, juce::String (c.sung)) << c.detected;
        EXPECT_EQ (t.heard, juce::String (c.heard)) << c.output;
        EXPECT_EQ (t.summary, juce::String (juce::CharPointer_UTF8 (c.summary)));
    }
}

TEST_F (PitchPanelTest, OctaveVoicesNameTheirNotesOrSayOff)
{
    struct Case
    {
        float pitchOn, down, up, output;
        const char *downNote, *upNote;
        const char *upRow, *leadRow, *downRow;
    };
    const Case cases[] = {
        { 0, 100, 100, 60.0f, "off", "off", "off", "C4", "off" },
        { 1, 100, 0, 60.2f, "C3", "off", "off", "C4", "C3" },
        { 1, 50, 150, 0.0f, "-", "-", "-", "-", "-" },
        { 1, 100, 100, 120.0f, "C8", "-", "-", "C9", "C8" },   // an octave above 120 is no MIDI note
        { 1, 100, 100, 8.0f, "-", "Ab0", "Ab0", "Ab-1", "-" }, // nor an octave below 8
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        setFromHost ("pitchOn", c.pitchOn);
        setFromHost ("octDown", c.down);
        setFromHost ("octUp", c.up);
        publish (60.0f, c.output);

        EXPECT_EQ (OctReadout::read (*processor, false).note, juce::String (c.downNote));
        EXPECT_EQ (OctReadout::read (*processor, true).note, juce::String (c.upNote));

        const auto rows = VoicesView::rows (*processor);
        EXPECT_EQ (VoicesView::noteText (*processor, rows[0]), juce::String (c.upRow));
        EXPECT_EQ (VoicesView::noteText (*processor, rows[1]), juce::String (c.leadRow));
        EXPECT_EQ (VoicesView::noteText (*processor, rows[2]), juce::String (c.downRow));
    }
}

TEST_F (PitchPanelTest, LeadRowCarriesTheShift)
{
    const std::pair<float, const char*> cases[] = { { 0.0f, "LEAD 0" }, { -5.0f, "LEAD -5" }, { 7.0f, "LEAD +7" } };
    for (const auto& [shift, label] : cases)
    {
        setFromHost ("shift", shift);
        EXPECT_EQ (VoicesView::rows (*processor)[1].label, juce::String (label));
    }
}

TEST_F (PitchPanelTest, LevelBarsFillToTheHundredPercentMark)
{
    // 100 % reaches the middle mark, 200 % the end; measured on the UP box's bar as drawn.
    OctReadout view (*processor);
    view.setSize (400, 38);
    setFromHost ("pitchOn", 1.0f);
    publish (60.0f, 60.0f);
    const auto accent = blockAccentColour (3);

    // The UP box: x 204 .. 400; label 26, note 36, so the bar runs from 276 to 390 (114 px).
    const juce::Rectangle<int> barRow (270, 16, 130, 6);
    struct Case
    {
        float level;
        int filledFrom, filledTo; // -1: nothing filled
    };
    const Case cases[] = { { 0.0f, -1, -1 }, { 100.0f, 276, 332 }, { 200.0f, 276, 389 } };
    for (const auto& c : cases)
    {
        setFromHost ("octUp", c.level);
        const auto [first, last] = columnsWith (render (view), barRow, accent, 10);
        EXPECT_NEAR (first, c.filledFrom, 1) << c.level;
        EXPECT_NEAR (last, c.filledTo, 1) << c.level;
    }
}

TEST_F (PitchPanelTest, PanDotsSizeWithLevelAndStayOnTheLine)
{
    // 400 x 114: rows 34 px high; label column 70, note column 32, pan line from x = 80, 270 wide.
    VoicesView view (*processor);
    view.setSize (400, 114);
    setFromHost ("pitchOn", 1.0f);
    publish (60.0f, 60.0f);
    const auto accent = blockAccentColour (3);
    const int upRowCentre = 17;

    struct Case
    {
        float level, pan;
        float centre, diameter;
    };
    const Case cases[] = {
        { 200.0f, 0.0f, 80 + 135, 23 },       // the size stops growing at 150 %
        { 100.0f, 100.0f, 80 + 135 + 124.2f, 18 }, // full right: 0.46 of the line right of its centre
        { 50.0f, -100.0f, 80 + 135 - 124.2f, 13 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        setFromHost ("octUp", c.level);
        setFromHost ("octUpPan", c.pan);
        const auto [first, last] = columnsWith (render (view), { 0, upRowCentre - 1, 400, 2 }, accent, 8);
        ASSERT_GE (first, 0);
        EXPECT_NEAR ((first + last + 1) / 2.0f, c.centre, 1.0f);
        EXPECT_NEAR ((float) (last - first + 1), c.diameter, 2.0f);
    }

    // With PITCH off the octave rows fade and their dots turn grey, centred by their pan.
    setFromHost ("pitchOn", 0.0f);
    setFromHost ("octUpPan", 0.0f);
    const auto image = render (view);
    EXPECT_EQ (columnsWith (image, { 0, upRowCentre - 1, 400, 2 }, accent, 40).first, -1);
    EXPECT_GT (columnsWith (image, { 0, 57 - 1, 400, 2 }, accent, 8).first, 0) << "the lead's dot stays lit";
    EXPECT_NE (image.getPixelAt (5, upRowCentre), image.getPixelAt (5, 57)) << "an off row's well is faded";
}

TEST_F (PitchPanelTest, PanelWithAVoiceRunning)
{
    setFromHost ("pitchOn", 1.0f);
    setFromHost ("shift", -5.0f);
    setFromHost ("octDown", 80.0f);
    setFromHost ("octUp", 150.0f);
    setFromHost ("octUpPan", 60.0f);
    setFromHost ("octDownPan", -40.0f);
    SignalFeed feed (*processor);
    CorvaneLook look;
    PitchPanel panel (*processor);
    panel.setLookAndFeel (&look);
    panel.setSize (1208, 266);

    feed.runUntil (0.3, [&] { panel.tick(); });
    feed.runBlock();
    panel.tick();
    const auto image = snapshot (panel, "panel-pitch.png");

    EXPECT_EQ (ShiftReadout::read (*processor).sung, "A3");
    EXPECT_EQ (ShiftReadout::read (*processor).heard, "E3");
    EXPECT_EQ (OctReadout::read (*processor, true).note, "E4");

    // Each section holds drawn text and controls, not just its frame.
    for (int s = 0; s < panel.getNumSections(); ++s)
        EXPECT_GT (pixelsDifferingFrom (image, panel.getSection (s).bounds.reduced (14, 40), Palette::section), 1000) << s;
}

} // namespace corvane::test
