#pragma once

// What the editor tests share: a real processor and its parameter tree, a listener that counts
// host gestures, mouse events sent straight to a component (no window or display needed), the
// message loop, and PNG snapshots written to the build's screenshots folder.

#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace corvane::test
{

// Counts what the host would see of one parameter: gesture begins and ends, and value changes.
// A press on a slider that moves nothing also opens and closes a gesture (JUCE's slider does so);
// what matters to a host is that every change lies inside one balanced, unnested gesture.
struct GestureCounter : private juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    int begins = 0;
    int ends = 0;
    int changes = 0;
    int changesOutsideGesture = 0;
    int gesturesWithChanges = 0;
    bool nested = false;

    bool exactlyOneGesture() const
    {
        return begins == ends && ! nested && changes > 0 && changesOutsideGesture == 0 && gesturesWithChanges == 1;
    }

    std::string describe() const
    {
        return std::to_string (begins) + " begins, " + std::to_string (ends) + " ends, "
             + std::to_string (changes) + " changes (" + std::to_string (changesOutsideGesture) + " outside), "
             + std::to_string (gesturesWithChanges) + " gestures with changes" + (nested ? ", nested" : "");
    }

private:
    void parameterValueChanged (int, float) override
    {
        ++changes;
        if (depth == 0)
            ++changesOutsideGesture;
        else
            currentHasChanges = true;
    }

    void parameterGestureChanged (int, bool starting) override
    {
        if (starting)
        {
            ++begins;
            nested = nested || depth > 0;
            if (depth++ == 0)
                currentHasChanges = false;
        }
        else
        {
            ++ends;
            if (depth > 0 && --depth == 0 && currentHasChanges)
                ++gesturesWithChanges;
        }
    }

    juce::AudioProcessorParameter& parameter;
    int depth = 0;
    bool currentHasChanges = false;
};

// A parent that paints the window colour under its children, so a snapshot shows a control as it
// sits in the editor (a bare control renders on transparent pixels).
struct Backdrop : juce::Component
{
    explicit Backdrop (juce::Component& child, juce::Rectangle<int> childBounds, int width, int height)
    {
        setSize (width, height);
        addAndMakeVisible (child);
        child.setBounds (childBounds);
    }

    Backdrop() = default;

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff0f1318)); }
};

class EditorFixture : public ::testing::Test
{
protected:
    std::unique_ptr<CorvaneProcessor> processor = std::make_unique<CorvaneProcessor>();

    juce::AudioProcessorValueTreeState& apvts() { return processor->parameters; }

    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = apvts().getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (("no parameter " + id).toStdString());
        return *p;
    }

    float plain (const juce::String& id) { return apvts().getRawParameterValue (id)->load(); }

    // A change made by the host (automation, a preset): the controls must follow it.
    void setFromHost (const juce::String& id, float plainValue)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plainValue));
    }

    float defaultPlain (const juce::String& id)
    {
        auto& p = param (id);
        return p.convertFrom0to1 (p.getDefaultValue());
    }

    //==============================================================================
    // Mouse events go straight to the component's handlers, as its peer would send them.
    static juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos,
                                        juce::ModifierKeys mods, int clicks = 1, bool dragged = false)
    {
        static juce::int64 clock = 1000;
        const auto now = juce::Time (clock += 50);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, downPos, now, clicks, dragged);
    }

    static void click (juce::Component& c, juce::Point<float> pos,
                       juce::ModifierKeys extra = {})
    {
        const auto down = extra.withFlags (juce::ModifierKeys::leftButtonModifier);
        c.mouseDown (mouseEvent (c, pos, pos, down));
        c.mouseUp (mouseEvent (c, pos, pos, extra));
    }

    static void doubleClick (juce::Component& c, juce::Point<float> pos)
    {
        const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier);
        c.mouseDown (mouseEvent (c, pos, pos, down));
        c.mouseUp (mouseEvent (c, pos, pos, {}));
        c.mouseDown (mouseEvent (c, pos, pos, down, 2));
        c.mouseUp (mouseEvent (c, pos, pos, {}, 2));
        c.mouseDoubleClick (mouseEvent (c, pos, pos, {}, 2)); // JUCE sends it after the second release
    }

    // Press at `from`, move to `to` in `steps` moves, release there.
    static void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, int steps = 8)
    {
        const juce::ModifierKeys down (juce::ModifierKeys::leftButtonModifier);
        c.mouseDown (mouseEvent (c, from, from, down));
        for (int i = 1; i <= steps; ++i)
            c.mouseDrag (mouseEvent (c, from + (to - from) * ((float) i / (float) steps), from, down, 1, true));
        c.mouseUp (mouseEvent (c, to, from, {}, 1, true));
    }

    static void wheel (juce::Component& c, juce::Point<float> pos, float deltaY)
    {
        juce::MouseWheelDetails details;
        details.deltaX = 0.0f;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = false;
        details.isInertial = false;
        c.mouseWheelMove (mouseEvent (c, pos, pos, {}), details);
    }

    // Lets posted messages (a button's triggerClick, async updates) run.
    static void pumpMessages (int milliseconds = 30)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    //==============================================================================
    static juce::File screenshotFolder()
    {
        juce::File folder (CORVANE_SCREENSHOT_DIR);
        folder.createDirectory();
        return folder;
    }

    // Renders the component at its own size and writes `name` (a .png file name) to the
    // screenshots folder; returns the image for checks.
    static juce::Image snapshot (juce::Component& c, const juce::String& name)
    {
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        auto file = screenshotFolder().getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (image, out))
            ADD_FAILURE() << "could not write " << file.getFullPathName();
        return image;
    }

    // Renders without writing a file.
    static juce::Image render (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    }

    // Pixels in `area` that differ from `background` by more than `tolerance` in any channel:
    // zero means nothing (text, a light, a line) was drawn there.
    static int pixelsDifferingFrom (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background,
                                    int tolerance = 24)
    {
        area = area.getIntersection (image.getBounds());
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (std::abs (p.getRed() - background.getRed()) > tolerance
                    || std::abs (p.getGreen() - background.getGreen()) > tolerance
                    || std::abs (p.getBlue() - background.getBlue()) > tolerance)
                    ++count;
            }
        return count;
    }

    // Pixels in `area` within `tolerance` of `colour`.
    static int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
    {
        area = area.getIntersection (image.getBounds());
        return area.getWidth() * area.getHeight() - pixelsDifferingFrom (image, area, colour, tolerance);
    }
};

} // namespace corvane::test
