#pragma once

// STRIP's panel: the EQ with its live response curve, the de-esser and the compressor, the last
// two with a live gain-reduction meter.

#include "Panel.h"

namespace corvane
{

class StripPanel : public Panel
{
public:
    explicit StripPanel (CorvaneProcessor& processor);
    ~StripPanel() override;
};

} // namespace corvane
