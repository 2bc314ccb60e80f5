// The editor shell: the window's scale from the display and the stored setting, its size, what a
// resize stores, and that merely opening a window never rewrites the settings file.

#include "EditorFixture.h"

#include "editor/CorvaneEditor.h"
#include "tests/common/FileSizeLimit.h"

#include <cmath>
#include <limits>
#include <string>

namespace corvane::test
{
namespace
{

juce::File settingsFile()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
               .getChildFile ("Farrowdale Audio").getChildFile ("Corvane.settings");
}

void writeSettings (const juce::String& content)
{
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithText (content));
}

juce::String storedScaleXml (const juce::String& value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"scale\" val=\""
           + value + "\"/>\n</PROPERTIES>\n";
}

double storedScale()
{
    return juce::PropertiesFile (settingsFile(), EditorScale::settingsOptions()).getDoubleValue ("scale", 0.0);
}

// A settings file whose scale sits inside `levels` nested elements: JUCE's recursive reader
// would need one stack frame per level.
juce::String deeplyNested (int levels)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>";
    for (int i = 2; i < levels; ++i)
        text += "<a>";
    text += "<VALUE name=\"scale\" val=\"0.75\"/>";
    for (int i = 2; i < levels; ++i)
        text += "</a>";
    return juce::String (text + "</PROPERTIES>\n");
}

// These tests run without a display: a new window then takes scale 1.0 unless a usable value
// is stored. The display's part is measured through the same rule given a user area.
class Shell : public EditorFixture
{
protected:
    void SetUp() override { settingsFile().deleteFile(); }
    void TearDown() override { settingsFile().deleteFile(); }
};

} // namespace

TEST_F (Shell, ScaleFromTheDisplaysUserAreaAndTheStoredValue)
{
    struct Case
    {
        const char* what;
        double stored;
        juce::Rectangle<int> userArea;   // empty: no display
        int width, height;
    };

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    const Case cases[] = {
        { "full HD less a task bar", 0.0, { 0, 0, 1920, 1040 }, 1240, 820 },
        { "small laptop",            0.0, { 0, 0, 1366, 728 },  980, 648 },  // 979.9 rounds up
        { "tiny screen clamps",      0.0, { 0, 0, 1024, 560 },  744, 492 },
        { "narrow screen",           0.0, { 0, 0, 1000, 1400 }, 960, 635 },  // the ratio's height for 960
        { "no display",              0.0, {},                   1240, 820 },
        { "stored 2.0 clamps",       2.0, { 0, 0, 1366, 728 },  1984, 1312 },
        { "stored 0.75",             0.75, { 0, 0, 1920, 1040 }, 930, 615 },
        { "stored beats the screen", 1.3, { 0, 0, 1024, 560 },  1612, 1066 },
        { "stored 0.1 clamps",       0.1, {},                   744, 492 },
        { "negative is not stored",  -1.0, { 0, 0, 1366, 728 }, 980, 648 },
        { "NaN is not stored",       nan, { 0, 0, 1366, 728 },  980, 648 },
        { "infinity is not stored",  inf, {},                   1240, 820 },
        { "1e308 clamps",            1e308, {},                 1984, 1312 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto* area = c.userArea.isEmpty() ? nullptr : &c.userArea;
        const auto size = EditorScale::windowSize (EditorScale::initial (c.stored, area));
        EXPECT_EQ (size.x, c.width);
        EXPECT_EQ (size.y, c.height);
    }

    EXPECT_NEAR (EditorScale::forUserArea (&cases[1].userArea), 648.0 / 820.0, 1e-12);
}

TEST_F (Shell, OpensAtTheStoredScaleOrFallsBackWhateverTheFileHolds)
{
    struct Case
    {
        const char* what;
        juce::String content;   // empty: no file
        int width, height;
    };

    const Case cases[] = {
        { "no file",            {},                               1240, 820 },
        { "stored 0.75",        storedScaleXml ("0.75"),          930, 615 },
        { "stored 2.0",         storedScaleXml ("2.0"),           1984, 1312 },
        { "not XML",            "scale = 0.75\n\x01\x02 garbage", 1240, 820 },
        { "scale as text",      storedScaleXml ("large"),         1240, 820 },
        { "NaN",                storedScaleXml ("nan"),           1240, 820 },
        { "negative",           storedScaleXml ("-0.8"),          1240, 820 },
        { "1e308",              storedScaleXml ("1e308"),         1984, 1312 },
        { "other keys only",    "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"theme\" val=\"dark\"/></PROPERTIES>", 1240, 820 },
        { "nested 200,000 deep", deeplyNested (200000),           1240, 820 },
        { "nested 17 deep",     deeplyNested (17),                1240, 820 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settingsFile().deleteFile();
        if (c.content.isNotEmpty())
            writeSettings (c.content);

        const auto before = settingsFile().existsAsFile() ? settingsFile().loadFileAsString() : juce::String();
        {
            CorvaneEditor editor (*processor);
            EXPECT_EQ (editor.getWidth(), c.width);
            EXPECT_EQ (editor.getHeight(), c.height);

            // The view keeps its logical size; only its transform scales it.
            EXPECT_EQ (editor.getView().getBounds(), juce::Rectangle<int> (0, 0, 1240, 820));
        }

        // Opening and closing wrote nothing, not even a file that was not there.
        EXPECT_EQ (settingsFile().existsAsFile(), c.content.isNotEmpty());
        if (c.content.isNotEmpty())
        {
            EXPECT_EQ (settingsFile().loadFileAsString(), before);
        }
    }
}

TEST_F (Shell, AResizeStoresTheScaleForTheNextWindow)
{
    {
        CorvaneEditor editor (*processor);

        // The resize limits and the fixed ratio are the editor's own constrainer.
        auto* constrainer = editor.getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), 744);
        EXPECT_EQ (constrainer->getMinimumHeight(), 492);
        EXPECT_EQ (constrainer->getMaximumWidth(), 1984);
        EXPECT_EQ (constrainer->getMaximumHeight(), 1312);
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1240.0 / 820.0);

        editor.setSize (1000, 661);
        EXPECT_DOUBLE_EQ (storedScale(), 0.0) << "the write waits for the settings file's own timer";
        editor.setSize (930, 615);

        // A child at (421, 14) of the logical layout lands at (315.75, 10.5) at scale 0.75.
        const auto p = editor.getLocalPoint (&editor.getView().presetBox, juce::Point<float>());
        EXPECT_FLOAT_EQ (p.x, 315.75f);
        EXPECT_FLOAT_EQ (p.y, 10.5f);
    }

    // Closing the window writes what is pending.
    EXPECT_DOUBLE_EQ (storedScale(), 0.75);

    {
        CorvaneEditor editor (*processor);
        EXPECT_EQ (editor.getWidth(), 930);
        EXPECT_EQ (editor.getHeight(), 615);
        editor.setSize (1000, 661);
    }

    // The single-precision scale, stored as a double.
    EXPECT_DOUBLE_EQ (storedScale(), (double) (1000.0f / 1240.0f));
    EXPECT_DOUBLE_EQ (storedScale(), 0.8064516186714172);
}

