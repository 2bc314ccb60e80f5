#pragma once

// The delay's repeats on a time line: the dry hit at the left, then each echo at its time,
// shorter and fainter as the feedback lets it fall; with ping-pong, left echoes above the centre
// line and right ones below. The time is the one the engine plays: its own tempo clamp and time
// function applied to the tempo it last published, so a missing or absurd host tempo can never
// reach the drawing. Repaints on every editor tick while the panel shows.

#include "Panel.h"

#include <vector>

namespace corvane
{

class EchoView : public Live
{
public:
    explicit EchoView (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;

    struct Echo
    {
        juce::Rectangle<float> bar;
        juce::uint8 alpha = 255;
    };

    /** The time between echoes in ms, as the engine's delay plays it now. */
    static double echoTimeMs (CorvaneProcessor& processor);

    /** Where the echoes go in a W x H view, for a time between echoes (ms), a feedback fraction
        and ping-pong. Empty where the view is too small to hold them; every bar lies inside it. */
    static std::vector<Echo> layout (float W, float H, double timeMs, float feedback, bool ping);

    /** Echoes drawn at most; more could not be told apart in any size the panel gives the view. */
    static constexpr int maxEchoes = 128;

private:
    CorvaneProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EchoView)
};

} // namespace corvane
