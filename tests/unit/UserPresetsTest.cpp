/*
 * Checks how the processor saves, finds, loads, lists and deletes user presets, using real files
 * on disk. A test gets a fresh processor from the fixture, puts parameters or preset files into a
 * known state, calls the processor, then looks both at the files and at what a state save would
 * contain. The files sit at fixed places under the user's Documents and home folders and are wiped
 * before and after a test, so two of these tests must not run at once against the same home. Many
 * tests first apply a factory preset, so that a call that should change nothing has something
 * visible to disturb.
 */
#include "ProcessorTestSupport.h"
#include "tests/common/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace corvane::test;

namespace
{
    // GoogleTest builds a new fixture for each test, so the processor and its current preset never
    // carry over from one test to the next. Only the disk does, which is why both SetUp and
    // TearDown clear it.
    class UserPresets : public ::testing::Test
    {
    protected:
        // Clears first as well as last, because a run that crashed never reached TearDown. The
        // preset folder itself is not created here: several tests depend on it being absent at the
        // start.
        void SetUp() override
        {
            documents().getChildFile ("Corvane").deleteRecursively();
            outside.createDirectory();
        }

        void TearDown() override
        {
            documents().getChildFile ("Corvane").deleteRecursively();
            outside.deleteRecursively();
        }

        static juce::File documents() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }

        // Asks the processor for the path instead of building it, so the other tests follow the
        // processor; FolderLivesUnderDocuments is the one that pins the path down.
        juce::File folder() const { return processor.getUserPresetFolder(); }

        // Creates the folder on demand, since the text could not be written without it. The text
        // goes in as given, so it may be broken XML, and an existing file of that name is
        // replaced, which lets a loop reuse one name.
        juce::File writePresetFile (const juce::String& fileName, const juce::String& text)
        {
            folder().createDirectory();
            auto file = folder().getChildFile (fileName);
            file.replaceWithText (text);
            return file;
        }

        // Both rootAttributes and params are raw XML text pasted into the document, so quotes and
        // escapes are the caller's job. Empty params give a valid preset with no stored values.
        // The extension is added here, so fileName comes without it.
        juce::File writePreset (const juce::String& fileName, const juce::String& rootAttributes, const juce::String& params)
        {
            return writePresetFile (fileName + ".corvanepreset",
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CorvanePreset " + rootAttributes + ">"
                                        + params + "</CorvanePreset>\n");
        }

        // Holds the normalised 0 to 1 values, not plain units, keyed by ID. Excluded parameters
        // are in it too, so comparing two snapshots also catches a change to bypass or input gain.
        std::map<juce::String, float> snapshot()
        {
            std::map<juce::String, float> values;
            for (auto* p : rangedParameters (processor))
                values[p->paramID] = p->getValue();
            return values;
        }

        // The members, and what a save writes from them; the live tree, which the host may be
        // copying on another thread, is never written.
        void expectPresetMembers (int factory, const juce::String& user)
        {
            EXPECT_EQ (processor.currentFactoryPreset.load(), factory);
            EXPECT_EQ (processor.getCurrentUserPreset(), user);

            const auto saved = savedStateXml (processor);
            // A failed ASSERT in a helper leaves only the helper, not the calling test; here it
            // keeps a null pointer from being read below.
            ASSERT_NE (saved, nullptr);
            // The fallback is -99 because -1 is a real value, meaning no factory preset. A missing
            // attribute therefore cannot pass as -1.
            EXPECT_EQ (saved->getIntAttribute ("preset", -99), factory);
            EXPECT_EQ (saved->getStringAttribute ("userPreset"), user);

            EXPECT_FALSE (processor.parameters.state.hasProperty ("preset"));
            EXPECT_FALSE (processor.parameters.state.hasProperty ("userPreset"));
        }

        CorvaneProcessor processor;
        // Sits beside Documents, not in it, so files put here are outside the preset folder and
        // don't upset the tests that count what Documents holds.
        juce::File outside = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("elsewhere");
    };
}

TEST_F (UserPresets, FolderLivesUnderDocuments)
{
    EXPECT_EQ (folder(), documents().getChildFile ("Corvane").getChildFile ("Presets"));
    EXPECT_TRUE (folder().isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory)));
    // The folder does not exist yet, so listing must cope with that and give an empty list.
    EXPECT_TRUE (processor.getUserPresetFiles().isEmpty());
}

