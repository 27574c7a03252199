#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace dunmere
{
// Registers of sound states, one of them live, each with its own undo history. Message thread
// only; calls made from inside `apply` or a callback return at once (the busy guard).
class Workspace
{
public:
    using Capture = std::function<juce::ValueTree()>;
    using Apply = std::function<void (const juce::ValueTree&)>;

    enum Kind : int32_t
    {
        plainEdit = 0,
        switched = 1,
        stored = 4,
        loaded = 5,
        namedAction = 6
    };

    struct Event
    {
        int32_t kind = 0;
    };

    struct Entry
    {
        juce::ValueTree tree;
        juce::String name;
        int32_t kind = plainEdit;
    };

    struct History
    {
        std::deque<Entry> undo, redo;
        juce::ValueTree baseline, saved;
        int32_t marker = 0;
    };

    // Ends its change transaction when it goes out of scope.
    class ChangeScope
    {
    public:
        ChangeScope (ChangeScope&& other) noexcept : owner (std::exchange (other.owner, nullptr)) {}
        ChangeScope& operator= (ChangeScope&&) = delete;
        ~ChangeScope()
        {
            if (owner != nullptr)
                owner->endChange();
        }

    private:
        friend class Workspace;
        explicit ChangeScope (Workspace* w) : owner (w) {}
        Workspace* owner;
    };

    Workspace (juce::ValueTree liveTree, Capture captureFn, Apply applyFn, int registerCount, int undoDepth,
               int thirdCount);

    std::function<void (const Event&)> onEvent;
    std::function<void()> onChanged;
    std::function<void (int32_t savedCount, int32_t registerCount)> onCountMismatch;

    // Called once the parameter state is complete.
    void start() { resetAll(); }

    [[nodiscard]] ChangeScope beginChange();
    bool commitPending();
    void beginNamedAction (const juce::String& name);
    void closeNamedAction();
    void storeRegister (int n, const juce::ValueTree& tree, const juce::String& name);
    void putRegister (int n, const juce::ValueTree& tree, const juce::String& name);
    void switchTo (int n);
    void resetAll();
    // Undo and redo of the active register: the last entry's tree becomes the live tree and the
    // tree it replaced goes to the other list. False when there is nothing to take.
    bool undo();
    bool redo();

    // The timer's step: a plain edit becomes an undo step once the live tree has stayed the
    // same for `settleTicks` calls.
    void settle();
    static constexpr int settleTicks = 10;
    // Properties of the live tree that only mirror other values (names the timer publishes):
    // a change of them alone is no edit.
    void ignoreForUndo (juce::Array<juce::Identifier> properties) { ignored = std::move (properties); }

    juce::ValueTree toTree() const;
    void loadTree (const juce::ValueTree& tree);
    // Replaces everything by a saved workspace, as a restored state does.
    void loadFromState (const juce::ValueTree& tree, int32_t savedCount);

    int count() const noexcept { return registerCount; }
    int active() const noexcept { return activeIndex; }
    int thirds() const noexcept { return thirdCount; }
    int depthLimit() const noexcept { return undoDepth; }
    bool isBusy() const noexcept { return busy; }
    uint64_t changes() const noexcept { return changeCount; }
    uint64_t changesAtLoad() const noexcept { return savedChangeCount; }
    // The workspace now equals what was last loaded or saved.
    void markSaved() noexcept { savedChangeCount = changeCount; }
    // Invalid for the active register and for an empty one.
    juce::ValueTree registerTree (int n) const;
    const History& history (int n) const { return histories[(size_t) juce::jlimit (0, registerCount - 1, n)]; }

private:
    struct BusyScope;

    void endChange();
    bool commitPendingNow();
    void closeNamedActionNow();
    void rebase();
    void pushUndo (History& history, Entry entry);
    void store (int n, const juce::ValueTree& tree, const juce::String& name);
    void emptyHistories();
    void changed();
    void emit (int32_t kind);
    bool validIndex (int n) const noexcept { return n >= 0 && n < registerCount; }
    History& activeHistory() { return histories[(size_t) activeIndex]; }

    juce::ValueTree live;
    Capture capture;
    Apply apply;
    int registerCount, undoDepth, thirdCount;
    std::vector<juce::ValueTree> registers; // invalid = empty
    std::vector<History> histories;
    int activeIndex = 0;
    int32_t pendingNamedDepth = 0;
    int32_t depth = 0;
    juce::String pendingName;
    juce::ValueTree before, beforeWhole;
    bool busy = false;
    uint64_t changeCount = 0, savedChangeCount = 0;
    // The settle step's last look at the live tree and how many calls it has stayed so.
    juce::ValueTree lastSeen;
    int settleCount = 0;
    juce::Array<juce::Identifier> ignored;
    bool differs (const juce::ValueTree& a, const juce::ValueTree& b) const;
    bool undoStep (std::deque<Entry>& from, std::deque<Entry>& to);
};
} // namespace dunmere
