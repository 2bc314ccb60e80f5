#pragma once

// The few newer JUCE calls our code is written against, provided on JUCE 7.0.5.
// Each entry builds the newer call from what 7.0.5 has; drop an entry once JUCE provides it.

#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION < 8

namespace juce
{

// Describes a font by height, style, typeface name and kerning; converts to a Font where one is needed.
class FontOptions
{
public:
    FontOptions() = default;
    explicit FontOptions (float fontHeight) : height (fontHeight) {}
    FontOptions (float fontHeight, int fontStyleFlags) : height (fontHeight), styleFlags (fontStyleFlags) {}
    FontOptions (const String& typefaceName, float fontHeight, int fontStyleFlags)
        : name (typefaceName), height (fontHeight), styleFlags (fontStyleFlags) {}

    FontOptions withHeight (float h) const { auto o = *this; o.height = h; return o; }
    FontOptions withStyle (const String& style) const { auto o = *this; o.styleName = style; return o; }
    FontOptions withName (const String& n) const { auto o = *this; o.name = n; return o; }
    FontOptions withKerningFactor (float k) const { auto o = *this; o.kerning = k; return o; }

    float getHeight() const noexcept { return height; }
    float getKerningFactor() const noexcept { return kerning; }
    const String& getName() const noexcept { return name; }
    const String& getStyle() const noexcept { return styleName; }

    operator Font() const
    {
        Font font = name.isEmpty() ? Font (height, styleFlags) : Font (name, height, styleFlags);
        if (styleName.isNotEmpty())
            font.setTypefaceStyle (styleName);
        if (kerning != 0.0f)
            font.setExtraKerningFactor (kerning);
        return font;
    }

private:
    String name;
    String styleName;
    float height = 14.0f;
    int styleFlags = Font::plain;
    float kerning = 0.0f;
};

} // namespace juce

#endif

namespace corvane
{

// Width of a single line of text in a font, as the newer glyph-arrangement call measures it.
inline float stringWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

} // namespace corvane