TEST_F (UserPresets, SaveWritesTrimmedNameAndEveryPresetParameter)
{
    // One choice and one continuous value, both read back from the file below. The choice must be
    // stored as its plain index 9, not as a normalised fraction, and so is compared exactly.
    setPlain (processor, "key", 9.0f);
    setPlain (processor, "h1Level", 70.0f);

    ASSERT_TRUE (processor.saveUserPreset (" My Take "));

    const auto file = folder().getChildFile ("My Take.corvanepreset");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // no temporary left behind

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "CorvanePreset");
    EXPECT_EQ (xml->getStringAttribute ("name"), "My Take");
    EXPECT_EQ (xml->getStringAttribute ("version"), "0.5");
    // Attribute order is part of the file's text, so name has to come before version, not just be
    // present.
    EXPECT_EQ (xml->getAttributeName (0), "name");
    EXPECT_EQ (xml->getAttributeName (1), "version");

    juce::StringArray ids;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        ids.add (child->getStringAttribute ("id"));

    // The two counts together show that the root holds nothing but PARAM elements. Adding a
    // parameter that presets store, or excluding one, changes this number.
    EXPECT_EQ (ids.size(), 118);
    EXPECT_EQ (xml->getNumChildElements(), 118);
    for (const auto* excluded : { "bypass", "inGain", "lowLatency", "deessListen" })
        EXPECT_FALSE (ids.contains (excluded)) << excluded;

    // Host order, choices as indices.
    EXPECT_EQ (ids[0], "outGain");
    EXPECT_EQ (xml->getChildByAttribute ("id", "key")->getDoubleAttribute ("value"), 9.0);
    EXPECT_NEAR (xml->getChildByAttribute ("id", "h1Level")->getDoubleAttribute ("value"), 70.0, 1.0e-4);

    expectPresetMembers (-1, "My Take");
}

TEST_F (UserPresets, SaveThenLoadRestoresEveryStoredParameter)
{
    std::map<juce::String, float> saved;
    // The salt grows with each stored parameter, so neighbours are not all asked for the same
    // variation and a mix-up between two IDs can show.
    int salt = 3;
    for (auto* p : rangedParameters (processor))
    {
        if (CorvaneProcessor::isExcludedFromPreset (p->paramID))
            continue;
        p->setValueNotifyingHost (nonDefaultValue (*p, salt++));
        // Reads the value back instead of keeping the requested one, because a stepped parameter
        // may settle on a nearby legal value.
        saved[p->paramID] = p->getValue();
    }

    ASSERT_TRUE (processor.saveUserPreset ("Everything"));
    // Puts a different preset in between, so the values and the current name have to come from the
    // file and not from what the save left behind.
    processor.applyFactoryPreset (0);
    ASSERT_TRUE (processor.loadUserPreset (processor.getUserPresetFile ("Everything")));

    for (const auto& [id, value] : saved)
        EXPECT_NEAR (param (processor, id).getValue(), value, 1.0e-6f) << id;

    expectPresetMembers (-1, "Everything");
}

TEST_F (UserPresets, NamesWithoutAUsableFileNameAreRefused)
{
    // With factory preset 3 current, a refused save that still touched the members would be seen
    // as something other than 3 and an empty name.
    processor.applyFactoryPreset (3);

    // Nothing is left of these once illegal characters and outer spaces are gone. For example, "/
    // /" loses its slashes and leaves one space, which trims to nothing.
    for (const auto* name : { "", "   ", "///", "/ /", "\\?*:", " <> " })
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (processor.saveUserPreset (name));
        EXPECT_TRUE (processor.getUserPresetFiles().isEmpty());
        expectPresetMembers (3, "");
    }

    // An empty File is the answer for a name that leads to no file, so callers must check for it
    // before using the path.
    EXPECT_EQ (processor.getUserPresetFile ("///"), juce::File());
}

