/*
 * Shows one harmony voice as a line of text followed by a level bar. tick() advances the bar's
 * peak and requests a repaint; paint() fetches the texts through read() and draws them beside the
 * stored peak. Since just tick() changes the peak, extra paints don't make the bar fall faster.
 */
#include "VoiceReadout.h"

#include "LiveNotes.h"
#include "editor/Palette.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

namespace
{
    // From 1.0 the bar goes to 0.85, then 0.72, and is below a tenth after 15 ticks. The fall in
    // seconds therefore depends on the tick rate.
    constexpr float fallPerTick = 0.85f;
}

// The index is added to the first harmony cell to find this voice's cells, so it is clamped to 0
// or 1. The static read() does no clamping and relies on its caller.
VoiceReadout::VoiceReadout (CorvaneProcessor& p, int v) : processor (p), voice (juce::jlimit (0, 1, v))
{
    setInterceptsMouseClicks (false, false);
}

VoiceReadout::Texts VoiceReadout::read (CorvaneProcessor& processor, int voice)
{
    const auto& status = processor.chain.status;
    const int n = status.getInt (ChainStatus::harmonyNote1 + voice);
    Texts t;
    t.note = liveNoteName (processor, n);
    const auto lead = voicedNote (status.getFloat (ChainStatus::outputNote));
    // An interval needs both a valid harmony note and a sung note; otherwise it stays empty and
    // paint() leaves it out.
    if (isMidiNote (n) && lead)
    {
        // Harmony note 64 over lead 60 gives "+4 st". Below the lead, the number brings its own
        // minus sign.
        const int d = n - *lead;
        t.interval = juce::String (d > 0 ? "+" : "") + juce::String (d) + " st";
    }
    return t;
}

void VoiceReadout::tick()
{
    // The engine publishes the meter already scaled to the bar (x 4, clamped to 0 .. 1).
    const float level = processor.chain.status.getFloat (ChainStatus::harmonyLevel1 + voice);
    // A torn or NaN level never rises above the peak, so it only decays.
    peak = level > peak ? level : peak * fallPerTick;
    repaint();
}

void VoiceReadout::paint (juce::Graphics& g)
{
    const auto texts = read (processor, voice);
    const auto accent = blockAccentColour (4);

    // 1. The well.
    g.setColour (Palette::well);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    juce::Rectangle<float> r (12.0f, 0.0f, juce::jmax ((float) getWidth() - 24.0f, 0.0f), (float) getHeight());
    auto piece = [&] (const juce::String& text, float height, int style, juce::Colour colour)
    {
        // Each piece cuts its width off the left of r, so the order of the calls is the order on
        // screen, and the bar gets what is left.
        const float w = juce::jmin (r.getWidth(), measureText (text, height, style, 0.0f) + 10.0f);
        drawTextIn (g, text, r.removeFromLeft (w), colour, height, style, juce::Justification::centredLeft, 0.0f);
    };

    // 2-4. Pieces from the left.
    piece ("Singing", 10.5f, juce::Font::plain, Palette::textSoft);
    piece (texts.note, 15.0f, juce::Font::bold, accent);
    if (texts.interval.isNotEmpty())
        piece (texts.interval, 10.5f, juce::Font::plain, Palette::caption);

    // 5. The level bar in the rest.
    r.removeFromLeft (juce::jmin (r.getWidth(), 8.0f));
    drawBarMeter (g, r.withSizeKeepingCentre (r.getWidth(), 8.0f), peak, accent, false);
}

} // namespace corvane
