#include "PitchView.h"

#include "processor/PluginProcessor.h"

namespace corvane
{

PitchView::PitchView (CorvaneProcessor& p)
    : processor (p)
{
    // The FIFO holds at most this many frames, so one drain never grows the history past it
    // by more than that: reserving twice keeps the tick free of reallocation.
    history.reserve ((size_t) VocalChain::pitchFifoSize * 2);
    setInterceptsMouseClicks (false, false);
}

void PitchView::pullFrames()
{
    auto& chain = processor.chain;
    const int ready = chain.pitchFifo.getNumReady();

    if (ready <= 0)
        return;

    int start1, size1, start2, size2;
    chain.pitchFifo.prepareToRead (ready, start1, size1, start2, size2);

    for (int i = 0; i < size1; ++i)
        history.push_back (chain.pitchFrames[(size_t) (start1 + i)]);
    for (int i = 0; i < size2; ++i)
        history.push_back (chain.pitchFrames[(size_t) (start2 + i)]);

    chain.pitchFifo.finishedRead (size1 + size2);

    // The engine's clock restarts when it is reset: a frame older than the one before it
    // begins a new history.
    size_t firstOfRun = 0;
    for (size_t i = 1; i < history.size(); ++i)
        if (history[i].time < history[i - 1].time)
            firstOfRun = i;

    const double newest = history.back().time;
    size_t firstKept = firstOfRun;
    while (firstKept < history.size() && history[firstKept].time < newest - historySeconds)
        ++firstKept;

    if (firstKept > 0)
        history.erase (history.begin(), history.begin() + (std::ptrdiff_t) firstKept);
}

} // namespace corvane