// Separators, parent steps and the home shorthand in a typed name must become part of a plain file
// name or vanish, never a path. The name shown to the user stays as typed, apart from outer
// spaces.
TEST_F (UserPresets, TypedNamesNeverLeaveThePresetFolder)
{
    for (const auto* name : { "../x", "/etc/x", "a/b", "..\\y", "..", "../../../../tmp/z", "~/w", "~root", "~" })
    {
        SCOPED_TRACE (name);
        const auto file = processor.getUserPresetFile (name);
        EXPECT_EQ (file.getParentDirectory(), folder());

        ASSERT_TRUE (processor.saveUserPreset (name));
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (processor.getCurrentUserPreset(), juce::String (name).trim());
    }

    // Nine names, nine files: no two may end up sharing a file, or the later save would overwrite
    // the earlier one.
    EXPECT_EQ (processor.getUserPresetFiles().size(), 9);
    // One entry in each parent folder, the next folder down, shows that nothing was written a
    // level or two higher. The second count needs a Documents folder with no other content.
    EXPECT_EQ (documents().getChildFile ("Corvane").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ (documents().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// The colon and question mark are dropped for the file name, giving "Take 1", while the name
// attribute inside the file keeps "Take: 1?".
TEST_F (UserPresets, IllegalCharactersGoOnlyFromTheFileName)
{
    ASSERT_TRUE (processor.saveUserPreset ("Take: 1?"));
    const auto file = folder().getChildFile ("Take 1.corvanepreset");
    ASSERT_TRUE (file.existsAsFile());

    // Makes a factory preset current, so the full name checked below can only have come out of the
    // file.
    processor.applyFactoryPreset (2);
    ASSERT_TRUE (processor.loadUserPreset (file));
    expectPresetMembers (-1, "Take: 1?");
}

TEST_F (UserPresets, ListHoldsOnlyPresetFilesInNaturalOrder)
{
    EXPECT_TRUE (processor.getUserPresetFiles().isEmpty()); // no folder yet

    // Written out of order on purpose. Plain character order would put "Banana" before "apple" and
    // "Take 10" before "Take 2"; the list ignores case and compares digits as numbers.
    for (const auto* name : { "Take 10", "Take 2", "Banana", "apple" })
        writePreset (name, "version=\"0.5\"", {});

    writePresetFile ("notes.txt", "x");
    // A directory with the right extension must be left out, just like a file with the wrong one.
    folder().getChildFile ("Folder.corvanepreset").createDirectory();

    juce::StringArray names;
    for (const auto& file : processor.getUserPresetFiles())
        names.add (file.getFileNameWithoutExtension());

    EXPECT_EQ (names, (juce::StringArray { "apple", "Banana", "Take 2", "Take 10" }));
}

TEST_F (UserPresets, LoadSetsStoredValuesAndDefaultsTheRest)
{
    // The first four are excluded from presets, and the load must leave three of them alone but
    // switch deessListen off. The speed, revOn and scale note changes are not in the file, so they
    // must go back to their defaults.
    setPlain (processor, "bypass", 1.0f);
    setPlain (processor, "inGain", 6.0f);
    setPlain (processor, "lowLatency", 1.0f);
    setPlain (processor, "deessListen", 1.0f);
    setPlain (processor, "speed", 150.0f);
    setPlain (processor, "revOn", 1.0f);
    processor.toggleScaleNote (4);

    const auto file = writePreset ("Only Mix", "version=\"0.5\"", "<PARAM id=\"mix\" value=\"50\"/>");

    // Created after the setup above, so it records only what the load itself sends to the host.
    HostRecorder host (processor);
    ASSERT_TRUE (processor.loadUserPreset (file));

    for (auto* p : rangedParameters (processor))
    {
        SCOPED_TRACE (p->paramID.toStdString());
        if (p->paramID == "mix")
        {
            EXPECT_NEAR (plainValue (processor, "mix"), 50.0f, 1.0e-4f);
        }
        else if (! CorvaneProcessor::isExcludedFromPreset (p->paramID))
        {
            EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1.0e-6f);
        }
    }

    EXPECT_EQ (plainValue (processor, "bypass"), 1.0f);
    EXPECT_NEAR (plainValue (processor, "inGain"), 6.0f, 1.0e-4f);
    EXPECT_EQ (plainValue (processor, "lowLatency"), 1.0f);
    EXPECT_EQ (plainValue (processor, "deessListen"), 0.0f);

    // One gesture per parameter that moved; Listen goes off without one.
    EXPECT_EQ (host.gestureIDs(), (juce::StringArray { "flip4", "mix", "revOn", "speed" }));
    EXPECT_EQ (host.ends, host.begins);
    // The host is still told once that Listen went off, although the change comes outside a
    // gesture.
    EXPECT_EQ (host.changes["deessListen"], 1);

    expectPresetMembers (-1, "Only Mix");
}

TEST_F (UserPresets, OldFilesAreRescaledAndCurrentOnesKept)
{
    struct Case
    {
        const char* rootAttributes;
        float expectedH1Level;
    };

    // A file with no version, or with one that isn't a number, counts as older than 0.5 and has
    // its level rescaled: 70 becomes 44.7. From 0.5 upwards, including versions newer than the
    // current one, 70 stays 70.
    const Case cases[] = {
        { "", 44.7f },
        { "version=\"0.4\"", 44.7f },
        { "version=\"abc\"", 44.7f },
        { "version=\"0.5\"", 70.0f },
        { "version=\"0.6\"", 70.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rootAttributes);
        const auto file = writePreset ("Levels", c.rootAttributes, "<PARAM id=\"h1Level\" value=\"70\"/>");
        ASSERT_TRUE (processor.loadUserPreset (file));
        EXPECT_NEAR (plainValue (processor, "h1Level"), c.expectedH1Level, 1.0e-4f);
        // Not in the file: back to its layout default, not rescaled.
        EXPECT_NEAR (plainValue (processor, "h2Level"), 35.0f, 1.0e-4f);
    }
}

TEST_F (UserPresets, ShownNameComesFromTheNameAttributeElseTheFile)
{
    struct Case
    {
        const char* rootAttributes;
        const char* expectedName;
    };

    // An empty or blank name attribute counts as missing, so the shown name falls back to the file
    // name without its extension, here "Old".
    const Case cases[] = {
        { "name=\"Lead\" version=\"0.5\"", "Lead" },
        { "version=\"0.5\"", "Old" },
        { "name=\"\" version=\"0.5\"", "Old" },
        { "name=\"  \" version=\"0.5\"", "Old" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rootAttributes);
        ASSERT_TRUE (processor.loadUserPreset (writePreset ("Old", c.rootAttributes, {})));
        expectPresetMembers (-1, c.expectedName);
    }
}

TEST_F (UserPresets, BadFilesLoadNothingTheyShouldNot)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool loads;
        // The default of mix. It is what a loaded file must leave behind when it holds no usable
        // value for mix.
        float expectedMix = 100.0f;
    };

    const juce::String head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

    // Deep enough to exhaust the stack of a recursive parser, plainly or hidden from a count of
    // tags against "/>".
    const auto deep = [&head] (const char* unit)
    {
        juce::MemoryOutputStream text;
        text << head << "<CorvanePreset version=\"0.5\"><PARAM id=\"mix\" value=\"5\"/>";
        for (int i = 0; i < 200000; ++i)
            text << unit;
        return text.toString();
    };

    // The 17-deep case is well-formed, so only its depth can refuse it: the root plus 16 nested
    // elements. Tag names match in any case, but IDs do not, so "MIX" is unknown while a
    // lower-case param element loads. A file with the right root still loads when single entries
    // are unusable; "1e999", for instance, is too large for a double and counts as not finite.
    const Case cases[] = {
        { "empty", "", false },
        { "not XML", "mix = 50\nspeed = 0\n", false },
        { "cut short", head + "<CorvanePreset version=\"0.5\"><PARAM id=\"mix\" value=\"5\"", false },
        { "nested 200,000 deep", deep ("<X>"), false },
        { "nested 200,000 deep behind '/>' in text", deep ("<X>/>"), false },
        { "nested 17 deep", head + "<CorvanePreset version=\"0.5\">" + juce::String::repeatedString ("<X>", 16)
                                + juce::String::repeatedString ("</X>", 16) + "</CorvanePreset>", false },
        { "host state", head + "<Corvane version=\"0.5\"><PARAM id=\"mix\" value=\"5\"/></Corvane>", false },
        { "other root", head + "<Preset><PARAM id=\"mix\" value=\"5\"/></Preset>", false },
        { "lower-case tags", head + "<corvanepreset version=\"0.5\"><param id=\"mix\" value=\"5\"/></corvanepreset>", true, 5.0f },
        { "unknown, empty and excluded IDs", head + "<CorvanePreset version=\"0.5\"><PARAM id=\"nope\" value=\"5\"/>"
                                                    "<PARAM value=\"3\"/><PARAM id=\"bypass\" value=\"1\"/>"
                                                    "<PARAM id=\"inGain\" value=\"12\"/><PARAM id=\"MIX\" value=\"5\"/>"
                                                    "<Other id=\"mix\" value=\"5\"/></CorvanePreset>", true },
        { "values that are no finite number", head + "<CorvanePreset version=\"0.5\"><PARAM id=\"mix\" value=\"abc\"/>"
                                                     "<PARAM id=\"outGain\" value=\"nan\"/><PARAM id=\"comp\" value=\"inf\"/>"
                                                     "<PARAM id=\"revMix\" value=\"1e999\"/><PARAM id=\"speed\"/>"
                                                     "<PARAM id=\"humanize\" value=\"\"/><PARAM id=\"flex\" value=\"-\"/>"
                                                     "</CorvanePreset>", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Reset in each round, because a case that loads leaves its own values and name behind.
        // The input gain of -3 is there to survive: one case tries to set it to 12.
        processor.applyFactoryPreset (5);
        setPlain (processor, "inGain", -3.0f);
        const auto before = snapshot();

        const auto file = writePresetFile ("Bad.corvanepreset", c.text);
        EXPECT_EQ (processor.loadUserPreset (file), c.loads);

        if (! c.loads)
        {
            // An exact comparison of all parameters: a refused file must not have been applied in
            // part.
            EXPECT_EQ (snapshot(), before);
            expectPresetMembers (5, "");
            continue;
        }

        // Whatever was unusable counts as absent: those parameters take their defaults.
        for (auto* p : rangedParameters (processor))
        {
            if (! CorvaneProcessor::isExcludedFromPreset (p->paramID) && p->paramID != "mix")
            {
                EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1.0e-6f) << p->paramID;
            }
        }

        EXPECT_NEAR (plainValue (processor, "mix"), c.expectedMix, 1.0e-4f);
        EXPECT_EQ (plainValue (processor, "bypass"), 0.0f);
        EXPECT_NEAR (plainValue (processor, "inGain"), -3.0f, 1.0e-4f);
        // None of the files that load carries a name, so the shown name comes from
        // "Bad.corvanepreset".
        expectPresetMembers (-1, "Bad");
    }

    // A missing file and a directory are refused by the return value, like unreadable content.
    EXPECT_FALSE (processor.loadUserPreset (folder().getChildFile ("Missing.corvanepreset")));
    EXPECT_FALSE (processor.loadUserPreset (folder()));
}