TEST_F (Shell, EveryWidthReopensAtTheSameSize)
{
    // Every width the resizer allows: the scale the editor stores for it (a float, as a double)
    // opens a window of that width, at the height the resizer's fixed ratio gives it.
    juce::ComponentBoundsConstrainer ratio;
    ratio.setFixedAspectRatio (EditorScale::aspectRatio);
    int drifted = 0;
    for (int width = 744; width <= 1984; ++width)
    {
        auto bounds = juce::Rectangle<int> (0, 0, width, 2000);
        ratio.checkBounds (bounds, {}, { 0, 0, 10000, 10000 }, false, false, false, true); // a drag of the right edge
        const double stored = (double) ((float) width / (float) EditorScale::logicalWidth);
        const auto size = EditorScale::windowSize (EditorScale::initial (stored, nullptr));
        drifted += size.x != width || size.y != bounds.getHeight() ? 1 : 0;
        EXPECT_EQ (size.x, width);
        EXPECT_EQ (size.y, bounds.getHeight()) << "width " << width;
    }
    EXPECT_EQ (drifted, 0);

    // The whole road through the settings file, for widths that once came back a pixel short.
    for (int width : { 776, 777, 1001, 1983 })
    {
        SCOPED_TRACE (width);
        juce::Point<int> left;
        {
            CorvaneEditor editor (*processor);
            auto bounds = juce::Rectangle<int> (0, 0, width, 2000);
            editor.getConstrainer()->checkBounds (bounds, editor.getBounds(), { 0, 0, 10000, 10000 }, false, false, false, true);
            editor.setBounds (bounds); // as the corner resizer's drag of the right edge sets it
            left = { editor.getWidth(), editor.getHeight() };
            ASSERT_EQ (left.x, width);
        }
        CorvaneEditor reopened (*processor);
        EXPECT_EQ (reopened.getWidth(), left.x);
        EXPECT_EQ (reopened.getHeight(), left.y);
    }
}

