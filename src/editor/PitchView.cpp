#include "PitchView.h"

#include "Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"
#include "dsp/engine/KeyDetector.h"

#include <algorithm>
#include <cmath>

namespace corvane
{

namespace
{
    constexpr int numLanes = 19;
    constexpr float halfLanes = 9.5f;
    constexpr int historyCapacity = 8192;

    // The mean that the lanes follow, and how quickly (per tick).
    constexpr double meanSeconds = 2.5;
    constexpr int minFramesForMean = 10;
    constexpr float centreFollow = 0.08f;
    constexpr float lowestCentre = 30.0f, highestCentre = 96.0f;

    // The readout speaks of the newest voiced frame of this window, smoothed per tick.
    constexpr double readoutWindow = 0.08;
    constexpr float readoutFollow = 0.35f;
    constexpr double noteShownFor = 0.3;
    constexpr double hintAfterSilence = 4.0;

    // A clock that runs back by more than this was reset: the old history is meaningless.
    constexpr double clockJumpBack = 1.0;

    // Trace points join into one line only while frames come this close in time and height.
    constexpr double traceGap = 0.06;
    constexpr float traceJump = 0.4f;
    constexpr double traceReach = 5.05;

    constexpr int readoutWidth = 236, keyboardWidth = 46, readoutGap = 10;

    constexpr float meterSweep = 1.05f;   // radians either side of straight up for +-50 cents

    const juce::Colour blackKey { 0xff1b2129 }, whiteKey { 0xff2d3640 };
    const juce::Colour allowedBlackKey { 0xff3a3028 }, allowedWhiteKey { 0xff4a3a2a };

    bool isBlackKey (int pitchClass)
    {
        return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
    }

    int pitchClassOfNote (int note) { return ((note % 12) + 12) % 12; }

    float meterAngle (float cents) { return juce::jlimit (-1.0f, 1.0f, cents / 50.0f) * meterSweep; }

    juce::Point<float> onMeter (juce::Point<float> centre, float radius, float angle)
    {
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }

    // Takes a row of up to `height` pixels from the top of what is left of the column.
    juce::Rectangle<float> takeRow (juce::Rectangle<float>& column, float height)
    {
        return column.removeFromTop (juce::jmin (height, column.getHeight()));
    }
}

PitchView::PitchView (CorvaneProcessor& processorToShow)
    : processor (processorToShow)
{
    history.reserve (historyCapacity);

    auto& tree = processor.parameters;
    keyValue = tree.getRawParameterValue (ParamIDs::key);
    scaleValue = tree.getRawParameterValue (ParamIDs::scale);
    sourceValue = tree.getRawParameterValue (ParamIDs::source);
    tuneOnValue = tree.getRawParameterValue (ParamIDs::tuneOn);

    for (int n = 0; n < 12; ++n)
        flipValues[(size_t) n] = tree.getRawParameterValue (flipParamID (n));
}

float PitchView::read (const std::atomic<float>* value) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

//==============================================================================
void PitchView::appendFrames (int start, int count)
{
    const auto& frames = processor.chain.pitchFrames;

    for (int i = juce::jmax (0, start); i < start + count && i < (int) frames.size(); ++i)
        history.push_back (frames[(size_t) i]);
}

void PitchView::pullFrames()
{
    auto& chain = processor.chain;

    // 1. Drain the FIFO.
    if (const int ready = chain.pitchFifo.getNumReady(); ready > 0)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        chain.pitchFifo.prepareToRead (ready, start1, size1, start2, size2);
        appendFrames (start1, size1);
        appendFrames (start2, size2);

        if (! history.empty())
        {
            const double newest = history.back().time;

            if (latestTime > newest + clockJumpBack)
                history.erase (history.begin(), history.end() - 1);

            latestTime = newest;

            const auto firstKept = std::find_if (history.begin(), history.end(), [this] (const PitchFrame& f)
                                                 { return f.time >= latestTime - historySeconds; });
            history.erase (history.begin(), firstKept);
        }

        chain.pitchFifo.finishedRead (size1 + size2);
    }

