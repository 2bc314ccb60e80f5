#include "processor/XmlDepthCheck.h"

#include <gtest/gtest.h>

#include <cstring>

using corvane::isWithinXmlDepth;
using corvane::maxXmlNesting;

namespace
{
    const juce::String declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

    juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

    // The bytes as they stand, valid UTF-8 or not, as a state's text reaches the parser.
    juce::String bytes (const char* text) { return juce::String::fromUTF8 (text, (int) std::strlen (text)); }

    // Levels of elements JUCE's parser built, the root being level 1 (text elements don't count).
    int depthOf (const juce::XmlElement& element)
    {
        int deepest = 0;
        for (const auto* child : element.getChildIterator())
            if (! child->isTextElement())
                deepest = juce::jmax (deepest, depthOf (*child));
        return deepest + 1;
    }

    // A root, then depth - 1 levels each opened by `open` and closed by `close`.
    juce::String nested (int depth, const juce::String& open, const juce::String& close)
    {
        juce::String text = declaration + "<Corvane preset=\"2\" version=\"0.5\">";
        for (int i = 1; i < depth; ++i)
            text << open;
        for (int i = 1; i < depth; ++i)
            text << close;
        return text + "</Corvane>";
    }
}

TEST (XmlDepthCheck, CountsEveryLevelTheParserBuildsAndNothingElse)
{
    // Each level also holds something that looks like a tag to a plain count of '<' and "/>",
    // but that the parser reads as a value, text, a comment or an empty element. At the limit
    // the parser itself builds exactly that many levels, so the check neither misses a level
    // nor counts one too many; one level more is refused.
    struct Case
    {
        const char* what;
        juce::String open, close;
    };

    const Case cases[] = {
        { "plain elements", "<X>", "</X>" },
        { "'>', '/>' and end tags in values in either quote", "<X a=\"/>\" b='>' c=\"</X>\" d='<X>'>", "</X>" },
        { "'>' and '/>' in text", "<X>a > b /> c", "</X>" },
        { "tags in comments", "<X><!-- </X> <X> /> -- -->", "</X>" },
        { "tags in CDATA", "<X><![CDATA[</X> <X/> ]]>", "</X>" },
        { "references", "<X a=\"&lt;/X&gt; &#60;&#x3C;&#X3c;\" b='&QUOT;&apos;'>&lt;/X&gt;&Amp;&#47;&gt;", "</X>" },
        { "empty siblings", "<Y/><X>", "</X><Z a=\"1\" />" },
        { "white space inside tags", "<X\r\n  a = \"1\"\tb\n=\n'2'  >", "</X >" },
        { "end tags of any name", "<X>", "</Y>" },
        { "wider characters", utf8 ("<X a=\"Caf\xc3\xa9 \xe2\x99\xaa\">Gr\xc3\xbc\xc3\x9f\x65 \xf0\x9f\x8e\xa4"), "</X>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        const auto atLimit = nested (maxXmlNesting, c.open, c.close);
        ASSERT_TRUE (isWithinXmlDepth (atLimit, maxXmlNesting));

        const auto xml = juce::parseXML (atLimit);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (depthOf (*xml), maxXmlNesting);

        EXPECT_FALSE (isWithinXmlDepth (nested (maxXmlNesting + 1, c.open, c.close), maxXmlNesting));
    }
}

TEST (XmlDepthCheck, WhatComesBeforeTheRootAndAfterItsEnd)
{
    // Our own writer's form, hand-written forms, and a limit of one level.
    EXPECT_TRUE (isWithinXmlDepth (declaration + "<Corvane preset=\"0\" version=\"0.5\"><PARAM id=\"mix\" value=\"100.0\"/></Corvane>", 2));
    EXPECT_TRUE (isWithinXmlDepth ("<!-- saved by hand --> <?xml version=\"1.0\"?>\n<?other x?>\r\n<a/>", 1));
    EXPECT_TRUE (isWithinXmlDepth ("<a></a> whatever follows the root is never read <<<", 1));
    EXPECT_FALSE (isWithinXmlDepth ("<a><b/></a>", 1));
}

TEST (XmlDepthCheck, RefusesWhatTheParserReadsDifferently)
{
    // Shallow documents all: each is refused for its form alone, because JUCE's parser would
    // read more markup into it than an XML reader sees (and so levels the check couldn't
    // count), read it past its end, or give up on it anyway.
    struct Case
    {
        const char* what;
        juce::String text;
    };

    const Case cases[] = {
        { "document type declaration", "<!DOCTYPE Corvane [<!ENTITY e \"<X/>\">]><Corvane>&e;</Corvane>" },
        { "undeclared entity, which JUCE parses as markup", "<Corvane>&<X><X/></X>;</Corvane>" },
        { "undeclared entity in a value", "<Corvane a=\"&nbsp;\"/>" },
        { "decimal reference of 13 digits", "<Corvane a=\"&#1234567890123;\"/>" },
        { "hexadecimal reference of 9 digits", "<Corvane a=\"&#x123456789;\"/>" },
        { "reference without digits", "<Corvane a=\"&#;\"/>" },
        { "processing instruction inside the root", "<Corvane><?pi x?></Corvane>" },
        { "comment inside a tag", "<Corvane <!-- x --> a=\"1\"/>" },
        { "space after '<'", "< Corvane/>" },
        { "unquoted value", "<Corvane a=1/>" },
        { "attribute without value", "<Corvane a/>" },
        { "text before the root", "hello <Corvane/>" },
        { "lone continuation byte, read as '<'", bytes ("<Corvane>\xbcX/></Corvane>") },
        { "overlong '<'", bytes ("<Corvane>\xc0\xbcX/></Corvane>") },
        { "lead byte that swallows the next tag", bytes ("<Corvane>\xe0<X></Corvane>") },
        { "character cut by the end of the text", bytes ("<Corvane></Corvane>\xf0") },
        { "unterminated comment", "<Corvane><!-- </Corvane>" },
        { "unterminated CDATA", "<Corvane><![CDATA[ </Corvane>" },
        { "unterminated value", "<Corvane a=\"1/></Corvane>" },
        { "unterminated end tag", "<Corvane></Corvane" },
        { "root never closed", "<Corvane><X></X>" },
        { "nothing", "" },
    };

    for (const auto& c : cases)
        EXPECT_FALSE (isWithinXmlDepth (c.text, maxXmlNesting)) << c.what;
}
