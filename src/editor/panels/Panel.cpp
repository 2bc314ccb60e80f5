/*
 * Provides the frame that block panels are built on: a header with an ON switch, and a row of
 * weighted sections holding controls. A derived constructor adds sections and controls, then
 * assigns the controls to a section's header, rows or body by the section's index. Nothing is
 * placed until resized() turns those assignments into bounds, and paint() draws the frames and
 * titles from the same section bounds. tick() passes the editor's tick on to the live views. The
 * free functions at the end are shared helpers for text, parameter values, frequency axes and bar
 * meters.
 */
#include "Panel.h"

#include "JuceCompat.h"
#include "editor/widgets/Choice.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Note.h"
#include "editor/Palette.h"
#include "editor/widgets/Pills.h"
#include "editor/widgets/Segmented.h"
#include "editor/widgets/Toggle.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace corvane
{

namespace
{
    // Header and section metrics, in the panel's own pixels.
    constexpr int margin = 20;          // left and right margin of header and sections
    // Below the header, whose rule paint() draws at y = 52.
    constexpr int sectionTop = 62;
    constexpr int sectionGap = 12;
    constexpr int sectionInset = 14;    // inner left/right padding of a section
    constexpr int titleTop = 71;        // sectionTop + 9
    constexpr int titleRowHeight = 26;
    constexpr int titleBodyGap = 6;
    constexpr int firstRowHeight = 38;
    constexpr int rowGap = 6;

    // Keeps lookups inside the ten-entry block tables: an index of 12 uses entry 9.
    int clampedBlock (int index) { return juce::jlimit (0, 9, index); }

    juce::Font kernedFont (float height, int styleFlags, float kerning)
    {
        // Only the bold flag is passed on; other style flags have no effect.
        return editorFont (height, (styleFlags & juce::Font::bold) != 0, kerning);
    }
}

//==============================================================================
Panel::Panel (CorvaneProcessor& p, int index, const juce::String& text)
    : processor (p), blockIndex (index), accent (blockAccentColour (index)), description (text)
{
    const int block = clampedBlock (blockIndex);
    onPills = std::make_unique<Pills> (processor.parameters, blockOnParamIDs[(size_t) block], accent, "ON");
    onPills->setTooltip ("Switch " + juce::String (blockNames[block]).toLowerCase() + " on or off");
    addAndMakeVisible (*onPills);
}

Panel::~Panel()
{
    // Children first (last created first), then the ON pill, then the sections.
    lives.clear();
    owned.clear (true);
    onPills.reset();
}

//==============================================================================
int Panel::addSection (const juce::String& title, float weight)
{
    Section s;
    s.title = title;
    s.weight = weight;
    sections.push_back (std::move (s));
    // The position of the new section, which the setters below take as their index. They do not
    // check it.
    return (int) sections.size() - 1;
}

Knob* Panel::addKnob (const juce::String& parameterID, const juce::String& label)
{
    // addChild() returns the pointer it was given, so the cast only restores the type just
    // created. The same holds for the other add functions.
    return static_cast<Knob*> (addChild (new Knob (processor.parameters, parameterID, label, accent)));
}

Toggle* Panel::addToggle (const juce::String& parameterID, const juce::String& label)
{
    return static_cast<Toggle*> (addChild (new Toggle (processor.parameters, parameterID, accent, label)));
}

Segmented* Panel::addSegmented (const juce::String& parameterID, juce::StringArray labels)
{
    return static_cast<Segmented*> (addChild (new Segmented (processor.parameters, parameterID, accent, std::move (labels))));
}

Note* Panel::addNote (const juce::String& text, float fontHeight, juce::Justification justification)
{
    return static_cast<Note*> (addChild (new Note (text, fontHeight, justification)));
}

Choice* Panel::addChoice (const juce::String& parameterID, const juce::String& caption)
{
    return static_cast<Choice*> (addChild (new Choice (processor.parameters, parameterID, caption)));
}

Live* Panel::addLive (Live* view)
{
    addChild (view);
    // Registers the view for tick() as well; a view added with addChild() alone would be owned and
    // shown but not ticked.
    lives.push_back (view);
    return view;
}

juce::Component* Panel::addChild (juce::Component* c)
{
    // Takes ownership, so the component must come from new and have no other owner. It is still
    // deleted here if it is later moved under another parent, as HarmonyPanel does with its
    // choices.
    owned.add (c);
    addAndMakeVisible (c);
    return c;
}

void Panel::setHeader (int index, juce::Component* c, int maxWidth)
{
    auto& s = sections[(size_t) index];
    s.header = c;
    s.headerWidth = maxWidth;
}

void Panel::setFirstRow (int index, std::vector<RowItem> items) { sections[(size_t) index].firstRow = std::move (items); }
void Panel::setSecondRow (int index, std::vector<RowItem> items) { sections[(size_t) index].secondRow = std::move (items); }
void Panel::setBody (int index, juce::Component* c) { sections[(size_t) index].body = c; }

void Panel::setSubtitle (int index, const juce::String& text)
{
    auto& s = sections[(size_t) index];
    // Lets callers set the subtitle on every tick without causing a repaint each time.
    if (s.subtitle == text)
        return;
    s.subtitle = text;
    repaint (s.bounds);
}

void Panel::tick()
{
    for (auto* view : lives)
        if (view->isVisible())
            view->tick();
}

//==============================================================================
void Panel::resized()
{
    const int W = getWidth();
    const int H = getHeight();

    // 1. The ON pill at the top right.
    onPills->setBounds (W - 84, 13, 64, 26);

    // 2-3. Sections share the width by weight, 12 px apart.
    const int n = (int) sections.size();
    // 62 px above the sections and 12 below.
    const int sh = juce::jmax (0, H - 74);
    int available = juce::jmax (W - 2 * margin, 0);
    if (n >= 2)
        available -= sectionGap * (n - 1);
    float weightSum = 0.0f;
    for (const auto& s : sections)
        weightSum += s.weight;
    // Keeps the division below defined when there are no sections or their weights add up to 0.
    weightSum = juce::jmax (weightSum, 0.001f);

    float x = (float) margin;
    for (auto& s : sections)
    {
        const float share = (float) available * s.weight / weightSum;
        // Only the stored bounds are cut to whole pixels; x stays fractional, so rounding errors
        // do not add up. With W = 1000 and weights 252, 446 and 446, 936 px are shared: the first
        // section is 206 px wide and the second starts at 238.
        s.bounds = { (int) x, sectionTop, (int) share, sh };
        x += share + (float) sectionGap;
    }

    // 4-7. What each section places inside its frame.
    for (auto& s : sections)
    {
        const int sx = s.bounds.getX();
        const int sw = s.bounds.getWidth();
        const int ix = sx + sectionInset;
        const int iw = juce::jmax (sw - 2 * sectionInset, 0);
        // The content starts 9 px inside the frame and ends 9 px before its bottom edge. The
        // heights below are taken from what remains, so a low panel shrinks parts to 0 instead of
        // giving negative sizes. With H = 300, ih is 208, the rows start at y = 103 and have 176
        // px.
        const int ih = juce::jmax (sh - 18, 0);
        const int tr = juce::jmin (ih, titleRowHeight);
        const int gap = juce::jmin (ih - tr, titleBodyGap);
        const int bt = titleTop + tr + gap;
        const int bh = ih - tr - gap;

        if (s.header != nullptr)
        {
            const int m = juce::jmin (s.headerWidth, iw);
            // Right-aligns the header: a section at 238 that is 364 px wide puts a 180 px
            // component at 408. If the insets use up the whole width, m is 0 and the component
            // collapses at the left inset.
            const int hx = sw <= 2 * sectionInset ? ix - m : sx + sw - sectionInset - m;
            s.header->setBounds (hx, titleTop, m, tr);
        }

        if (s.body != nullptr)
        {
            s.body->setBounds (ix, bt, iw, bh);
            // A body takes the whole content area, so any rows set for the same section are not
            // laid out.
            continue;
        }

        int restTop = bt;
        int rest = bh;
        if (! s.firstRow.empty())
        {
            const int h1 = juce::jmin (bh, firstRowHeight);
            layoutRow (s.firstRow, { ix, bt, iw, h1 });
            restTop = bt + h1;
            rest = bh - h1;
        }
        // The gap is applied even without a first row, so a second row on its own starts 6 px
        // lower. With 176 px and a first row, it gets 176 - 38 - 6 = 132.
        const int g2 = juce::jmin (rest, rowGap);
        layoutRow (s.secondRow, { ix, restTop + g2, iw, rest - g2 });
    }
}

void Panel::layoutRow (const std::vector<RowItem>& items, juce::Rectangle<int> area)
{
    float weightSum = 0.0f;
    for (const auto& item : items)
        weightSum += item.weight;
    const float unit = (float) area.getWidth() / juce::jmax (weightSum, 0.001f);

    float x = (float) area.getX();
    for (const auto& item : items)
    {
        // An item without a component still advances x, so it works as an empty space of its
        // weight.
        if (item.component != nullptr)
            item.component->setBounds ((int) x, area.getY(), juce::jmax ((int) (unit * item.weight), 0),
                                       juce::jmax (area.getHeight(), 0));
        x += unit * item.weight;
    }
}

//==============================================================================
void Panel::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int H = getHeight();
    const int innerWidth = juce::jmax (W - 2 * margin, 0);

    // 1. Background.
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) W, (float) H, 10.0f);

    // 2. Block name in the accent.
    const juce::String name = blockNames[clampedBlock (blockIndex)];
    const auto nameFont = kernedFont (20.0f, juce::Font::bold, 0.12f);
    g.setColour (accent);
    g.setFont (nameFont);
    g.drawText (name, juce::Rectangle<int> (margin, 0, innerWidth, 50), juce::Justification::centredLeft, true);
    const int tw = (int) stringWidth (nameFont, name);

    // 3. Description: 18 px after the name, clear of the ON pill.
    g.setColour (Palette::textDim);
    g.setFont (editorFont (12.0f));
    // Starts at 20 + tw + 18 and ends at W - 130, which leaves 46 px before the pill at W - 84.
    g.drawText (description, juce::Rectangle<int> (tw + 38, 0, juce::jmax (0, innerWidth - tw - 128), 50),
                juce::Justification::centredLeft, true);

    // 4. Rule under the header.
    g.setColour (Palette::surface);
    g.fillRect (juce::Rectangle<int> (margin, 52, W - 2 * margin, 1));

    // 5. Section frames, titles and subtitles.
    for (const auto& s : sections)
    {
        const auto b = s.bounds.toFloat();
        g.setColour (Palette::section);
        g.fillRoundedRectangle (b, 8.0f);
        g.setColour (Palette::frame);
        // The half-pixel inset keeps the 1 px stroke on whole pixels inside the frame, so it stays
        // sharp.
        g.drawRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (b.getWidth() - 1.0f, 0.0f),
                                juce::jmax (b.getHeight() - 1.0f, 0.0f), 8.0f, 1.0f);

        const juce::String title = s.title.toUpperCase();
        const float innerW = juce::jmax (b.getWidth() - 28.0f, 0.0f);
        const float titleH = juce::jmin (juce::jmax (b.getHeight() - 18.0f, 0.0f), 26.0f);
        drawTextIn (g, title, { b.getX() + 14.0f, b.getY() + 9.0f, innerW, titleH }, Palette::caption, 10.5f,
                    juce::Font::bold, juce::Justification::centredLeft, 0.1f);

        if (s.subtitle.isNotEmpty())
        {
            const float t = measureText (title, 10.5f, juce::Font::bold, 0.1f);
            // Measured with the same size, style and kerning as the title drawn above; if those
            // differ, the 10 px gap is lost.
            const float stx = b.getX() + 14.0f + t + 10.0f;
            drawTextIn (g, s.subtitle, { stx, b.getY() + 9.0f, juce::jmax (b.getX() + 14.0f + innerW - stx, 0.0f), titleH },
                        accent, 12.0f, juce::Font::bold, juce::Justification::centredLeft, 0.0f);
        }
    }
}