    // 2. The mean output note of the last seconds, where the lanes head.
    if (! history.empty())
    {
        double sum = 0.0;
        int count = 0;

        for (auto f = history.rbegin(); f != history.rend() && f->time > latestTime - meanSeconds; ++f)
        {
            if (f->outputNote > 0.0f)
            {
                sum += f->outputNote;
                ++count;
            }
        }

        if (count > minFramesForMean)
            meanNote = (float) (sum / count);
    }

    // 3. Glide there, on every tick.
    centre = juce::jlimit (lowestCentre, highestCentre, centre + (meanNote - centre) * centreFollow);

    // 4. The readout follows the newest voiced frame.
    if (! history.empty())
    {
        for (auto f = history.rbegin(); f != history.rend() && f->time > latestTime - readoutWindow; ++f)
        {
            if (f->detectedNote <= 0.0f)
                continue;

            lastVoicedTime = f->time;
            shownNote = f->targetNote >= 0 ? (int) f->targetNote : juce::roundToInt (f->outputNote);
            errorCents += ((f->detectedNote - (float) shownNote) * 100.0f - errorCents) * readoutFollow;
            pullCents += ((f->outputNote - f->detectedNote) * 100.0f - pullCents) * readoutFollow;
            break;
        }
    }

    // 5. What paint needs from the engine, taken once per tick.
    allowedMask = chain.allowedNoteMask.load (std::memory_order_relaxed);
    heldMask = chain.heldNoteMask.load (std::memory_order_relaxed);
    harmonyNotes[0] = chain.status.getInt (ChainStatus::harmonyNote1);
    harmonyNotes[1] = chain.status.getInt (ChainStatus::harmonyNote2);

    // 6. Repaint each part only when what it shows changed: the lanes move with every frame
    //    and with the centre, the readout with its texts and meter. With no trace in the lanes
    //    only the second grid moves with the clock: its lines are repainted where they were and
    //    where they are now.
    if (lanesShown.changed (lanesContent()))
    {
        repaint (lanesRepaintArea());
    }
    else if (latestTime != gridTime)
    {
        repaintGridLines (gridTime, latestTime);
    }
    gridTime = latestTime;

    const auto shownNow = readoutContent (getReadoutTexts());
    const auto layout = readoutLayout();
    if (titleShown.changed (titleRow (shownNow)))
        repaint (titleRowArea (layout));
    if (noteShown.changed (noteRow (shownNow)))
        repaint (noteRowArea (layout));
    if (meterShown.changed (meterRow (shownNow)))
        repaint (meterRowArea (layout));
    if (linesShown.changed (linesRow (shownNow)))
        repaint (linesRowArea (layout));
}

PitchView::LanesContent PitchView::lanesContent() const
{
    LanesContent c;
    c.traces = tracesInView();
    c.hint = hintShown();

    if (c.traces)
    {
        c.latestTime = latestTime;
        c.lastVoicedTime = lastVoicedTime;
        c.frames = history.size();
    }

    c.centre = centre;
    c.mask = allowedMask;
    c.current = isNoteShown() ? shownNote : -1;
    c.hovered = hoveredNote;
    c.key = (int) read (keyValue);
    c.scale = (int) read (scaleValue);
    return c;
}

bool PitchView::tracesInView() const
{
    for (auto f = history.rbegin(); f != history.rend() && f->time >= latestTime - traceReach; ++f)
        if (f->detectedNote > 0.0f || f->outputNote > 0.0f)
            return true;

    return false;
}

bool PitchView::hintShown() const
{
    return history.empty() || latestTime - lastVoicedTime > hintAfterSilence;
}

juce::Rectangle<int> PitchView::lanesRepaintArea() const
{
    // It reaches a little into the gap before the readout: JUCE draws the last column of the
    // glow at "now" a shade apart when the clip ends exactly at its edge.
    return lanes.getUnion (keyboard).withTrimmedRight (-juce::jlimit (0, 2, readout.getX() - lanes.getRight()));
}

