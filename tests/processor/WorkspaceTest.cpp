/*
 * The tests drive a Workspace through its public calls over a live one-property tree and check its
 * registers, undo histories and saved form. An edit changes the live tree first and reaches the
 * active register's history when commitPending runs, while a switch or store writes back into the
 * live tree through the apply callback. The rig's hooks log event kinds and count change calls, so
 * a test can tell a real change from a call that did nothing. The active register has no tree of
 * its own, which is why registerTree is invalid for it.
 */
#include "processor/Workspace.h"

#include <gtest/gtest.h>

using dunmere::Workspace;

namespace
{
// A live parameter tree of one value, and a workspace over it as the processor builds one.
struct Rig
{
    juce::ValueTree live { "state" };
    std::vector<int32_t> events;
    int changedCalls = 0;
    std::function<void()> duringApply;
    // Declared last, the workspace is destroyed first, so its callbacks cannot outlive the members
    // they use. The 4 is the number of registers and the 64 the most undo entries a history keeps.
    Workspace ws { live, [this] { return live.createCopy(); },
                   [this] (const juce::ValueTree& t) {
                       // Copies the contents into the existing tree instead of reassigning the
                       // handle, so other handles to the live tree see the new values.
                       live.copyPropertiesAndChildrenFrom (t, nullptr);
                       if (duringApply)
                           duringApply();
                   },
                   4, 64, 12 };

    Rig()
    {
        // The starting value is set before start, so the first edit records 0 as its old value.
        live.setProperty ("gain", 0, nullptr);
        ws.onEvent = [this] (const Workspace::Event& e) { events.push_back (e.kind); };
        ws.onChanged = [this] { ++changedCalls; };
        ws.start();
    }

    int gain() const { return live.getProperty ("gain"); }
    // A knob turn changes the live tree directly; the workspace records it when asked to commit.
    void edit (int value)
    {
        live.setProperty ("gain", value, nullptr);
        ws.commitPending();
    }
    // The returned handle shares ownership of the node, so the tree outlives the temporary it was
    // built from.
    static juce::ValueTree tree (int value) { return juce::ValueTree ("state").setProperty ("gain", value, nullptr); }
};
} // namespace

TEST(Workspace, HistoriesAreBoundedPerRegisterAndNewChangesClearRedo)
{
    Rig r;
    // The first store fills an empty register and records nothing; the second replaces 7 and so
    // leaves one undo entry.
    r.ws.storeRegister (2, Rig::tree (7), "keep");
    r.ws.storeRegister (2, Rig::tree (8), "again");
    ASSERT_EQ(r.ws.history (2).undo.size(), 1u);

    // Each entry holds the value before its edit, so 65 edits record 0 to 64. The limit of 64
    // drops the oldest, 0, and leaves 1 at the front; register 2 keeps its own entry.
    for (int i = 1; i <= 65; ++i)
        r.edit (i);
    const auto& h = r.ws.history (0);
    ASSERT_EQ(h.undo.size(), 64u);
    EXPECT_EQ((int) h.undo.front().tree.getProperty ("gain"), 1); // the entry before change 1 was dropped
    EXPECT_EQ(h.undo.front().kind, Workspace::plainEdit);
    EXPECT_EQ(r.ws.history (2).undo.size(), 1u);

    // The history is exposed as const, so the cast lets the test plant a redo entry directly. Both
    // references name the same object, and h sees what follows.
    auto& mutableHistory = const_cast<Workspace::History&> (h);
    mutableHistory.redo.push_back ({ Rig::tree (99), {}, Workspace::plainEdit });
    r.edit (100);
    EXPECT_TRUE(h.redo.empty());

    // A transaction is a change the workspace does not record, though it still clears redo.
    mutableHistory.redo.push_back ({ Rig::tree (99), {}, Workspace::plainEdit });
    const auto entries = h.undo.size();
    {
        // The scope object ends the change in its destructor, so the edit must sit inside these
        // braces and the checks after them. Afterwards commitPending finds nothing left to record.
        auto scope = r.ws.beginChange();
        r.live.setProperty ("gain", 101, nullptr);
    }
    EXPECT_EQ(h.undo.size(), entries);
    EXPECT_TRUE(h.redo.empty());
    EXPECT_FALSE(r.ws.commitPending());

    r.ws.beginNamedAction ("Randomise");
    r.live.setProperty ("gain", 5, nullptr);
    r.ws.closeNamedAction();
    EXPECT_EQ(h.undo.back().kind, Workspace::namedAction);
    EXPECT_EQ(h.undo.back().name, "Randomise");
}