TEST_F (UserPresets, DuplicateAndOutOfRangeValues)
{
    struct Case
    {
        const char* params;
        float expectedMix;
    };

    // The last usable value wins: 20 then 30 gives 30, but 20 then "x" keeps 20. Numbers outside
    // the range are moved to its nearest end, so 500 becomes 100 and -5 becomes 0, and spaces
    // around a number are ignored.
    const Case cases[] = {
        { "<PARAM id=\"mix\" value=\"20\"/><PARAM id=\"mix\" value=\"30\"/>", 30.0f },
        { "<PARAM id=\"mix\" value=\"20\"/><PARAM id=\"mix\" value=\"x\"/>", 20.0f },
        { "<PARAM id=\"mix\" value=\"500\"/>", 100.0f },
        { "<PARAM id=\"mix\" value=\"-5\"/>", 0.0f },
        { "<PARAM id=\"mix\" value=\" 42.5 \"/>", 42.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.params);
        ASSERT_TRUE (processor.loadUserPreset (writePreset ("Mix", "version=\"0.5\"", c.params)));
        EXPECT_NEAR (plainValue (processor, "mix"), c.expectedMix, 1.0e-4f);
    }
}

TEST_F (UserPresets, FailedSaveChangesNothing)
{
    // A file where the folder should be: the folder cannot be made.
    ASSERT_TRUE (documents().createDirectory().wasOk());
    // SetUp has removed the folder of this name, which leaves the path free for a plain file.
    ASSERT_TRUE (documents().getChildFile ("Corvane").replaceWithText ("in the way"));
    processor.applyFactoryPreset (4);

    EXPECT_FALSE (processor.saveUserPreset ("Blocked"));
    expectPresetMembers (4, "");
    // The file in the way must survive too; a save may not clear its path by removing what it
    // finds there.
    EXPECT_EQ (documents().getChildFile ("Corvane").loadFileAsString(), "in the way");

    documents().getChildFile ("Corvane").deleteFile();
}