float PitchView::gridLineX (double clockTime, int line) const
{
    const double second = std::floor (clockTime) - line + 1;
    const auto laneArea = lanes.toFloat();
    return laneArea.getRight() - (float) ((clockTime - second) / shownSeconds) * laneArea.getWidth();
}

void PitchView::repaintGridLines (double before, double now)
{
    // A line is one pixel wide at a fractional x: it touches two columns, and one more either
    // side once anti-aliased at another scale. Where a line was and where it is now make one area
    // (the window sends each area to the display on its own); a line that leaves the lanes on the
    // left comes in on the right as the next second's.
    auto column = [this] (float x) { return juce::Range<int> ((int) std::floor (x) - 1, (int) std::floor (x) + 3); };

    for (int j = 1; j <= 4; ++j)
    {
        const float wasX = gridLineX (before, j), isX = gridLineX (now, j);
        const bool was = wasX > (float) lanes.getX(), is = isX > (float) lanes.getX();

        if (was && is && std::abs (wasX - isX) < 8.0f)
        {
            const auto span = column (wasX).getUnionWith (column (isX));
            repaint (span.getStart(), lanes.getY(), span.getLength(), lanes.getHeight());
            continue;
        }

        for (const auto& [shown, x] : { std::pair<bool, float> { was, wasX }, std::pair<bool, float> { is, isX } })
            if (shown)
                repaint (column (x).getStart(), lanes.getY(), 4, lanes.getHeight());
    }
}

PitchView::ReadoutContent PitchView::readoutContent (const ReadoutTexts& texts) const
{
    const bool tuneOn = read (tuneOnValue) > 0.5f;
    ReadoutContent c;
    c.title = texts.title;
    c.note = texts.note;
    c.shown = isNoteShown();
    c.noteLit = c.shown && (std::abs (errorCents) < 8.0f || tuneOn);
    c.octave = c.shown ? shownNote / 12 - 1 : 0;

    if (c.shown)
    {
        c.errorCents = errorCents;
        c.pullCents = pullCents;
    }

    c.sung = texts.sung;
    c.pull = texts.pull;
    c.harmony = texts.harmony;
    c.pullLit = c.shown && tuneOn;
    return c;
}

PitchView::ReadoutLayout PitchView::readoutLayout() const
{
    ReadoutLayout l;
    auto column = readout.toFloat().withTrimmedLeft (14.0f).withTrimmedRight (14.0f).withTrimmedTop (10.0f).withTrimmedBottom (10.0f);
    l.column = column;
    l.title = takeRow (column, 16.0f);
    l.note = takeRow (column, 78.0f);
    l.meter = takeRow (column, 50.0f);
    takeRow (column, 4.0f);
    l.sung = takeRow (column, 18.0f);
    l.pull = takeRow (column, 18.0f);
    l.harmony = takeRow (column, 18.0f);

    const float hm = l.meter.getHeight();
    l.meterCentre = { l.column.getCentreX(), l.meter.getY() + hm - 4.0f };
    l.meterRadius = juce::jmin (1.05f * hm, 0.46f * l.column.getWidth());
    return l;
}

// Each row's area spans the readout's width, a pixel past what it draws (a clip that ends
// exactly at a shape's edge makes JUCE draw that edge a shade apart).
juce::Rectangle<int> PitchView::readoutRowArea (float top, float bottom) const
{
    return juce::Rectangle<float>::leftTopRightBottom ((float) readout.getX(), top, (float) readout.getRight(), bottom)
        .expanded (0.0f, 2.0f).getSmallestIntegerContainer();
}

juce::Rectangle<int> PitchView::titleRowArea (const ReadoutLayout& l) const
{
    return readoutRowArea (l.title.getY(), l.title.getBottom());
}