TEST_F (Shell, ASizeAHostImposesOffTheRatioReopensAsItWas)
{
    // A host that imposes a size off the fixed ratio gets the nearest the ratio allows with one
    // side rounded up, so the height can be the whole pixel just above or just below the ratio's
    // exact height, for any width. Every such size reopens as it was.
    int drifted = 0;
    for (int width = 744; width <= 1984; ++width)
    {
        const double exact = width / EditorScale::aspectRatio;
        for (const int height : { (int) std::floor (exact), (int) std::ceil (exact) })
        {
            if (height < 492 || height > 1312)
                continue;
            const double stored = (double) ((float) width / (float) EditorScale::logicalWidth);
            const auto size = EditorScale::windowSize (EditorScale::initial (stored, nullptr), height);
            drifted += size != juce::Point<int> (width, height) ? 1 : 0;
        }
    }
    EXPECT_EQ (drifted, 0);

    // The whole road through the settings file: the sizes a host gave for 900 x 900, 1100 x 1000,
    // 1234 x 999, 1700 x 1200 (height rounded up) and 1700 x 1000, 2000 x 1200 (width rounded up),
    // then a size on the ratio again, which leaves the file as it always was.
    struct Size { int width, height; };
    for (const auto size : { Size { 900, 596 }, Size { 1100, 728 }, Size { 1234, 817 }, Size { 1700, 1125 },
                             Size { 1513, 1000 }, Size { 1815, 1200 }, Size { 1000, 661 } })
    {
        SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height));
        {
            CorvaneEditor editor (*processor);
            editor.setBounds (0, 0, size.width, size.height); // as JUCE's VST3 wrapper sets it
        }
        EXPECT_DOUBLE_EQ (storedScale(), (double) ((float) size.width / 1240.0f)) << "the scale is the width's, as ever";

        CorvaneEditor reopened (*processor);
        EXPECT_EQ (reopened.getWidth(), size.width);
        EXPECT_EQ (reopened.getHeight(), size.height);
    }
    EXPECT_FALSE (settingsFile().loadFileAsString().contains ("height"));

    // A height that no window of the stored width can have (a stale or edited file) is ignored.
    writeSettings ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"scale\" val=\"0.75\"/>\n"
                   "  <VALUE name=\"height\" val=\"700\"/>\n</PROPERTIES>\n");
    CorvaneEditor edited (*processor);
    EXPECT_EQ (edited.getWidth(), 930);
    EXPECT_EQ (edited.getHeight(), 615);
}

TEST_F (Shell, AFileTooDeepForTheReaderIsReplacedByTheNextResize)
{
    // Read as no stored scale (and not handed to JUCE's recursive reader, which would run out
    // of stack); the first resize writes a sound file in its place.
    writeSettings (deeplyNested (200000));
    {
        CorvaneEditor editor (*processor);
        EXPECT_EQ (editor.getWidth(), 1240);
        editor.setSize (930, 615);
    }
    EXPECT_LT (settingsFile().getSize(), 1000);
    EXPECT_DOUBLE_EQ (storedScale(), 0.75);

    CorvaneEditor reopened (*processor);
    EXPECT_EQ (reopened.getWidth(), 930);
    EXPECT_EQ (reopened.getHeight(), 615);
}

TEST_F (Shell, AWriteThatFallsShortKeepsTheStoredScale)
{
    // A settings file of 0.75 and a key of another program's, and a disk with room for 16 bytes
    // of any new file when the closing window writes its pending scale.
    writeSettings ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                   "  <VALUE name=\"scale\" val=\"0.75\"/>\r\n  <VALUE name=\"theme\" val=\"dark\"/>\r\n</PROPERTIES>\r\n");
    juce::MemoryBlock before;
    ASSERT_TRUE (settingsFile().loadFileAsData (before));

    auto editor = std::make_unique<CorvaneEditor> (*processor);
    ASSERT_EQ (editor->getWidth(), 930);
    editor->setSize (1000, 661);
    {
        FileSizeLimit limit (16);
        ASSERT_TRUE (limit.isActive());
        editor.reset();
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (settingsFile().loadFileAsData (after));
    EXPECT_TRUE (after == before) << after.toString();
    EXPECT_EQ (settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    CorvaneEditor reopened (*processor);
    EXPECT_EQ (reopened.getWidth(), 930);
}

TEST_F (Shell, TheSettingsFileIsWrittenAsJucesPropertiesFileWritesIt)
{
    // Other keys, one of them XML, stay as they were; the reference is JUCE's own save of the
    // same change to a copy of the file.
    const juce::String original = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"theme\" val=\"dark &amp; calm\"/>"
                                  "<VALUE name=\"scale\" val=\"0.75\"/><VALUE name=\"layout\"><PANELS open=\"3\"/></VALUE></PROPERTIES>\n";
    writeSettings (original);
    {
        CorvaneEditor editor (*processor);
        editor.setSize (1000, 661);
    }

    const auto reference = settingsFile().getSiblingFile ("Reference.settings");
    ASSERT_TRUE (reference.replaceWithText (original));
    {
        juce::PropertiesFile juces (reference, EditorScale::settingsOptions());
        juces.setValue ("scale", (double) (1000.0f / 1240.0f));
        ASSERT_TRUE (juces.save());
    }

    EXPECT_EQ (settingsFile().loadFileAsString(), reference.loadFileAsString());
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("<PANELS open=\"3\"/>"));
    reference.deleteFile();
}

TEST_F (Shell, TheProcessorCreatesThisEditor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    ASSERT_NE (dynamic_cast<CorvaneEditor*> (editor.get()), nullptr);
    EXPECT_TRUE (processor->hasEditor());
}

} // namespace corvane::test