TEST_F (UserPresets, AWriteThatFallsShortLeavesEverythingAsItWas)
{
    // A preset is about 4.4 KB; the file system takes no file past `room` bytes.
    struct Case
    {
        const char* what;
        bool overwrite;
        rlim_t room;
    };

    // 4096 bytes lets most of the preset through before the write fails, while 0 stops it at the
    // first byte. The third case has no earlier file to protect, so there the risk is a partial
    // new one.
    const Case cases[] = {
        { "over a preset, cut off at 4 KB", true, 4096 },
        { "over a preset, not one byte written", true, 0 },
        { "a new preset, cut off at 4 KB", false, 4096 },
    };

    const auto keep = [this] { return folder().getChildFile ("Keep.corvanepreset"); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts with an empty folder, so the file counts below don't include what an
        // earlier case left.
        documents().getChildFile ("Corvane").deleteRecursively();
        ASSERT_TRUE (folder().createDirectory().wasOk());

        juce::MemoryBlock before;
        if (c.overwrite)
        {
            setPlain (processor, "mix", 10.0f);
            ASSERT_TRUE (processor.saveUserPreset ("Keep"));
            ASSERT_TRUE (keep().loadFileAsData (before));
            // Proves the limit will bite: if presets ever shrank to 4096 bytes or less, the save
            // would succeed and the case would test nothing.
            ASSERT_GT (before.getSize(), (size_t) c.room);
        }

        // Moves away from the saved preset. A failed save that still made "Keep" current, or a
        // file that took the new mix of 90, would now differ from what is expected.
        processor.applyFactoryPreset (3);
        setPlain (processor, "mix", 90.0f);
        const auto values = snapshot();

        juce::String cause;
        // Both start as true, so the checks for false pass only if the two calls really returned
        // it.
        bool saved = true, savedThroughTheHostsCall = true;
        {
            // The limit applies to the whole process, so it gets a block of its own and ends
            // before the checks and the next round's writes.
            FileSizeLimit limit (c.room);
            ASSERT_TRUE (limit.isActive());
            saved = processor.saveUserPreset ("Keep", cause);
            savedThroughTheHostsCall = processor.saveUserPreset ("Keep");
        }

        EXPECT_FALSE (saved);
        EXPECT_FALSE (savedThroughTheHostsCall);
        // The cause has to be the system's text for the write that failed. Cleaning up the
        // temporary file afterwards must not replace it with another error or an empty one.
        EXPECT_EQ (cause, juce::String (std::strerror (EFBIG)));

        // The old preset byte for byte, or still none; and no temporary file beside it.
        juce::MemoryBlock after;
        // Loading succeeds only if the file exists, so this also checks that a failed first save
        // leaves no file. Both blocks are then empty and their sizes match at 0.
        EXPECT_EQ (keep().loadFileAsData (after), c.overwrite);
        EXPECT_EQ (after.getSize(), before.getSize());
        if (c.overwrite)
        {
            EXPECT_TRUE (after == before);
        }
        EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), c.overwrite ? 1 : 0);

        expectPresetMembers (3, "");
        EXPECT_EQ (snapshot(), values);
    }

    // With room again, the same save goes through.
    juce::String cause;
    // Goes on from the last case: no file yet, mix at 90. The cause must come back empty on
    // success.
    EXPECT_TRUE (processor.saveUserPreset ("Keep", cause));
    EXPECT_TRUE (cause.isEmpty());
    EXPECT_NEAR (juce::XmlDocument::parse (keep())->getChildByAttribute ("id", "mix")->getDoubleAttribute ("value"), 90.0, 1.0e-4);
}

