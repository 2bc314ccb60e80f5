/*
 * Collects children in call order and stacks them on each resize.
 */
#include "Column.h"

namespace corvane
{

Column::Column (int gapBetweenItems) : gap (gapBetweenItems) {}

Column& Column::add (juce::Component* child, int height)
{
    addAndMakeVisible (child);
    items.emplace_back (child, height);
    return *this;
}

void Column::resized()
{
    const auto n = (int) items.size();
    auto fixed = 0;
    auto flexible = 0;
    for (const auto& item : items)
    {
        if (item.second > 0)
            fixed += item.second;
        else
            ++flexible;
    }

    // Height 100, gap 10 and items 20, 0, 0 leave 60 free, so both flexible items get 30. If fixed
    // heights use everything up, flexible items get 0.
    const auto free = juce::jmax (0, getHeight() - gap * juce::jmax (n - 1, 0) - fixed);
    auto y = 0;
    for (const auto& [child, height] : items)
    {
        const auto h = height > 0 ? height : free / juce::jmax (flexible, 1);
        child->setBounds (0, y, getWidth(), h);
        y += h + gap;
    }
}

} // namespace corvane
