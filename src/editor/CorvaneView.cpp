#include "CorvaneView.h"

#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace corvane
{

namespace
{
    // Fixed layout of the 1240 x 820 view (x, y, width, height).
    const juce::Rectangle<int> headerBounds     { 16, 0, 1208, 58 };
    const juce::Rectangle<int> previousBounds   { 386, 14, 30, 30 };
    const juce::Rectangle<int> presetBounds     { 421, 14, 350, 30 };
    const juce::Rectangle<int> nextBounds       { 776, 14, 30, 30 };
    const juce::Rectangle<int> bypassBounds     { 1194, 14, 30, 30 };
    const juce::Rectangle<int> tuneBounds       { 16, 58, 1046, 372 };
    const juce::Rectangle<int> tuneOnBounds     { 112, 83, 56, 26 };
    const juce::Rectangle<int> keyBounds        { 192, 82, 72, 28 };
    const juce::Rectangle<int> scaleBounds      { 274, 82, 160, 28 };
    const juce::Rectangle<int> sourceBounds     { 446, 82, 140, 28 };
    const juce::Rectangle<int> listenBounds     { 602, 82, 84, 28 };
    const juce::Rectangle<int> pitchViewBounds  { 36, 118, 1006, 198 };
    const juce::Rectangle<int> tuneKnobBounds[] { { 36, 322, 112, 102 }, { 148, 322, 108, 102 },
                                                  { 256, 322, 108, 102 }, { 364, 322, 108, 102 },
                                                  { 472, 322, 108, 102 } };
    const juce::Rectangle<int> masterBounds     { 1074, 58, 150, 372 };
    const juce::Rectangle<int> inGainBounds     { 1084, 98, 96, 77 };
    const juce::Rectangle<int> outGainBounds    { 1084, 175, 96, 77 };
    const juce::Rectangle<int> mixBounds        { 1084, 252, 96, 78 };
    const juce::Rectangle<int> meterBounds      { 1184, 104, 30, 226 };
    const juce::Rectangle<int> lowLatencyBounds { 1084, 334, 130, 28 };
    const juce::Rectangle<int> chainStripBounds { 16, 442, 1208, 84 };
    const juce::Rectangle<int> blockPanelBounds { 16, 538, 1208, 266 };

    constexpr int tickMilliseconds = 22;
    constexpr float meterFallPerTick = 0.88f;
    constexpr double statusBandSeconds = 7.0;

    struct TuneKnobText
    {
        const char* tooltip;
        const char* leftCaption;
        const char* rightCaption;
    };

    const TuneKnobText tuneKnobTexts[] = {
        { "How fast notes are pulled into tune. 0 is the instant hard-tune effect; 50+ sounds natural.", "Robot", "Natural" },
        { "Long notes are corrected more gently than short ones, so held notes keep their vibrato.", "Even", "Loose" },
        { "Notes close to a target get tuned; notes well away from one (slides, scoops) are left alone.", "Strict", "Loose" },
        { "The size of the throat. Up sounds smaller and younger, down sounds bigger and deeper. Pitch stays put.", "Deeper", "Smaller" },
        { "Once it tunes to a note, it stays there at least this long before moving to a neighbouring note. "
          "Stops the flip-flop when you sing between two notes. Big jumps still switch at once.", "Flippy", "Steady" },
    };

    const char* const tuneKnobParamIDs[] = { "speed", "humanize", "flex", "formant", "hold" };
}

//==============================================================================
float statusAlpha (double elapsedSeconds) noexcept
{
    return (float) juce::jlimit (0.0, 1.0, (6.0 - elapsedSeconds) / 0.6);
}

float listenResultAlpha (double elapsedSeconds) noexcept
{
    if (! (elapsedSeconds < 10.0))
        return 0.0f;

    return (float) juce::jlimit (0.0, 1.0, (10.0 - elapsedSeconds) / 1.5);
}

juce::String latencyText (int latencySamples, double sampleRate, bool lowLatency)
{
    // Until the host prepares the processor it has reported no latency at all; "0 ms" would be
    // wrong the moment audio runs, and the latency is a fixed time for each mode.
    if (latencySamples <= 0)
        return juce::String ("Latency ") + (lowLatency ? "10" : "20") + " ms";

    const double rate = juce::jmax (sampleRate, 1.0);
    return "Latency " + juce::String (juce::roundToInt (latencySamples * 1000.0 / rate)) + " ms";
}

TuneKnobDescription describeTuneKnobValue (int knob, float v)
{
    switch (knob)
    {
        case 1:
            return { "HUMANIZE",
                     v < 1.0f ? "Every note is corrected the same"
                              : v < 40.0f ? "Held notes keep a little of their vibrato"
                                          : "Held notes are left loose and natural",
                     "0 corrects every note equally. Turn it up and long, held notes are corrected more gently, "
                     "so they keep their natural wobble; short notes are still fixed quickly." };
        case 2:
            return { "FLEX",
                     v < 1.0f ? "Strict: every note is pulled in"
                              : v < 50.0f ? "Close notes fixed, big slides mostly left alone"
                                          : "Only notes that are already close get tuned",
                     "0 is strict. Turn it up and notes near a target are still tuned, but notes well away "
                     "from one (slides, scoops, blue notes) are left as you sang them." };
        case 3:
            return { "FORMANT",
                     std::abs (v) < 0.05f ? "Your natural throat"
                                          : v > 0.0f ? "Smaller throat: younger and lighter"
                                                     : "Bigger throat: deeper and darker",
                     "The size of the throat, without changing the pitch. 0 is natural." };
        case 4:
            return { "NOTE HOLD",
                     v < 1.0f ? juce::String ("Off: it can switch note straight away")
                              : "Notes must last at least " + juce::String (juce::roundToInt (v)) + " ms",
                     "Stops it flipping back and forth when you sing between two notes. Set it just under your "
                     "shortest real note. Big jumps (more than a tone) still switch at once." };
        default:
            return { "RETUNE SPEED",
                     v < 0.5f ? "Instant: the hard-tune effect"
                              : v < 15.0f ? "Fast: notes snap into place"
                                          : v < 60.0f ? "Medium: tight but natural"
                                                      : "Slow: gentle and hard to hear",
                     "How fast notes are pulled into tune. Low for the robot step, high to just fix the odd note. "
                     "Click notes on the piano to stop it landing on them." };
    }
}

double statusClockSeconds() noexcept
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

//==============================================================================
CorvaneView::CorvaneView (CorvaneProcessor& p)
    : processor (p),
      tuneOnPills (p.parameters, ParamIDs::tuneOn, Palette::orange, "ON"),
      sourcePills (p.parameters, ParamIDs::source, Palette::orange, {}),
      pitchView (p),
      speedKnob (p.parameters, ParamIDs::speed, "Retune Speed", Palette::orange),
      humanizeKnob (p.parameters, ParamIDs::humanize, "Humanize", Palette::orange),
      flexKnob (p.parameters, ParamIDs::flex, "Flex", Palette::orange),
      formantKnob (p.parameters, ParamIDs::formant, "Formant", Palette::orange),
      holdKnob (p.parameters, ParamIDs::hold, "Note Hold", Palette::orange),
      chainStrip (p),
      blockPanels (p),
      inGainKnob (p.parameters, ParamIDs::inGain, "Input", Palette::bright),
      outGainKnob (p.parameters, ParamIDs::outGain, "Output", Palette::bright),
      mixKnob (p.parameters, ParamIDs::mix, "Mix", Palette::bright),
      lowLatencyPills (p.parameters, ParamIDs::lowLatency, Palette::orange, "LOW LATENCY")
{
    auto& tree = processor.parameters;
    keyValue = tree.getRawParameterValue (ParamIDs::key);
    scaleValue = tree.getRawParameterValue (ParamIDs::scale);
    bypassValue = tree.getRawParameterValue (ParamIDs::bypass);
    lowLatencyValue = tree.getRawParameterValue (ParamIDs::lowLatency);
    for (int i = 0; i < 5; ++i)
        tuneKnobValues[i] = tree.getRawParameterValue (tuneKnobParamIDs[i]);

    setWantsKeyboardFocus (true);
    addMouseListener (this, true);

    // Header: the preset selector and its arrows (their menu and steps live with the presets).
    presetBox.setTextWhenNothingSelected ("Choose a preset");
    presetBox.setTooltip ("Factory presets (they keep your key and scale) and your own. Up/down arrow keys step through them.");
    addAndMakeVisible (presetBox);

    previousButton.setTooltip ("Previous preset");
    nextButton.setTooltip ("Next preset");
    previousButton.onClick = [this] { presetMenu.stepPreset (-1); };
    nextButton.onClick = [this] { presetMenu.stepPreset (+1); };
    addChildComponent (presetOverlay);
    addAndMakeVisible (previousButton);
    addAndMakeVisible (nextButton);

    bypassButton.setClickingTogglesState (true);
    bypassButton.setTooltip ("Bypass Corvane to hear your dry voice");
    if (auto* bypass = tree.getParameter (ParamIDs::bypass))
        bypassAttachment = std::make_unique<juce::ButtonParameterAttachment> (*bypass, bypassButton, tree.undoManager);
    addAndMakeVisible (bypassButton);

    setUpTuneControls();

    for (int i = 0; i < 5; ++i)
    {
        auto* knob = tuneKnob (i);
        knob->slider.setTooltip (tuneKnobTexts[i].tooltip);
        knob->setCaptions (tuneKnobTexts[i].leftCaption, tuneKnobTexts[i].rightCaption);
    }

    // The pitch view lies inside the TUNE card, whose colour is all that shows behind it.
    pitchView.setBackdrop (Palette::panel);
    addAndMakeVisible (pitchView);

    for (int i = 0; i < 5; ++i)
    {
        auto* knob = tuneKnob (i);
        addAndMakeVisible (*knob);

        // Starting a drag makes the knob the info card's subject, as hovering over it does.
        knob->slider.onDragStart = [this, i]
        {
            hoveredKnob = i;
            repaint (tuneArea);
        };
    }

    chainStrip.onSelect = [this] (int index)
    {
        chainStrip.selected = index;
        chainStrip.repaint();
        blockPanels.showPanel (index);
    };
    addAndMakeVisible (chainStrip);
    addAndMakeVisible (blockPanels);

    inGainKnob.slider.setTooltip ("Input level into the chain");
    outGainKnob.slider.setTooltip ("Output level");
    mixKnob.slider.setTooltip ("Blend the processed voice with your dry voice");
    addAndMakeVisible (inGainKnob);
    addAndMakeVisible (outGainKnob);
    addAndMakeVisible (mixKnob);

    lowLatencyPills.setTooltip ("For singing live through Corvane: 10 ms instead of 20. Deep voices gain less "
                                "(pitch correction has to hear about two cycles of your voice). The pitch tracking "
                                "is a little less steady on very low notes.");
    addAndMakeVisible (lowLatencyPills);

    // The first frame shows current values, not the construction defaults. The view is built
    // without the overlay; the first tick draws it only when the processor is bypassed.
    bypassShown.changed (false);
    timerCallback();
    startTimer (tickMilliseconds);
}

CorvaneView::~CorvaneView()
{
    stopTimer();
    removeMouseListener (this);
}

Knob* CorvaneView::tuneKnob (int index) noexcept
{
    Knob* knobs[] = { &speedKnob, &humanizeKnob, &flexKnob, &formantKnob, &holdKnob };
    return knobs[juce::jlimit (0, 4, index)];
}

int CorvaneView::currentKey() const noexcept   { return (int) keyValue->load (std::memory_order_relaxed); }
int CorvaneView::currentScale() const noexcept { return (int) scaleValue->load (std::memory_order_relaxed); }

//==============================================================================
void CorvaneView::showStatus (const juce::String& text)
{
    statusText = text;
    statusTime = statusClockSeconds();
    repaint();
}

void CorvaneView::resized()
{
    headerArea = headerBounds;
    tuneArea = tuneBounds;
    masterArea = masterBounds;
    meterArea = meterBounds;

    previousButton.setBounds (previousBounds);
    presetBox.setBounds (presetBounds);
    nextButton.setBounds (nextBounds);
    bypassButton.setBounds (bypassBounds);
    presetOverlay.setBounds (getLocalBounds());

    tuneOnPills.setBounds (tuneOnBounds);
    keyBox.setBounds (keyBounds);
    scaleBox.setBounds (scaleBounds);
    sourcePills.setBounds (sourceBounds);
    listenButton.setBounds (listenBounds);
    pitchView.setBounds (pitchViewBounds);

    for (int i = 0; i < 5; ++i)
        tuneKnob (i)->setBounds (tuneKnobBounds[i]);

    inGainKnob.setBounds (inGainBounds);
    outGainKnob.setBounds (outGainBounds);
    mixKnob.setBounds (mixBounds);
    lowLatencyPills.setBounds (lowLatencyBounds);

    chainStrip.setBounds (chainStripBounds);
    blockPanels.setBounds (blockPanelBounds);
}

//==============================================================================
void CorvaneView::timerCallback()
{
    // 1. Count ticks: the slower repaints below run every third one.
    ++ticks;

    // The preset box follows the current preset, and now and then the folder (files come and
    // go outside the plug-in).
    presetMenu.tick (ticks);

    // 2. Key and scale boxes with their spelling, and LISTEN.
    updateKeyAndScale();
    updateListenButton();

    // 3. The pitch view takes what the engine has published since the last tick.
    pitchView.pullFrames();

    // 4. The panel that shows.
    blockPanels.tickCurrent();

    // 5. The bypass overlay covers most of the view: repaint it all when it comes or goes, or
    //    when a paint since the last tick drew it otherwise (a bypass that came and went).
    if (bypassShown.changed (bypassValue->load (std::memory_order_relaxed) > 0.5f))
        repaint();

    // 6. What changes slowly or only counts on: the strip, the control row with the Listen line,
    //    the knob row with the info card, the MASTER card, and a status message while it shows;
    //    each only when what it shows changed since it was last asked to repaint.
    if (ticks % 3 == 0)
    {
        chainStrip.tick();

        if (controlRowShown.changed (controlRowContent()))
            repaint (tuneArea.getX(), tuneArea.getY(), tuneArea.getWidth(), 60);

        if (infoCardShown.changed (infoCardContent()))
        {
            const auto knobRow = speedKnob.getBounds().getUnion (holdKnob.getBounds());
            repaint (knobRow.getX(), knobRow.getY(), tuneArea.getRight() - knobRow.getX(), knobRow.getHeight());
        }

        if (masterShown.changed (masterContent()))
            repaint (masterArea);

        const double sinceStatus = statusClockSeconds() - statusTime;
        if (sinceStatus < statusBandSeconds
            && statusShown.changed (statusAlpha (sinceStatus)))
        {
            const auto strip = chainStrip.getBounds();
            repaint (strip.getX(), strip.getY(), strip.getWidth(), 30);
        }
    }

    // 7. Meters: each tick takes the peaks since the last one; a peak falls by 12 % a tick. They
    //    repaint when a bar's drawn height or colour changed, each within its own well.
    inLevel = juce::jmax (inLevel * meterFallPerTick, processor.inputPeak.exchange (0.0f));
    outLevel = juce::jmax (outLevel * meterFallPerTick, processor.outputPeak.exchange (0.0f));
    for (int meter = 0; meter < 2; ++meter)
    {
        if (metersShown[(size_t) meter].changed (meterContent (meter)))
        {
            // A clip that ends exactly at the bar's edge makes JUCE draw its last column a shade
            // apart: the area reaches a little past it, as far as the 0 dB mark does.
            const auto bar = meterBar (meter);
            repaint (bar.withHeight (juce::jmax (0.0f, bar.getHeight() - 16.0f)).expanded (2.0f, 1.0f).getSmallestIntegerContainer());
        }
    }
}

namespace
{
    int enabledMask (std::initializer_list<const juce::Component*> components)
    {
        int mask = 0, bit = 1;
        for (const auto* c : components)
        {
            if (c->isEnabled())
                mask |= bit;
            bit <<= 1;
        }
        return mask;
    }

    // The meter's bar as drawLevelMeter draws it.
    std::pair<float, bool> meterBarShown (float level)
    {
        const float db = level > 0.0f ? juce::jmax (-60.0f, 20.0f * std::log10 (level)) : -60.0f;
        return { juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 66.0f), db > -0.1f };
    }
}

