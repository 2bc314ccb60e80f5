#pragma once

// TUNE's one-octave keyboard: which notes the tuner may pick (lit), the note it is on (glow),
// the harmony notes (pink rings), the notes held on MIDI (green dots) and the keys switched away
// from the scale (thin rings). A click switches a key's note in or out as one host gesture.
// It polls the engine on every editor tick, so it shows a new allowed set once the engine has
// worked it out in a following audio block, and repaints when a key's look changed.

#include "Panel.h"
#include "editor/ShownContent.h"

namespace corvane
{

class Keyboard : public Live
{
public:
    explicit Keyboard (CorvaneProcessor& processor);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    /** Repaints only when a key's look changed. */
    void tick() override;

    /** The rectangle of the key of pitch class pc (0 = C) in the keyboard's own pixels. */
    juce::Rectangle<float> keyBounds (int pitchClass) const;

    /** The key under a point, black keys first since they lie on top; -1 for none. */
    int keyAt (juce::Point<float> position) const;

    static bool isBlack (int pitchClass) noexcept;

private:
    // Everything a paint reads: the key and scale, the engine's masks and notes, the switches.
    struct Keys
    {
        int key = 0, scale = 0, allowed = 0, held = 0, target = 0, harmony = 0, switched = 0;
        bool operator== (const Keys& o) const
        {
            return key == o.key && scale == o.scale && allowed == o.allowed && held == o.held && target == o.target
                && harmony == o.harmony && switched == o.switched;
        }
    };
    Keys readKeys() const;

    CorvaneProcessor& processor;
    ShownContent<Keys> shown;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Keyboard)
};

} // namespace corvane