TEST(Workspace, RegisterStoresAndSwitches)
{
    Rig r;
    r.ws.storeRegister (1, Rig::tree (3), "A");
    const auto calls = r.changedCalls;
    const auto stored = r.ws.registerTree (1);
    r.ws.storeRegister (1, Rig::tree (3), "A again");
    EXPECT_EQ(r.changedCalls, calls);
    EXPECT_TRUE(r.ws.history (1).undo.empty());
    // ValueTree's == compares the underlying node, not the contents, so an equal copy would fail
    // here.
    EXPECT_TRUE(r.ws.registerTree (1) == stored); // same object: nothing replaced

    // Register 0 is already active, and -1 and 4 lie just outside the valid 0 to 3.
    for (const int n : { 0, -1, 4 })
        r.ws.switchTo (n);
    EXPECT_EQ(r.ws.active(), 0);

    r.edit (9);
    // The switch parks the live 9 in register 0 and moves the stored 3 into the live tree, which
    // empties register 1's own slot.
    r.ws.switchTo (1);
    EXPECT_EQ(r.ws.active(), 1);
    EXPECT_EQ(r.gain(), 3);
    EXPECT_FALSE(r.ws.registerTree (1).isValid());
    EXPECT_EQ((int) r.ws.registerTree (0).getProperty ("gain"), 9);
    EXPECT_EQ(r.events.back(), Workspace::switched);

    // Storing into the active register replaces the live tree and records the old one.
    r.ws.storeRegister (1, Rig::tree (11), "load");
    EXPECT_EQ(r.gain(), 11);
    EXPECT_EQ(r.ws.history (1).undo.back().kind, Workspace::stored);
    EXPECT_EQ((int) r.ws.history (1).undo.back().tree.getProperty ("gain"), 3);

    // A call made from inside apply is ignored.
    r.duringApply = [&] { r.ws.storeRegister (3, Rig::tree (1), "nested"); };
    r.ws.switchTo (0);
    EXPECT_FALSE(r.ws.registerTree (3).isValid());
}

TEST(Workspace, TreeRoundTripAndLoadRules)
{
    Rig r;
    r.ws.storeRegister (2, Rig::tree (4), "");
    r.ws.storeRegister (3, Rig::tree (5), "");
    const auto doc = r.ws.toTree();
    EXPECT_EQ((int) doc.getProperty ("count"), 4);
    EXPECT_EQ((int) doc.getProperty ("active"), 0);
    const auto snaps = doc.getChildWithName ("Snaps");
    // Empty registers get a Snap too, so a child's position is its register index.
    ASSERT_EQ(snaps.getNumChildren(), 4);
    EXPECT_EQ(snaps.getChild (0).getNumChildren(), 0); // the active register lives in Live
    EXPECT_EQ((int) snaps.getChild (2).getChild (0).getProperty ("gain"), 4);

    Rig other;
    int mismatch = -1;
    other.ws.onCountMismatch = [&] (int32_t saved, int32_t) { mismatch = saved; };
    // The deep copy keeps doc unchanged, while the handles returned by getChildWithName still edit
    // the copy itself.
    auto saved = doc.createCopy();
    saved.setProperty ("active", 2, nullptr);
    saved.getChildWithName ("Live").getChild (0).setProperty ("gain", 42, nullptr);
    other.ws.loadFromState (saved, 6);
    EXPECT_EQ(other.ws.active(), 2);
    EXPECT_EQ(other.gain(), 42);
    EXPECT_FALSE(other.ws.registerTree (2).isValid()); // the Snap of the new active index is ignored
    EXPECT_EQ((int) other.ws.registerTree (3).getProperty ("gain"), 5);
    EXPECT_EQ(other.events.back(), Workspace::loaded);
    EXPECT_EQ(mismatch, 6);
    EXPECT_EQ(other.ws.changes(), other.ws.changesAtLoad());

    // An active index outside the registers falls back to 0, so the Snap of register 2 is now
    // loaded instead of ignored.
    saved.setProperty ("active", 9, nullptr);
    other.ws.loadFromState (saved, 4);
    EXPECT_EQ(other.ws.active(), 0);
    EXPECT_EQ((int) other.ws.registerTree (2).getProperty ("gain"), 4);

    other.ws.resetAll();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(other.ws.registerTree (i).isValid());
    EXPECT_TRUE(other.ws.history (0).undo.empty());
}
