// What the main view draws itself: the background, title, the two cards with their labels,
// the tune info card, meters, activity lights and latency (paint), and over every child the
// status message and the bypass overlay (paintOverChildren). Steps are numbered as they draw.

#include "CorvaneView.h"

#include "editor/Palette.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

void CorvaneView::paint (juce::Graphics& g)
{
    // 1. Background. The two cards cover most of the top half: their insides (clear of the
    //    rounded corners) are left to the cards' own fill, so those pixels are written once.
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.excludeClipRegion (tuneArea.reduced (10));
        g.excludeClipRegion (masterArea.reduced (10));
        g.fillAll (Palette::background);
    }

    // A repaint of one small region (a meter, the info card) skips what lies wholly outside it.
    // 2, 3. Title with its orange shadow, and the subtitle after it.
    if (g.clipRegionIntersects (titleArea))
        drawTitle (g);

    // 4. TUNE card.
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (tuneArea.toFloat(), 10.0f);

    // 5. Its name.
    g.setColour (Palette::orange);
    g.setFont (editorFont (20.0f, true, 0.12f));
    g.drawText ("TUNE", tuneArea.getX() + 20, tuneArea.getY() + 8, 80, 32, juce::Justification::centredLeft, true);

    // 6. Labels over the key and scale boxes and the note source.
    g.setColour (Palette::textDim);
    g.setFont (editorFont (10.5f, true));
    const std::pair<const juce::Component*, const char*> labels[] = {
        { &keyBox, "KEY" }, { &scaleBox, "SCALE" }, { &sourcePills, "NOTES FROM" }
    };
    for (const auto& [control, text] : labels)
    {
        const auto b = control->getBounds();
        g.drawText (text, b.getX(), b.getY() - 15, b.getWidth(), 14, juce::Justification::centredLeft, true);
    }

    // 7. Listen's status line.
    if (g.clipRegionIntersects (getListenLineArea()))
        drawListenLine (g);

    // 8. The card that explains the tune knob under the mouse.
    if (g.clipRegionIntersects (infoCardArea()))
        describeTuneKnob (g);

    // 9 .. 11. MASTER card, meters, lights and latency.
    if (g.clipRegionIntersects (masterArea))
        drawMasterCard (g);
}

juce::Rectangle<int> CorvaneView::infoCardArea() const
{
    const int x = holdKnob.getRight() + 24;
    return { x, speedKnob.getY() + 8, tuneArea.getRight() - holdKnob.getRight() - 44, 92 };
}

void CorvaneView::drawTitle (juce::Graphics& g)
{
    const auto titleFont = editorFont (26.0f, true, 0.18f);
    g.setFont (titleFont);
    g.setColour (Palette::orange.withAlpha ((juce::uint8) 0x66));
    g.drawText ("CORVANE", 23, 13, 220, 34, juce::Justification::centredLeft, true);
    g.setColour (Palette::text);
    g.drawText ("CORVANE", 22, 12, 220, 34, juce::Justification::centredLeft, true);

    const int titleWidth = (int) stringWidth (titleFont, "CORVANE");
    g.setColour (Palette::textDim);
    g.setFont (editorFont (11.0f, true, 0.12f));
    g.drawText ("VOCAL RIG", titleWidth + 36, 20, 120, 18, juce::Justification::centredLeft, true);
}

void CorvaneView::describeTuneKnob (juce::Graphics& g)
{
    // Its three texts fill infoCardArea.
    const int x = holdKnob.getRight() + 24;
    const int y = speedKnob.getY();
    const int w = tuneArea.getRight() - holdKnob.getRight() - 44;

    const auto content = infoCardContent();
    infoCardShown.drawn (content);
    const auto& text = content.text;

    g.setColour (Palette::orange);
    g.setFont (editorFont (10.5f, true, 0.1f));
    g.drawText (text.title, x, y + 8, w, 16, juce::Justification::centredLeft, true);

    g.setColour (Palette::text);
    g.setFont (editorFont (13.0f, true));
    g.drawText (text.valueLine, x, y + 24, w, 20, juce::Justification::centredLeft, true);

    g.setColour (Palette::textDim);
    g.setFont (editorFont (11.5f));
    g.drawFittedText (text.help, x, y + 44, w, 56, juce::Justification::topLeft, 4, 1.0f);
}

void CorvaneView::drawMasterCard (juce::Graphics& g)
{
    // 9. Card and name.
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (masterArea.toFloat(), 10.0f);
    g.setColour (Palette::text);
    g.setFont (editorFont (13.0f, true));
    g.drawText ("MASTER", masterArea.getX() + 12, masterArea.getY(), juce::jmax (0, masterArea.getWidth() - 24), 36,
                juce::Justification::centredLeft, true);

    // 10. Meters at the two edges of the meter zone.
    for (int meter = 0; meter < 2; ++meter)
    {
        // The 0 dB mark and the label reach past the well's sides.
        const auto bar = meterBar (meter);
        if (g.clipRegionIntersects (bar.expanded (6.0f, 0.0f).getSmallestIntegerContainer()))
        {
            metersShown[(size_t) meter].drawn (meterContent (meter));
            drawLevelMeter (g, bar, meter == 0 ? inLevel : outLevel, meter == 0 ? "IN" : "OUT");
        }
    }

    // 11. Footer: activity lights and the latency readout.
    auto footer = juce::Rectangle<int> (masterArea.getX() + 12, masterArea.getBottom() - 58,
                                        juce::jmax (0, masterArea.getWidth() - 24), 58);
    if (! g.clipRegionIntersects (footer))
        return;

    const auto content = masterContent();
    masterShown.drawn (content);
    drawActivityLight (g, footer.removeFromTop (16), content.midi, "MIDI IN");
    drawActivityLight (g, footer.removeFromTop (16), content.sidechain, "SIDECHAIN");

    g.setColour (Palette::textDim.withAlpha (0.8f));
    g.setFont (editorFont (10.0f));
    g.drawText (content.latency, footer.removeFromTop (18), juce::Justification::centredLeft, true);
}

