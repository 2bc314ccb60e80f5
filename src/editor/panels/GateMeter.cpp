#include "GateMeter.h"

#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

namespace
{
    constexpr float scaleBottom = -80.0f;   // left end of the scale
    constexpr float thresholdTop = -10.0f;  // the parameter's top, though the scale reads to 0 dB
    constexpr float fallPerTick = 1.5f;     // dB the bar falls per 22 ms tick
    constexpr float peakFallPerTick = 1.0f;
    constexpr int edge = 10;                // track inset left and right

    int trackLength (int width) noexcept { return juce::jmax (width - 2 * edge, 0); }
}

float GateMeter::levelToX (float db, int width) noexcept
{
    return (float) edge + (float) trackLength (width) * juce::jlimit (0.0f, 1.0f, (db - scaleBottom) / -scaleBottom);
}

GateMeter::GateMeter (CorvaneProcessor& p) : processor (p)
{
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    if (auto* param = processor.parameters.getParameter (ParamIDs::gateThresh))
        attachment = std::make_unique<juce::ParameterAttachment> (*param, [this] (float) { repaint(); }, nullptr);
}

GateMeter::~GateMeter()
{
    // An editor closed in the middle of a drag still ends the host's gesture.
    if (gestureOpen)
        attachment->endGesture();
}

void GateMeter::tick()
{
    const float v = processor.chain.status.getFloat (ChainStatus::gateLevelDb);

    // 1. Rises show at once; falls are limited to 1.5 dB per tick.
    level = v > level ? v : juce::jmax (level - fallPerTick, v);

    // 2. The peak holds 40 ticks after the last new peak, then falls 1 dB per tick.
    if (v > peak)
    {
        peak = v;
        peakHold = 0;
    }
    else if (++peakHold > peakHoldTicks)
    {
        peak = juce::jmax (peak - peakFallPerTick, -100.0f);
    }

    repaint();
}

void GateMeter::mouseDown (const juce::MouseEvent& e)
{
    // A meter 20 px wide or less has no track to point at: a press there is no gesture at all.
    if (attachment == nullptr || trackLength (getWidth()) <= 0)
        return;
    attachment->beginGesture();
    gestureOpen = true;
    mouseDrag (e);
}

void GateMeter::mouseDrag (const juce::MouseEvent& e)
{
    // The track length divides below; without a track (or a gesture) the drag changes nothing.
    const int L = trackLength (getWidth());
    if (! gestureOpen || L <= 0)
        return;
    const float value = (float) (e.x - edge) * -scaleBottom / (float) L + scaleBottom;
    attachment->setValueAsPartOfGesture (juce::jlimit (scaleBottom, thresholdTop, value));
}

void GateMeter::mouseUp (const juce::MouseEvent&)
{
    if (! gestureOpen)
        return;
    attachment->endGesture();
    gestureOpen = false;
}

void GateMeter::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const float L = (float) trackLength (W);
    const float thresholdX = levelToX (paramValue (processor, ParamIDs::gateThresh), W);
    const auto accent = blockAccentColour (0);

    // 1. Well.
    g.setColour (Palette::well);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    // 2. Track.
    g.setColour (juce::Colour (0xff1d242d));
    g.fillRoundedRectangle ((float) edge, 6.0f, L, 12.0f, 3.0f);

    // 3. The zone below the threshold, hatched.
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::Rectangle<float> (juce::jmin (thresholdX, (float) edge), 6.0f,
                                                    juce::jmax (thresholdX - (float) edge, 0.0f), 12.0f)
                                .toNearestInt());
        g.setColour (juce::Colour (0xff252d38));
        for (float t = -2.0f; t < thresholdX; t += 8.0f)
            g.drawLine (t, 18.0f, t + 12.0f, 6.0f, 3.0f);
    }

    // 4. Level bar.
    if (level > scaleBottom)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 204));
        g.fillRoundedRectangle ((float) edge, 6.0f, levelToX (level, W) - (float) edge, 12.0f, 3.0f);
    }

    // 5. Peak marker.
    if (peak > scaleBottom)
    {
        g.setColour (Palette::text.withAlpha ((juce::uint8) 153));
        g.fillRect (levelToX (peak, W) - 1.0f, 6.0f, 2.0f, 12.0f);
    }

    // 6. Threshold handle.
    g.setColour (Palette::well);
    g.fillRoundedRectangle (thresholdX - 5.0f, 0.0f, 10.0f, 24.0f, 3.0f);
    g.setColour (juce::Colour (0xffeef2f6));
    g.fillRoundedRectangle (thresholdX - 3.0f, 2.0f, 6.0f, 20.0f, 2.0f);

    // 7. Scale labels, kept inside the track.
    for (int v : { -80, -60, -40, -20, 0 })
    {
        const juce::String text = v == 0 ? juce::String ("0 dB") : juce::String (v);
        // Never left of the track's start, nor past W - 38 (a narrow meter keeps the left bound).
        const float x = juce::jmax ((float) edge, juce::jmin (L + (float) edge - 28.0f, levelToX ((float) v, W) - 6.0f));
        drawTextIn (g, text, { x, 20.0f, 32.0f, 12.0f }, Palette::caption, 9.5f, juce::Font::plain,
                    juce::Justification::centredLeft, 0.0f);
    }
}

} // namespace corvane