juce::Rectangle<int> PitchView::noteRowArea (const ReadoutLayout& l) const
{
    return readoutRowArea (l.note.getY(), l.note.getBottom());
}

juce::Rectangle<int> PitchView::meterRowArea (const ReadoutLayout& l) const
{
    // The needle and the dot move within the arc's radius (the dot is 5 px past it). The rest of
    // the meter (the arc, its ticks, FLAT and SHARP) never changes: it is redrawn here only where
    // this area overlaps it.
    const float reach = l.meterRadius + 14.0f;
    return juce::Rectangle<float> (l.meterCentre.x - reach, l.meterCentre.y - reach, 2.0f * reach, reach + 8.0f)
        .getIntersection (readout.toFloat()).getSmallestIntegerContainer();
}

juce::Rectangle<int> PitchView::linesRowArea (const ReadoutLayout& l) const
{
    // The rows end where the harmony row does, even when a short view leaves it empty.
    return readoutRowArea (l.sung.getY(), l.harmony.getBottom());
}

bool PitchView::isNoteShown() const noexcept
{
    return latestTime - lastVoicedTime < noteShownFor && shownNote >= 0;
}

//==============================================================================
float PitchView::yOfNote (float note) const noexcept
{
    return (centre + halfLanes - note) / (float) numLanes * (float) lanes.getHeight() + (float) lanes.getY();
}

int PitchView::noteAt (float y) const noexcept
{
    if (lanes.getHeight() <= 0)
        return juce::roundToInt (centre);

    return juce::roundToInt (centre + halfLanes - (y - (float) lanes.getY()) / (float) lanes.getHeight() * (float) numLanes);
}

bool PitchView::midiDecides() const
{
    return read (sourceValue) > 0.5f && processor.chain.heldNoteMask.load (std::memory_order_relaxed) != 0;
}

juce::String PitchView::noteLabel (int note, bool withOctave, int key, int scale)
{
    auto label = noteNameInKey (pitchClassOfNote (note), key, scale);

    if (withOctave)
        label << (note / 12 - 1);

    return label;
}

PitchView::ReadoutTexts PitchView::getReadoutTexts() const
{
    ReadoutTexts texts;
    const bool shown = isNoteShown();
    const int key = (int) read (keyValue);
    const int scale = (int) read (scaleValue);

    if (read (sourceValue) > 0.5f && heldMask != 0)
    {
        texts.title = "NOTES FROM MIDI";
    }
    else
    {
        texts.title = noteNameInKey (key, key, scale) + " "
                      + scaleNames[juce::jlimit (0, scaleNames.size() - 1, scale)].toUpperCase();

        if (std::any_of (flipValues.begin(), flipValues.end(), [] (auto* v) { return read (v) > 0.5f; }))
            texts.title << " (EDITED)";
    }

    texts.note = shown ? noteLabel (shownNote, false, key, scale) : juce::String ("-");

    if (shown)
    {
        const int k = juce::roundToInt (errorCents);
        texts.sung = std::abs (k) > 3 ? "You sang " + juce::String (std::abs (k)) + (k > 0 ? " cents sharp" : " cents flat")
                                      : juce::String ("You sang it in tune");

        if (read (tuneOnValue) > 0.5f)
        {
            const int p = juce::roundToInt (pullCents);
            texts.pull = std::abs (p) > 2 ? "Pulling " + juce::String (std::abs (p)) + " cents " + (p >= 1 ? "up" : "down")
                                          : juce::String ("No correction needed");
        }
        else
        {
            texts.pull = "Tune is off";
        }

        juce::StringArray harmony;
        for (const int note : harmonyNotes)
            if (note >= 0)
                harmony.add (noteLabel (note, true, key, scale));

        if (! harmony.isEmpty())
            texts.harmony = "Harmony: " + harmony.joinIntoString (" + ");
    }
    else
    {
        texts.sung = "Waiting for a note";
        texts.pull = " ";
    }

    return texts;
}

