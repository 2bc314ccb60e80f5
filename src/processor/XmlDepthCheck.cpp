#include "XmlDepthCheck.h"

#include <cstring>

namespace
{
    // JUCE steps over a byte of 0x80 or above together with as many following bytes as its high
    // bits announce, whatever those bytes are, and decodes a lone continuation byte to the ASCII
    // character of its low bits (0xBC reads as '<'). Only text in which every such character is
    // whole, and stands for no ASCII character, reads the same byte by byte as it does to JUCE.
    bool hasWholeCharacters (const unsigned char* text)
    {
        for (size_t i = 0; text[i] != 0;)
        {
            const unsigned lead = text[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            int extra = 0;
            unsigned mask = 0x7f;

            for (unsigned bit = 0x40; (lead & bit) != 0 && bit > 0x8; bit >>= 1)
            {
                ++extra;
                mask >>= 1;
            }

            juce::uint32 character = lead & mask;

            for (int k = 1; k <= extra; ++k)
            {
                const unsigned next = text[i + (size_t) k];

                if ((next & 0xc0) != 0x80)
                    return false;

                character = (character << 6) | (next & 0x3f);
            }

            if (character < 0x80)
                return false;

            i += 1 + (size_t) extra;
        }

        return true;
    }

    // Walks the text as JUCE's parser reads it, keeping count of the open elements instead of
    // recursing into them. Any step the parser would take differently from the walk is refused.
    class DepthWalk
    {
    public:
        explicit DepthWalk (const char* text) : p (text) {}

        bool isWithin (int maxDepth)
        {
            // Before the root: white space, comments, and processing instructions such as the
            // XML declaration.
            for (;;)
            {
                skipWhiteSpace();

                if (startsWith ("<!--"))
                {
                    if (! skipPast (4, "-->"))
                        return false;
                }
                else if (startsWith ("<?"))
                {
                    if (! skipPast (2, "?>"))
                        return false;
                }
                else
                {
                    break;
                }
            }

            if (*p != '<' || ! isNameCharacter (p[1]))
                return false;

            // Here p is always at the '<' of a start tag.
            for (int depth = 0;;)
            {
                if (++depth > maxDepth)
                    return false;

                ++p;
                skipName();

                bool isEmptyElement = false;

                if (! skipAttributes (isEmptyElement))
                    return false;

                if (isEmptyElement && --depth == 0)
                    return true;

                // Content up to the next start tag; end tags close one level each, and the
                // root's own end tag ends the document.
                for (;;)
                {
                    if (*p == 0)
                        return false;

                    if (*p == '&')
                    {
                        if (! skipReference())
                            return false;
                    }
                    else if (*p != '<')
                    {
                        ++p;
                    }
                    else if (p[1] == '/')
                    {
                        // JUCE ends the element at the next '>', whatever the name.
                        if (! skipPast (0, ">"))
                            return false;

                        if (--depth == 0)
                            return true;
                    }
                    else if (startsWith ("<!--"))
                    {
                        if (! skipPast (4, "-->"))
                            return false;
                    }
                    else if (startsWith ("<![CDATA["))
                    {
                        if (! skipPast (9, "]]>"))
                            return false;
                    }
                    else if (isNameCharacter (p[1]))
                    {
                        break;
                    }
                    else
                    {
                        return false;
                    }
                }
            }
        }

    private:
        static bool isNameCharacter (char c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '_' || c == '-' || c == ':' || c == '.';
        }

        static bool isWhiteSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

        bool startsWith (const char* literal) const { return std::strncmp (p, literal, std::strlen (literal)) == 0; }

        // ASCII letters only: a wider character never matches, so the walk can't step a
        // different number of bytes from the parser.
        bool startsWithIgnoringCase (const char* lowerCaseLiteral) const
        {
            for (size_t i = 0; lowerCaseLiteral[i] != 0; ++i)
            {
                const char c = p[i];
                if ((c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c) != lowerCaseLiteral[i])
                    return false;
            }

            return true;
        }

        void skipWhiteSpace()
        {
            while (isWhiteSpace (*p))
                ++p;
        }

        void skipName()
        {
            while (isNameCharacter (*p))
                ++p;
        }

        // Skips the opening of length `skip`, then everything up to and including the terminator.
        bool skipPast (size_t skip, const char* terminator)
        {
            const char* const found = std::strstr (p + skip, terminator);

            if (found == nullptr)
                return false;

            p = found + std::strlen (terminator);
            return true;
        }

        // From just after a tag's name to just after its '>' or "/>". Attribute values are
        // quoted, with either quote, and may hold '<', '>' and "/>" as plain characters.
        bool skipAttributes (bool& isEmptyElement)
        {
            for (;;)
            {
                skipWhiteSpace();

                if (p[0] == '/' && p[1] == '>')
                {
                    p += 2;
                    isEmptyElement = true;
                    return true;
                }

                if (*p == '>')
                {
                    ++p;
                    return true;
                }

                if (! isNameCharacter (*p))
                    return false;

                skipName();
                skipWhiteSpace();

                if (*p != '=')
                    return false;

                ++p;
                skipWhiteSpace();

                const char quote = *p;
                if (quote != '"' && quote != '\'')
                    return false;

                for (++p; *p != quote;)
                {
                    if (*p == 0)
                        return false;

                    if (*p == '&')
                    {
                        if (! skipReference())
                            return false;
                    }
                    else
                    {
                        ++p;
                    }
                }

                ++p;
            }
        }

        // The five predefined entities in any letter case, as JUCE accepts them, and decimal or
        // hexadecimal character references of the lengths it reads. Anything else after '&'
        // is looked up as a declared entity, or parsed as markup when it names none.
        bool skipReference()
        {
            ++p;

            for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const auto length = std::strlen (name);

                if (startsWithIgnoringCase (name))
                {
                    p += length;
                    return true;
                }
            }

            if (*p++ != '#')
                return false;

            const bool hex = (*p == 'x' || *p == 'X');
            if (hex)
                ++p;

            int digits = 0;

            while (hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p) >= 0
                       : (*p >= '0' && *p <= '9'))
            {
                ++p;
                ++digits;
            }

            if (digits < 1 || digits > (hex ? 8 : 12) || *p != ';')
                return false;

            ++p;
            return true;
        }

        const char* p;
    };
}

namespace corvane
{

bool isWithinXmlDepth (const juce::String& text, int maxDepth)
{
    const auto* bytes = text.toRawUTF8();

    return hasWholeCharacters (reinterpret_cast<const unsigned char*> (bytes))
        && DepthWalk (bytes).isWithin (maxDepth);
}

} // namespace corvane
