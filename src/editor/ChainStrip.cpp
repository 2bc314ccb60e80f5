/*
 * Shows a processor's signal chain as a row of tiles between an IN and an OUT port, and turns
 * clicks into block selection or on/off changes. resized() computes the tile rectangles that both
 * painting and hit testing read. Parameter values are not kept here: content() reads them afresh
 * into one snapshot, paint() draws from that snapshot and reports it to shown, and tick() repaints
 * when a new snapshot differs from the reported one. Switching a block writes its parameter
 * through the host, while hover and selection are the component's own state.
 */
#include "ChainStrip.h"

#include "JuceCompat.h"
#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

namespace
{
    constexpr int sideMargin = 14;
    constexpr int portZone = 36;
    constexpr int tileGap = 10;
    constexpr int tileTop = 30;      // room above the tiles for the title
    constexpr int tileBottomGap = 10;
    constexpr float lightSize = 11.0f;
    constexpr float lightReach = 6.0f; // the light's hit area reaches this far beyond it

    juce::Font font (float height, int style, float kerning = 0.0f)
    {
        // Only an exact bold style counts; other style flags are dropped.
        return editorFont (height, style == juce::Font::bold, kerning);
    }

    float value (const CorvaneProcessor& p, const juce::String& id)
    {
        // The raw value is in the parameter's own range, so a choice reads as its index. The
        // pointer is used unchecked, so the id must belong to a registered parameter.
        return p.parameters.getRawParameterValue (id)->load();
    }

    juce::String choiceName (const CorvaneProcessor& p, const juce::String& id)
    {
        // The cast gives null for an unknown id as well as for a parameter that is not a choice,
        // and both end in an empty string.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter (id)))
            return choice->getCurrentChoiceName();
        return {};
    }

    juce::String upToFirstSpace (const juce::String& s)
    {
        const int space = s.indexOfChar (' ');
        return space < 0 ? s : s.substring (0, space);
    }

    // A place count of 0 does not round in JUCE; it leaves the number unpadded, so 2.5 stays "2.5"
    // and 20 stays free of trailing zeros.
    juce::String defaultForm (float v) { return juce::String ((double) v, 0); }
    juce::String oneDecimal (float v) { return juce::String ((double) v, 1); }
    // The cast cuts toward zero instead of rounding: 2.9 gives "2".
    juce::String whole (float v) { return juce::String ((int) v); }

    // A fixed-interval voice in semitones, signed: index i of the choice stands for 12 - i.
    juce::String fixedSemitones (float choiceIndex)
    {
        const int semis = 12 - juce::roundToInt (choiceIndex);
        // Negative numbers bring their own minus, so only the plus is added: index 5 gives "+7",
        // index 12 gives "0" and index 19 gives "-7".
        return semis > 0 ? "+" + juce::String (semis) : juce::String (semis);
    }
}

//==============================================================================
ChainStrip::ChainStrip (CorvaneProcessor& p) : processor (p) {}

ChainStrip::~ChainStrip()
{
    // Releases the callback, and whatever it captured, before the members and the base class are
    // torn down.
    onSelect = nullptr;
}

//==============================================================================
void ChainStrip::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    const int usable = juce::jmax (0, W - 2 * sideMargin);
    // In a very narrow strip the IN port takes its share first and OUT gets what is left, so
    // neither zone goes negative.
    const int in = juce::jmin (portZone, usable);
    const int out = juce::jmin (portZone, usable - in);
    // With ten blocks and a width of 1000, usable is 972; less two ports of 36 and nine gaps of 10
    // that leaves 810, or 81 px a tile. The division drops any remainder, which shows as extra
    // room before the OUT port.
    const int tileWidth = (usable - in - out - (numBlocks - 1) * tileGap) / numBlocks;

    for (int i = 0; i < numBlocks; ++i)
        tiles[(size_t) i] = { sideMargin + in + i * (tileWidth + tileGap), tileTop, tileWidth,
                              juce::jmax (0, H - tileTop - tileBottomGap) };
}

int ChainStrip::blockAt (juce::Point<int> p) const
{
    // The tiles are kept apart by tileGap, so a point lies in one of them at most; gaps, ports and
    // margins give -1.
    for (int i = 0; i < numBlocks; ++i)
        if (tiles[(size_t) i].contains (p))
            return i;
    return -1;
}