//==============================================================================
void PitchView::resized()
{
    const int width = getWidth(), height = getHeight();
    const int rw = juce::jmin (width, readoutWidth);
    readout = { width - rw, 0, rw, height };

    int rest = width - rw;
    rest -= juce::jmin (rest, readoutGap);

    const int kw = juce::jmin (rest, keyboardWidth);
    keyboard = { 0, 0, kw, height };
    lanes = { kw, 0, rest - kw, height };
}

void PitchView::setBackdrop (juce::Colour colour)
{
    backdrop = colour;
    setOpaque (colour.isOpaque());
    repaint();
}

void PitchView::paint (juce::Graphics& g)
{
    if (! backdrop.isTransparent())
    {
        // The ground under the lanes and the readout's column cover all but their rounded
        // corners and the gap between them, each with an opaque fill wherever a repaint reaches
        // it: the backdrop need only be laid there. (A rectangle the clip leaves out loses only
        // the device pixels wholly inside it, at any scale.)
        const juce::Graphics::ScopedSaveState state (g);
        for (const auto& covered : { lanes.getUnion (keyboard), readout })
        {
            g.excludeClipRegion (covered.reduced (10, 1));
            g.excludeClipRegion (covered.reduced (1, 10));
        }
        g.fillAll (backdrop);
    }

    // A repaint of the readout need not lay out the lanes' labels, nor the other way round.
    if (g.clipRegionIntersects (lanes.getUnion (keyboard)))
        paintHistory (g);
    if (g.clipRegionIntersects (readout))
        paintReadout (g);
}

