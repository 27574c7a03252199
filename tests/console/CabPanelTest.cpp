/*
 * Drives the cabinet panel against a store made of plain fields, so each test can set up files,
 * folders, a current index and an on/off state and check what the panel makes of them. The panel
 * reads the store through the callbacks of a Source. Its picks and bypasses come back through
 * onPick and onBypass, which the follow test writes into the same fields. The tests cover
 * grouping, which keys are enabled, pixel positions, reactions to changes and painted output.
 */
#include "CabinetTestKit.h"

#include "console/CabPanel.h"

using dunmere::face::CabPanel;
using Group = CabPanel::Group;

namespace
{
// A store the test steers: files under a fake factory folder, then the user's.
struct FakeStore
{
    // Shipped files come first and the user's start at index firstUser. A current of -1 means that
    // no file is chosen.
    juce::Array<juce::File> files;
    int firstUser = 0, current = -1;
    bool on = true;
    juce::StringArray folders; // shipped file i's folder

    // The callbacks capture this, so the store must outlive the panel and stay at the same
    // address. The tests declare the store before the panel, which destroys the panel first.
    CabPanel::Source source()
    {
        CabPanel::Source s;
        s.files = [this] { return files; };
        s.firstUser = [this] { return firstUser; };
        s.current = [this] { return current; };
        s.isOn = [this] { return on; };
        s.shippedFolder = [this] (int i) { return folders[i]; };
        return s;
    }
    // Only a path is made here; nothing is written to disk.
    void add (const juce::String& name) { files.add (juce::File ("/cabs/" + name + ".wav")); }
};
} // namespace

