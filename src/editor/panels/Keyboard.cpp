/*
 * Draws one octave of piano keys from a single snapshot of the parameters and the engine's note
 * cells, and turns clicks into scale note toggles. readKeys() takes the snapshot: tick() uses it
 * to decide whether a repaint is due, and paint() reports the one it draws, so the two compare
 * like with like. keyBounds() is the one source of key geometry, shared by drawing and hit
 * testing. The note sets are bit masks in which bit 0 is C and bit 11 is B.
 */
#include "Keyboard.h"

#include "LiveNotes.h"
#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

namespace
{
    constexpr int whiteKeys[] = { 0, 2, 4, 5, 7, 9, 11 };
    constexpr int blackKeys[] = { 1, 3, 6, 8, 10 };
    // Black keys come first because they overlap the white ones, and keyAt() returns the first
    // hit.
    constexpr int hitOrder[] = { 1, 3, 6, 8, 10, 0, 2, 4, 5, 7, 9, 11 };

    // The white key each black key stands right of (by white index), per pitch class.
    int whiteIndexLeftOf (int blackPitchClass) noexcept
    {
        switch (blackPitchClass)
        {
            case 1: return 0;
            case 3: return 1;
            case 6: return 3;
            case 8: return 4;
            // Also catches anything that is not a black key, so callers check isBlack() first.
            default: return 5; // 10
        }
    }

    int whiteIndexOf (int whitePitchClass) noexcept
    {
        for (int k = 0; k < 7; ++k)
            if (whiteKeys[k] == whitePitchClass)
                return k;
        // Reached only for a pitch class that is not a white key.
        return 0;
    }

    constexpr float keyGap = 4.0f;
}

Keyboard::Keyboard (CorvaneProcessor& p) : processor (p)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

bool Keyboard::isBlack (int pc) noexcept
{
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

juce::Rectangle<float> Keyboard::keyBounds (int pc) const
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    // With W = 346 the unit is 350 / 7 = 50: white keys are 46 px wide, and the last one runs from
    // 300 to 346.
    const float unit = (W + keyGap) / 7.0f; // seven white keys with 4 px gaps fill W exactly

    if (isBlack (pc))
    {
        const float j = (float) whiteIndexLeftOf (pc);
        // Centres the black key on the gap after its left neighbour. With a unit of 50, C sharp
        // starts at 50 - 2 - 15 = 33 and is 30 px wide, so its middle is 48, halfway through the
        // gap from 46 to 50.
        return { (j + 1.0f) * unit - keyGap * 0.5f - 0.3f * unit, 0.0f, 0.6f * unit, 0.58f * H };
    }
    return { (float) whiteIndexOf (pc) * unit, 0.0f, unit - keyGap, H };
}

int Keyboard::keyAt (juce::Point<float> pos) const
{
    for (int pc : hitOrder)
    {
        // With a unit of 50 and H = 100, the point (55, 30) lies in both C sharp and D and gives
        // 1; at (55, 70) it is below the black key's 58 px and gives 2.
        const auto r = keyBounds (pc);
        // The right edge and the bottom belong to the next key (or to none).
        if (pos.x >= r.getX() && pos.y >= 0.0f && pos.x < r.getRight() && pos.y < r.getHeight())
            return pc;
    }
    return -1;
}

void Keyboard::mouseDown (const juce::MouseEvent& e)
{
    const int pc = keyAt (e.position);
    if (pc < 0)
        return;
    processor.toggleScaleNote (pc);
    repaint();
}

Keyboard::Keys Keyboard::readKeys() const
{
    Keys k;
    k.key = (int) paramValue (processor, ParamIDs::key);
    k.scale = (int) paramValue (processor, ParamIDs::scale);
    // Relaxed loads set no order between the cells, so one snapshot may mix values from different
    // audio blocks.
    k.allowed = processor.chain.allowedNoteMask.load (std::memory_order_relaxed);
    k.held = processor.chain.heldNoteMask.load (std::memory_order_relaxed);
    k.target = livePitchClass (processor.chain.status.getInt (ChainStatus::tuneTargetNote));

    for (int cell : { (int) ChainStatus::harmonyNote1, (int) ChainStatus::harmonyNote2 })
        if (const int pc = livePitchClass (processor.chain.status.getInt (cell)); pc >= 0)
            k.harmony |= 1 << pc;

    for (int pc = 0; pc < 12; ++pc)
        if (paramValue (processor, flipParamID (pc)) > 0.5f)
            k.switched |= 1 << pc;

    return k;
}