TEST_F (UserPresets, ASavedFileIsTheTextJucesXmlWriterWrites)
{
    // Users' files and the programs that read them know this text: the declaration, CR LF line
    // ends, a line wrap at 60 and JUCE's escapes. The reference is the same document written
    // by XmlElement::writeTo to a file.
    setPlain (processor, "key", 9.0f);
    // A value with a fraction, so the way decimals are written is compared as well as whole
    // numbers.
    setPlain (processor, "h1Level", 70.3f);
    // A quote, an ampersand and a letter beyond ASCII, each of which needs an escape in the
    // attribute. 0xdc is 220 in decimal, hence "&#220;" in the expected text below.
    const auto name = "Take \"1\" & " + juce::String::charToString ((juce::juce_wchar) 0xdc) + "ber";
    ASSERT_TRUE (processor.saveUserPreset (name));

    const auto file = processor.getUserPresetFile (name);
    // Compared as raw bytes, so line ends and encoding count too.
    juce::MemoryBlock saved;
    ASSERT_TRUE (file.loadFileAsData (saved));

    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    const auto reference = outside.getChildFile ("reference.xml");
    // The saved file is parsed and written again by JUCE with its default format, so any
    // difference in layout, order or number text makes the two files differ.
    ASSERT_TRUE (xml->writeTo (reference));
    juce::MemoryBlock expected;
    ASSERT_TRUE (reference.loadFileAsData (expected));
    EXPECT_TRUE (saved == expected) << saved.toString() << "\n---\n" << expected.toString();

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                                  "<CorvanePreset name=\"Take &quot;1&quot; &amp; &#220;ber\" version=\"0.5\">\r\n"
                                  "  <PARAM id=\"outGain\" value=\"")) << text;
    EXPECT_TRUE (text.endsWith ("\"/>\r\n</CorvanePreset>\r\n"));
}

TEST_F (UserPresets, DeleteRemovesOnlyPresetFilesInTheFolder)
{
    const auto inFolderText = writePresetFile ("notes.txt", "keep");
    const auto outsideFile = outside.getChildFile ("Other.corvanepreset");
    outsideFile.replaceWithText ("<CorvanePreset/>");
    const auto subFolder = folder().getChildFile ("Sub");
    subFolder.createDirectory();
    const auto nested = subFolder.getChildFile ("Nested.corvanepreset");
    nested.replaceWithText ("<CorvanePreset/>");
    const auto dirWithExtension = folder().getChildFile ("Dir.corvanepreset");
    dirWithExtension.createDirectory();

    // Gives the processor a current preset, so a refused delete that still cleared it would be
    // noticed at the end.
    ASSERT_TRUE (processor.saveUserPreset ("Current"));

    // Each entry fails for a reason of its own: no path, no such file, a directory with the
    // extension, the wrong extension, outside the folder, one level too deep, and the folder
    // itself.
    const juce::File refused[] = { juce::File(), folder().getChildFile ("Missing.corvanepreset"), dirWithExtension,
                                   inFolderText, outsideFile, nested, folder() };

    for (const auto& file : refused)
    {
        SCOPED_TRACE (file.getFullPathName().toStdString());
        EXPECT_FALSE (processor.deleteUserPreset (file));
    }

    EXPECT_TRUE (inFolderText.existsAsFile());
    EXPECT_TRUE (outsideFile.existsAsFile());
    EXPECT_TRUE (nested.existsAsFile());
    EXPECT_TRUE (dirWithExtension.isDirectory());
    EXPECT_TRUE (processor.getUserPresetFile ("Current").existsAsFile());
    expectPresetMembers (-1, "Current");
}

TEST_F (UserPresets, DeletingClearsTheCurrentPresetOnlyWhenItsFileGoes)
{
    ASSERT_TRUE (processor.saveUserPreset ("Other"));
    ASSERT_TRUE (processor.saveUserPreset ("Current"));

    // Deleting another preset leaves the current one named, although both were saved in this
    // session.
    EXPECT_TRUE (processor.deleteUserPreset (processor.getUserPresetFile ("Other")));
    expectPresetMembers (-1, "Current");

    EXPECT_TRUE (processor.deleteUserPreset (processor.getUserPresetFile ("Current")));
    EXPECT_FALSE (folder().getChildFile ("Current.corvanepreset").exists());
    // With its file gone the processor has neither a factory nor a user preset: -1 and an empty
    // name. It does not fall back to a factory preset.
    expectPresetMembers (-1, "");
    EXPECT_TRUE (processor.getUserPresetFiles().isEmpty());
}

TEST_F (UserPresets, DeleteThatFailsKeepsTheCurrentPreset)
{
    ASSERT_TRUE (processor.saveUserPreset ("Stuck"));
    const auto file = processor.getUserPresetFile ("Stuck");

    // The preset's file has become a folder with something in it since the list was read (a
    // file manager did it). Nobody, not even root, can remove that as a file.
    ASSERT_TRUE (file.deleteFile());
    // create() also makes the missing parent directories, so the preset's path becomes a directory
    // that isn't empty.
    ASSERT_TRUE (file.getChildFile ("keep.txt").create().wasOk());

    EXPECT_FALSE (processor.deleteUserPreset (file));
    EXPECT_TRUE (file.getChildFile ("keep.txt").existsAsFile());
    // The name may be cleared only after the file is really gone, so a failed delete must leave
    // it.
    expectPresetMembers (-1, "Stuck");
}

