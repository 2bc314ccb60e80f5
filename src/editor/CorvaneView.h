#pragma once

// The whole interface in its fixed 1240 x 820 space: the header (title, preset selector, bypass),
// the TUNE card (switches, key, scale, LISTEN and its status line, the pitch view, five tune
// knobs and the card that explains them), the MASTER card (gains, mix, meters, low latency,
// activity lights, latency), the chain strip and the block panels. The shell scales it as one.
//
// Its 22 ms timer is the editor's only refresh. The tick reads the processor only through what
// the audio thread publishes without locks (peaks taken by exchange, flags, the pitch FIFO, the
// parameter tree's raw values), so an open editor never makes the audio thread wait.

#include <juce_audio_processors/juce_audio_processors.h>

#include "widgets/ArrowButton.h"
#include "ChainStrip.h"
#include "widgets/Knob.h"
#include "widgets/Pills.h"
#include "PitchView.h"
#include "widgets/PowerButton.h"
#include "PresetMenu.h"
#include "PresetOverlay.h"
#include "ShownContent.h"
#include "panels/BlockPanels.h"

#include <array>
#include <memory>

class CorvaneProcessor;

namespace corvane
{

// How strongly a view status message shows, by seconds since it was set: full for 5.4 s,
// fading out until 6 s.
float statusAlpha (double elapsedSeconds) noexcept;

// How strongly Listen's result shows in the status line, by seconds since the processor set
// it: full for 8.5 s, fading out until 10 s, then gone.
float listenResultAlpha (double elapsedSeconds) noexcept;

// The MASTER card's latency readout. A sample rate of 0 reads as 1; a processor that has not
// yet reported any latency (never prepared) shows what the chosen mode will give.
juce::String latencyText (int latencySamples, double sampleRate, bool lowLatency);

// The tune info card's three texts for a knob (0 speed .. 4 hold; anything else is speed) at
// the parameter's plain value.
struct TuneKnobDescription
{
    juce::String title, valueLine, help;
};

TuneKnobDescription describeTuneKnobValue (int knob, float value);

// What Listen's status line shows: the seconds heard while Listen runs, else the processor's
// last Listen text while it is fresh. An empty text draws nothing.
struct ListenLine
{
    juce::String text;
    juce::Colour colour;
};

ListenLine listenLineFor (bool listening, double secondsHeard, const juce::String& status, double secondsSinceStatus);

// Seconds on the clock that the status texts are stamped with.
double statusClockSeconds() noexcept;

class CorvaneView : public juce::Component,
                    public juce::Timer
{
public:
    explicit CorvaneView (CorvaneProcessor& processor);
    ~CorvaneView() override;

    // A short message over the chain strip's title row, for 6 s.
    void showStatus (const juce::String& text);

    // The editor tick: every 22 ms, and once at construction.
    void timerCallback() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void resized() override;

    // The meters' fill as a vertical bar in a well with its label below; levels are linear peaks.
    static void drawLevelMeter (juce::Graphics&, juce::Rectangle<float> area, float level, const juce::String& label);
    static void drawActivityLight (juce::Graphics&, juce::Rectangle<int> area, bool lit, const juce::String& label);

    float getInputLevel() const noexcept  { return inLevel; }
    float getOutputLevel() const noexcept { return outLevel; }
    int getHoveredKnob() const noexcept   { return hoveredKnob; }
    const juce::String& getStatusText() const noexcept { return statusText; }

    // The zones that the layout fixes.
    juce::Rectangle<int> getTuneArea() const noexcept   { return tuneArea; }
    juce::Rectangle<int> getMasterArea() const noexcept { return masterArea; }
    juce::Rectangle<int> getMeterArea() const noexcept  { return meterArea; }
    juce::Rectangle<int> getListenLineArea() const noexcept;
    ListenLine currentListenLine() const;

    //==============================================================================
    // The children, in the order they stack.
    CorvaneProcessor& processor;

    juce::ComboBox presetBox;
    ArrowButton previousButton { false };
    ArrowButton nextButton { true };
    PresetOverlay presetOverlay;
    PresetMenu presetMenu { processor, presetBox, presetOverlay, [this] (const juce::String& text) { showStatus (text); } };
    PowerButton bypassButton { "Bypass" };
    std::unique_ptr<juce::ButtonParameterAttachment> bypassAttachment;

    Pills tuneOnPills;
    Pills sourcePills;
    juce::ComboBox keyBox;
    juce::ComboBox scaleBox;
    juce::TextButton listenButton;
    PitchView pitchView;
    Knob speedKnob, humanizeKnob, flexKnob, formantKnob, holdKnob;

    ChainStrip chainStrip;
    BlockPanels blockPanels;

    Knob inGainKnob, outGainKnob, mixKnob;
    Pills lowLatencyPills;

private:
    juce::Rectangle<int> tuneArea, masterArea, meterArea, headerArea;

    int hoveredKnob = 0;
    float inLevel = 0.0f, outLevel = 0.0f;
    int shownKey = -1, shownScale = -1, spelledScale = -1;
    juce::String statusText;
    double statusTime = -100.0;
    int ticks = 0;

    std::atomic<float>* keyValue = nullptr;
    std::atomic<float>* scaleValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* lowLatencyValue = nullptr;
    std::atomic<float>* tuneKnobValues[5] {};

    // What the regions the tick refreshes last showed: each is repainted only when that changed.
    // A region's paint reads its content once, draws from it and reports it, so a paint the tick
    // did not ask for that drew a passing value is followed by a whole repaint of the region.
    // A region's content also holds whether its controls are enabled, so a control that does not
    // repaint itself on that still shows it within a tick.
    struct ControlRowContent
    {
        juce::String listenText;
        juce::uint32 listenColour = 0;
        int enabled = 0;
        bool operator== (const ControlRowContent& o) const
        {
            return listenText == o.listenText && listenColour == o.listenColour && enabled == o.enabled;
        }
    };

    struct InfoCardContent
    {
        int knob = 0;
        TuneKnobDescription text; // its title and help follow from the knob
        int enabled = 0;
        bool operator== (const InfoCardContent& o) const
        {
            return knob == o.knob && text.valueLine == o.text.valueLine && enabled == o.enabled;
        }
    };

    struct MasterContent
    {
        bool midi = false, sidechain = false;
        juce::String latency;
        int enabled = 0;
        bool operator== (const MasterContent& o) const
        {
            return midi == o.midi && sidechain == o.sidechain && latency == o.latency && enabled == o.enabled;
        }
    };

    // A meter's bar as drawn: its fraction of the well and whether it is red. Each meter
    // repaints only its own well: the card, its labels and the other meter stay as they are.
    struct MeterContent
    {
        float fraction = 0.0f;
        bool red = false;
        bool operator== (const MeterContent& o) const { return fraction == o.fraction && red == o.red; }
    };

    ShownContent<ControlRowContent> controlRowShown;
    ShownContent<InfoCardContent> infoCardShown;
    ShownContent<MasterContent> masterShown;
    std::array<ShownContent<MeterContent>, 2> metersShown; // IN, OUT
    ShownContent<float> statusShown;
    ShownContent<bool> bypassShown; // the overlay, over most of the view

    ControlRowContent controlRowContent() const;
    InfoCardContent infoCardContent() const;
    MasterContent masterContent() const;
    MeterContent meterContent (int meter) const;
    juce::Rectangle<float> meterBar (int meter) const; // the meter's well and label, as drawn

    juce::TooltipWindow tooltipWindow { this, 600 };

    Knob* tuneKnob (int index) noexcept;
    int currentKey() const noexcept;
    int currentScale() const noexcept;

    // Construction and the tick steps that keep the TUNE card's control row in step.
    void setUpTuneControls();
    void updateKeyAndScale();
    void updateListenButton();

    // The drawing steps that need more than a line.
    void describeTuneKnob (juce::Graphics&);
    void drawListenLine (juce::Graphics&);
    void drawTitle (juce::Graphics&);
    void drawMasterCard (juce::Graphics&);
    juce::Rectangle<int> infoCardArea() const;

    // Where the title and subtitle draw.
    const juce::Rectangle<int> titleArea { 0, 0, 460, 56 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneView)
};

} // namespace corvane
