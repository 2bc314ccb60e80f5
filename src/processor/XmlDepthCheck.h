#pragma once

#include <juce_core/juce_core.h>

namespace corvane
{

// Host states and preset files are two elements deep; nothing we read legitimately comes near
// this many levels.
constexpr int maxXmlNesting = 16;

// True when the text may be handed to JUCE's XML parser: it reads the document the way that
// parser will, and finds no element more than maxDepth levels deep (the root is level 1).
//
// JUCE's parser recurses once per level, so a document nested tens of thousands deep would
// exhaust the stack of whichever thread reads it. The check walks the text without recursion
// and knows tags, attribute values in either quote, comments, CDATA sections, the XML
// declaration and other processing instructions before the root, character references and
// text. It refuses what that parser reads differently from any other XML reader, since there
// the depth it would see can't be known for certain: a document type declaration, an entity
// other than the five predefined and the numeric ones (JUCE parses the name of an unknown one as
// markup), a processing instruction inside the root, markup that isn't well formed, and bytes
// that aren't whole UTF-8 characters (JUCE decodes some of them as '<' or '>', or skips the
// bytes that follow them).
bool isWithinXmlDepth (const juce::String& text, int maxDepth);

} // namespace corvane