void CorvaneView::drawLevelMeter (juce::Graphics& g, juce::Rectangle<float> area, float level, const juce::String& label)
{
    // 1. The bottom 16 pixels hold the label.
    const float b = juce::jmax (0.0f, area.getHeight() - 16.0f);

    // 2. Well.
    g.setColour (Palette::border);
    g.fillRoundedRectangle (area.getX(), area.getY(), area.getWidth(), b, 3.0f);

    // 3, 4. Bar: 0 dB at 60/66 of the height, +6 dB at the top; red from just under 0 dB.
    const float db = level > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (level)) : -60.0f;
    const float f = juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 66.0f);
    g.setColour (db > -0.1f ? Palette::red : Palette::teal);
    g.fillRoundedRectangle (area.getX(), area.getY() + b - b * f, area.getWidth(), b * f, 3.0f);

    // 5. 0 dB mark.
    g.setColour (Palette::textDim.withAlpha ((juce::uint8) 0x99));
    const int y = juce::roundToInt (area.getY() + b - b * 0.90909094f);
    g.fillRect (area.getX() - 2.0f, (float) y, area.getWidth() + 4.0f, 1.0f);

    // 6. Label.
    g.setColour (Palette::textDim);
    g.setFont (editorFont (9.5f, true));
    g.drawText (label, juce::Rectangle<float> (area.getX() - 6.0f, area.getBottom() - 14.0f,
                                               juce::jmax (0.0f, area.getWidth() + 12.0f), 14.0f),
                juce::Justification::centred, true);
}

void CorvaneView::drawActivityLight (juce::Graphics& g, juce::Rectangle<int> area, bool lit, const juce::String& label)
{
    const int dot = juce::jmin (area.getWidth(), 8);

    g.setColour (lit ? Palette::teal : Palette::border.brighter (0.2f));
    g.fillEllipse ((float) (area.getX() + (dot - 7) / 2), (float) (area.getY() + (area.getHeight() - 7) / 2), 7.0f, 7.0f);

    g.setColour (lit ? Palette::text : Palette::textDim);
    g.setFont (editorFont (10.0f, true));
    g.drawText (label, area.getX() + dot + 6, area.getY(), juce::jmax (0, area.getWidth() - dot - 6), area.getHeight(),
                juce::Justification::centredLeft, true);
}

void CorvaneView::paintOverChildren (juce::Graphics& g)
{
    // 1. The status message over the chain strip's title row.
    if (statusText.isNotEmpty())
    {
        const float a = statusAlpha (statusClockSeconds() - statusTime);
        statusShown.drawn (a);

        if (a > 0.0f)
        {
            const auto s = chainStrip.getBounds();
            g.setColour (Palette::panel.withAlpha (a));
            g.fillRect (s.getX() + 150, s.getY() + 4, s.getWidth() - 170, 22);
            g.setColour (Palette::orange.withAlpha (0.95f * a));
            g.setFont (editorFont (12.0f, true));
            g.drawText (statusText, s.getX() + 156, s.getY() + 4, s.getWidth() - 176, 22,
                        juce::Justification::centredLeft, true);
        }
    }

    // 2. The bypass overlay: drawn, not a component, so the header's bypass button stays usable.
    //    Every paint draws it or not, wherever it lands, so every paint reports which.
    const bool bypassed = bypassValue->load (std::memory_order_relaxed) > 0.5f;
    bypassShown.drawn (bypassed);

    if (bypassed)
    {
        const auto area = tuneArea.getUnion (masterArea).getUnion (blockPanels.getBounds()).toFloat();
        g.setColour (Palette::background.withAlpha ((juce::uint8) 153));
        g.fillRoundedRectangle (area, 10.0f);

        const juce::Rectangle<float> card (area.getX() + (area.getWidth() - 340.0f) / 2.0f,
                                           area.getY() + (area.getHeight() - 76.0f) / 2.0f, 340.0f, 76.0f);
        g.setColour (Palette::background.withAlpha ((juce::uint8) 235));
        g.fillRoundedRectangle (card, 10.0f);

        g.setColour (Palette::text);
        g.setFont (editorFont (22.0f, true, 0.25f));
        g.drawText ("BYPASSED", juce::Rectangle<float> (card.getX(), card.getY() + 8.0f, 340.0f, 42.0f),
                    juce::Justification::centred, true);

        g.setColour (Palette::textDim);
        g.setFont (editorFont (11.5f));
        g.drawText ("You're hearing your dry voice", juce::Rectangle<float> (card.getX(), card.getY() + 44.0f, 340.0f, 22.0f),
                    juce::Justification::centred, true);
    }
}

} // namespace corvane