void Keyboard::tick()
{
    if (shown.changed (readKeys()))
        repaint();
}

void Keyboard::paint (juce::Graphics& g)
{
    // Drawn from one reading, the one reported: a paint that lands while a value passes is
    // repainted by the next tick once the value has gone.
    const auto keys = readKeys();
    shown.drawn (keys);

    const int key = keys.key;
    const int scale = keys.scale;
    const int allowedMask = keys.allowed;
    const int heldMask = keys.held;
    const int targetClass = keys.target;
    const int harmonyMask = keys.harmony;

    // HarmonyPanel is built with the same block index, 4, so the rings match that panel's accent.
    const auto harmonyRing = blockAccentColour (4);

    auto drawKey = [&] (int pc, bool black)
    {
        const auto r = keyBounds (pc);

        // 1. What this key is.
        const bool allowed = (allowedMask >> pc) & 1;
        const bool target = targetClass == pc;
        const bool switched = ((keys.switched >> pc) & 1) != 0;

        // 2. Glow round the note the tuner is on.
        if (target)
        {
            g.setColour (Palette::orange.withAlpha ((juce::uint8) 89));
            g.fillRoundedRectangle (r.expanded (5.0f), 8.0f);
        }

        // 3. Key fill.
        juce::Colour fill;
        // The target is tested first, so it gets the bright fill even when the allowed mask does
        // not contain it.
        if (target)
            fill = juce::Colour (0xffffd29a);
        else if (black)
            fill = allowed ? juce::Colour (0xffc47c26) : juce::Colour (0xff10151a);
        else
            fill = allowed ? Palette::orange : Palette::surface;
        g.setColour (fill);
        g.fillRoundedRectangle (r, black ? 5.0f : 6.0f);

        // 4. Black keys stand out from the white keys under them.
        if (black)
        {
            g.setColour (Palette::section);
            g.drawRoundedRectangle (r.expanded (1.0f), 5.0f, 2.0f);
        }

        // 5. One ring: target, else harmony, else switched.
        if (target)
        {
            g.setColour (juce::Colours::white);
            g.drawRoundedRectangle (r.reduced (1.0f), 6.0f, 2.0f);
        }
        else if ((harmonyMask >> pc) & 1)
        {
            g.setColour (harmonyRing);
            g.drawRoundedRectangle (r.reduced (1.0f), 6.0f, 2.4f);
        }
        else if (switched)
        {
            g.setColour (Palette::text);
            g.drawRoundedRectangle (r.reduced (1.5f), 6.0f, 1.0f);
        }

        // 6. Held on MIDI.
        if ((heldMask >> pc) & 1)
        {
            g.setColour (Palette::teal);
            g.fillEllipse (r.getX() + r.getWidth() / 2.0f - 3.5f, r.getY() + 8.0f, 7.0f, 7.0f);
        }

        // 7. The note's name, spelled for the key.
        const float nameHeight = black ? 22.0f : 26.0f;
        juce::Colour nameColour = (allowed || target) ? Palette::background
                                  : black ? juce::Colour (0xff6f7b88) : Palette::textDim;
        drawTextIn (g, noteNameInKey (pc, key, scale),
                    { r.getX(), r.getBottom() - nameHeight, r.getWidth(), nameHeight }, nameColour,
                    black ? 11.0f : 12.5f, juce::Font::bold, juce::Justification::centred, 0.0f);
    };

    // White keys go down first so that the black keys cover their upper parts, the reverse of the
    // order used for hit testing.
    for (int pc : whiteKeys)
        drawKey (pc, false);
    for (int pc : blackKeys)
        drawKey (pc, true);
}

} // namespace corvane
