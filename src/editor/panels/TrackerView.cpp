/*
 * Turns the tracker's status cells and a few parameters into display text, then draws it. read()
 * does all the interpreting and returns a Readout, and the drawing code works from that. tick()
 * builds a Readout to decide whether a repaint is due. paint() builds its own instead of reusing
 * tick's, so it shows the state at paint time, and reports it to shown as the content now on
 * screen.
 */
#include "TrackerView.h"

#include "LiveNotes.h"
#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace corvane
{

namespace
{
    constexpr int segments = 12;
    constexpr float bandHeight = 34.0f;
    constexpr float midiBoxHeight = 26.0f;
}

TrackerView::TrackerView (CorvaneProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
}

TrackerView::Readout TrackerView::read (CorvaneProcessor& processor)
{
    const auto& status = processor.chain.status;
    Readout r;

    // The cell holds a fractional MIDI note number, where 69 is 440 Hz and one unit is a semitone.
    // voicedNote() yields no value when there is no note to show.
    const float det = status.getFloat (ChainStatus::detectedNote);
    const auto note = voicedNote (det);
    r.voiced = note.has_value();

    float confidence = 0.0f;
    if (r.voiced)
    {
        // With det at 57.2 and note 57 this is 20 cents, and the detail reads 222.6 Hz, 20 cents
        // sharp. Anything under 3 cents either way counts as in tune.
        const float cents = (det - (float) *note) * 100.0f;
        r.name = noteNameForKey (processor, *note);
        r.detail = juce::String (440.0 * std::pow (2.0, ((double) det - 69.0) / 12.0), 1) + " Hz" + dotSeparator
                 + (std::abs (cents) < 3.0f ? juce::String ("in tune")
                                           : juce::String (juce::roundToInt (std::abs (cents)))
                                                 + (cents < 0.0f ? " cents flat" : " cents sharp"));
        // NaN confidence reads as none rather than lighting the bar.
        const float c = (status.getFloat (ChainStatus::trackerConfidence) - 0.5f) / 0.45f;
        confidence = c > 0.0f ? juce::jmin (c, 1.0f) : 0.0f;
        // The raw value was rescaled so that 0.5 becomes 0 and 0.95 becomes 1. A raw 0.77 gives
        // 0.6, which reads "OK"; "Clear" needs a raw value above about 0.88.
        r.confidence = confidence > 0.85f ? "Clear" : confidence > 0.55f ? "OK" : "Unsure";
    }
    else
    {
        r.name = "-";
        r.detail = "Not singing";
        r.confidence = "-";
    }

    // A partly reached segment lights in full: 0.6 of twelve is 7.2, so eight light up. Zero
    // lights none.
    for (int i = 0; i < segments; ++i)
        if (confidence * (float) segments > (float) i)
            ++r.litSegments;

    juce::StringArray held;
    for (int i = 0; i < 4; ++i)
    {
        // The four held-note cells are addressed by offset, so they must stay consecutive in
        // ChainStatus. A cell without a valid MIDI note is skipped.
        const int n = status.getInt (ChainStatus::heldNote0 + i);
        if (isMidiNote (n))
            held.add (noteNameForKey (processor, n));
    }
    // Held notes are listed even when the source parameter is at 0.5 or below; the suffix then
    // says that they don't steer the tuning.
    r.anyHeld = ! held.isEmpty();
    if (! r.anyHeld)
        r.midi = "MIDI: nothing held";
    else
        r.midi = "MIDI: " + held.joinIntoString (" ")
               + (paramValue (processor, ParamIDs::source) > 0.5f ? juce::String() : juce::String (" (not used)"));
    return r;
}

void TrackerView::tick()
{
    // The comparison is on finished text, so a drift from 220.01 to 220.04 Hz, both shown as
    // 220.0, causes no repaint.
    if (shown.changed (read (processor)))
        repaint();
}

void TrackerView::paint (juce::Graphics& g)
{
    const auto r = read (processor);
    shown.drawn (r);
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    // 1-3. The note band.
    const float t = juce::jmin (H, bandHeight);
    if (r.voiced)
    {
        // Capping the name at W keeps the detail's width, W - nameW, from going negative in a
        // narrow view.
        const float nameW = juce::jmin (W, measureText (r.name, 28.0f, juce::Font::bold, 0.0f) + 8.0f);
        drawTextIn (g, r.name, { 0.0f, 0.0f, nameW, t }, juce::Colour (0xffeef2f6), 28.0f, juce::Font::bold,
                    juce::Justification::centredLeft, 0.0f);
        drawTextIn (g, r.detail, { nameW, 8.0f, W - nameW, juce::jmax (t - 8.0f, 0.0f) }, Palette::textSoft, 10.5f,
                    juce::Font::plain, juce::Justification::centredLeft, 0.0f);
    }
    else
    {
        const float dashW = juce::jmin (W, 30.0f);
        drawTextIn (g, "-", { 0.0f, 0.0f, dashW, t }, Palette::caption, 28.0f, juce::Font::bold,
                    juce::Justification::centredLeft, 0.0f);
        drawTextIn (g, r.detail, { dashW, 8.0f, W - dashW, juce::jmax (t - 8.0f, 0.0f) }, Palette::textSoft, 10.5f,
                    juce::Font::plain, juce::Justification::centredLeft, 0.0f);
    }

    // 4. Confidence label row.
    float y = t;
    // From here each row takes the smaller of its wish and what remains, so a short view squeezes
    // the lower rows first. At H = 60 the band takes 34, the gap 6, the label 14 and the bar row
    // the last 6, which leaves the MIDI box no height.
    float remaining = H - t;
    const float gap = juce::jmin (remaining, 6.0f);
    y += gap;
    remaining -= gap;
    const float labelH = juce::jmin (remaining, 14.0f);
    drawTextIn (g, "CONFIDENCE", { 0.0f, y, W, labelH }, Palette::caption, 9.5f, juce::Font::bold,
                juce::Justification::centredLeft, 0.06f);
    drawTextIn (g, r.confidence, { 0.0f, y, W, labelH }, Palette::text, 10.5f, juce::Font::plain,
                juce::Justification::centredRight, 0.0f);
    y += labelH;
    remaining -= labelH;

    // 5. Twelve segments that together span the width exactly.
    const float barRowH = juce::jmin (remaining, 12.0f);
    // The 22 is eleven gaps of 2 px. At W = 202 each segment is 15 wide and the last runs from 187
    // to 202.
    const float segW = (W - 22.0f) / (float) segments;
    const auto lit = blockAccentColour (2);
    for (int i = 0; i < segments; ++i)
    {
        g.setColour (i < r.litSegments ? lit : juce::Colour (0xff232b35));
        g.fillRoundedRectangle ((float) i * (segW + 2.0f), y + (barRowH - 8.0f) / 2.0f, segW, 8.0f, 2.0f);
    }
    remaining -= barRowH;

    // 6. The MIDI box at the bottom.
    const float m = juce::jmin (juce::jmax (remaining, 0.0f), midiBoxHeight);
    // The box is anchored to the bottom edge, so spare height in a tall view falls between the bar
    // and the box.
    const float boxY = H - m;
    g.setColour (Palette::well);
    g.fillRoundedRectangle (0.0f, boxY, W, m, 6.0f);
    g.setColour (r.anyHeld ? Palette::teal : juce::Colour (0xff3a4552));
    g.fillEllipse (9.0f, boxY + (m - 7.0f) / 2.0f, 7.0f, 7.0f);
    drawTextIn (g, r.midi, { 23.0f, boxY, juce::jmax (W - 9.0f - 23.0f, 0.0f), m }, Palette::textSoft, 10.5f,
                juce::Font::plain, juce::Justification::centredLeft, 0.0f);
}

} // namespace corvane
