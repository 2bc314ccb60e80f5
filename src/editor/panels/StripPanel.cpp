/*
 * Builds STRIP's EQ, de-esser and compressor sections, each with a live view in the first row and
 * its knobs in the second. All the work is done in the constructor; afterwards the base panel's
 * tick reaches the curve and the two meters. The meters get their values through small functions
 * that read the engine's status, so nothing has to be pushed to the panel. Parameter IDs are
 * written out as text here, so the compiler can't catch a misspelt one.
 */
#include "StripPanel.h"

#include "EqCurve.h"
#include "FreqMarks.h"
#include "MeterStrip.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Segmented.h"
#include "editor/widgets/Toggle.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

StripPanel::StripPanel (CorvaneProcessor& p)
    : Panel (p, 1, "Clean up and even out the voice before it's tuned: low cut, EQ, de-esser, compressor.")
{
    // Given to both meters, so they share one scale.
    constexpr float reductionRange = 18.0f; // dB that fill a reduction meter

    // EQ: the curve, its frequency labels in the title row, and the four EQ knobs.
    const int eq = addSection ("EQ", 470.0f);
    auto* curve = addLive (std::make_unique<EqCurve> (processor));
    // The marks are built from the curve, so the curve has to exist first.
    auto* marks = addChild (new FreqMarks (curve));
    setHeader (eq, marks, 380);
    setFirstRow (eq, { { curve, 1.0f } });
    // Braced lists are evaluated left to right, so these knobs are added in the order they are
    // listed.
    setSecondRow (eq, { { addKnob ("lowCut", "Low Cut"), 1.0f },
                        { addKnob ("body", "Body"), 1.0f },
                        { addKnob ("presence", "Presence"), 1.0f },
                        { addKnob ("air", "Air"), 1.0f } });

    // De-esser.
    const int deess = addSection ("De-esser", 300.0f);
    auto* listen = addToggle ("deessListen", "Listen");
    listen->setTooltip ("Hear only the band the de-esser works on, to find the \"s\" with Freq. Switch it off when you're done.");
    setHeader (deess, listen, 92);
    auto& status = processor.chain.status;
    // The status belongs to the processor, which has to outlive the meter that reads it. accent
    // can be used here because the base constructor has already run.
    auto* deessMeter = addLive (new MeterStrip ("REDUCTION", accent, reductionRange,
                                                [&status] { return status.getFloat (ChainStatus::deessReductionDb); }));
    setFirstRow (deess, { { deessMeter, 1.0f } });
    setSecondRow (deess, { { addKnob ("deess", "Amount"), 1.0f }, { addKnob ("deessFreq", "Freq"), 1.0f } });

    // Compressor.
    const int comp = addSection ("Compressor", 374.0f);
    auto* style = addSegmented ("compStyle", {});
    style->setTooltip ("Smooth: slow and gentle (opto). Punchy: clean and quick (VCA). Squash: fast and gritty (FET).");
    setHeader (comp, style, 200);
    auto* compMeter = addLive (new MeterStrip ("GAIN REDUCTION", accent, reductionRange,
                                               [&status] { return status.getFloat (ChainStatus::compReductionDb); }));
    setFirstRow (comp, { { compMeter, 1.0f } });
    auto* amount = addKnob ("comp", "Amount");
    auto* speed = addKnob ("compSpeed", "Speed");
    speed->setCaptions ("Slow", "Fast");
    speed->slider.setTooltip ("How quickly it grabs and lets go. The middle is each style's own speed.");
    auto* output = addKnob ("compOut", "Output");
    output->slider.setTooltip ("Turn the compressed voice up or down. Makeup gain is already automatic.");
    setSecondRow (comp, { { amount, 1.0f }, { speed, 1.0f }, { output, 1.0f } });
}

StripPanel::~StripPanel() = default;

} // namespace corvane