//==============================================================================
float measureText (const juce::String& text, float height, int styleFlags, float kerning)
{
    // Uses the same font as drawTextIn(), so a measured width matches what is drawn with the same
    // arguments.
    return stringWidth (kernedFont (height, styleFlags, kerning), text);
}

void drawTextIn (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour,
                 float height, int styleFlags, juce::Justification justification, float kerning)
{
    g.setColour (colour);
    g.setFont (kernedFont (height, styleFlags, kerning));
    // Text that does not fit is cut off without an ellipsis.
    g.drawText (text, area, justification, false);
}

juce::String noteNameForKey (CorvaneProcessor& processor, int midiNote)
{
    if (midiNote < 0)
        return "-";
    const int key = (int) paramValue (processor, ParamIDs::key);
    const int scale = (int) paramValue (processor, ParamIDs::scale);
    // Note 60 gives pitch class 0 and octave 60 / 12 - 1 = 4, so middle C is C4.
    return noteNameInKey (midiNote % 12, key, scale) + juce::String (midiNote / 12 - 1);
}

float paramValue (CorvaneProcessor& processor, const juce::String& parameterID)
{
    // Gives the value in the parameter's own units, such as percent, or the index of a choice, not
    // the normalised 0..1. The ID must belong to a registered parameter, since the pointer is used
    // without a check.
    return processor.parameters.getRawParameterValue (parameterID)->load();
}