TEST_F (UserPresets, AFileNamedOtherThanItsPresetIsTheOneOverwrittenAndDeleted)
{
    // Two files show the same name, "Lead". Their mix values of 10 and 90 tell them apart, and
    // only the first one gets loaded.
    const auto old = writePreset ("Old", "name=\"Lead\" version=\"0.5\"", "<PARAM id=\"mix\" value=\"10\"/>");
    const auto lead = writePreset ("Lead", "name=\"Lead\" version=\"0.5\"", "<PARAM id=\"mix\" value=\"90\"/>");
    const auto leadText = lead.loadFileAsString();

    ASSERT_TRUE (processor.loadUserPreset (old));
    EXPECT_EQ (processor.getCurrentUserPreset(), "Lead");
    // While a loaded preset is current, its shown name leads to the file it came from, not to the
    // one the name would spell. Outer spaces are ignored in that match.
    EXPECT_EQ (processor.getUserPresetFile ("Lead"), old);
    EXPECT_EQ (processor.getUserPresetFile (" Lead "), old);

    // Saving under the shown name overwrites the loaded file, not the other one of that name.
    setPlain (processor, "mix", 33.0f);
    ASSERT_TRUE (processor.saveUserPreset ("Lead"));
    EXPECT_EQ (lead.loadFileAsString(), leadText);
    EXPECT_NEAR (juce::XmlDocument::parse (old)->getChildByAttribute ("id", "mix")->getDoubleAttribute ("value"), 33.0, 1.0e-4);
    // Still two: the save must not have added a third file.
    EXPECT_EQ (processor.getUserPresetFiles().size(), 2);

    // Deleting it removes the loaded file and leaves the other.
    EXPECT_TRUE (processor.deleteUserPreset (processor.getUserPresetFile ("Lead")));
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (lead.existsAsFile());
    expectPresetMembers (-1, "");

    // With nothing loaded, the name leads to its own file again.
    EXPECT_EQ (processor.getUserPresetFile ("Lead"), lead);
}

TEST_F (UserPresets, TheLoadedFileIsForgottenOnceAnotherPresetIsCurrent)
{
    const auto old = writePreset ("Old", "name=\"Lead\" version=\"0.5\"", {});
    // This file is never created; the test only compares which path the name leads to.
    const auto lead = folder().getChildFile ("Lead.corvanepreset");

    ASSERT_TRUE (processor.loadUserPreset (old));
    processor.applyFactoryPreset (1);
    EXPECT_EQ (processor.getUserPresetFile ("Lead"), lead);

    ASSERT_TRUE (processor.loadUserPreset (old));
    // The name is the same as the loaded one, yet setting it this way must still drop the
    // remembered file, because a restored state says nothing about which file it came from.
    processor.setCurrentUserPreset ("Lead"); // as a restored host state does
    EXPECT_EQ (processor.getUserPresetFile ("Lead"), lead);

    // A preset loaded from outside the folder can't be overwritten or deleted through its name.
    const auto foreign = outside.getChildFile ("Foreign.corvanepreset");
    foreign.replaceWithText ("<CorvanePreset name=\"Lead\" version=\"0.5\"/>");
    // Loading from elsewhere is allowed, but the file is not remembered as the target for its
    // name, so "Lead" leads back into the preset folder.
    ASSERT_TRUE (processor.loadUserPreset (foreign));
    EXPECT_EQ (processor.getUserPresetFile ("Lead"), lead);
}