juce::Rectangle<float> ChainStrip::lightArea (int index) const
{
    const auto& t = tiles[(size_t) juce::jlimit (0, numBlocks - 1, index)];
    // An 11 px light starting 18 px in from the right edge leaves 7 px beside it.
    return { (float) t.getRight() - 18.0f, (float) t.getY() + 8.0f, lightSize, lightSize };
}

bool ChainStrip::inLightHitArea (int index, juce::Point<float> p) const
{
    // The reach makes a 23 px square that stops 1 px short of the tile's right edge. The mouse
    // handlers look up the tile first, so clicks in the gaps never get here.
    return lightArea (index).expanded (lightReach).contains (p);
}

bool ChainStrip::isBlockOn (int index) const
{
    return value (processor, blockOnParamIDs[(size_t) juce::jlimit (0, numBlocks - 1, index)]) > 0.5f;
}

void ChainStrip::toggleBlock (int index)
{
    const auto& id = blockOnParamIDs[(size_t) juce::jlimit (0, numBlocks - 1, index)];
    if (auto* param = processor.parameters.getParameter (id))
    {
        // The begin and end calls must stay paired around the change: they let the host treat it
        // as one user gesture when it records automation.
        param->beginChangeGesture();
        // getValue() is normalised to 0..1, unlike the raw values read elsewhere here, and
        // setValueNotifyingHost() expects the same scale.
        param->setValueNotifyingHost (param->getValue() > 0.5f ? 0.0f : 1.0f);
        param->endChangeGesture();
    }
    repaint();
}

//==============================================================================
juce::String ChainStrip::blockSummary (int index) const
{
    const auto& p = processor;
    // The case numbers are the block indices that also pick the name, accent colour and on/off
    // parameter, so a change in block order has to be made here too.
    switch (index)
    {
        case 0:
            return defaultForm (value (p, ParamIDs::gateThresh)) + " dB";

        case 1:
            // The threshold keeps a compressor that is practically off from being listed as "Comp
            // 0.0".
            return value (p, ParamIDs::comp) > 0.05f ? "Comp " + oneDecimal (value (p, ParamIDs::comp))
                                                     : juce::String ("EQ, low cut");

        case 2:
        {
            const juce::String notes = value (p, ParamIDs::source) > 0.5f
                                           ? juce::String ("MIDI")
                                           : noteNameInKey ((int) value (p, ParamIDs::key), (int) value (p, ParamIDs::key),
                                                            (int) value (p, ParamIDs::scale))
                                                 + " " + choiceName (p, ParamIDs::scale);
            return notes + dotSeparator + defaultForm (value (p, ParamIDs::speed)) + " ms";
        }

        case 3:
        {
            juce::StringArray items;
            const float shift = value (p, ParamIDs::shift);
            // Only the plus is added by hand, as a negative number prints its own sign: 3 gives
            // "+3 st", -3 gives "-3 st".
            if (std::abs (shift) > 0.01f)
                items.add ((shift > 0.0f ? "+" : "") + whole (shift) + " st");
            if (value (p, ParamIDs::octDown) > 0.1f)
                items.add ("Oct down");
            if (value (p, ParamIDs::octUp) > 0.1f)
                items.add ("Oct up");
            return items.isEmpty() ? juce::String ("No shift") : items.joinIntoString (", ");
        }

        case 4:
        {
            // The mode is an index held as a float, so it is compared halfway between whole
            // numbers, highest first: 2 is fixed, 1 is MIDI chord, and 0 falls through to the
            // scale intervals.
            const float mode = value (p, ParamIDs::harmMode);
            if (mode > 1.5f)
                // Fixed intervals: both voices always sound, so both are shown, in semitones.
                return "Fixed " + fixedSemitones (value (p, ParamIDs::h1Semis)) + " / "
                       + fixedSemitones (value (p, ParamIDs::h2Semis)) + " st";
            if (mode > 0.5f)
                return "MIDI chord";

            juce::StringArray voices;
            // Looping over pointers avoids copying the ids.
            for (const auto* id : { &ParamIDs::h1Interval, &ParamIDs::h2Interval })
            {
                const float v = value (p, *id);
                // Index 0 means the voice adds nothing, so it is left out of the list.
                if (v > 0.5f)
                    voices.add (upToFirstSpace (harmonyIntervalNames[(int) v]));
            }
            return voices.isEmpty() ? juce::String ("No voices") : voices.joinIntoString (" + ");
        }

        case 5:
            return choiceName (p, ParamIDs::charMode);

        case 6:
            return choiceName (p, ParamIDs::voxMode) + dotSeparator + upToFirstSpace (choiceName (p, ParamIDs::voxCarrier));

        case 7:
            return whole (value (p, ParamIDs::dblAmount)) + "%";

        case 8:
            return value (p, ParamIDs::dlySync) > 0.5f ? choiceName (p, ParamIDs::dlyDiv)
                                                       : whole (value (p, ParamIDs::dlyTime)) + " ms";

        case 9:
            return choiceName (p, ParamIDs::revMode);

        default:
            return {};
    }
}