CorvaneView::ControlRowContent CorvaneView::controlRowContent() const
{
    const auto line = currentListenLine();
    return { line.text, line.text.isEmpty() ? 0u : line.colour.getARGB(),
             enabledMask ({ &tuneOnPills, &keyBox, &scaleBox, &sourcePills, &listenButton }) };
}

CorvaneView::InfoCardContent CorvaneView::infoCardContent() const
{
    const int knob = hoveredKnob >= 1 && hoveredKnob <= 4 ? hoveredKnob : 0;
    const float value = tuneKnobValues[knob] != nullptr ? tuneKnobValues[knob]->load (std::memory_order_relaxed) : 0.0f;
    return { knob, describeTuneKnobValue (knob, value),
             enabledMask ({ &speedKnob, &humanizeKnob, &flexKnob, &formantKnob, &holdKnob }) };
}

CorvaneView::MasterContent CorvaneView::masterContent() const
{
    return { processor.midiReceived.load (std::memory_order_relaxed),
             processor.sidechainActive.load (std::memory_order_relaxed),
             latencyText (processor.getLatencySamples(), processor.currentSampleRate.load (std::memory_order_relaxed),
                          lowLatencyValue->load (std::memory_order_relaxed) > 0.5f),
             enabledMask ({ &inGainKnob, &outGainKnob, &mixKnob, &lowLatencyPills }) };
}

