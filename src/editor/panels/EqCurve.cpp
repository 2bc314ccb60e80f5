/*
 * Draws the EQ's response by designing five biquads from four parameter values and multiplying
 * their gains at each frequency. tick copies the parameters into the fields and asks for a repaint
 * when one differs. paint and responseDb read only those copies and share designFilters and
 * magnitudeProduct, so the curve and a queried value agree.
 */
#include "EqCurve.h"

#include "Primitives.h"
#include "editor/Palette.h"
#include "processor/Parameters.h"

#include <array>
#include <cmath>
#include <complex>
#include <limits>

namespace corvane
{

namespace
{
    constexpr int numSections = 5;

    // The strip's EQ filters, as the engine designs them, for one set of settings.
    std::array<Biquad, numSections> designFilters (float lowCut, float body, float presence, float air)
    {
        std::array<Biquad, numSections> f {};
        // At its corner a second-order high-pass has a gain equal to its Q, so the pair gives
        // 0.5412 x 1.3066 = 0.707, or -3 dB at lowCut.
        designHighPass (f[0], EqCurve::designRate, lowCut, 0.5412);  // the two together: a
        designHighPass (f[1], EqCurve::designRate, lowCut, 1.3066);  // fourth-order Butterworth
        designPeak (f[2], EqCurve::designRate, 250.0, 0.9, body);
        designPeak (f[3], EqCurve::designRate, 3200.0, 0.8, presence);
        designHighShelf (f[4], EqCurve::designRate, 10000.0, 0.7, air);
        return f;
    }

    double magnitudeProduct (const std::array<Biquad, numSections>& filters, double hz)
    {
        // The angle is negative because z1 stands for a delay of one sample. At 12 kHz it is
        // -pi/2, which makes z1 = -i and z2 = -1.
        const double w = -2.0 * juce::MathConstants<double>::pi * hz / EqCurve::designRate;
        const std::complex<double> z1 = std::polar (1.0, w);
        const std::complex<double> z2 = z1 * z1;
        double product = 1.0;
        // The sections act in series, so their gains multiply. The fixed 1.0 in the denominator
        // relies on coefficients already divided by a0.
        for (const auto& bq : filters)
            product *= std::abs ((bq.b0 + bq.b1 * z1 + bq.b2 * z2) / (1.0 + bq.a1 * z1 + bq.a2 * z2));
        return product;
    }

    bool differs (float stored, float now) { return ! (stored == now); } // a NaN always differs
}

EqCurve::EqCurve (CorvaneProcessor& p) : processor (p) {}

void EqCurve::tick()
{
    const float nowLowCut = paramValue (processor, ParamIDs::lowCut);
    const float nowBody = paramValue (processor, ParamIDs::body);
    const float nowPresence = paramValue (processor, ParamIDs::presence);
    const float nowAir = paramValue (processor, ParamIDs::air);
    // The fields start at -1 as placeholders, so a tick has to run before the curve reflects the
    // parameters.
    if (! (differs (lowCut, nowLowCut) || differs (body, nowBody) || differs (presence, nowPresence) || differs (air, nowAir)))
        return;
    lowCut = nowLowCut;
    body = nowBody;
    presence = nowPresence;
    air = nowAir;
    repaint();
}

double EqCurve::responseDb (double hz) const
{
    const double p = magnitudeProduct (designFilters (lowCut, body, presence, air), hz);
    return p > 0.0 ? 20.0 * std::log10 (p) : -std::numeric_limits<double>::infinity();
}

void EqCurve::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const auto accent = blockAccentColour (1);
    const auto area = getLocalBounds().toFloat();

    // 1. Well.
    g.setColour (Palette::well);
    g.fillRoundedRectangle (area, 6.0f);

    // 2. The five sections, at a fixed rate whatever the host's.
    const auto filters = designFilters (lowCut, body, presence, air);

    // 3. 0 dB line.
    const float mid = H * 0.5f;
    g.setColour (Palette::frame);
    g.fillRect (0.0f, mid, W, 1.0f);

    // 4. Grid at 100 Hz, 1 kHz and 10 kHz.
    g.setColour (juce::Colour (0xff1f2730));
    for (double f : { 100.0, 1000.0, 10000.0 })
        g.fillRect (frequencyToX (f, area), 0.0f, 1.0f, H);

    // 5. The response, one point every 2 px.
    juce::Path curve;
    for (int x = 0; (float) x <= W; x += 2)
    {
        const double p = magnitudeProduct (filters, xToFrequency ((float) x, area));
        const float db = p > 0.0 ? (float) juce::jmax (20.0 * std::log10 (p), -40.0) : -40.0f;
        // Positive dB goes up, so it is subtracted: +10 dB lies 13 px above the middle and the -40
        // dB floor 52 px below it. The 2 px limits keep the stroke inside the view; in one under 4
        // px high the top limit wins.
        const float y = juce::jmax (2.0f, juce::jmin (H - 2.0f, mid - db * pixelsPerDb));
        if (x == 0)
            curve.startNewSubPath ((float) x, y);
        else
            curve.lineTo ((float) x, y);
    }
    // A view under 2 px wide gets only the starting point, and a path without a line counts as
    // empty.
    if (curve.isEmpty())
        return;

    // 6. Fill between the curve and the 0 dB line.
    juce::Path fill (curve);
    // These two corners bring the outline back along the 0 dB line, so boosts fill downwards to it
    // and cuts fill upwards.
    fill.lineTo (W, mid);
    fill.lineTo (0.0f, mid);
    fill.closeSubPath();
    g.setColour (accent.withAlpha ((juce::uint8) 41));
    g.fillPath (fill);

    // 7. The curve.
    g.setColour (accent);
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace corvane
