/*
 * Writes three frequency labels over the matching grid lines of EqCurve, placed with the same
 * frequencyToX mapping.
 */
#include "FreqMarks.h"

#include "EqCurve.h"
#include "editor/Palette.h"

namespace corvane
{

FreqMarks::FreqMarks (EqCurve* c) : curve (c)
{
    setInterceptsMouseClicks (false, false);
}

float FreqMarks::labelCentre (double hz) const
{
    // Both getX() values are relative to a parent, so the two components must share one. The curve
    // must not be null here; paint checks first.
    return (float) curve->getX() + frequencyToX (hz, { 0.0f, 0.0f, (float) curve->getWidth(), 1.0f }) - (float) getX();
}

void FreqMarks::paint (juce::Graphics& g)
{
    if (curve == nullptr)
        return;
    const std::pair<double, const char*> marks[] = { { 100.0, "100 Hz" }, { 1000.0, "1 kHz" }, { 10000.0, "10 kHz" } };
    for (const auto& [hz, text] : marks)
        drawTextIn (g, text, { labelCentre (hz) - 30.0f, 0.0f, 60.0f, (float) getHeight() }, Palette::caption, 10.0f,
                    juce::Font::plain, juce::Justification::centred, 0.0f);
}

} // namespace corvane
