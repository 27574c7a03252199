#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace dunmere
{
// Registers of parameter snapshots with per-register undo. This holds the place and the
// construction of the real workspace: it keeps the limits and callbacks, stores nothing yet.
class Workspace
{
public:
    using Capture = std::function<juce::ValueTree()>;
    using Apply = std::function<void (const juce::ValueTree&)>;

    Workspace (juce::ValueTree liveTree, Capture captureFn, Apply applyFn, int registerCount, int undoDepth,
               int historyLimit)
        : live (std::move (liveTree)), capture (std::move (captureFn)), apply (std::move (applyFn)),
          registers (registerCount), undoLimit (undoDepth), historyMax (historyLimit)
    {
    }

    void start() { started = true; }
    int count() const noexcept { return registers; }
    int active() const noexcept { return activeIndex; }

private:
    juce::ValueTree live;
    Capture capture;
    Apply apply;
    int registers, undoLimit, historyMax;
    int activeIndex = 0;
    bool started = false;
};
} // namespace dunmere
