#pragma once

// TUNE's one-octave keyboard: which notes the tuner may pick (lit), the note it is on (glow),
// the harmony notes (pink rings), the notes held on MIDI (green dots) and the keys switched away
// from the scale (thin rings). A click switches a key's note in or out as one host gesture.
// It polls the engine on every editor tick, so it shows a new allowed set once the engine has
// worked it out in a following audio block.

#include "Panel.h"

namespace corvane
{

class Keyboard : public Live
{
public:
    explicit Keyboard (CorvaneProcessor& processor);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The rectangle of the key of pitch class pc (0 = C) in the keyboard's own pixels. */
    juce::Rectangle<float> keyBounds (int pitchClass) const;

    /** The key under a point, black keys first since they lie on top; -1 for none. */
    int keyAt (juce::Point<float> position) const;

    static bool isBlack (int pitchClass) noexcept;

private:
    CorvaneProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Keyboard)
};

} // namespace corvane
