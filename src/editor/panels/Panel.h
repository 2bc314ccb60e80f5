#pragma once

// The frame every block panel shares: a header (block name, one-line description, the block's
// ON pill), a row of framed sections that place their controls from a few settings, ownership of
// every child the panel creates, and the tick that refreshes the panel's live views.
//
// Panels never run a timer of their own: the main view's 22 ms tick reaches the panel that shows
// through tick(), which walks a fixed list and allocates nothing.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class CorvaneProcessor;

namespace corvane
{

class Pills;
class Knob;
class Toggle;
class Segmented;
class Note;
class Choice;

//==============================================================================
/** A component that refreshes itself on the editor's tick. The default tick repaints all of it;
    live views override it to poll what they show and repaint only when it changed. */
class Live : public juce::Component
{
public:
    Live() = default;
    virtual void tick() { repaint(); }
};

//==============================================================================
class Panel : public juce::Component
{
public:
    struct RowItem
    {
        juce::Component* component = nullptr; // none: the item is a spacer of its share
        float weight = 1.0f;
    };

    struct Section
    {
        juce::String title;
        juce::String subtitle;
        float weight = 1.0f;
        juce::Component* header = nullptr;
        int headerWidth = 0;
        std::vector<RowItem> firstRow;
        std::vector<RowItem> secondRow;
        juce::Component* body = nullptr;
        juce::Rectangle<int> bounds;
    };

    Panel (CorvaneProcessor& processor, int blockIndex, const juce::String& description);
    ~Panel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Ticks the visible live views in the order they were added; overrides call this first. */
    virtual void tick();

    //==============================================================================
    int addSection (const juce::String& title, float weight);
    Knob* addKnob (const juce::String& parameterID, const juce::String& label);
    Toggle* addToggle (const juce::String& parameterID, const juce::String& label);
    Segmented* addSegmented (const juce::String& parameterID, juce::StringArray labels);
    Note* addNote (const juce::String& text, float fontHeight, juce::Justification justification);
    Choice* addChoice (const juce::String& parameterID, const juce::String& caption);
    Live* addLive (Live* view);
    juce::Component* addChild (juce::Component* c);

    template <typename LiveType>
    LiveType* addLive (std::unique_ptr<LiveType> view) { return static_cast<LiveType*> (addLive (view.release())); }

    // Section settings: the index must come from addSection.
    void setHeader (int index, juce::Component* c, int maxWidth);
    void setFirstRow (int index, std::vector<RowItem> items);
    void setSecondRow (int index, std::vector<RowItem> items);
    void setBody (int index, juce::Component* c);
    /** Repaints only the section, and only when the text changed (panels call it every tick). */
    void setSubtitle (int index, const juce::String& text);

    int getBlockIndex() const noexcept { return blockIndex; }
    const Section& getSection (int index) const { return sections[(size_t) index]; }
    int getNumSections() const noexcept { return (int) sections.size(); }
    Pills& getOnPills() noexcept { return *onPills; }

protected:
    CorvaneProcessor& processor;
    const int blockIndex;
    const juce::Colour accent;
    const juce::String description;

private:
    static void layoutRow (const std::vector<RowItem>& items, juce::Rectangle<int> area);

    std::vector<Section> sections;
    std::unique_ptr<Pills> onPills;
    juce::OwnedArray<juce::Component> owned;
    std::vector<Live*> lives;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Panel)
};

//==============================================================================
// Drawing and value helpers shared by the panels and their live views.

/** Width of a single line in the kerned font the panels draw with. */
float measureText (const juce::String& text, float height, int styleFlags, float kerning);

/** Draws one line in a kerned font, clipped to the area, without an ellipsis. */
void drawTextIn (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour,
                 float height, int styleFlags, juce::Justification justification, float kerning);

/** "C4" for 60, spelled for the current key and scale; "-" for no note (below 0). */
juce::String noteNameForKey (CorvaneProcessor& processor, int midiNote);

/** The parameter's current plain value; the ID must name a parameter of the tree. */
float paramValue (CorvaneProcessor& processor, const juce::String& parameterID);

/** The log-frequency axis of the filter displays: 20 Hz at the left edge, 20 kHz at the right. */
double xToFrequency (float x, juce::Rectangle<float> area);
float frequencyToX (double hz, juce::Rectangle<float> area);

/** A dark track with a bar of the given fraction of its width, from the left or from the right. */
void drawBarMeter (juce::Graphics& g, juce::Rectangle<float> r, float fraction, juce::Colour colour, bool fromRight);

} // namespace corvane