TEST_F (UserPresets, LongNamesAreShortenedToWholeCharactersThatFitAFileName)
{
    // Builds a string of n copies of one character. The prefix shifts where the characters begin,
    // so a cut at a fixed byte count falls at a different point within them.
    const auto repeated = [] (juce::juce_wchar c, int n, const juce::String& prefix = {})
    {
        juce::String s (prefix);
        for (int i = 0; i < n; ++i)
            s += juce::String::charToString (c);
        return s;
    };

    // 255 bytes is the longest file name; ".corvanepreset" takes 14 of them, and 16 more are
    // kept free, as they always were, so that a long name leads to the file it was saved to.
    const struct { const char* what; juce::String name; bool cutToBytes; } cases[] = {
        { "130 two-byte characters", repeated (0xe9, 130), true },
        { "an odd byte before two-byte characters", repeated (0xe9, 130, "a"), true },
        { "100 three-byte characters", repeated (0x97f3, 100), true },
        { "two bytes before three-byte characters", repeated (0x97f3, 100, "ab"), true },
        { "70 four-byte characters", repeated (0x1f3a4, 70), true },
        { "three bytes before four-byte characters", repeated (0x1f3a4, 70, "abc"), true },
        { "ascii, cut to the legal name's 128 characters", juce::String::repeatedString ("x", 300), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        documents().getChildFile ("Corvane").deleteRecursively();

        ASSERT_TRUE (processor.saveUserPreset (c.name));
        const auto files = processor.getUserPresetFiles();
        ASSERT_EQ (files.size(), 1);

        const auto fileName = files[0].getFileName();
        const auto stem = files[0].getFileNameWithoutExtension();
        EXPECT_LE (fileName.getNumBytesAsUTF8(), 255u);
        if (c.cutToBytes)
        {
            EXPECT_GE (fileName.getNumBytesAsUTF8(), 220u) << "cut far more than needed";
        }
        // A cut in the middle of a character would leave an invalid sequence. The 1000 is only a
        // reading limit, well above the 255 bytes allowed.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (fileName.toRawUTF8(), 1000));
        // The stem must be the beginning of the name, with no character replaced or added.
        EXPECT_TRUE (c.name.startsWith (stem));
        EXPECT_EQ (stem, CorvaneProcessor::userPresetFileName (c.name));

        // The preset keeps its whole name, and is found again through it.
        EXPECT_EQ (processor.getCurrentUserPreset(), c.name);
        EXPECT_EQ (processor.getUserPresetFile (c.name), files[0]);
        // Makes the processor forget the saved file, so the next lookup has to reach it by
        // shortening the name the same way again.
        processor.applyFactoryPreset (3);
        EXPECT_EQ (processor.getUserPresetFile (c.name), files[0]);
        ASSERT_TRUE (processor.loadUserPreset (files[0]));
        // The full name comes back from the attribute inside the file, since the file name holds
        // only its beginning.
        EXPECT_EQ (processor.getCurrentUserPreset(), c.name);
        EXPECT_TRUE (processor.deleteUserPreset (processor.getUserPresetFile (c.name)));
        EXPECT_TRUE (processor.getUserPresetFiles().isEmpty());
    }
}

TEST_F (UserPresets, AFileNamedAsLongAsAFileNameMayBeIsSavedOverInPlace)
{
    // A user's own file whose name takes all 255 bytes a file name may have: it loads, and saving
    // under the name it shows replaces it, through a temporary file that must fit beside it.
    const auto stem = [] (juce::juce_wchar c, int count, const char* tail)
    {
        juce::String s;
        for (int i = 0; i < count; ++i)
            s += juce::String::charToString (c);
        return s + tail;
    };

    // The stems are sized to 241 bytes, which with the 14 of the extension makes 255: 241 single
    // bytes, 80 x 3 + 1, and 60 x 4 + 1. The one-byte tails fill what whole characters can't.
    const struct { const char* what; juce::String stem; const char* nameAttribute; } cases[] = {
        { "ascii, named by its file", stem ('x', 241, ""), nullptr },
        { "three-byte characters, named inside", stem (0x97f3, 80, "a"), "Long take" },
        { "four-byte characters, named by its file", stem (0x1f3a4, 60, "b"), nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        documents().getChildFile ("Corvane").deleteRecursively();

        const auto attributes = juce::String (c.nameAttribute != nullptr ? "name=\"" + juce::String (c.nameAttribute) + "\" " : "") + "version=\"0.5\"";
        ASSERT_TRUE (folder().createDirectory().wasOk());
        const auto file = folder().getChildFile (c.stem + ".corvanepreset");
        ASSERT_EQ (file.getFileName().getNumBytesAsUTF8(), 255u);
        {
            // Written in place: JUCE's own replacing writes a temporary of a longer name first.
            juce::FileOutputStream out (file);
            // The stream closes at the end of this block, so the text is complete on disk before
            // the load reads it.
            ASSERT_TRUE (out.openedOk()) << out.getStatus().getErrorMessage();
            out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CorvanePreset " << attributes
                << "><PARAM id=\"mix\" value=\"10\"/></CorvanePreset>\n";
        }

        ASSERT_TRUE (processor.loadUserPreset (file));
        const auto shown = processor.getCurrentUserPreset();
        // Without a name attribute the full 241-byte stem is shown, not shortened.
        EXPECT_EQ (shown, c.nameAttribute != nullptr ? juce::String (c.nameAttribute) : c.stem);

        setPlain (processor, "mix", 70.0f);
        juce::String cause;
        // Saving has to go to the loaded file. Shortening the stem, or turning "Long take" into a
        // file name, would create a second file instead.
        EXPECT_TRUE (processor.saveUserPreset (shown, cause)) << cause;
        EXPECT_TRUE (cause.isEmpty()) << cause;

        // The same file, now holding the new value; nothing beside it.
        const auto entries = folder().findChildFiles (juce::File::findFilesAndDirectories, false);
        // If the folder is empty the index is -1, for which a JUCE array returns an empty File, so
        // the message itself can't fail.
        ASSERT_EQ (entries.size(), 1) << entries[entries.size() - 1].getFileName();
        EXPECT_EQ (entries[0], file);
        const auto xml = juce::XmlDocument::parse (file);
        ASSERT_NE (xml, nullptr);
        // The save writes the name attribute even where the file had none, so the preset keeps its
        // name if the file is renamed.
        EXPECT_EQ (xml->getStringAttribute ("name"), shown);
        EXPECT_NEAR (xml->getChildByAttribute ("id", "mix")->getDoubleAttribute ("value"), 70.0, 1.0e-4);
        expectPresetMembers (-1, shown);
    }
}
