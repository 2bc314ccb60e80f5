// State under pressure: random values round-tripped byte for byte, and a thousand damaged
// states that must neither crash the plug-in nor touch a parameter.

#include "RobustnessTools.h"

namespace corvane::test
{
namespace
{

std::vector<float> valuesOf (const TestHost& host)
{
    std::vector<float> values;
    for (auto* p : layoutParameters (host))
        values.push_back (p->getValue());
    return values;
}

// Discrete values land on their steps, as a host's own choice would.
void randomise (TestHost& host, juce::Random& random)
{
    for (auto* p : layoutParameters (host))
    {
        float v = random.nextFloat();
        const int steps = p->getNumSteps();

        if (p->isDiscrete() && steps > 1 && steps < 1000)
            v = (float) juce::roundToInt (v * (float) (steps - 1)) / (float) (steps - 1);

        p->setValueNotifyingHost (v);
    }

    // A block lets the values arrive as they would in a playing host.
    host.processSignal (makeSilence (2, 64));
}

// The same check the plug-in makes before it trusts a block: "VC2!", a length and XML whose root
// is "Corvane" in any case. Used on corruptions of ordinary depth only.
bool parsesAsCorvaneState (const juce::MemoryBlock& block)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml != nullptr && xml->getTagName().equalsIgnoreCase ("Corvane");
}

juce::MemoryBlock withHeader (const juce::String& xmlText, juce::uint32 lengthField)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) lengthField);
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Plain nesting, or nesting hidden from a count of tags behind "/>" in text (never closed then).
juce::MemoryBlock deeplyNested (int depth, bool closed, bool hidden)
{
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Corvane version=\"0.5\" preset=\"3\">";

    for (int i = 0; i < depth; ++i)
        text << (hidden ? "<PARAM id=\"mix\" value=\"7\">/>" : "<PARAM id=\"mix\" value=\"7\">");

    if (closed && ! hidden)
        for (int i = 0; i < depth; ++i)
            text << "</PARAM>";

    text << "</Corvane>";
    const auto xml = text.toString();
    return withHeader (xml, (juce::uint32) xml.getNumBytesAsUTF8());
}

using HostStateRobustness = HostTest;

TEST_F (HostStateRobustness, RandomValuesComeBackExactlyAndSaveToTheSameBytes)
{
    host.prepare (48000.0, 512);
    juce::Random random (2024);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        randomise (host, random);
        const auto saved = host.saveState();
        const auto values = valuesOf (host);

        TestHost fresh;
        ASSERT_TRUE (fresh.isLoaded()) << fresh.getError();
        fresh.restoreState (saved);

        const auto params = layoutParameters (host);
        const auto restored = layoutParameters (fresh);
        ASSERT_EQ (restored.size(), params.size());

        // The host keeps the values it sent; the plug-in snaps them to the parameters' steps, so
        // a restored value must name the same setting as the value that was sent.
        for (size_t i = 0; i < params.size(); ++i)
        {
            EXPECT_EQ (restored[i]->getCurrentValueAsText(), params[i]->getCurrentValueAsText()) << params[i]->getName (100);
            EXPECT_EQ (restored[i]->getCurrentValueAsText(), restored[i]->getText (values[i], 100)) << params[i]->getName (100);
        }

        // What the restored instance saves is what it was given, byte for byte.
        const auto resaved = fresh.saveState();
        EXPECT_EQ (TestHost::componentStateFrom (resaved), TestHost::componentStateFrom (saved));
        EXPECT_EQ (resaved, saved);
    }
}

TEST_F (HostStateRobustness, AThousandDamagedStatesNeverCrashOrChangeAParameter)
{
    host.prepare (48000.0, 512);
    juce::Random random (77);

    // Damage is done to a state whose every value differs from the instance's own, so that a
    // damaged state read as valid could not go unnoticed.
    randomise (host, random);
    const auto original = TestHost::componentStateFrom (host.saveState());
    ASSERT_TRUE (parsesAsCorvaneState (original));

    const auto* const originalBytes = static_cast<const char*> (original.getData());
    const auto xmlLength = original.getSize() - 9;
    const juce::String xmlText (juce::CharPointer_UTF8 (originalBytes + 8), xmlLength);

    // The values as the plug-in holds them, snapped to their steps: what a refused state must
    // leave in place.
    randomise (host, random);
    host.restoreState (host.saveState());
    auto expected = valuesOf (host);

    int rejected = 0;

    for (int i = 0; i < 1000; ++i)
    {
        juce::MemoryBlock damaged;
        bool checkParse = true;

        switch (i % 5)
        {
            case 0:
            {
                // Cut anywhere before the root's closing '>', with the length field as written
                // or matching the cut.
                const auto keep = (size_t) random.nextInt ((int) original.getSize() - 2);
                damaged.append (original.getData(), keep);
                if (i % 2 == 0 && keep >= 8)
                    damaged.copyFrom (&keep, 4, 4);
                break;
            }

            case 1:
            {
                damaged = original;
                for (int flips = 1 + random.nextInt (8); --flips >= 0;)
                {
                    const auto at = (size_t) random.nextInt ((int) damaged.getSize());
                    damaged[at] = (char) (damaged[at] ^ (1 << random.nextInt (8)));
                }
                break;
            }

            case 2:
            {
                const int size = random.nextInt (4096);
                damaged.setSize ((size_t) size);
                for (int k = 0; k < size; ++k)
                    damaged[(size_t) k] = (char) random.nextInt (256);
                if (i % 2 == 0 && size >= 8)
                    damaged.copyFrom ("VC2!", 0, 4);
                break;
            }

            case 3:
            {
                // Lengths far beyond the data, or with the sign bit set, around a state that is
                // otherwise intact or cut short.
                const juce::uint32 lengths[] = { 0xffffffffu, 0x80000000u, 0x7fffffffu,
                                                 (juce::uint32) xmlLength + 2, (juce::uint32) random.nextInt() };
                const auto length = lengths[random.nextInt (5)];
                damaged = withHeader (random.nextBool() ? xmlText : xmlText.dropLastCharacters (1 + random.nextInt (200)), length);
                break;
            }

            default:
            {
                // Nesting no state ever has, deep enough to exhaust the stack of a recursive
                // parser; the parse check above would meet the same recursion, so these are
                // known to be invalid.
                const int depths[] = { 20, 64, 300, 1000, 4000 };
                const int depth = (i / 5) % 50 == 0 ? 200000 : depths[(i / 5) % 5];
                damaged = deeplyNested (depth, random.nextBool(), (i / 5) % 3 == 0);
                checkParse = false;
                break;
            }
        }

        const bool mayChange = checkParse && parsesAsCorvaneState (damaged);
        host.restoreState (TestHost::hostStateWith (damaged));

        const auto now = valuesOf (host);

        if (mayChange)
        {
            expected = now;
            continue;
        }

        ++rejected;
        ASSERT_EQ (now, expected) << "damage " << i << " (kind " << i % 5 << ") changed a parameter";
    }

    // Most damage must be of the kind the plug-in has to refuse, or the trial proves little.
    EXPECT_GT (rejected, 600);

    // And the instance still plays.
    EXPECT_TRUE (isCleanOutput (host.processSignal (makeSungLike (2, 4800, 48000.0))));
}

} // namespace
} // namespace corvane::test
