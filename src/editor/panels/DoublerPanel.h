#pragma once

// DOUBLER's panel: the number of takes and the five doubler knobs under a one-line readout of
// what they do, and a top-down picture of where the takes stand in the stereo field.

#include "Panel.h"

namespace corvane
{

class DblReadout;
class StereoView;

class DoublerPanel : public Panel
{
public:
    explicit DoublerPanel (CorvaneProcessor& processor);
    ~DoublerPanel() override;

    DblReadout& getReadout() noexcept { return *readout; }
    StereoView& getStereoView() noexcept { return *stereo; }

private:
    DblReadout* readout = nullptr;
    StereoView* stereo = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DoublerPanel)
};

} // namespace corvane
