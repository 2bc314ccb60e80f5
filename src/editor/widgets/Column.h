#pragma once

// Stacks children top to bottom: each either at a fixed height or sharing the height left over.
// The children belong to whoever made them; the column only places them.

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace corvane
{

class Column : public juce::Component
{
public:
    explicit Column (int gap);

    // A height <= 0 asks for an equal share of the free height. Returns the column, so calls chain.
    Column& add (juce::Component* child, int height);

    void resized() override;

private:
    std::vector<std::pair<juce::Component*, int>> items;
    int gap = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Column)
};

} // namespace corvane
