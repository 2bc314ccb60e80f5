/*
 * Checks the state block exchanged with the host: what a save writes, what a restore accepts,
 * converts or refuses, and that both hold while presets change on another thread. Helpers build
 * blocks either from XML through JUCE's own wrapper, when only the content matters, or byte by
 * byte, when the header or the nesting is under test. The tests then compare parameters, the
 * factory preset index and the user preset name, in several cases after a further save and
 * restore. Tests that save user presets write real files, so they also delete them.
 */
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace corvane::test;

namespace
{
    juce::MemoryBlock saveState (CorvaneProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void restoreState (CorvaneProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    juce::MemoryBlock stateFromXml (const juce::String& xmlText)
    {
        // The text must be well formed, because the parsed result is dereferenced below. Broken
        // XML has to go through rawState instead.
        const auto xml = juce::parseXML (xmlText);
        jassert (xml != nullptr);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    }

    // Lays out a block by hand: four magic bytes, a 32-bit little-endian length, the text and a
    // closing zero byte. The length is written as given, even when it disagrees with the text,
    // which is how the header tests get their bad blocks.
    juce::MemoryBlock rawState (const char* magic, juce::uint32 length, const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.write (magic, 4);
        // The cast keeps the bit pattern, so 0x80000010 reaches the block with its top bit set.
        out.writeInt ((int) length);
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // A "Corvane" root holding a "mix" PARAM, then a chain of elements nested depth levels
    // below the root, closed or left open.
    juce::MemoryBlock nestedState (int depth, bool closed)
    {
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Corvane preset=\"2\" version=\"0.5\">"
             << "<PARAM id=\"mix\" value=\"5\"/>";

        // Counting starts at 1, so a depth of 16 writes 15 <X> elements and a depth of 17 writes
        // 16. Changing the start would shift the limit that the tests on both sides of it check.
        for (int i = 1; i < depth; ++i)
            text << "<X>";

        if (closed)
            for (int i = 1; i < depth; ++i)
                text << "</X>";

        text << "</Corvane>";
        const auto xml = text.toString();
        // The length matches the text, so the header gives no reason to reject the block and the
        // nesting decides.
        return rawState ("VC2!", (juce::uint32) xml.getNumBytesAsUTF8(), xml);
    }

    // A "Corvane" root whose content is `unit` 200,000 times, between `before` and `after`, never
    // closed: nesting that a count of '<' against "/>" and "</" takes for level, and that would
    // exhaust the stack of a recursive parser.
    juce::MemoryBlock hiddenNesting (const char* unit, const char* before = "", const char* after = "")
    {
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Corvane preset=\"2\" version=\"0.5\">" << before;

        for (int i = 0; i < 200000; ++i)
            text << unit;

        text << after;
        const auto xml = text.toString();
        return rawState ("VC2!", (juce::uint32) xml.getNumBytesAsUTF8(), xml);
    }

    // Holds normalised values keyed by parameter ID, so two processors can be compared with ==.
    // Two parameters sharing an ID would collapse into one entry, which the round trip test
    // catches by checking the size.
    std::map<juce::String, float> snapshot (CorvaneProcessor& processor)
    {
        std::map<juce::String, float> values;
        for (auto* p : rangedParameters (processor))
            values[p->paramID] = p->getValue();
        return values;
    }

    juce::String fingerprintOf (const juce::MemoryBlock& block)
    {
        // The XOR comes before the multiplication, which is what makes this the 1a variant. The
        // product wraps modulo 2^64, well defined for an unsigned type. Changing either constant
        // or the order would invalidate every stored fingerprint.
        juce::uint64 hash = 0xcbf29ce484222325ull;
        for (size_t i = 0; i < block.getSize(); ++i)
            hash = (hash ^ (juce::uint8) block[i]) * 0x100000001b3ull;
        // The hex text has no leading zeros, so a stored fingerprint may be shorter than 16
        // digits.
        return juce::String::toHexString ((juce::int64) hash);
    }

    // Returns null when the block does not hold readable XML, so a caller that cannot rule this
    // out has to check.
    std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
    {
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }
}

TEST (HostState, FreshSaveHasTheWrapperLayout)
{
    CorvaneProcessor processor;
    const auto block = saveState (processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // Nine bytes are the fixed cost, eight of header and one closing zero, so anything larger has
    // some text. The fatal form is needed because the next lines read the header.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (block.getData()), 4), "VC2!");

    // The length counts the text alone, without the header or the closing zero. A text of 100
    // bytes therefore makes a block of 109.
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ (block.getSize(), 8u + length + 1u);
    EXPECT_EQ (bytes[8 + length], 0);

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) length);
    EXPECT_EQ ((juce::uint32) text.getNumBytesAsUTF8(), length);
    // The XML is written on one line, with a space instead of a line break after the declaration.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Corvane "));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Corvane");
    EXPECT_EQ (xml->getStringAttribute ("preset"), "0");
    EXPECT_EQ (xml->getStringAttribute ("version"), "0.5");
    // A fresh instance has no such attribute at all, while one that has had a factory preset
    // applied saves it as an empty string. The byte comparison depends on that difference.
    EXPECT_FALSE (xml->hasAttribute ("userPreset"));

    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_TRUE (child->hasAttribute ("value"));
        ids.addIfNotAlreadyThere (child->getStringAttribute ("id"));
    }

    // 122 children together with 122 distinct IDs rule out duplicates. The loop that follows then
    // ties those IDs to the processor's own parameters.
    EXPECT_EQ (xml->getNumChildElements(), 122);
    EXPECT_EQ (ids.size(), 122);
    for (auto* p : rangedParameters (processor))
        EXPECT_TRUE (ids.contains (p->paramID)) << p->paramID;
}

TEST (HostState, SameSettingsSaveToTheBytesEarlierBuildsWrote)
{
    // Hosts compare state blocks to tell whether a project changed, and users compare project
    // files: for the same settings a save must keep writing the very bytes earlier builds wrote.
    // The root tag is checked in the clear so that a change shows where it is; the fingerprint
    // (64-bit FNV-1a of the whole block) covers the rest.
    struct Case
    {
        const char* what;
        // Brings a fresh processor into the state to be saved. It runs once, just before the save.
        std::function<void (CorvaneProcessor&)> arrange;
        const char* rootTag;
        const char* fingerprint;
    };

    const auto restore = [] (CorvaneProcessor& processor, const char* xmlText)
    {
        restoreState (processor, stateFromXml (xmlText));
    };

    // The root tags pin the attribute order as well as the values. A restored state keeps its own
    // order and its unknown attributes, and an attribute it lacked goes to the end: version,
    // preset restored from the host becomes version, preset, userPreset after a factory preset is
    // applied.
    const Case cases[] = {
        { "fresh", [] (CorvaneProcessor&) {},
          "<Corvane preset=\"0\" version=\"0.5\">", "83b21666cfe003d9" },
        { "factory preset", [] (CorvaneProcessor& p) { p.applyFactoryPreset (6); },
          "<Corvane preset=\"6\" userPreset=\"\" version=\"0.5\">", "de9a0395dda7e4d5" },
        { "user preset saved", [] (CorvaneProcessor& p) { setPlain (p, "mix", 40.0f); p.saveUserPreset ("Verse"); },
          "<Corvane preset=\"-1\" userPreset=\"Verse\" version=\"0.5\">", "94db8017f809ce45" },
        { "current user preset deleted",
          [] (CorvaneProcessor& p)
          {
              // Deleting the preset that is current clears its name but leaves the index at -1; it
              // does not fall back to a factory preset.
              p.saveUserPreset ("Gone");
              p.deleteUserPreset (p.getUserPresetFile ("Gone"));
          },
          "<Corvane preset=\"-1\" userPreset=\"\" version=\"0.5\">", "e482cd5b4995fdb5" },
        { "restored with its own attribute order",
          [&] (CorvaneProcessor& p)
          {
              restore (p, "<Corvane userPreset=\"Hook\" extra=\"kept\" version=\"0.5\" preset=\"-1\">"
                          "<PARAM id=\"mix\" value=\"30\"/></Corvane>");
          },
          "<Corvane userPreset=\"Hook\" extra=\"kept\" version=\"0.5\" preset=\"-1\">", "50cba37ea4b69ef0" },
        { "restored, then a factory preset",
          [&] (CorvaneProcessor& p)
          {
              restore (p, "<Corvane version=\"0.5\" preset=\"4\"><PARAM id=\"mix\" value=\"30\"/></Corvane>");
              p.applyFactoryPreset (2);
          },
          "<Corvane version=\"0.5\" preset=\"2\" userPreset=\"\">", "231866aee2bc59db" },
        { "restored, then a user preset loaded",
          [&] (CorvaneProcessor& p)
          {
              // Saved before the restore so that the file exists to be loaded. The restore then
              // brings in a tree without userPreset, which is why the load adds that attribute
              // last.
              p.saveUserPreset ("Chorus");
              restore (p, "<Corvane preset=\"4\" version=\"0.5\"/>");
              p.loadUserPreset (p.getUserPresetFile ("Chorus"));
          },
          "<Corvane preset=\"-1\" version=\"0.5\" userPreset=\"Chorus\">", "ba37d7b5684056f3" },
        { "older state converted",
          [&] (CorvaneProcessor& p) { restore (p, "<Corvane preset=\"20\"><PARAM id=\"h1Level\" value=\"70\"/></Corvane>"); },
          "<Corvane preset=\"21\" version=\"0.5\">", "dcedd349297f7f2f" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case needs its own instance, since the attribute order left by one case would show
        // in the next.
        CorvaneProcessor processor;
        c.arrange (processor);

        const auto block = saveState (processor);
        // Nine is the eight header bytes plus the closing zero, neither of which belongs to the
        // text.
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
        const auto rootTag = text.fromFirstOccurrenceOf ("?> ", false, false).upToFirstOccurrenceOf (">", true, false);

        EXPECT_EQ (rootTag, c.rootTag);
        EXPECT_EQ (fingerprintOf (block), c.fingerprint);
    }

    // The files outlive the processors that wrote them, so a temporary instance is asked for their
    // paths. "Gone" is not listed because its own case deletes it.
    for (const auto* name : { "Verse", "Chorus" })
        CorvaneProcessor().getUserPresetFile (name).deleteFile();
}

TEST (HostState, SaveLeavesTheLiveTreeAlone)
{
    // The host may save from any thread; the properties belong on the copy being written.
    CorvaneProcessor processor;
    // Set directly on the field and not through a preset call, so the 9 in the saved XML must have
    // been read from here at save time.
    processor.currentFactoryPreset = 9;

    const auto block = saveState (processor);

    EXPECT_FALSE (processor.parameters.state.hasProperty ("version"));
    EXPECT_FALSE (processor.parameters.state.hasProperty ("preset"));
    EXPECT_EQ (xmlOf (block)->getStringAttribute ("preset"), "9");
}

TEST (HostState, RoundTripRestoresEveryParameterAndBothPresets)
{
    CorvaneProcessor source;

    int salt = 0;
    // The running salt makes neighbouring parameters start from different candidate values, so a
    // value restored to the wrong parameter is likely to show.
    for (auto* p : rangedParameters (source))
        p->setValueNotifyingHost (nonDefaultValue (*p, salt++));

    struct Case
    {
        int factory;
        const char* user;
    };

    // The two valid combinations: a factory index without a user name, and -1 together with one.
    for (const auto& c : { Case { 7, "" }, Case { -1, "Take 3" } })
    {
        SCOPED_TRACE (c.user);
        source.currentFactoryPreset = c.factory;
        source.setCurrentUserPreset (c.user);

        CorvaneProcessor restored;
        restoreState (restored, saveState (source));

        const auto expected = snapshot (source);
        const auto actual = snapshot (restored);
        ASSERT_EQ (actual.size(), 122u);
        // The tolerance allows for the trip through plain units and text. The lookup with at()
        // throws if an ID is missing, so a lost parameter cannot pass unnoticed.
        for (const auto& [id, value] : expected)
            EXPECT_NEAR (actual.at (id), value, 1.0e-6f) << id;

        EXPECT_EQ (restored.currentFactoryPreset.load(), c.factory);
        EXPECT_EQ (restored.getCurrentUserPreset(), c.user);
    }
}

TEST (HostState, SavedUserPresetComesBackByName)
{
    CorvaneProcessor source;
    ASSERT_TRUE (source.saveUserPreset ("Verse"));

    CorvaneProcessor restored;
    restoreState (restored, saveState (source));
    // Saving a user preset also makes it the current one, so the state carries -1 and the name
    // without any further call.
    EXPECT_EQ (restored.currentFactoryPreset.load(), -1);
    EXPECT_EQ (restored.getCurrentUserPreset(), "Verse");

    source.getUserPresetFile ("Verse").deleteFile();
}

TEST (HostState, OlderStatesAreConvertedOnce)
{
    struct Case
    {
        // Spliced into the root tag as it stands, so an empty string means a state without any
        // version.
        const char* versionAttribute;
        int presetIn, presetOut;
        int takes;
        float h1Level, h2Level, octDown, octUp, dblAmount;
    };

    // A missing, older or unreadable version triggers the conversion, while 0.5 leaves everything
    // as stored. Levels are scaled and land on steps of 0.1: 70 x 0.638 = 44.66 gives 44.7, and 55
    // x 0.638 = 35.09 gives 35.1. dblAmount depends on dblTakes as well, 50 becoming 22.4 for 0
    // and 16.1 for 1 or 2. Preset indices 15 and 20 move up by one, while 14, 0 and -1 stay.
    const Case cases[] = {
        { "", 15, 16, 0, 44.7f, 35.1f, 73.3f, 92.5f, 22.4f },
        { "version=\"0.4\"", 14, 14, 0, 44.7f, 35.1f, 73.3f, 92.5f, 22.4f },
        { "", -1, -1, 1, 44.7f, 35.1f, 73.3f, 92.5f, 16.1f },
        { "", 0, 0, 2, 44.7f, 35.1f, 73.3f, 92.5f, 16.1f },
        { "version=\"abc\"", 20, 21, 0, 44.7f, 35.1f, 73.3f, 92.5f, 22.4f },
        { "version=\"0.5\"", 15, 15, 0, 70.0f, 55.0f, 100.0f, 100.0f, 50.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.versionAttribute) + " preset " + std::to_string (c.presetIn));
        const auto state = stateFromXml ("<Corvane preset=\"" + juce::String (c.presetIn) + "\" " + c.versionAttribute + ">"
                                         "<PARAM id=\"h1Level\" value=\"70\"/><PARAM id=\"h2Level\" value=\"55\"/>"
                                         "<PARAM id=\"octDown\" value=\"100\"/><PARAM id=\"octUp\" value=\"100\"/>"
                                         "<PARAM id=\"dblWidth\" value=\"80\"/><PARAM id=\"dblTakes\" value=\""
                                         + juce::String (c.takes) + "\"/><PARAM id=\"dblAmount\" value=\"50\"/></Corvane>");

        CorvaneProcessor processor;
        restoreState (processor, state);

        EXPECT_NEAR (plainValue (processor, "h1Level"), c.h1Level, 1.0e-4f);
        EXPECT_NEAR (plainValue (processor, "h2Level"), c.h2Level, 1.0e-4f);
        EXPECT_NEAR (plainValue (processor, "octDown"), c.octDown, 1.0e-4f);
        EXPECT_NEAR (plainValue (processor, "octUp"), c.octUp, 1.0e-4f);
        EXPECT_NEAR (plainValue (processor, "dblAmount"), c.dblAmount, 1.0e-4f);
        EXPECT_EQ (processor.currentFactoryPreset.load(), c.presetOut);
        // The new version in the tree marks the state as converted, so a later restore leaves it
        // alone.
        EXPECT_EQ (processor.parameters.state.getProperty ("version").toString(), "0.5");

        // Saved again and restored, the converted values are not converted a second time.
        CorvaneProcessor again;
        // A second conversion would be easy to see: 44.7 x 0.638 is about 28.5, and preset 16
        // would move on again.
        restoreState (again, saveState (processor));
        EXPECT_NEAR (plainValue (again, "h1Level"), c.h1Level, 1.0e-4f);
        EXPECT_NEAR (plainValue (again, "dblAmount"), c.dblAmount, 1.0e-4f);
        EXPECT_EQ (again.currentFactoryPreset.load(), c.presetOut);
    }
}

TEST (HostState, ConversionNeverInventsAMissingParameter)
{
    // The state below also spells its root tag in lower case, which the restore accepts.
    CorvaneProcessor processor;

    // No "h1Level" in the state: it takes its layout default like any missing parameter, not a
    // converted old default (70 x 0.638).
    restoreState (processor, stateFromXml ("<corvane preset=\"3\"><PARAM id=\"octUp\" value=\"100\"/></corvane>"));

    // The tolerance is tight enough to tell the default of 45 from the 44.7 that a converted 70
    // would give.
    EXPECT_NEAR (plainValue (processor, "h1Level"), 45.0f, 1.0e-4f);
    EXPECT_NEAR (plainValue (processor, "octUp"), 92.5f, 1.0e-4f);
    EXPECT_EQ (processor.currentFactoryPreset.load(), 3);
}

TEST (HostState, RejectedDataChangesNothing)
{
    const juce::String xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    // Valid as it stands, so in the cases that reuse it the altered header is the only reason for
    // refusal.
    const juce::String goodText = xmlHead + "<Corvane preset=\"2\" version=\"0.5\"><PARAM id=\"mix\" value=\"5\"/></Corvane>";

    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    };

