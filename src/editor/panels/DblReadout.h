#pragma once

// The doubler in one line of words: how late the takes come, how far off pitch they drift and
// how their tone compares with the lead, worked out from the doubler's knobs (the engine is not
// read). Pieces that don't fit are cut to the width left, the last ones first.

#include "Panel.h"

#include <vector>

namespace corvane
{

class DblReadout : public Live
{
public:
    explicit DblReadout (CorvaneProcessor& processor);

    void paint (juce::Graphics&) override;

    struct Piece
    {
        juce::String text;
        juce::Colour colour;
        float height = 12.0f;
        bool bold = true;
        float gap = 0.0f; // space after the piece
    };

    /** The line as the parameters stand, left to right. */
    static std::vector<Piece> pieces (CorvaneProcessor& processor);

private:
    CorvaneProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DblReadout)
};

} // namespace corvane