double xToFrequency (float x, juce::Rectangle<float> area)
{
    // A logarithmic axis from 20 Hz at the left edge to 20 kHz at the right; the middle is about
    // 632 Hz. The area must have a width above 0.
    return 20.0 * std::pow (1000.0, (double) (x - area.getX()) / (double) area.getWidth());
}

float frequencyToX (double hz, juce::Rectangle<float> area)
{
    // The inverse of xToFrequency(): 632 Hz lands in the middle again. hz must be above 0 for the
    // logarithm; frequencies outside 20 Hz to 20 kHz fall outside the area.
    return (float) (std::log (hz / 20.0) / std::log (1000.0) * (double) area.getWidth() + (double) area.getX());
}

void drawBarMeter (juce::Graphics& g, juce::Rectangle<float> r, float fraction, juce::Colour colour, bool fromRight)
{
    g.setColour (juce::Colour (0xff1d242d));
    g.fillRoundedRectangle (r, 3.0f);

    const float f = r.getWidth() * juce::jlimit (0.0f, 1.0f, fraction);
    if (f < 0.5f)
        return;
    g.setColour (colour);
    // From the right, the fill's left edge moves: a 100 px bar at x = 10 with a fraction of 0.3 is
    // filled from 80 to 110.
    g.fillRoundedRectangle (fromRight ? r.getRight() - f : r.getX(), r.getY(), f, r.getHeight(), 3.0f);
}

} // namespace corvane
