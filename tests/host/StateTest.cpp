// The plug-in's state as a host saves it with a project and hands it back on load.

#include "HostFixture.h"

namespace corvane::test
{
namespace
{

// The processor's own block inside the component state: "VC2!", a little-endian length, the XML.
std::unique_ptr<juce::XmlElement> parseComponentBlock (const juce::MemoryBlock& block)
{
    if (block.getSize() < 9 || std::memcmp (block.getData(), "VC2!", 4) != 0)
        return nullptr;

    const auto length = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (block.getData(), 4));
    if (8 + length >= block.getSize() || static_cast<const char*> (block.getData())[8 + length] != 0)
        return nullptr;

    return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) length));
}

juce::MemoryBlock componentBlockFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

// A value for every layout parameter that differs from its default.
float nonDefaultValue (const juce::HostedAudioProcessorParameter& p, int index)
{
    const float def = p.getDefaultValue();
    const int steps = p.getNumSteps();

    if (p.isDiscrete() && steps > 1 && steps < 1000)
    {
        const int defaultIndex = juce::roundToInt (def * (float) (steps - 1));
        return (float) ((defaultIndex + 1 + index % (steps - 1)) % steps) / (float) (steps - 1);
    }

    float v = std::fmod (0.137f + 0.618034f * (float) index, 1.0f);
    if (std::abs (v - def) < 0.05f)
        v = std::fmod (v + 0.5f, 1.0f);
    return v;
}

using HostState = HostTest;

TEST_F (HostState, EveryParameterSurvivesSaveAndRestoreIntoAFreshInstance)
{
    host.prepare (48000.0, 512);

    const auto& params = host.plugin().getParameters();
    constexpr int numLayoutParams = 122;
    ASSERT_GE (params.size(), numLayoutParams);

    for (int i = 0; i < numLayoutParams; ++i)
    {
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        p->setValueNotifyingHost (nonDefaultValue (*p, i));
    }

    // A block lets the processor take the values as it would in a playing host.
    host.processSignal (makeSilence (2, 512));
    const auto state = host.saveState();

    TestHost restored;
    ASSERT_TRUE (restored.isLoaded()) << restored.getError();
    restored.restoreState (state);

    const auto& restoredParams = restored.plugin().getParameters();

    for (int i = 0; i < numLayoutParams; ++i)
    {
        auto* saved = params[i];
        auto* loaded = restoredParams[i];
        SCOPED_TRACE (saved->getName (1024));

        // The host keeps what it sent; the plug-in snaps it to the parameter's step, so the
        // texts must match exactly and the values within the coarsest step.
        EXPECT_NE (loaded->getCurrentValueAsText(), loaded->getText (loaded->getDefaultValue(), 1024));
        EXPECT_EQ (loaded->getCurrentValueAsText(), saved->getCurrentValueAsText());
        EXPECT_NEAR (loaded->getValue(), saved->getValue(), 0.01f);
    }

    // The restored values also reach the audio side: a restored low-latency switch halves the
    // latency reported once the restored instance is prepared.
    restored.prepare (48000.0, 512);
    EXPECT_EQ (restored.getLatencySamples(), host.getNormalised ("lowLatency") > 0.5f ? 480 : 960);
}

TEST_F (HostState, ComponentStateIsTheProcessorsVersionedParameterTree)
{
    const auto block = TestHost::componentStateFrom (host.saveState());
    const auto xml = parseComponentBlock (block);
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getTagName(), "Corvane");
    EXPECT_EQ (xml->getStringAttribute ("version"), "0.5");
    EXPECT_EQ (xml->getStringAttribute ("preset"), "0");

    juce::StringArray ids;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        ids.add (child->getStringAttribute ("id"));

    EXPECT_EQ (ids.size(), 122);
    EXPECT_EQ (ids.indexOf ("flip11") >= 0 && ids.indexOf ("revMix") >= 0 && ids.indexOf ("bypass") >= 0, true);
}

TEST_F (HostState, StateThatIsNotCorvanesChangesNothing)
{
    host.setNormalised ("mix", 0.25f);
    host.setChoice ("key", 5);

    for (const auto& text : { juce::String ("<CorvanePreset name=\"x\" version=\"0.5\"><PARAM id=\"mix\" value=\"10\"/></CorvanePreset>"),
                              juce::String ("<Other><PARAM id=\"key\" value=\"2\"/></Other>") })
    {
        host.restoreState (TestHost::hostStateWith (componentBlockFromXml (text)));
        EXPECT_NEAR (host.getNormalised ("mix"), 0.25f, 1.0e-5f) << text;
        EXPECT_EQ (host.getText ("key"), "F") << text;
    }

    static const char junkBytes[] = "VC2!\xff\xff\xff\xff garbage";
    juce::MemoryBlock junk (junkBytes, sizeof (junkBytes) - 1);
    host.restoreState (TestHost::hostStateWith (junk));
    EXPECT_NEAR (host.getNormalised ("mix"), 0.25f, 1.0e-5f);
}

TEST_F (HostState, OldProjectStateIsConvertedOnLoad)
{
    // Written before version 0.5: no "version", old level scale, old preset numbering.
    const auto old = componentBlockFromXml ("<Corvane preset=\"15\">"
                                            "<PARAM id=\"h1Level\" value=\"70\"/>"
                                            "<PARAM id=\"dblAmount\" value=\"50\"/>"
                                            "<PARAM id=\"dblWidth\" value=\"80\"/>"
                                            "<PARAM id=\"dblTakes\" value=\"0\"/>"
                                            "<PARAM id=\"mix\" value=\"60\"/>"
                                            "</Corvane>");
    host.restoreState (TestHost::hostStateWith (old));

    EXPECT_EQ (host.getText ("h1Level"), "44.7");
    EXPECT_EQ (host.getText ("dblAmount"), "22.4");
    EXPECT_EQ (host.getText ("mix"), "60.0");

    const auto resaved = parseComponentBlock (TestHost::componentStateFrom (host.saveState()));
    ASSERT_NE (resaved, nullptr);
    EXPECT_EQ (resaved->getStringAttribute ("version"), "0.5");
    EXPECT_EQ (resaved->getStringAttribute ("preset"), "16");
}

} // namespace
} // namespace corvane::test
