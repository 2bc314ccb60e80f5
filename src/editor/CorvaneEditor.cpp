#include "CorvaneEditor.h"

#include "processor/PluginProcessor.h"

#include <cmath>

namespace corvane::EditorScale
{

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
    return { (int) (scale * logicalWidth), (int) (scale * logicalHeight) };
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

    settings = std::make_unique<juce::PropertiesFile> (ES::settingsOptions());

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto userArea = display != nullptr ? display->userArea : juce::Rectangle<int>();
    const double s = ES::initial (settings->getDoubleValue ("scale", 0.0),
                                  display != nullptr ? &userArea : nullptr);

    setResizable (true, true);
    setResizeLimits (ES::windowSize (ES::minimum).x, ES::windowSize (ES::minimum).y,
                     ES::windowSize (ES::maximum).x, ES::windowSize (ES::maximum).y);
    getConstrainer()->setFixedAspectRatio (ES::aspectRatio);

    const auto size = ES::windowSize (s);
    setSize (size.x, size.y);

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

    if (! constructing && settings != nullptr)
        settings->setValue ("scale", (double) s);
}