ChainStrip::Content ChainStrip::content() const
{
    // Whatever paint() shows that can change must be gathered here, or tick() has no way to notice
    // it.
    Content c;
    for (int i = 0; i < numBlocks; ++i)
    {
        c.summaries[(size_t) i] = blockSummary (i);
        // One bit per block: with only blocks 0 and 3 on, the mask is 1 + 8 = 9.
        if (isBlockOn (i))
            c.on |= 1 << i;
    }
    c.selected = selected;
    c.hovered = hovered;
    return c;
}

void ChainStrip::tick()
{
    // The comparison is on the displayed text, not the raw values: a shift moving from 2.1 to 2.4
    // reads "+2 st" throughout and causes no repaint by itself.
    if (shown.changed (content()))
        repaint();
}

//==============================================================================
void ChainStrip::mouseMove (const juce::MouseEvent& e)
{
    const int i = blockAt (e.getPosition());
    // Movement within one tile, or within the empty space, changes nothing on screen, so it
    // repaints nothing.
    if (i == hovered)
        return;
    hovered = i;
    repaint();
}

void ChainStrip::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    repaint();
}

void ChainStrip::mouseDown (const juce::MouseEvent& e)
{
    const int i = blockAt (e.getPosition());
    if (i < 0)
        return;
    // The light is tested before selection, so switching a block there leaves the selected tile
    // and its editor alone.
    if (inLightHitArea (i, e.position))
    {
        toggleBlock (i);
        return;
    }
    // Stored before the callback runs, so code called from it already sees the new selection.
    // Clicking the selected tile again still calls onSelect.
    selected = i;
    if (onSelect)
        onSelect (i);
    repaint();
}

void ChainStrip::mouseDoubleClick (const juce::MouseEvent& e)
{
    // On the light, each of the two clicks has toggled through mouseDown already, so a double-click
    // there leaves the block as it was; elsewhere on the tile the double-click is the switch.
    const int i = blockAt (e.getPosition());
    if (i < 0 || inLightHitArea (i, e.position))
        return;
    // The mouse-downs of the double-click have already selected this tile, so only the switch
    // remains to be done.
    toggleBlock (i);
}

