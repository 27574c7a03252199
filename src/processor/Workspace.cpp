/*
 * Keeps one register live and the others parked as trees, and turns edits of the live tree into
 * undo entries by comparing captures with the active history's baseline. Public calls such as undo
 * and switchTo take the busy flag and then use the internal "Now" functions, which expect it to be
 * held. A plain edit becomes an entry when it settles or when another operation commits it first;
 * the baseline then moves on, so the same difference is not recorded twice. The active register's
 * own slot stays invalid, because the live tree holds its sound.
 */
#include "processor/Workspace.h"

namespace dunmere
{
namespace
{
const juce::Identifier workspaceType { "Workspace" };
const juce::Identifier liveType { "Live" };
const juce::Identifier snapsType { "Snaps" };
const juce::Identifier snapType { "Snap" };

bool same (const juce::ValueTree& a, const juce::ValueTree& b)
{
    return a.isValid() == b.isValid() && (! a.isValid() || a.isEquivalentTo (b));
}
} // namespace

struct Workspace::BusyScope
{
    // Remembers the earlier value instead of assuming false, so a nested scope, as putRegister
    // makes inside a callback, does not unlock the outer call.
    explicit BusyScope (Workspace& w) : owner (w), previous (w.busy) { w.busy = true; }
    ~BusyScope() { owner.busy = previous; }
    Workspace& owner;
    bool previous;
};

// registerCount is declared before registers and histories, so it is set by the time it sizes
// them; its minimum of 1 keeps activeHistory() valid.
Workspace::Workspace (juce::ValueTree liveTree, Capture captureFn, Apply applyFn, int registers_, int undoDepth_,
                      int thirdCount_)
    : live (std::move (liveTree)), capture (std::move (captureFn)), apply (std::move (applyFn)),
      registerCount (registers_ < 2 ? 1 : registers_), undoDepth (juce::jmax (1, undoDepth_)),
      thirdCount (juce::jmax (1, thirdCount_)), registers ((size_t) registerCount),
      histories ((size_t) registerCount)
{
    rebase();
}

void Workspace::changed()
{
    // Counted before the callback, so a listener that reads changes() sees the new number.
    ++changeCount;
    if (onChanged)
        onChanged();
}

void Workspace::emit (int32_t kind)
{
    if (onEvent)
        onEvent (Event { kind });
}

void Workspace::rebase()
{
    auto& h = activeHistory();
    // ValueTree copies share their data, so capture must return a tree that later edits do not
    // touch; otherwise the baseline would change along with the live tree and no edit would be
    // found.
    h.baseline = h.saved = capture ? capture() : juce::ValueTree();
    h.marker = 0;
    lastSeen = h.baseline;
    settleCount = 0;
}

void Workspace::pushUndo (History& history, Entry entry)
{
    history.undo.push_back (std::move (entry));
    while ((int) history.undo.size() > undoDepth)
        history.undo.pop_front();
    // A new entry starts another branch, and the undone states no longer follow from it.
    history.redo.clear();
}

Workspace::ChangeScope Workspace::beginChange()
{
    if (busy)
        return ChangeScope (nullptr);
    const BusyScope guard (*this);
    if (depth == 0)
    {
        // Must come before depth rises, because commitPendingNow does nothing inside a
        // transaction; an earlier edit thus keeps its own undo entry.
        if (pendingNamedDepth == 0)
            commitPendingNow();
        before = capture();
        beforeWhole = toTree();
    }
    ++depth;
    return ChangeScope (this);
}

void Workspace::endChange()
{
    // resetAll and loadFromState zero the depth even while a scope is open, so the floor keeps
    // that scope's late end from making it negative.
    depth = juce::jmax (0, depth - 1);
    if (depth != 0)
        return;
    const BusyScope guard (*this);
    const bool liveChanged = before.isValid() && ! capture().isEquivalentTo (before);
    const bool wholeChanged = ! toTree().isEquivalentTo (beforeWhole);
    // The transaction pushes no undo entry here; it drops the redo list, and the rebase below
    // makes its outcome the new baseline.
    if (liveChanged)
        activeHistory().redo.clear();
    if (wholeChanged)
        changed();
    // During a named action the old baseline stays, so that closing the action records everything
    // since it began as one entry.
    if (pendingNamedDepth == 0)
        rebase();
}

bool Workspace::commitPending()
{
    if (busy)
        return false;
    const BusyScope guard (*this);
    return commitPendingNow();
}

bool Workspace::commitPendingNow()
{
    auto& h = activeHistory();
    if (depth >= 1 || ! h.baseline.isValid())
        return false;
    auto now = capture();
    if (! differs (now, h.baseline))
        return false;
    // The entry holds the state before the edit, so it must be pushed before the baseline is
    // replaced.
    pushUndo (h, Entry { h.baseline, {}, plainEdit });
    h.baseline = h.saved = now;
    h.marker = 0;
    changed();
    return true;
}

void Workspace::beginNamedAction (const juce::String& name)
{
    if (busy)
        return;
    const BusyScope guard (*this);
    if (pendingNamedDepth == 0)
        commitPendingNow();
    // A further begin replaces the name, and a single close ends them all, because closing sets
    // the count to 0.
    ++pendingNamedDepth;
    pendingName = name;
}

void Workspace::closeNamedAction()
{
    if (busy)
        return;
    const BusyScope guard (*this);
    closeNamedActionNow();
}

void Workspace::closeNamedActionNow()
{
    if (pendingNamedDepth == 0)
        return;
    pendingNamedDepth = 0;
    auto& h = activeHistory();
    // Inside a transaction no entry is made and just the name is dropped; endChange then sets the
    // baseline.
    if (depth < 1)
    {
        auto now = capture();
        if (! same (now, h.baseline))
        {
            pushUndo (h, Entry { h.baseline, pendingName, namedAction });
            h.baseline = h.saved = now;
            h.marker = 0;
            changed();
        }
    }
    pendingName.clear();
}

void Workspace::storeRegister (int n, const juce::ValueTree& tree, const juce::String& name)
{
    if (busy)
        return;
    const BusyScope guard (*this);
    closeNamedActionNow();
    store (n, tree, name);
}

void Workspace::putRegister (int n, const juce::ValueTree& tree, const juce::String& name)
{
    // Has no busy check, unlike storeRegister, so it also works from inside a callback, and it
    // leaves a named action open.
    const BusyScope guard (*this);
    store (n, tree, name);
}

void Workspace::store (int n, const juce::ValueTree& tree, const juce::String& name)
{
    if (! validIndex (n) || ! tree.isValid())
        return;
    if (n == activeIndex)
    {
        auto old = capture();
        apply (tree);
        // Compares what capture returns rather than the tree passed in, since apply may not
        // reproduce that tree exactly.
        auto now = capture();
        if (now.isEquivalentTo (old))
            return;
        auto& h = activeHistory();
        h.baseline = h.saved = now;
        h.marker = 0;
        if (depth <= 0)
        {
            pushUndo (h, Entry { old, name, stored });
            ++changeCount;
            emit (stored);
            if (onChanged)
                onChanged();
        }
        return;
    }

    commitPendingNow();
    auto& slot = registers[(size_t) n];
    if (slot.isValid() && slot.isEquivalentTo (tree))
        return;
    if (depth <= 0)
    {
        // An empty register has no earlier tree to return to, so the first store into it adds no
        // undo entry.
        if (slot.isValid())
            pushUndo (histories[(size_t) n], Entry { slot, name, stored });
        slot = tree.createCopy();
        ++changeCount;
        emit (stored);
        if (onChanged)
            onChanged();
    }
    else
    {
        // No event or count here: endChange compares the whole workspace and reports the group
        // once.
        histories[(size_t) n].redo.clear();
        slot = tree.createCopy();
    }
}

void Workspace::switchTo (int n)
{
    if (busy || ! validIndex (n) || n == activeIndex)
        return;
    const BusyScope guard (*this);
    closeNamedActionNow();
    commitPendingNow();
    // Closing and committing above must precede this, as they write to the history of the register
    // being left.
    registers[(size_t) activeIndex] = capture();
    activeIndex = n;
    // Switching to an empty register applies nothing, so it starts with the sound that was just
    // live.
    if (registers[(size_t) n].isValid())
        apply (registers[(size_t) n]);
    registers[(size_t) n] = {};
    rebase();
    ++changeCount;
    emit (switched);
    if (onChanged)
        onChanged();
}

void Workspace::emptyHistories()
{
    // The baselines go as well, so a rebase has to follow.
    for (auto& h : histories)
        h = History {};
}

void Workspace::resetAll()
{
    if (busy)
        return;
    const BusyScope guard (*this);
    pendingNamedDepth = 0;
    depth = 0;
    pendingName.clear();
    activeIndex = 0;
    for (auto& r : registers)
        r = {};
    emptyHistories();
    // The live tree is not reset; it becomes the baseline of register 0.
    rebase();
    changed();
}

juce::ValueTree Workspace::toTree() const
{
    juce::ValueTree doc (workspaceType);
    doc.setProperty ("schema", 1, nullptr);
    doc.setProperty ("count", registerCount, nullptr);
    doc.setProperty ("active", activeIndex < 0 ? 0 : juce::jmin (activeIndex, registerCount - 1), nullptr);
    juce::ValueTree liveNode (liveType);
    if (capture)
        liveNode.appendChild (capture(), nullptr);
    doc.appendChild (liveNode, nullptr);
    juce::ValueTree snaps (snapsType);
    for (int i = 0; i < registerCount; ++i)
    {
        juce::ValueTree snap (snapType);
        snap.setProperty ("i", i, nullptr);
        // The active register is saved under the live node alone. The others are copied because a
        // tree node can have just one parent, and the stored tree must not become part of this
        // document.
        if (i != activeIndex && registers[(size_t) i].isValid())
            snap.appendChild (registers[(size_t) i].createCopy(), nullptr);
        snaps.appendChild (snap, nullptr);
    }
    doc.appendChild (snaps, nullptr);
    return doc;
}

void Workspace::loadTree (const juce::ValueTree& tree)
{
    if (! tree.hasType (workspaceType))
        return;
    const int wanted = tree.getProperty ("active", 0);
    // A document saved with register 3 active but opened with two registers starts at 0, and its
    // snaps 2 and 3 are passed over.
    activeIndex = validIndex (wanted) ? wanted : 0;
    for (auto& r : registers)
        r = {};
    const auto snaps = tree.getChildWithName (snapsType);
    for (const auto& snap : snaps)
    {
        if (! snap.hasType (snapType) || ! snap.hasProperty ("i"))
            continue;
        const int i = snap.getProperty ("i");
        if (validIndex (i) && i != activeIndex && snap.getNumChildren() > 0)
            registers[(size_t) i] = snap.getChild (0).createCopy();
    }
    registers[(size_t) activeIndex] = {};
    const auto liveNode = tree.getChildWithName (liveType);
    if (liveNode.getNumChildren() > 0)
        apply (liveNode.getChild (0).createCopy());
}

void Workspace::loadFromState (const juce::ValueTree& tree, int32_t savedCount)
{
    if (busy)
        return;
    const BusyScope guard (*this);
    pendingNamedDepth = 0;
    depth = 0;
    pendingName.clear();
    loadTree (tree);
    emptyHistories();
    rebase();
    emit (loaded);
    if (onChanged)
        onChanged();
    if (savedCount != registerCount && onCountMismatch)
        onCountMismatch (savedCount, registerCount);
    // Taken last, so a putRegister made by one of the callbacks above counts as part of the loaded
    // state.
    savedChangeCount = changeCount;
}

bool Workspace::differs (const juce::ValueTree& a, const juce::ValueTree& b) const
{
    if (a.isValid() != b.isValid())
        return true;
    if (! a.isValid() || a.isEquivalentTo (b))
        return false;
    if (ignored.isEmpty())
        return true;
    auto x = a.createCopy(), y = b.createCopy();
    // Removes the properties from the top node of each copy; the same names deeper in the tree
    // still count as a difference.
    for (const auto& id : ignored)
    {
        x.removeProperty (id, nullptr);
        y.removeProperty (id, nullptr);
    }
    return ! x.isEquivalentTo (y);
}

void Workspace::settle()
{
    if (busy || ! capture)
        return;
    const BusyScope guard (*this);
    auto& h = activeHistory();
    auto now = capture();
    if (! h.baseline.isValid())
    {
        h.baseline = h.saved = now;
        h.marker = 0;
        lastSeen = now;
        settleCount = 0;
        return;
    }
    if (differs (now, lastSeen))
    {
        lastSeen = now;
        settleCount = 0;
        return;
    }
    // An open transaction or named action records its changes itself when it ends.
    if (depth > 0 || pendingNamedDepth > 0 || ! differs (now, h.baseline))
    {
        settleCount = 0;
        return;
    }
    // The call that sees a change sets the count to 0, so with settleTicks at 10 the tenth
    // unchanged call after it commits the edit.
    if (++settleCount >= settleTicks)
    {
        commitPendingNow();
        settleCount = 0;
    }
}

bool Workspace::undo()
{
    if (busy)
        return false;
    const BusyScope guard (*this);
    closeNamedActionNow();
    commitPendingNow(); // an edit not yet recorded is undone first
    auto& h = activeHistory();
    return undoStep (h.undo, h.redo);
}

bool Workspace::redo()
{
    if (busy)
        return false;
    const BusyScope guard (*this);
    closeNamedActionNow();
    // A new edit made after the undo takes the redo list's place.
    if (commitPendingNow())
        return false;
    auto& h = activeHistory();
    return undoStep (h.redo, h.undo);
}

bool Workspace::undoStep (std::deque<Entry>& from, std::deque<Entry>& to)
{
    if (from.empty() || depth > 0)
        return false;
    auto entry = std::move (from.back());
    from.pop_back();
    auto current = capture();
    apply (entry.tree);
    // Pushed directly, because pushUndo would clear the redo list. Name and kind travel along, so
    // the step keeps its label in both directions.
    to.push_back (Entry { current, entry.name, entry.kind });
    while ((int) to.size() > undoDepth)
        to.pop_front();
    // Without this the applied tree would differ from the baseline, and the next commit would
    // record the undo itself as a new edit.
    rebase();
    changed();
    return true;
}

juce::ValueTree Workspace::registerTree (int n) const
{
    return validIndex (n) ? registers[(size_t) n] : juce::ValueTree();
}
} // namespace dunmere
