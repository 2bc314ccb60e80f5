#pragma once

// The editor's visual vocabulary in one place: the named colours every widget and panel draws
// with, the ten block accents and names, the separator of one-line readouts, and the one recipe
// for a font. Nothing here changes after the module loads.

#include <juce_graphics/juce_graphics.h>

#include "JuceCompat.h"
#include "ChainParams.h" // BlockIndex and numBlocks: the chain order the editor shows

namespace corvane
{

namespace Palette
{
    // Some entries share a value (well and background, orange and TUNE's accent) but keep their
    // own names: they play different roles and may part ways.
    inline const juce::Colour text       { 0xffd9e0e8 };
    inline const juce::Colour steel      { 0xff8fa3b8 };
    inline const juce::Colour bright     { 0xffe8eef5 };
    inline const juce::Colour orange     { 0xffffa53d };
    inline const juce::Colour frame      { 0xff263039 };
    inline const juce::Colour well       { 0xff0f1318 };
    inline const juce::Colour textDim    { 0xff7d8896 };
    inline const juce::Colour panel      { 0xff171d24 };
    inline const juce::Colour textSoft   { 0xffa3aebb };
    inline const juce::Colour caption    { 0xff8b97a5 };
    inline const juce::Colour background { 0xff0f1318 };
    inline const juce::Colour red        { 0xffff5a5a };
    inline const juce::Colour section    { 0xff131920 };
    inline const juce::Colour border     { 0xff2a333e };
    inline const juce::Colour surface    { 0xff232b35 };
    inline const juce::Colour teal       { 0xff36c9b0 };
} // namespace Palette

// The accent of block `index` (GATE 0 .. REVERB 9); out-of-range indices take the nearest end.
juce::Colour blockAccentColour (int index);

// Block names in chain order; callers clamp the index to 0..9.
inline constexpr const char* blockNames[numBlocks] = {
    "GATE", "STRIP", "TUNE", "PITCH", "HARMONY", "CHARACTER", "TALK", "DOUBLER", "DELAY", "REVERB"
};

// Joins the items of a one-line readout: space, middle dot, space.
extern const juce::String dotSeparator;

// Every editor text uses the platform's default sans-serif at a height in logical pixels,
// plain or bold, with an optional extra kerning factor.
inline juce::Font editorFont (float height, bool bold = false, float kerning = 0.0f)
{
    auto options = juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain);
    if (kerning != 0.0f)
        options = options.withKerningFactor (kerning);
    return juce::Font (options);
}

} // namespace corvane
