/*
 * Records the gate's level and gain on each tick and draws them as a scrolling graph. The entries
 * form a ring: tick overwrites the oldest and moves writeIndex on, so writeIndex then points at
 * the new oldest, which is where entryByAge starts counting. paint walks from oldest to newest,
 * left to right.
 */
#include "GateHistory.h"

#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

GateHistory::GateHistory (CorvaneProcessor& p) : processor (p) {}

void GateHistory::tick()
{
    const auto& status = processor.chain.status;
    entries[(size_t) writeIndex] = { status.getFloat (ChainStatus::gateLevelDb), status.getFloat (ChainStatus::gateGainDb) };
    writeIndex = (writeIndex + 1) % numEntries;
    repaint();
}

void GateHistory::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const auto accent = blockAccentColour (0);
    // 0 dB at the top, -80 dB at the bottom.
    auto y = [H] (float v) { return 4.0f + (H - 8.0f) * juce::jlimit (0.0f, 1.0f, -v / 80.0f); };
    // The 180 entries span the width in 179 steps, so the newest lands exactly on the right edge;
    // at W = 358 a step is 2 px.
    auto x = [W] (int i) { return (float) i * W / (float) (numEntries - 1); };

    // 1. Well.
    g.setColour (Palette::well);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    // 2. Closed stripes and the two paths.
    juce::Path micArea;
    juce::Path gated;
    micArea.startNewSubPath (0.0f, H);
    g.setColour (accent.withAlpha ((juce::uint8) 18));
    for (int i = 0; i < numEntries; ++i)
    {
        const auto& e = entryByAge (i);
        // The stripes are filled inside the loop, so both paths, drawn after it, lie on top. The
        // extra 0.5 px lets neighbouring stripes meet without a seam.
        if (e.gain < -1.0f)
            g.fillRect (x (i), 0.0f, W / (float) (numEntries - 1) + 0.5f, H);
        micArea.lineTo (x (i), y (e.level));
        if (i == 0)
            gated.startNewSubPath (x (i), y (e.level + e.gain));
        else
            gated.lineTo (x (i), y (e.level + e.gain));
    }

    // 3. Mic level area.
    micArea.lineTo (W, H);
    micArea.closeSubPath();
    g.setColour (juce::Colour (0xff3a4552).withAlpha ((juce::uint8) 153));
    g.fillPath (micArea);

    // 4. Threshold, dashed.
    const float ty = y (paramValue (processor, ParamIDs::gateThresh));
    const float dashes[] = { 4.0f, 4.0f };
    g.setColour (accent.withAlpha (0.6f));
    g.drawDashedLine ({ 0.0f, ty, W, ty }, dashes, 2, 1.0f);

    // 5. Level after the gate.
    g.setColour (accent);
    g.strokePath (gated, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace corvane