CorvaneView::MeterContent CorvaneView::meterContent (int meter) const
{
    const auto bar = meterBarShown (meter == 0 ? inLevel : outLevel);
    return { bar.first, bar.second };
}

juce::Rectangle<float> CorvaneView::meterBar (int meter) const
{
    const auto m = meterArea.toFloat();
    return { meter == 0 ? m.getX() : m.getRight() - 9.0f, m.getY(), 9.0f, m.getHeight() };
}

//==============================================================================
void CorvaneView::mouseEnter (const juce::MouseEvent& e)
{
    updateMouseCursor();

    for (int i = 0; i < 5; ++i)
    {
        auto* knob = tuneKnob (i);

        if (e.eventComponent == knob || knob->isParentOf (e.eventComponent))
        {
            if (i != hoveredKnob)
            {
                hoveredKnob = i;
                repaint (tuneArea);
            }
            break;
        }
    }
}

void CorvaneView::mouseExit (const juce::MouseEvent&) { updateMouseCursor(); }
void CorvaneView::mouseUp (const juce::MouseEvent&)   { updateMouseCursor(); }

void CorvaneView::mouseDown (const juce::MouseEvent& e)
{
    // The menu about to open lists the folder as it is now.
    if (e.eventComponent == &presetBox || presetBox.isParentOf (e.eventComponent))
        presetMenu.rescan();

    // The preset card keeps the focus in its name field.
    if (presetOverlay.isVisible())
        return;

    // Taking the focus lets the arrow keys reach the view, but a click inside an open text
    // editor (a knob's typed value) must stay there: taking the focus would close it.
    auto* target = e.eventComponent;
    const bool inTextEditor = dynamic_cast<juce::TextEditor*> (target) != nullptr
                              || (target != nullptr && target->findParentComponentOfClass<juce::TextEditor>() != nullptr);

    if (! inTextEditor)
        grabKeyboardFocus();
}

bool CorvaneView::keyPressed (const juce::KeyPress& key)
{
    return presetMenu.keyPressed (key);
}

void CorvaneView::focusGained (FocusChangeType)
{
    // The window gets the focus back after a popup menu closes and JUCE returns it to the view,
    // even when the preset card the menu opened has since given it to its name field.
    presetOverlay.keepKeyboard();
}

juce::Rectangle<int> CorvaneView::getListenLineArea() const noexcept
{
    const auto button = listenButton.getBounds();
    return { button.getRight() + 12, button.getY(),
             tuneArea.getRight() - button.getRight() - 30, button.getHeight() };
}

} // namespace corvane
