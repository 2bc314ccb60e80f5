#include "DecayText.h"

#include "editor/Palette.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace corvane
{

namespace
{
    constexpr int springMode = 5;
    constexpr float springMaxSeconds = 10.0f; // the spring tank's longest ring
}

DecayText::DecayText (CorvaneProcessor& p) : processor (p)
{
    setInterceptsMouseClicks (false, false);
}

juce::String DecayText::valueText (int mode, float decaySeconds)
{
    const bool capped = mode == springMode && decaySeconds > springMaxSeconds;
    const float value = capped ? springMaxSeconds : decaySeconds;
    // Tenths below 10 s; from 10 s JUCE's shortest form, so 12.5 stays 12.5 and 10 reads 10.
    return juce::String (capped ? "about " : "") + juce::String (value, value < 10.0f ? 1 : 0) + " s";
}

void DecayText::paint (juce::Graphics& g)
{
    const float W = (float) getWidth();
    const float H = (float) getHeight();
    const auto text = valueText ((int) paramValue (processor, ParamIDs::revMode), paramValue (processor, ParamIDs::revDecay));

    // 3. The value at the right, in the accent.
    const float vw = juce::jmin (W, measureText (text, 12.0f, juce::Font::bold, 0.0f) + 2.0f);
    drawTextIn (g, text, { W - vw, 0.0f, vw, H }, blockAccentColour (9), 12.0f, juce::Font::bold,
                juce::Justification::centredRight, 0.0f);

    // 4. The words before it, ending 6 px short of the value.
    drawTextIn (g, "Fades out over", { 0.0f, 0.0f, (W - vw) - juce::jmin (W - vw, 6.0f), H }, Palette::caption, 10.0f,
                juce::Font::plain, juce::Justification::centredRight, 0.0f);
}

} // namespace corvane
