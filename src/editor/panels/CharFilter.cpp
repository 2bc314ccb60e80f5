/*
 * Computes the combined magnitude response of the low and high cut and draws it as a filled curve.
 * Cuts turns two frequencies into up to four biquads and evaluates them; paint and responseDb both
 * go through it, so they agree. tick copies the parameters into lastLowCut and lastHighCut, and
 * paint draws from those copies, so a change shows only after a tick.
 */
#include "CharFilter.h"

#include "Primitives.h"
#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <complex>

namespace corvane
{

namespace
{
    constexpr double sampleRate = 48000.0;
    // The two Qs multiply to 0.7071, the 3 dB drop a Butterworth filter has at its cutoff.
    constexpr double butterworthQ[] = { 0.5412, 1.3066 }; // two sections: a fourth-order Butterworth slope
    constexpr double floorDb = -40.0;

    // The active cut sections, designed once per paint.
    struct Cuts
    {
        // Two for each cut, so four is the most the constructor can write.
        Biquad sections[4];
        int count = 0;

        Cuts (float lowCut, float highCut)
        {
            if (lowCut > CharFilter::lowCutOffAtOrBelow)
                for (double q : butterworthQ)
                    designHighPass (sections[count++], sampleRate, lowCut, q);
            if (highCut < CharFilter::highCutOffAtOrAbove)
                for (double q : butterworthQ)
                    designLowPass (sections[count++], sampleRate, highCut, q);
        }

        bool any() const noexcept { return count > 0; }

        double db (double hz) const
        {
            const double w = 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;
            // z1 stands for one sample of delay at this frequency. Sections in series multiply, so
            // m below is their overall gain; with no sections it stays 1, which is 0 dB.
            const std::complex<double> z1 = std::polar (1.0, -w);
            const std::complex<double> z2 = z1 * z1;
            double m = 1.0;
            for (int i = 0; i < count; ++i)
            {
                const auto& s = sections[i];
                m *= std::abs ((s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2));
            }
            // Negated so that a NaN goes to the floor too, instead of into the path.
            if (! (m > 0.0))
                return floorDb;
            return juce::jmax (20.0 * std::log10 (m), floorDb);
        }
    };
}

CharFilter::CharFilter (CorvaneProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
}

double CharFilter::responseDb (float lowCut, float highCut, double hz)
{
    return Cuts (lowCut, highCut).db (hz);
}

float CharFilter::dbToY (double db, float height) noexcept
{
    const float y0 = 0.4f * height;
    // At height 100, 0 dB sits at 40 and -40 dB at 40 + 24 = 64; gains above 0 dB stay at 40. The
    // inner jmax keeps the upper limit from dropping below the lower one in a view one pixel high
    // or less.
    return juce::jlimit (y0, juce::jmax (y0, height - 1.0f), y0 - 0.6f * (float) db);
}

void CharFilter::tick()
{
    const float low = paramValue (processor, ParamIDs::charLowCut);
    const float high = paramValue (processor, ParamIDs::charHighCut);
    // Written so that a NaN on either side counts as a change.
    if (! (low == lastLowCut) || ! (high == lastHighCut))
    {
        lastLowCut = low;
        lastHighCut = high;
        ++repaints;
        repaint();
    }
}

void CharFilter::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const auto accent = blockAccentColour (5);

    // 1. The well.
    g.setColour (Palette::well);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    // 2. Sections, designed once per paint.
    const Cuts cuts (lastLowCut, lastHighCut);

    // 3. The curve at every second pixel, on the log axis from 20 Hz to 20 kHz.
    const float y0 = 0.4f * H;
    juce::Path curve;
    // Steps of 2 are exact in a float, so the x == 0 test below hits just the first point. A width
    // of 101 ends the curve at 100.
    for (float x = 0.0f; x <= W; x += 2.0f)
    {
        const double hz = xToFrequency (x, { 0.0f, 0.0f, W, H });
        const float y = dbToY (cuts.db (hz), H);
        if (x == 0.0f)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);
    }

    // 4. The area under it, faintly.
    if (! curve.isEmpty() && ! g.getClipBounds().isEmpty())
    {
        // A copy, so that the stroke in step 5 follows the curve alone and not the area's sides
        // and bottom.
        juce::Path fill (curve);
        fill.lineTo (W, H);
        fill.lineTo (0.0f, H);
        fill.closeSubPath();
        g.setColour (accent.withAlpha ((juce::uint8) 26));
        g.fillPath (fill);
    }

    // 5. The curve.
    g.setColour (accent);
    g.strokePath (curve, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // 6. Say so when there is nothing to see.
    if (! cuts.any())
        drawTextIn (g, "Low Cut and High Cut off", { 0.0f, y0, W, juce::jmax (0.0f, H - y0) }, Palette::caption, 10.0f,
                    juce::Font::plain, juce::Justification::centred, 0.0f);
}

} // namespace corvane
