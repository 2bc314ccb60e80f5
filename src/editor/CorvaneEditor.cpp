#include "CorvaneEditor.h"
#include "OnScreen.h"

#include "processor/PluginProcessor.h"
#include "processor/SafeFileWrite.h"
#include "processor/XmlDepthCheck.h"

#include <cmath>

namespace corvane::EditorScale
{

namespace
{
    // The settings file as JUCE reads and holds it, written by us. JUCE's own save goes through
    // XmlElement::writeTo, which takes a write that a full disk cut short for a whole one and
    // puts the cut-off file in place of the good one. This one writes the same XML, at the same
    // times (the delay after a change, and what is pending when it is destroyed), through the
    // checked writer, so a failed write leaves the file on disk as it was.
    class SettingsFile final : public juce::PropertiesFile
    {
    public:
        explicit SettingsFile (const Options& wanted)
            : PropertiesFile (wanted.getDefaultFile(), withoutJucesOwnSaving (wanted)),
              saving (! wanted.doNotSave), delayMs (wanted.millisecondsBeforeSaving)
        {
            jassert (wanted.storageFormat == storeAsXML);
        }

        ~SettingsFile() override
        {
            delayedSave.stopTimer();

            if (needsToBeSaved())
                write();
        }

    protected:
        void propertyChanged() override
        {
            PropertiesFile::propertyChanged(); // tells listeners and marks the file as changed

            if (delayMs > 0)
                delayedSave.startTimer (delayMs);
            else if (delayMs == 0)
                write();
        }

    private:
        static Options withoutJucesOwnSaving (Options held)
        {
            held.doNotSave = true;
            held.millisecondsBeforeSaving = -1;
            return held;
        }

        // The document JUCE's PropertiesFile writes: one VALUE per key, its value as an
        // attribute, or as a child element when the value is itself XML.
        bool write()
        {
            const juce::ScopedLock scoped (getLock());
            delayedSave.stopTimer();

            const auto& target = getFile();
            if (! saving || target == juce::File() || target.isDirectory() || ! target.getParentDirectory().createDirectory())
                return false;

            juce::XmlElement doc ("PROPERTIES");
            const auto& props = getAllProperties();

            for (int i = 0; i < props.size(); ++i)
            {
                auto* e = doc.createNewChildElement ("VALUE");
                e->setAttribute ("name", props.getAllKeys()[i]);

                if (auto child = juce::parseXML (props.getAllValues()[i]))
                    e->addChildElement (child.release());
                else
                    e->setAttribute ("val", props.getAllValues()[i]);
            }

            if (replaceFileWithXml (target, doc).failed())
                return false; // still pending: the next change or the destructor tries again

            setNeedsToBeSaved (false);
            return true;
        }

        struct DelayedSave final : juce::Timer
        {
            explicit DelayedSave (SettingsFile& s) : owner (s) {}
            void timerCallback() override { owner.write(); }
            SettingsFile& owner;
        };

