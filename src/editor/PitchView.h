#pragma once

// The live pitch display of the TUNE card: the last five seconds of the voice as two traces
// (what was sung, what comes out) over a vertical keyboard of 19 semitone lanes that follows the
// singer, with the lanes the tuner allows lit, and a readout column that names the target note,
// shows how far off the voice is and how hard the tuner pulls.
//
// It has no timer: the main view's tick calls pullFrames, which drains the engine's pitch FIFO
// (this view is its only reader) and takes everything paint needs, so paint reads no atomics
// beyond the parameter values it spells notes with.

#include <juce_gui_basics/juce_gui_basics.h>

#include "ShownContent.h"
#include "dsp/ChainStatus.h"

#include <array>
#include <atomic>
#include <vector>

class CorvaneProcessor;

namespace corvane
{

class PitchView : public juce::Component
{
public:
    explicit PitchView (CorvaneProcessor& processorToShow);

    // Drains the engine's pitch FIFO into the history, moves the lanes towards the singer and
    // updates the readout; called by the main view on every 22 ms tick.
    void pullFrames();

    // Appends `count` frames of the engine's frame array from `start`.
    void appendFrames (int start, int count);

    // The texts the readout column draws now: its title, the note, and the three status lines
    // (the third empty when no harmony notes are shown).
    struct ReadoutTexts
    {
        juce::String title, note, sung, pull, harmony;

        bool operator== (const ReadoutTexts& o) const
        {
            return title == o.title && note == o.note && sung == o.sung && pull == o.pull && harmony == o.harmony;
        }
    };
    ReadoutTexts getReadoutTexts() const;

    /** The colour of what lies behind the view. An opaque one makes the view fill it and say it is
        opaque, so a repaint of the view never repaints what lies behind it. */
    void setBackdrop (juce::Colour colour);

    // What the view holds, for the editor's tests and benchmark.
    const std::vector<PitchFrame>& getHistory() const noexcept { return history; }
    bool isNoteShown() const noexcept;
    float getCentre() const noexcept { return centre; }
    juce::Rectangle<int> getLaneArea() const noexcept { return lanes; }
    juce::Rectangle<int> getKeyboardArea() const noexcept { return keyboard; }
    juce::Rectangle<int> getReadoutArea() const noexcept { return readout; }
    float yOfNote (float note) const noexcept;
    int noteAt (float y) const noexcept;

    //==============================================================================
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // How long the history reaches back, and how much of it the lanes show.
    static constexpr double historySeconds = 5.5;
    static constexpr double shownSeconds = 5.0;

private:
    void paintHistory (juce::Graphics& g);
    void paintReadout (juce::Graphics& g);

    static juce::String noteLabel (int note, bool withOctave, int key, int scale);
    bool midiDecides() const;
    static float read (const std::atomic<float>* value) noexcept;

    CorvaneProcessor& processor;
    std::vector<PitchFrame> history;
    double latestTime = 0.0;
    float centre = 60.0f;
    float meanNote = 60.0f;
    juce::Rectangle<int> lanes, keyboard, readout;
    int hoveredNote = -999;
    int shownNote = 0;
    float errorCents = 0.0f;
    float pullCents = 0.0f;
    double lastVoicedTime = -10.0;
    int allowedMask = -1;
    int heldMask = 0;
    int harmonyNotes[2] { -1, -1 };

    // The parameters the view reads, looked up once.
    const std::atomic<float>* keyValue = nullptr;
    const std::atomic<float>* scaleValue = nullptr;
    const std::atomic<float>* sourceValue = nullptr;
    const std::atomic<float>* tuneOnValue = nullptr;
    std::array<const std::atomic<float>*, 12> flipValues {};

    // What the lanes (with the keyboard) and the readout last showed: a tick repaints each part
    // only when what it shows changed, so a still picture costs no drawing.
    // While no trace reaches into the lanes (a silent input), the clock moves only the second
    // grid: the content then leaves the clock out, and the tick repaints just the grid's lines.
    struct LanesContent
    {
        bool traces = false, hint = false;
        double latestTime = 0.0, lastVoicedTime = 0.0; // only while traces show
        size_t frames = 0;                              // only while traces show
        float centre = 0.0f;
        int mask = 0, current = 0, hovered = 0, key = 0, scale = 0;

