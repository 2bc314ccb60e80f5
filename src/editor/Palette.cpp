#include "Palette.h"

#include <array>

namespace corvane
{

juce::Colour blockAccentColour (int index)
{
    // A function-local static: built once on first use, thread-safe, and free of any
    // static-initialisation-order dependency on other translation units.
    static const std::array<juce::Colour, numBlocks> accents {
        juce::Colour (0xff7dd3fc), // GATE
        juce::Colour (0xff60a5fa), // STRIP
        juce::Colour (0xffffa53d), // TUNE
        juce::Colour (0xffc084fc), // PITCH
        juce::Colour (0xfff472b6), // HARMONY
        juce::Colour (0xffef4444), // CHARACTER
        juce::Colour (0xff34d399), // TALK
        juce::Colour (0xff22d3ee), // DOUBLER
        juce::Colour (0xff36c9b0), // DELAY
        juce::Colour (0xffffd166), // REVERB
    };

    return accents[(size_t) juce::jlimit (0, numBlocks - 1, index)];
}

const juce::String dotSeparator = juce::String::fromUTF8 (" \xc2\xb7 ");

} // namespace corvane