        const bool saving;
        const int delayMs;
        DelayedSave delayedSave { *this };
    };
} // namespace

double forUserArea (const juce::Rectangle<int>* userArea)
{
    double s = 1.0;

    if (userArea != nullptr)
        s = juce::jmin (1.0,
                        (double) (userArea->getHeight() - heightMargin) / logicalHeight,
                        (double) (userArea->getWidth() - widthMargin) / logicalWidth);

    return s;
}

double initial (double stored, const juce::Rectangle<int>* userArea)
{
    // A damaged file can hold NaN or infinity: those would size the window by garbage, so
    // they fall back to the display's choice like a missing value.
    double s = stored;

    if (! std::isfinite (s) || s <= 0.0)
        s = forUserArea (userArea);

    return juce::jlimit (minimum, maximum, s);
}

juce::Point<int> windowSize (double scale)
{
    // The stored scale is a float: truncating it back to pixels would lose a pixel for about
    // half of all widths. Rounded, every width reopens as it was left, and the height is the
    // one the resizer's fixed aspect ratio gives that width.
    const int width = (int) std::lround (scale * logicalWidth);
    return { width, juce::roundToInt ((double) width / aspectRatio) };
}

juce::Point<int> windowSize (double scale, int storedHeight)
{
    auto size = windowSize (scale);
    const double exactHeight = (double) size.x / aspectRatio;

    if (std::abs ((double) storedHeight - exactHeight) < 1.0)
        size.y = storedHeight;

    return size;
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Corvane";
    options.filenameSuffix = ".settings";
    options.folderName = "Farrowdale Audio";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

std::unique_ptr<juce::PropertiesFile> openSettings()
{
    // JUCE's XML reader recurses once per level: a damaged or hostile file nested deep enough
    // would overflow the stack of the host's message thread. Such a file is never handed to it.
    const auto options = settingsOptions();
    const auto file = options.getDefaultFile();

    if (file.existsAsFile() && ! isWithinXmlDepth (file.loadFileAsString(), maxXmlNesting))
        return nullptr;

    return std::make_unique<SettingsFile> (options);
}

} // namespace corvane::EditorScale

//==============================================================================
CorvaneEditor::CorvaneEditor (CorvaneProcessor& p)
    : AudioProcessorEditor (p),
      view (p)
{
    namespace ES = corvane::EditorScale;

    constructing = true;
    addAndMakeVisible (view);
    setLookAndFeel (&look);

    // A refused settings file reads as no stored scale.
    settings = ES::openSettings();

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto userArea = display != nullptr ? display->userArea : juce::Rectangle<int>();
    const double s = ES::initial (settings != nullptr ? settings->getDoubleValue ("scale", 0.0) : 0.0,
                                  display != nullptr ? &userArea : nullptr);
    const int storedHeight = settings != nullptr ? settings->getIntValue ("height", 0) : 0;

    // The size first: setResizeLimits fits the editor into the limits at once, so in the other
    // order the window would pass through the smallest size on its way to the stored one.
    const auto size = ES::windowSize (s, storedHeight);
    setSize (size.x, size.y);

    setResizable (true, true);
    setResizeLimits (ES::windowSize (ES::minimum).x, ES::windowSize (ES::minimum).y,
                     ES::windowSize (ES::maximum).x, ES::windowSize (ES::maximum).y);
    getConstrainer()->setFixedAspectRatio (ES::aspectRatio);

    constructing = false;
}

CorvaneEditor::~CorvaneEditor()
{
    setLookAndFeel (nullptr);
}

void CorvaneEditor::resized()
{
    namespace ES = corvane::EditorScale;

    const float s = (float) getWidth() / (float) ES::logicalWidth;

    view.setBounds (0, 0, ES::logicalWidth, ES::logicalHeight);
    view.setTransform (juce::AffineTransform::scale (s));

    if (constructing || ! sizeIsChosen())
        return;

    // A file that was refused when the window opened is replaced by the first scale the user
    // sets, as any write of the whole file would replace it.
    if (settings == nullptr)
        settings = ES::openSettings(); // another window may have rewritten it since

    if (settings == nullptr)
    {
        ES::settingsOptions().getDefaultFile().deleteFile();
        settings = ES::openSettings();
    }

    if (settings == nullptr)
        return;

    settings->setValue ("scale", (double) s);

    // The scale gives the width, and the ratio's height for it, which is where the corner
    // resizer puts every window. A host that imposes a size off the ratio gets the other side
    // rounded up instead, which can leave the height a pixel above or below that: such a
    // height is kept beside the scale, so the window reopens at the size it closed at.
    if (getHeight() != ES::windowSize (s).y)
        settings->setValue ("height", getHeight());
    else
        settings->removeValue ("height");
}

void CorvaneEditor::parentHierarchyChanged()
{
    if (inWindow || getPeer() == nullptr)
        return;

    // Put in a window: until it shows, whatever the host asks for is answered with this size
    // (no ratio to round it by), and the corner resizer keeps it too.
    inWindow = true;
    opening = true;
    getConstrainer()->setSizeLimits (getWidth(), getHeight(), getWidth(), getHeight());
    getConstrainer()->setFixedAspectRatio (0.0);

    // The window manager shows the window in its own time; a window that never shows (a host
    // that keeps it hidden) costs one look every 20 ms.
    startTimer (20);
    settleOnceOnScreen();
}

void CorvaneEditor::paintOverChildren (juce::Graphics&)
{
    // The first paint after the window has come on the screen (the window system asks for one)
    // settles it before that picture can reach the screen, so no one sees the window while it
    // still refuses sizes. The timer is there for a window system that does not ask.
    settleOnceOnScreen();
}

void CorvaneEditor::timerCallback()
{
    settleOnceOnScreen();
}

void CorvaneEditor::settleOnceOnScreen()
{
    namespace ES = corvane::EditorScale;

    auto* peer = getPeer();
    if (! opening || peer == nullptr || ! corvane::isOnScreen (*peer))
        return;

    opening = false;
    stopTimer();
    getConstrainer()->setSizeLimits (ES::windowSize (ES::minimum).x, ES::windowSize (ES::minimum).y,
                                     ES::windowSize (ES::maximum).x, ES::windowSize (ES::maximum).y);
    getConstrainer()->setFixedAspectRatio (ES::aspectRatio);
}

bool CorvaneEditor::sizeIsChosen()
{
    if (! inWindow)
        return true;

    auto* peer = getPeer();
    return ! opening && peer != nullptr && corvane::isOnScreen (*peer);
}