void PitchView::paintHistory (juce::Graphics& g)
{
    // The key spells the labels as the content reported here says, whatever the tree holds by
    // the time the labels are drawn.
    const auto content = lanesContent();
    lanesShown.drawn (content);

    const auto area = lanes.getUnion (keyboard);
    const auto laneArea = lanes.toFloat();
    const float m = (float) lanes.getHeight() / (float) numLanes;

    // 1. The ground, and nothing drawn outside it.
    g.setColour (Palette::background.brighter (0.02f));
    g.fillRoundedRectangle (area.toFloat(), 8.0f);

    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (area);

        // 2. Which lanes are lit.
        const int mask = allowedMask < 0 ? 4095 : allowedMask;
        const int current = isNoteShown() ? shownNote : -1;

        // 3. Lanes and keys.
        const int lowest = (int) std::floor (centre - halfLanes) - 1;
        const int highest = (int) std::ceil (centre + halfLanes) + 1;
        const bool keysInClip = g.clipRegionIntersects (keyboard); // a grid column has no labels to lay out

        for (int i = lowest; i <= highest; ++i)
        {
            const int pc = pitchClassOfNote (i);
            const bool allowed = ((mask >> pc) & 1) != 0;
            const float top = yOfNote ((float) i) - m / 2.0f;

            if (i == current)
            {
                g.setColour (Palette::orange.withAlpha ((juce::uint8) 41));
                g.fillRect (laneArea.getX(), top, laneArea.getWidth(), m);
            }
            else if (allowed)
            {
                g.setColour (Palette::surface.withAlpha ((juce::uint8) 140));
                g.fillRect (laneArea.getX(), top + 0.5f, laneArea.getWidth(), juce::jmax (0.0f, m - 1.0f));
            }

            if (pc == 0)
            {
                g.setColour (Palette::border.brighter (0.1f));
                g.fillRect (laneArea.getX(), top + m - 0.5f, laneArea.getWidth(), 1.0f);
            }

            auto key = isBlackKey (pc) ? (allowed ? allowedBlackKey : blackKey) : (allowed ? allowedWhiteKey : whiteKey);
            if (i == current)
                key = Palette::orange.withAlpha ((juce::uint8) 217);
            if (i == hoveredNote)
                key = key.brighter (0.25f);

            g.setColour (key);
            g.fillRect ((float) keyboard.getX(), top + 0.5f, (float) juce::jmax (0, keyboard.getWidth()), juce::jmax (0.0f, m - 1.0f));

            if (m > 8.0f && keysInClip)
            {
                g.setColour (i == current ? Palette::background
                                          : allowed ? Palette::text : Palette::textDim.withAlpha ((juce::uint8) 153));
                g.setFont (editorFont (juce::jmin (10.5f, 0.85f * m), allowed || pc == 0));
                g.drawText (noteLabel (i, pc == 0, content.key, content.scale),
                            juce::Rectangle<float> ((float) keyboard.getX() + 5.0f, top + 0.5f,
                                                    juce::jmax (0.0f, (float) keyboard.getWidth() - 10.0f), juce::jmax (0.0f, m - 1.0f)),
                            juce::Justification::centredLeft, true);
            }
        }

        // 4. Whole seconds of the engine clock, scrolling left.
        g.setColour (Palette::border.withAlpha ((juce::uint8) 89));
        for (int j = 1; j <= 4; ++j)
        {
            const float x = gridLineX (latestTime, j);
            if (x > laneArea.getX())
                g.fillRect (x, laneArea.getY(), 1.0f, laneArea.getHeight());
        }

        // 5. The two traces, within the lanes.
        g.reduceClipRegion (lanes);
        sungTrace.clear();
        tunedTrace.clear();

        struct TraceState
        {
            bool drawn = false;
            double time = 0.0;
            float y = 0.0f;
            juce::Point<float> last;   // the last point put on the path
        };
        TraceState sung, tuned;

        // A high voice sends several frames per drawn pixel; points closer than half a device
        // pixel to the last one drawn add nothing visible, only stroking time.
        const float minStep = 0.5f / juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());

        auto extend = [&] (juce::Path& path, TraceState& state, double time, float note)
        {
            if (time < latestTime - traceReach || note <= 0.0f)
            {
                state.drawn = false;
                return;
            }

            const juce::Point<float> point { laneArea.getRight() - (float) ((latestTime - time) / shownSeconds) * laneArea.getWidth(),
                                             yOfNote (note) };

            if (state.drawn && time - state.time < traceGap && std::abs (point.y - state.y) < traceJump * laneArea.getHeight())
            {
                if (std::abs (point.x - state.last.x) >= minStep || std::abs (point.y - state.last.y) >= minStep)
                {
                    path.lineTo (point);
                    state.last = point;
                }
            }
            else
            {
                path.startNewSubPath (point);
                state.last = point;
            }

            state.drawn = true;
            state.time = time;
            state.y = point.y;
        };

        for (const auto& f : history)
        {
            extend (sungTrace, sung, f.time, f.detectedNote);
            extend (tunedTrace, tuned, f.time, f.outputNote);
        }

        // 6. The voice thin; the tuned line with a glow.
        g.setColour (Palette::steel.withAlpha ((juce::uint8) 191));
        g.strokePath (sungTrace, juce::PathStrokeType (1.4f));
        g.setColour (Palette::orange.withAlpha ((juce::uint8) 36));
        g.strokePath (tunedTrace, juce::PathStrokeType (8.0f));
        g.setColour (Palette::orange.withAlpha ((juce::uint8) 76));
        g.strokePath (tunedTrace, juce::PathStrokeType (4.5f));
        g.setColour (Palette::orange);
        g.strokePath (tunedTrace, juce::PathStrokeType (2.2f));

        // 7. "Now" glows faintly at the right edge.
        const float fadeX = laneArea.getRight() - 40.0f;
        g.setGradientFill (juce::ColourGradient (Palette::background.withAlpha ((juce::uint8) 0), fadeX, laneArea.getY(),
                                                 Palette::orange.withAlpha ((juce::uint8) 20), laneArea.getRight(), laneArea.getY(), false));
        g.fillRect (fadeX, laneArea.getY(), 40.0f, laneArea.getHeight());
    }

    // 8. The legend.
    g.setFont (editorFont (10.0f, true));
    const float rowX = laneArea.getX() + 10.0f, rowY = laneArea.getY() + 6.0f;
    const float rowH = juce::jmin (14.0f, laneArea.getHeight() - 12.0f);
    const float rowW = laneArea.getWidth() - 20.0f;

    if (rowH > 0.0f && rowW > 14.0f)
    {
        const float midY = rowY + rowH / 2.0f;
        const float tunedW = juce::jmin (rowW - 14.0f, 52.0f);

        g.setColour (Palette::orange);
        g.fillRoundedRectangle (rowX, midY - 1.5f, 14.0f, 3.0f, 1.5f);
        g.drawText ("TUNED", juce::Rectangle<float> (rowX + 19.0f, rowY, juce::jmax (0.0f, tunedW - 5.0f), rowH),
                    juce::Justification::centredLeft, true);

        const float voiceX = rowX + 14.0f + tunedW;
        if (voiceX + 14.0f <= rowX + rowW)
        {
            g.setColour (Palette::steel);
            g.fillRoundedRectangle (voiceX, midY - 0.75f, 14.0f, 1.5f, 0.75f);
            const float textW = juce::jmin (90.0f, rowX + rowW - (voiceX + 19.0f));
            if (textW > 0.0f)
                g.drawText ("YOUR VOICE", juce::Rectangle<float> (voiceX + 19.0f, rowY, textW, rowH),
                            juce::Justification::centredLeft, true);
        }
    }

    // 9. Nothing heard for a while: say what the view is for.
    if (hintShown())
    {
        g.setColour (Palette::textDim.withAlpha ((juce::uint8) 204));
        g.setFont (editorFont (13.0f));
        g.drawText ("Sing, or play a vocal track, and your pitch draws here", lanes, juce::Justification::centred, true);
    }
}

