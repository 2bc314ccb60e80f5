/*
 * Tells in words what drives the talk synth: a title with a light, the playing notes if there are
 * some, and a line of detail. describe() turns the engine's status, the carrier setting and the
 * sidechain flag into one Shown value, and both tick() and paint() go through it. tick() checks a
 * fresh value against shownContent, to which paint() reports what it draws, and repaints only on a
 * change.
 */
#include "SynthStatus.h"

#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

SynthStatus::SynthStatus (CorvaneProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
}

SynthStatus::Shown SynthStatus::describe (CorvaneProcessor& processor)
{
    const auto& status = processor.chain.status;
    Shown shown;
    switch (status.getInt (ChainStatus::talkStatus))
    {
        case 1:
            shown = { "Waiting for MIDI notes", {}, "Play the MIDI track routed to Corvane", false };
            break;
        case 2:
        {
            // Four consecutive status slots hold the notes, and a negative one is skipped: 60, -1,
            // 67, -1 gives two names.
            juce::StringArray names;
            for (int k = 0; k < 4; ++k)
                if (const int note = status.getInt (ChainStatus::carrierNote0 + k); note >= 0)
                    names.add (noteNameForKey (processor, note));
            const bool follow = paramValue (processor, ParamIDs::voxCarrier) < 0.5f;
            shown = { "Synth playing", names.joinIntoString (dotSeparator),
                      follow ? "Following your tuned note and harmonies" : "Playing your MIDI notes", true };
            break;
        }
        // A relaxed read is enough: the flag only picks the wording and the light, and guards no
        // other data.
        case 3:
        {
            // The flag stays set once audio has arrived: a silent passage doesn't read as unrouted.
            const bool arriving = processor.sidechainActive.load (std::memory_order_relaxed);
            shown = { "Using the sidechain", {},
                      arriving ? "Audio is arriving" : "Nothing arriving yet: set a track's output to Corvane's sidechain",
                      arriving };
            break;
        }
        case 4:
            shown = { "Follows your voice", {}, "Sing and the synth plays your note", false };
            break;
        default:
            shown = { "Talk is off", {}, "Switch it on at the top right", false };
            break;
    }
    return shown;
}

void SynthStatus::tick()
{
    if (shownContent.changed (describe (processor)))
        repaint();
}

void SynthStatus::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    // Described again rather than taken from tick(), because a repaint can also come from
    // elsewhere, such as a resize.
    const auto shown = describe (processor);
    shownContent.drawn (shown);

    // 1. The well.
    g.setColour (Palette::well);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    // 2. Inner area: a title row with its light, then the note line and the detail.
    const float iw = juce::jmax (0.0f, W - 24.0f);
    // At a height of 90, 70 px remain inside the margins; the title row takes 16 and the notes 28,
    // which leaves 26 for the detail.
    float ih = juce::jmax (0.0f, H - 20.0f);
    const float row = juce::jmin (ih, 16.0f);
    ih -= row;
    const float dot = juce::jmin (iw, 8.0f);

    // 4. The light.
    const float dx = 12.0f + (dot - 8.0f) / 2.0f;
    const float dy = 10.0f + (row - 8.0f) / 2.0f;
    if (shown.light)
    {
        g.setColour (Palette::teal.withAlpha ((juce::uint8) 76));
        // The glow reaches 3 px past the 8 px dot on each side, hence 14. It is drawn first, and
        // the colour set after it fills the dot.
        g.fillEllipse (dx - 3.0f, dy - 3.0f, 14.0f, 14.0f);
        g.setColour (Palette::teal);
    }
    else
    {
        g.setColour (juce::Colour (0xff3a4552));
    }
    g.fillEllipse (dx, dy, 8.0f, 8.0f);

    // 5. Title.
    const float gap = juce::jmin (iw - dot, 8.0f);
    // The limits keep widths from going negative: with 5 px inside, the dot takes 5 and both gap
    // and title get 0.
    drawTextIn (g, shown.title, { 12.0f + dot + gap, 10.0f, iw - dot - gap, row }, Palette::textSoft, 10.5f,
                juce::Font::plain, juce::Justification::centredLeft, 0.0f);

    // 6. Notes.
    float y = 10.0f + row;
    if (shown.notes.isNotEmpty())
    {
        const float nh = juce::jmin (ih, 28.0f);
        drawTextIn (g, shown.notes, { 12.0f, y, iw, nh }, juce::Colour (0xffeef2f6), 18.0f, juce::Font::bold,
                    juce::Justification::centredLeft, 0.0f);
        y += nh;
        ih -= nh;
    }

    // 7. Detail, wrapped to two lines at most.
    g.setColour (Palette::caption);
    g.setFont (editorFont (10.0f));
    // A minimum scale of 1.0 keeps the letters from being squeezed to fit.
    g.drawFittedText (shown.detail, juce::roundToInt (12.0f), juce::roundToInt (y), juce::roundToInt (iw),
                      juce::roundToInt (ih), juce::Justification::topLeft, 2, 1.0f);
}

} // namespace corvane