//==============================================================================
void ChainStrip::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    // All tiles share one top and height, so the first gives the centre line for the wire and the
    // ports.
    const float midY = (float) tiles[0].getCentreY();

    // The tree is read once, and what is drawn from it reported: a paint that lands while a
    // parameter passes through a value is repainted once the value has gone.
    const auto c = content();
    shown.drawn (c);

    // 1. Background.
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);

    // 2. Title and 3. help line.
    g.setColour (Palette::text);
    g.setFont (font (12.0f, juce::Font::bold, 0.06f));
    g.drawText ("SIGNAL CHAIN", juce::Rectangle<int> (16, 8, 140, 16), juce::Justification::centredLeft, true);
    g.setColour (Palette::textDim);
    g.setFont (font (11.0f, juce::Font::plain));
    g.drawText ("Click a block to edit it.  Click its light, or double-click it, to switch it on or off.",
                juce::Rectangle<int> (156, 8, 600, 16), juce::Justification::centredLeft, true);

    // 4. Wire.
    g.setColour (Palette::border);
    // Drawn before the ports and tiles, which cover it and leave it visible only in the spaces
    // between them.
    g.fillRect (18.0f, midY - 1.0f, W - 36.0f, 2.0f);

    // 5. Ports.
    auto port = [&] (float x, const char* label)
    {
        const juce::Rectangle<float> circle (x - 13.0f, midY - 13.0f, 26.0f, 26.0f);
        g.setColour (Palette::panel);
        // Filling with the panel colour hides the wire behind the label.
        g.fillEllipse (circle);
        g.setColour (Palette::textDim);
        g.drawEllipse (circle, 1.2f);
        g.setFont (font (8.5f, juce::Font::bold));
        g.drawText (label, circle, juce::Justification::centred, true);
    };
    // Centred at 27 with a radius of 13, the circle starts at 14, the side margin, and ends at 40,
    // 10 px before the first tile at 50.
    port (27.0f, "IN");
    port (W - 27.0f, "OUT");

    // 6. Tiles.
    const auto nameFont = font (11.5f, juce::Font::bold, 0.06f);
    const auto summaryFont = font (10.0f, juce::Font::plain);
    for (int i = 0; i < numBlocks; ++i)
    {
        const auto t = tiles[(size_t) i].toFloat();
        const auto accent = blockAccentColour (i);
        const bool on = ((c.on >> i) & 1) != 0;
        const bool isSelected = i == c.selected;

        // 6.1 Tile and 6.2 selection frame.
        g.setColour (isSelected ? Palette::surface.brighter (0.12f)
                                : i == c.hovered ? Palette::surface.brighter (0.05f) : Palette::surface);
        g.fillRoundedRectangle (t, 6.0f);
        if (isSelected)
        {
            g.setColour (accent.withAlpha (0.9f));
            // The half-pixel inset keeps the 1.5 px stroke almost wholly inside the tile.
            g.drawRoundedRectangle (t.getX() + 0.5f, t.getY() + 0.5f, juce::jmax (0.0f, t.getWidth() - 1.0f),
                                    juce::jmax (0.0f, t.getHeight() - 1.0f), 6.0f, 1.5f);
        }

        // 6.3 Accent bar.
        g.setColour (on ? accent : accent.withAlpha (0.25f));
        g.fillRoundedRectangle (t.getX() + 8.0f, t.getY() + 4.0f, juce::jmax (0.0f, t.getWidth() - 16.0f), 3.0f, 1.5f);

        // 6.4 Name and 6.5 summary. The name's box stops short of the light so a long name
        // ends in an ellipsis instead of running under it.
        const float textWidth = juce::jmax (0.0f, t.getWidth() - 18.0f);
        const auto light = lightArea (i);
        // For an 81 px tile the light limits the name to 51 px, where the summary below may use
        // 63.
        const float nameWidth = juce::jmax (0.0f, juce::jmin (textWidth, light.getX() - 3.0f - (t.getX() + 9.0f)));
        g.setColour (on ? Palette::text : Palette::textDim);
        g.setFont (nameFont);
        g.drawText (blockNames[i], juce::Rectangle<float> (t.getX() + 9.0f, t.getY() + 12.0f, nameWidth, 18.0f),
                    juce::Justification::centredLeft, true);

        g.setColour (! on ? Palette::textDim.withAlpha (0.6f)
                          : isSelected ? accent : Palette::textDim.brighter (0.2f));
        g.setFont (summaryFont);
        // The summary's box ends 3 px above the tile's bottom (inside the 1.5 px selection frame
        // with room for descenders): in the 44 px tiles of the main view a box at y + 31 would
        // reach past the tile, and the frame would run through the text like an underline.
        const float summaryBottom = juce::jmin (t.getY() + 45.0f, t.getBottom() - 3.0f);
        // A 44 px tile at y = 30 puts the bottom at min (75, 71) = 71, so the box spans 57 to 71;
        // a 60 px tile has room for the full offset and ends at 75.
        g.drawText (c.summaries[(size_t) i], juce::Rectangle<float> (t.getX() + 9.0f, summaryBottom - 14.0f, textWidth, 14.0f),
                    juce::Justification::centredLeft, true);

        // 6.6 Light.
        if (on)
        {
            g.setColour (accent.withAlpha (0.3f));
            // A glow 2.5 px wider than the 11 px light on each side, hence 16; it is drawn first
            // so that the solid light sits on top.
            g.fillEllipse (light.getX() - 2.5f, light.getY() - 2.5f, 16.0f, 16.0f);
            g.setColour (accent);
        }
        else
        {
            g.setColour (Palette::border.brighter (0.15f));
        }
        g.fillEllipse (light);
    }
}

} // namespace corvane