void PitchView::paintReadout (juce::Graphics& g)
{
    const auto texts = getReadoutTexts();
    const bool shown = isNoteShown();
    const auto layout = readoutLayout();

    // A row records what it drew only when the repaint reached it; the colours below come from
    // the same reading.
    const auto content = readoutContent (texts);
    {
        if (g.clipRegionIntersects (titleRowArea (layout)))
            titleShown.drawn (titleRow (content));
        if (g.clipRegionIntersects (noteRowArea (layout)))
            noteShown.drawn (noteRow (content));
        if (g.clipRegionIntersects (meterRowArea (layout)))
            meterShown.drawn (meterRow (content));
        if (g.clipRegionIntersects (linesRowArea (layout)))
            linesShown.drawn (linesRow (content));
    }

    // 1. The column.
    g.setColour (Palette::background.brighter (0.02f));
    g.fillRoundedRectangle (readout.toFloat(), 8.0f);

    if (layout.column.isEmpty())
        return;

    const auto c = layout.column;

    // 2. Title.
    g.setColour (Palette::textDim);
    g.setFont (editorFont (11.0f, true, 0.08f));
    g.drawText (texts.title, layout.title, juce::Justification::centred, true);

    // 3. The note, its octave beside it.
    {
        const auto row = layout.note;
        const auto noteFont = editorFont (66.0f, true);

        g.setColour (shown ? (content.noteLit ? Palette::orange : Palette::text) : Palette::border);
        g.setFont (noteFont);
        g.drawText (texts.note, juce::Rectangle<float> (c.getX(), row.getY(), juce::jmax (0.0f, c.getWidth() - 30.0f), row.getHeight()),
                    juce::Justification::centred, true);

        if (shown)
        {
            const float textWidth = noteFont.getStringWidthFloat (texts.note);
            g.setColour (Palette::textDim);
            g.setFont (editorFont (20.0f, true));
            g.drawText (juce::String (shownNote / 12 - 1),
                        juce::Rectangle<float> (c.getX() + c.getWidth() / 2.0f - 15.0f + textWidth / 2.0f + 2.0f, row.getBottom() - 34.0f, 30.0f, 24.0f),
                        juce::Justification::centredLeft, true);
        }
    }

    // 4. The cents meter: needle where the voice is, dot where the output lands.
    {
        const juce::Point<float> centrePoint = layout.meterCentre;
        const float r = layout.meterRadius;

        if (r > 0.0f)
        {
            juce::Path arc;
            arc.addCentredArc (centrePoint.x, centrePoint.y, r, r, 0.0f, -meterSweep, meterSweep, true);
            g.setColour (Palette::border);
            g.strokePath (arc, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

            juce::Path zone;
            zone.addCentredArc (centrePoint.x, centrePoint.y, r, r, 0.0f, -0.08f, 0.08f, true);
            g.setColour (Palette::teal.withAlpha (0.6f));
            g.strokePath (zone, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

            const auto tickColour = Palette::textDim.withAlpha ((juce::uint8) 204);
            g.setColour (tickColour);
            for (const float cents : { -50.0f, -25.0f, 0.0f, 25.0f, 50.0f })
                g.drawLine (juce::Line<float> (onMeter (centrePoint, r + 6.0f, meterAngle (cents)),
                                               onMeter (centrePoint, r + 11.0f, meterAngle (cents))), 1.0f);

            g.setFont (editorFont (9.0f, true));
            g.drawText ("FLAT", juce::Rectangle<float> (c.getX() - 4.0f, centrePoint.y - 12.0f, 40.0f, 12.0f), juce::Justification::centredLeft, false);
            g.drawText ("SHARP", juce::Rectangle<float> (c.getRight() - 36.0f, centrePoint.y - 12.0f, 40.0f, 12.0f), juce::Justification::centredRight, false);

            if (shown)
            {
                g.setColour (Palette::text);
                g.drawLine (juce::Line<float> (centrePoint, onMeter (centrePoint, r - 4.0f, meterAngle (errorCents))), 2.0f);

                const auto dot = onMeter (centrePoint, r, meterAngle (errorCents + pullCents));
                g.setColour (Palette::orange);
                g.fillEllipse (dot.x - 5.0f, dot.y - 5.0f, 10.0f, 10.0f);
            }

            g.setColour (Palette::surface.brighter (0.2f));
            g.fillEllipse (centrePoint.x - 4.0f, centrePoint.y - 4.0f, 8.0f, 8.0f);
        }
    }

    // 5. Three status lines.

    g.setFont (editorFont (12.5f, true));
    g.setColour (shown ? Palette::text : Palette::textDim);
    g.drawText (texts.sung, layout.sung, juce::Justification::centred, true);

    g.setFont (editorFont (12.0f));
    g.setColour (content.pullLit ? Palette::orange : Palette::textDim);
    g.drawText (texts.pull, layout.pull, juce::Justification::centred, true);

    if (texts.harmony.isNotEmpty())
    {
        g.setFont (editorFont (11.5f, true));
        g.setColour (blockAccentColour (4));
        g.drawText (texts.harmony, layout.harmony, juce::Justification::centred, true);
    }
}

//==============================================================================
void PitchView::mouseMove (const juce::MouseEvent& e)
{
    const int lane = keyboard.contains (e.getPosition()) ? noteAt ((float) e.y) : -999;

    if (lane != hoveredNote)
    {
        hoveredNote = lane;
        repaint (keyboard);
    }
}

void PitchView::mouseExit (const juce::MouseEvent&)
{
    hoveredNote = -999;
    repaint (keyboard);
}

void PitchView::mouseDown (const juce::MouseEvent& e)
{
    const auto point = e.getPosition();

    if (! (keyboard.contains (point) || (lanes.contains (point) && e.mods.isAltDown())))
        return;

    // Held MIDI notes decide the targets: a scale note switched now would change nothing.
    if (midiDecides())
        return;

    processor.toggleScaleNote (pitchClassOfNote (noteAt ((float) e.y)));
    repaint();
}

} // namespace corvane
