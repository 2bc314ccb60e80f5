#pragma once

// The plug-in window the host opens. The whole interface is laid out once at 1240 x 820 and
// shown at any size through one scale transform on the view, so every window size looks the
// same, only larger or smaller. The last scale the user chose is kept in a small settings file
// and becomes the next window's size.

#include <juce_audio_processors/juce_audio_processors.h>

#include "CorvaneLook.h"
#include "CorvaneView.h"

#include <memory>

class CorvaneProcessor;

namespace corvane::EditorScale
{
    inline constexpr int logicalWidth = 1240;
    inline constexpr int logicalHeight = 820;
    inline constexpr double minimum = 0.6;
    inline constexpr double maximum = 1.6;
    inline constexpr double aspectRatio = (double) logicalWidth / (double) logicalHeight;

    // Room left around a new window so that it fits the screen beside the host's own chrome.
    inline constexpr int widthMargin = 40;
    inline constexpr int heightMargin = 80;

    // The scale a window opens at when nothing usable is stored: 1.0, or smaller so that the
    // window fits the display's user area (none: no display known).
    double forUserArea (const juce::Rectangle<int>* userArea);

    // The scale a window opens at, given the stored value (0 when there is none) and the
    // display's user area. A stored value that is not a positive finite number counts as none.
    double initial (double stored, const juce::Rectangle<int>* userArea);

    // The window size for a scale: the width rounded to a pixel, the height the fixed aspect
    // ratio gives it.
    juce::Point<int> windowSize (double scale);

    // The same, with the height the window had when it closed wherever that is a height a
    // window of this width can have: the whole number of pixels just below or just above the
    // ratio's exact height. (The corner resizer rounds the height to the nearest pixel, a host
    // that imposes a size off the ratio gets it rounded up; 0: none stored.)
    juce::Point<int> windowSize (double scale, int storedHeight);

    // Where the settings file lives and how it is written.
    juce::PropertiesFile::Options settingsOptions();

    // The settings file, read, or none when the file on disk is nested too deep (or otherwise
    // unsafe) for JUCE's XML reader. Its saves replace the file only with a whole new one: a
    // write that fails (a full disk) leaves the file as it was.
    std::unique_ptr<juce::PropertiesFile> openSettings();
} // namespace corvane::EditorScale

class CorvaneEditor : public juce::AudioProcessorEditor,
                      private juce::Timer
{
public:
    explicit CorvaneEditor (CorvaneProcessor& processor);
    ~CorvaneEditor() override;

    void resized() override;
    void parentHierarchyChanged() override;
    void paintOverChildren (juce::Graphics&) override;

    corvane::CorvaneView& getView() noexcept { return view; }

private:
    corvane::CorvaneLook look;
    corvane::CorvaneView view;
    std::unique_ptr<juce::PropertiesFile> settings;

    void timerCallback() override;
    void settleOnceOnScreen();
    bool sizeIsChosen();

    // The constructor's own sizing must not be taken for the user's choice: opening a window
    // never rewrites the settings file.
    bool constructing = true;

    // Once the editor is put in a window, it keeps the size it opened at until that window is
    // on the screen. Meanwhile a host lays its window out: it can read its window's size back
    // before the window manager has applied the one it asked for, offer the editor that stale
    // size, and ask the window manager for whatever the editor answers, a request that lands
    // after the right one. Answering with the opening size leaves nothing stale to land. From
    // then on only the sizes the window has while it shows are stored, not those it passes
    // through while hidden or closing. An editor that is in no window keeps every size given.
    bool inWindow = false;
    bool opening = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneEditor)
};
