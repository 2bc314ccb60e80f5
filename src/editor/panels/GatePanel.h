#pragma once

// GATE's panel: the input meter with its threshold handle over the four gate knobs, and the
// open/closed badge over a few seconds of history.

#include "Panel.h"

namespace corvane
{

class GatePanel : public Panel
{
public:
    explicit GatePanel (CorvaneProcessor& processor);
    ~GatePanel() override;
};

} // namespace corvane