// A group is a run of neighbouring files with the same folder, not one entry per folder. In the
// third case files 0-1 are "Brit/4x12", 2 is "Combo", 3 has no folder and falls under "Factory",
// and 4 opens a second "Brit/4x12" group.
TEST (CabPanelGroups, ShippedFilesGroupByRunsOfTheirFolderThenYours)
{
    struct Case
    {
        const char* what;
        juce::StringArray folders;
        // The total with shipped files included: 7 files with 5 folders leave 2 for "Yours",
        // starting at index 5.
        int files;
        std::vector<Group> groups;
    };
    // "Yours" is expected last even with no files, and an empty "Factory" stands in when nothing
    // is shipped.
    const std::vector<Case> cases {
        { "nothing shipped", {}, 0, { { "Factory", 0, 0 }, { "Yours", 0, 0 } } },
        { "only user files", {}, 3, { { "Factory", 0, 0 }, { "Yours", 0, 3 } } },
        { "runs in list order",
          { "Brit/4x12", "Brit/4x12", "Combo", "", "Brit/4x12" },
          7,
          { { "Brit/4x12", 0, 2 }, { "Combo", 2, 1 }, { "Factory", 3, 1 }, { "Brit/4x12", 4, 1 }, { "Yours", 5, 2 } } },
        { "backslashes", { "A\\B", "A/B" }, 2, { { "A/B", 0, 2 }, { "Yours", 2, 0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folders = c.folders;
        const auto groups = CabPanel::groupsOf (c.files, folders.size(), [&folders] (int i) { return folders[i]; });
        // Must stop the test on a mismatch, because the loop below indexes both vectors by the
        // same j.
        ASSERT_EQ (groups.size(), c.groups.size());
        for (size_t j = 0; j < groups.size(); ++j)
        {
            EXPECT_EQ (groups[j].name, c.groups[j].name) << j;
            EXPECT_EQ (groups[j].first, c.groups[j].first) << j;
            EXPECT_EQ (groups[j].count, c.groups[j].count) << j;
        }
    }
}

TEST (CabPanelKeys, SaveRenameAndRemoveFollowTheCurrentCabinet)
{
    struct Case
    {
        int current;
        bool save, renameAndRemove;
    };
    // With firstUser at 2, indices 0 and 1 are shipped and 2 is the user's. Save needs any current
    // file, while Rename and Remove need one of the user's own.
    for (const auto& c : std::vector<Case> { { -1, false, false }, { 0, true, false }, { 1, true, false }, { 2, true, true } })
    {
        SCOPED_TRACE (c.current);
        FakeStore store;
        for (auto* n : { "shipped-a", "shipped-b", "mine" })
            store.add (n);
        store.folders = { "", "" };
        store.firstUser = 2;
        store.current = c.current;
        // The store is filled before the panel is built, and the keys are read straight after
        // construction without waiting for a tick.
        CabPanel panel (store.source(), 900, 500);
        EXPECT_EQ (panel.getKey ("Save").isEnabled(), c.save);
        EXPECT_EQ (panel.getKey ("Rename").isEnabled(), c.renameAndRemove);
        EXPECT_EQ (panel.getKey ("Remove").isEnabled(), c.renameAndRemove);
        EXPECT_TRUE (panel.getKey ("Add").isEnabled());
    }
}

TEST (CabPanelLayout, RowsColumnsKeysAndSize)
{
    FakeStore store;
    for (int i = 0; i < 8; ++i)
        store.add ("Cab " + juce::String (i));
    store.folders = { "", "", "", "", "", "", "", "" };
    store.firstUser = 8;
    // This ninth file lies past firstUser, so it is alone in "Yours", which is group 1.
    store.add (juce::String::repeatedString ("very-long-cabinet-name-", 6));

    // A small height still gives 6 rows: eight shipped files take two columns.
    CabPanel panel (store.source(), 1200, 200);
    EXPECT_EQ (panel.getRows(), 6);
    auto& lists = panel.getLists();
    EXPECT_EQ (lists.columnWidth (1), 320); // the long name stops widening at 320
    EXPECT_GE (lists.columnWidth (0), 176);
    EXPECT_EQ (lists.cellOf (6).getX(), lists.columnWidth (0));
    EXPECT_EQ (lists.cellOf (6).getY(), 34);
    // Rows are 28 high and start 34 down, so file 5, the last of the first column, sits at 5 * 28
    // + 34 = 174.
    EXPECT_EQ (lists.cellOf (5).getY(), 5 * 28 + 34);
    // Two "Factory" columns come first, then a gap of 24 before the next group.
    EXPECT_EQ (lists.groupX (1), 2 * lists.columnWidth (0) + 24);
    EXPECT_EQ (lists.getHeight(), 6 * 28 + 34);

    const int viewWidth = panel.getViewport().getWidth();
    EXPECT_EQ (viewWidth, std::max (620, lists.getWidth()));
    const int keysY = panel.getViewport().getBottom() + 14;
    struct Key
    {
        const char* caption;
        int x;
    };
    // Keys are 92 wide with gaps of 10, so "Bypass" is at 16 + 92 + 10 = 118. On the right,
    // "Remove" ends 28 short of "OK".
    for (const auto& k : std::vector<Key> { { "Add", 16 }, { "Bypass", 118 }, { "OK", viewWidth - 76 },
                                            { "Remove", viewWidth - 196 }, { "Rename", viewWidth - 298 },
                                            { "Save", viewWidth - 400 } })
        EXPECT_EQ (panel.getKey (k.caption).getBounds(), juce::Rectangle<int> (k.x, keysY, 92, 28)) << k.caption;
    EXPECT_EQ (panel.getWidth(), viewWidth + 32);
    // 14 above the keys, 28 for the keys and 10 below them make 52.
    EXPECT_EQ (panel.getHeight(), panel.getViewport().getBottom() + 52);

    // A narrow panel scrolls: the bar adds its room below the lists.
    CabPanel narrow (store.source(), 300, 200);
    // The lists need at least 2 * 176 + 24 + 320 = 696, more than the 620 shown here, so they must
    // scroll.
    EXPECT_EQ (narrow.getViewport().getWidth(), 620);
    EXPECT_EQ (narrow.getViewport().getHeight(), narrow.getLists().getHeight() + 12);
}

TEST (CabPanelFollow, PicksClicksBypassAndOutsideChangesWithinATick)
{
    FakeStore store;
    for (auto* n : { "a", "b", "c" })
        store.add (n);
    store.folders = { "", "" };
    store.firstUser = 2;
    CabPanel panel (store.source(), 900, 500);
    std::vector<int> picked;
    int bypasses = 0;
    // The handler moves the store's index itself; the panel learns of it by reading the store
    // again.
    panel.onPick = [&] (int i) {
        picked.push_back (i);
        store.current = i;
    };
    panel.onBypass = [&] {
        ++bypasses;
        store.on = ! store.on;
    };

    // A press on a cell picks its file and the panel shows it at once.
    auto& lists = panel.getLists();
    const auto cell = lists.cellOf (2);
    const juce::ModifierKeys plain;
    auto press = [&] (juce::Point<int> at) {
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), plain, 1.0f, 0, 0, 0, 0,
                                  &lists, &lists, juce::Time::getCurrentTime(), at.toFloat(), juce::Time::getCurrentTime(), 1, false);
        // The move comes first, as with a real mouse, so the hover state is tested along with the
        // press.
        lists.mouseMove (e);
        lists.mouseDown (e);
    };
    press (cell.getCentre());
    press ({ cell.getRight() + 2, cell.getCentreY() }); // the gap between columns hits nothing
    EXPECT_EQ (picked, std::vector<int> { 2 });
    EXPECT_EQ (panel.getCurrent(), 2);
    EXPECT_EQ (lists.hovered(), -1);
    EXPECT_TRUE (panel.getKey ("Remove").isEnabled());

    // "Bypass" toggles and the key lights at once; lists dim.
    panel.getKey ("Bypass").onClick();
    EXPECT_EQ (bypasses, 1);
    EXPECT_TRUE (panel.isBypassed());
    EXPECT_FLOAT_EQ (lists.getAlpha(), 0.4f);

    // Changes made elsewhere show within 250 ms: the cabinet back on, a file more, another current.
    store.on = true;
    store.add ("d");
    store.current = 0;
    qvtest::pump (320);
    EXPECT_FALSE (panel.isBypassed());
    EXPECT_FLOAT_EQ (lists.getAlpha(), 1.0f);
    EXPECT_EQ (panel.getFiles().size(), 4);
    // Files 2 and 3 now both lie past firstUser.
    EXPECT_EQ (panel.getGroups().back().count, 2);
    EXPECT_EQ (panel.getCurrent(), 0);
    EXPECT_FALSE (panel.getKey ("Remove").isEnabled());
}

TEST (CabPanelPaint, EmptyYoursShowsTheHintAndTheCurrentLampIsLit)
{
    FakeStore store;
    for (auto* n : { "red_giant", "blue-dwarf" })
        store.add (n);
    store.folders = { "", "" };
    store.firstUser = 2;
    store.current = 1;
    CabPanel panel (store.source(), 900, 400);
    EXPECT_EQ (CabPanel::shownName (store.files[0]), "RED GIANT");

    auto& lists = panel.getLists();
    // Cleared to transparent, so any alpha found later was painted by the lists.
    juce::Image image (juce::Image::ARGB, lists.getWidth(), lists.getHeight(), true);
    {
        // The inner scope ends the Graphics before any pixel is read, so drawing is complete by
        // then.
        juce::Graphics g (image);
        lists.paint (g);
    }
    // 14 down is the middle of a 28-high row.
    const auto lampAt = [&] (int i) { return image.getPixelAt (lists.cellOf (i).getX() + 16, lists.cellOf (i).getY() + 14); };
    EXPECT_EQ (lampAt (1), juce::Colour (0xffff8a3d));
    EXPECT_EQ (lampAt (0), juce::Colour (0xff3a2a22));

    // The hint lines are drawn in the empty "Yours" column: some ink where they go, none below.
    const int yoursX = lists.groupX (1);
    const auto inkIn = [&] (juce::Rectangle<int> r) {
        int n = 0;
        // The alpha threshold keeps faint antialiased edges from counting as ink.
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                n += image.getPixelAt (x, y).getAlpha() > 40 ? 1 : 0;
        return n;
    };
    EXPECT_GT (inkIn ({ yoursX + 8, 34, 150, 28 }), 20);
    EXPECT_GT (inkIn ({ yoursX + 8, 62, 100, 28 }), 20);
    EXPECT_EQ (panel.getGroups().back().count, 0);
}