    // The cases go from broken headers through broken or foreign XML to excessive nesting. The
    // user preset root matters because such a document holds readable PARAM elements and must
    // still not be taken for host state.
    const Case cases[] = {
        { "empty", {} },
        { "header only", juce::MemoryBlock ("VC2!\x04\0\0\0", 8) },
        { "wrong magic", rawState ("VC3!", (juce::uint32) goodText.getNumBytesAsUTF8(), goodText) },
        { "zero length", rawState ("VC2!", 0, goodText) },
        { "length with top bit set", rawState ("VC2!", 0x80000010u, goodText) },
        { "garbage XML", rawState ("VC2!", 20, "<Corvane <<< &&& >>>") },
        { "not XML", rawState ("VC2!", 11, "hello world") },
        { "user preset root", stateFromXml ("<CorvanePreset name=\"x\" version=\"0.5\"><PARAM id=\"mix\" value=\"5\"/></CorvanePreset>") },
        { "other root", stateFromXml ("<Other preset=\"2\"><PARAM id=\"mix\" value=\"5\"/></Other>") },
        // Deep enough to exhaust the stack of a recursive XML parser.
        { "nested 200000 deep", nestedState (200000, true) },
        { "nested 200000 deep, never closed", nestedState (200000, false) },
        { "nested one level too deep", nestedState (17, true) },
        // Nesting hidden from a plain count of tags, each 200,000 deep.
        { "'/>' in text", hiddenNesting ("<X>/>") },
        { "'/>' in values", hiddenNesting ("<X a=\"/>\">") },
        { "end tags in values", hiddenNesting ("<X a='></X>'>") },
        { "end tags in comments", hiddenNesting ("<X><!-- </X> -->") },
        { "end tags in CDATA", hiddenNesting ("<X><![CDATA[</X>]]>") },
        { "end tags in processing instructions", hiddenNesting ("<X><?x </X> ?>") },
        { "an undeclared entity, parsed as markup", hiddenNesting ("<X>/>", "&", ";</Corvane>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CorvaneProcessor processor;
        // These values differ from those in the test data, 40 against 5 for mix and 12 against 2
        // for the preset, so even a partly applied state would show.
        setPlain (processor, "mix", 40.0f);
        setPlain (processor, "revOn", 1.0f);
        processor.currentFactoryPreset = 12;
        processor.setCurrentUserPreset ("Mine");
        const auto before = snapshot (processor);
        // A deep copy, so changes to the live tree cannot reach it. It covers properties and
        // children that the parameter snapshot does not see.
        const auto treeBefore = processor.parameters.copyState();

        processor.setStateInformation (c.data.getData(), (int) c.data.getSize());

        // Compares exactly, without a tolerance, because nothing should have been written at all.
        EXPECT_EQ (snapshot (processor), before);
        EXPECT_TRUE (processor.parameters.copyState().isEquivalentTo (treeBefore));
        EXPECT_EQ (processor.currentFactoryPreset.load(), 12);
        EXPECT_EQ (processor.getCurrentUserPreset(), "Mine");
    }
}

TEST (HostState, NestingUpToTheLimitIsStillRead)
{
    CorvaneProcessor processor;
    // The counterpart of the rejected depth of 17. The unknown <X> elements are passed over, and
    // the PARAM in front of them still takes effect.
    restoreState (processor, nestedState (16, true));

    EXPECT_NEAR (plainValue (processor, "mix"), 5.0f, 1.0e-4f);
    EXPECT_EQ (processor.currentFactoryPreset.load(), 2);
}

TEST (HostState, LengthBeyondTheDataIsCutToIt)
{
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Corvane preset=\"4\" version=\"0.5\">"
                              "<PARAM id=\"mix\" value=\"25\"/></Corvane>";
    CorvaneProcessor processor;
    // The header claims 100,000 bytes where the text has well under 200. Unlike a zero length or
    // one with the top bit set, this is not a reason to refuse the block.
    restoreState (processor, rawState ("VC2!", 100000, text));

    EXPECT_NEAR (plainValue (processor, "mix"), 25.0f, 1.0e-4f);
    EXPECT_EQ (processor.currentFactoryPreset.load(), 4);
}

TEST (HostState, PresetIndexOutsideTheTableBecomesNone)
{
    struct Case
    {
        const char* preset;
        int expected;
    };

    // The table has 36 entries, so 35 is the last valid index and 36 the first one outside. Every
    // index outside, including negative ones below -1, turns into -1.
    const Case cases[] = { { "35", 35 }, { "0", 0 }, { "-1", -1 }, { "36", -1 }, { "99", -1 }, { "-5", -1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preset);
        CorvaneProcessor processor;
        restoreState (processor, stateFromXml (juce::String ("<Corvane version=\"0.5\" preset=\"") + c.preset + "\"/>"));

        EXPECT_EQ (processor.currentFactoryPreset.load(), c.expected);
        // The corrected index is also what gets saved, so a bad one does not travel on into the
        // next project file.
        EXPECT_EQ (xmlOf (saveState (processor))->getIntAttribute ("preset"), c.expected);
    }
}

TEST (HostState, ValueThatIsNoFiniteNumberTakesTheDefault)
{
    CorvaneProcessor processor;
    // Moved away from their defaults first, so that taking the default can be told apart from
    // merely skipping the bad value and leaving the old one in place.
    setPlain (processor, "mix", 40.0f);
    setPlain (processor, "outGain", 6.0f);
    setPlain (processor, "speed", 200.0f);

    restoreState (processor, stateFromXml ("<Corvane version=\"0.5\" preset=\"1\">"
                                           "<PARAM id=\"mix\" value=\"nan\"/><PARAM id=\"outGain\" value=\"inf\"/>"
                                           "<PARAM id=\"speed\" value=\"-inf\"/><PARAM id=\"comp\" value=\"5\"/></Corvane>"));

    EXPECT_NEAR (plainValue (processor, "mix"), 100.0f, 1.0e-4f);
    EXPECT_NEAR (plainValue (processor, "outGain"), 0.0f, 1.0e-4f);
    EXPECT_NEAR (plainValue (processor, "speed"), 20.0f, 1.0e-4f);
    // A good value beside the bad ones is still read, so one bad entry does not cost the whole
    // state.
    EXPECT_NEAR (plainValue (processor, "comp"), 5.0f, 1.0e-4f);

    for (auto* p : rangedParameters (processor))
        EXPECT_TRUE (std::isfinite (p->getValue())) << p->paramID;
}

TEST (HostState, PresetsChangeWhileTheHostSavesAndRestoresOnItsOwnThread)
{
    // A host may save or restore the project on a thread of its own while the user picks
    // presets. Nothing may be torn: every saved state names either a factory preset or the
    // user preset, never a mix of the two. (The sanitizer builds also catch the unguarded
    // sharing itself.)
    CorvaneProcessor processor;
    // Must come before the thread starts. A failed ASSERT returns from the test, and destroying a
    // thread that has not been joined would end the program. It also makes the starting state one
    // of the two that count as whole.
    ASSERT_TRUE (processor.saveUserPreset ("Hook"));
    const auto hookFile = processor.getUserPresetFile ("Hook");

    std::atomic<bool> hostStarted { false }, presetsDone { false };
    std::atomic<int> rounds { 0 }, tornStates { 0 };
    // Needs no lock: only the host thread writes it, and the test reads it after the join.
    juce::String firstTorn;

    std::thread host ([&]
    {
        hostStarted = true;

        while (! presetsDone.load())
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);

            const auto xml = xmlOf (block);
            // The fallback of -99 belongs to neither valid form, so a block that cannot be parsed,
            // or one without a preset attribute, counts as torn.
            const int preset = xml != nullptr ? xml->getIntAttribute ("preset", -99) : -99;
            const auto user = xml != nullptr ? xml->getStringAttribute ("userPreset") : juce::String ("(no state)");

            // Whole states are an index from 0 to 35 with an empty user name, or -1 with "Hook".
            // Index 7 with "Hook" would mean that the save read the two halves on either side of a
            // preset change.
            if (! ((preset >= 0 && preset < 36 && user.isEmpty()) || (preset == -1 && user == "Hook")))
                if (tornStates++ == 0)
                    firstTorn = "preset " + juce::String (preset) + " with user preset '" + user + "'";

            // Writing the block back may undo a preset picked in the meantime. That is allowed
            // here, since the test asks only that the index and the name belong together.
            processor.setStateInformation (block.getData(), (int) block.getSize());
            ++rounds;
        }
    });

    // Without this wait the preset loop could use up many of its rounds before the other thread
    // has begun.
    while (! hostStarted.load())
        std::this_thread::yield();

    // Until the host has been through enough rounds to overlap many preset changes (bounded,
    // should its thread be starved).
    for (int i = 0; i < 3000 && (i < 60 || rounds.load() < 40); ++i)
    {
        // Every third round loads the user preset and the others apply factory presets, so the
        // state keeps crossing between its two forms. The rounds begin with 0, 7, Hook, 21, 28,
        // Hook.
        if (i % 3 == 2)
            processor.loadUserPreset (hookFile);
        else
            processor.applyFactoryPreset ((i * 7) % 36);
    }

    // Has to be set before the join, because the host thread loops until it sees it.
    presetsDone = true;
    host.join();
    hookFile.deleteFile();

    // Guards against an empty success: with no completed round, zero torn states would prove
    // nothing.
    EXPECT_GT (rounds.load(), 0);
    EXPECT_EQ (tornStates.load(), 0) << firstTorn;
}