        bool operator== (const LanesContent& o) const
        {
            return traces == o.traces && hint == o.hint && latestTime == o.latestTime
                && lastVoicedTime == o.lastVoicedTime && frames == o.frames && centre == o.centre && mask == o.mask
                && current == o.current && hovered == o.hovered && key == o.key && scale == o.scale;
        }
    };

    // The readout repaints by rows: the big note changes with the note, the meter's needle and
    // the status lines with every few cents, the title with the key.
    struct ReadoutContent
    {
        juce::String title;
        juce::String note;                 // with its colour and octave
        bool noteLit = false;
        int octave = 0;
        bool shown = false;                // the needle and dot, while a note shows
        float errorCents = 0.0f, pullCents = 0.0f;
        juce::String sung, pull, harmony;  // the status lines, with the pull line's colour
        bool pullLit = false;
    };

    struct TitleRow
    {
        juce::String title;
        bool operator== (const TitleRow& o) const { return title == o.title; }
    };

    struct NoteRow
    {
        juce::String note;
        bool lit = false;
        int octave = 0;
        bool operator== (const NoteRow& o) const { return note == o.note && lit == o.lit && octave == o.octave; }
    };

    struct MeterRow
    {
        bool shown = false;
        float errorCents = 0.0f, pullCents = 0.0f;
        bool operator== (const MeterRow& o) const
        {
            return shown == o.shown && errorCents == o.errorCents && pullCents == o.pullCents;
        }
    };

    struct LinesRow
    {
        juce::String sung, pull, harmony;
        bool shown = false, pullLit = false;
        bool operator== (const LinesRow& o) const
        {
            return sung == o.sung && pull == o.pull && harmony == o.harmony && shown == o.shown && pullLit == o.pullLit;
        }
    };

    // Where the readout's parts draw, in the order they are laid out.
    struct ReadoutLayout
    {
        juce::Rectangle<float> column, title, note, meter, sung, pull, harmony;
        juce::Point<float> meterCentre;
        float meterRadius = 0.0f;
    };

    ReadoutLayout readoutLayout() const;
    juce::Rectangle<int> readoutRowArea (float top, float bottom) const;
    juce::Rectangle<int> titleRowArea (const ReadoutLayout&) const;
    juce::Rectangle<int> noteRowArea (const ReadoutLayout&) const;
    juce::Rectangle<int> meterRowArea (const ReadoutLayout&) const;
    juce::Rectangle<int> linesRowArea (const ReadoutLayout&) const;

    LanesContent lanesContent() const;
    bool tracesInView() const;
    bool hintShown() const;
    juce::Rectangle<int> lanesRepaintArea() const;
    float gridLineX (double clockTime, int line) const;
    void repaintGridLines (double before, double now);
    ReadoutContent readoutContent (const ReadoutTexts&) const;
    static TitleRow titleRow (const ReadoutContent& c) { return { c.title }; }
    static NoteRow noteRow (const ReadoutContent& c) { return { c.note, c.noteLit, c.octave }; }
    static MeterRow meterRow (const ReadoutContent& c) { return { c.shown, c.errorCents, c.pullCents }; }
    static LinesRow linesRow (const ReadoutContent& c) { return { c.sung, c.pull, c.harmony, c.shown, c.pullLit }; }

    juce::Colour backdrop;
    ShownContent<LanesContent> lanesShown;
    double gridTime = 0.0; // the clock the second grid was last repainted for
    ShownContent<TitleRow> titleShown;
    ShownContent<NoteRow> noteShown;
    ShownContent<MeterRow> meterShown;
    ShownContent<LinesRow> linesShown;

    // Reused by paint so that drawing the traces allocates nothing once they have grown.
    juce::Path sungTrace, tunedTrace;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchView)
};

} // namespace corvane
