/*
 * Renders a synthetic tone through a CharacterBlock and draws input and output over each other.
 * tick compares the watched parameters with the last set and, on a change, runs the whole render
 * at once and fills dry and wet. paint takes its curves from those two arrays, so redrawing costs
 * no audio processing.
 */
#include "CharWave.h"

#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace corvane
{

namespace
{
    // The order matters: tick passes these by position to configure, and their count must match
    // the seven slots of lastValues.
    const juce::String* const watched[] = {
        &ParamIDs::charMode, &ParamIDs::charAmount, &ParamIDs::charTone, &ParamIDs::charMix,
        &ParamIDs::charLowCut, &ParamIDs::charHighCut, &ParamIDs::charGate,
    };

    // 16800 - 654 = 16146 samples, about 336 ms, run before the drawn part; the 654 drawn ones
    // span three cycles of 220 Hz at 48 kHz.
    constexpr int firstShown = CharWave::renderLength - CharWave::shownLength;
}

CharWave::CharWave (CorvaneProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
    lastValues.fill (-1.0f);
    block.prepare (sampleRate);
}

float CharWave::testTone (int j) noexcept
{
    const double t = (double) j / sampleRate;
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    const float partials = (float) (0.08 * std::sin (twoPi * 660.0 * t + 0.4)) + (float) (0.3 * std::sin (twoPi * 220.0 * t));
    const float swell = (float) (0.4 * std::sin (twoPi * 6.0 * t + 1.0)) + 0.6f;
    return partials * swell;
}

void CharWave::tick()
{
    // 1-2. Render only when a setting changed (a NaN counts as a change).
    std::array<float, 7> values;
    bool changed = false;
    for (size_t i = 0; i < values.size(); ++i)
    {
        values[i] = paramValue (processor, *watched[i]);
        // No early exit: all seven values are needed below, whichever one changed.
        changed = changed || ! (values[i] == lastValues[i]);
    }
    if (! changed)
        return;

    // 3. The same starting state for every render.
    lastValues = values;
    block.reset();
    // The mix parameter is scaled from percent to a fraction, so 50 becomes 0.5.
    block.configure ((int) values[0], values[1], values[2], values[3] * 0.01f, values[4], values[5], values[6]);

    // 4. Every sample goes through the block, so its followers settle before the drawn part.
    for (int j = 0; j < renderLength; ++j)
    {
        const float x = testTone (j);
        const float y = block.processSample (x);
        if (j >= firstShown)
        {
            dry[(size_t) (j - firstShown)] = x;
            wet[(size_t) (j - firstShown)] = y;
        }
    }

    ++renders;
    repaint();
}

void CharWave::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();

    // 1. The well.
    g.setColour (Palette::well);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    // 2. Both curves share one scale, so the result's level reads against the tone's.
    float peak = 0.0001f;
    // Starting above zero keeps the division below defined when both arrays are silent, as they
    // are before the first render; both curves are then flat at mid-height.
    for (size_t i = 0; i < (size_t) shownLength; ++i)
        peak = juce::jmax (peak, std::abs (dry[i]), std::abs (wet[i]));

    // 3. Every second sample.
    auto curve = [&] (const std::array<float, shownLength>& v)
    {
        juce::Path p;
        for (int i = 0; i < shownLength - 1; i += 2)
        {
            const float x = (float) i * W / (float) (shownLength - 1);
            // The 3 px margin keeps the peak inside: at H = 100 a sample equal to peak lands at y
            // = 3 and its negative at 97.
            const float y = H / 2.0f - (v[(size_t) i] / peak) * (H / 2.0f - 3.0f);
            if (i == 0)
                p.startNewSubPath (x, y);
            else
                p.lineTo (x, y);
        }
        return p;
    };

    // 4. The tone, then the result over it.
    const auto dryPath = curve (dry);
    const auto wetPath = curve (wet);
    if (! dryPath.isEmpty())
    {
        g.setColour (juce::Colour (0xff4a5562));
        g.strokePath (dryPath, juce::PathStrokeType (1.4f));
    }
    if (! wetPath.isEmpty())
    {
        g.setColour (blockAccentColour (5));
        g.strokePath (wetPath, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

} // namespace corvane
