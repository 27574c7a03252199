/*
 * Shows cabinet files in columns under their group names, with a row of keys below. refresh(), run
 * by the timer, after a pick and after Bypass, reads the source and compares it with the panel's
 * own copies; a changed file list rebuilds the groups and the layout, a changed choice just
 * repaints. Lists keeps no files of its own: it measures, draws and hit-tests from those copies,
 * so they must be set before its layOut() runs.
 */
#include "console/CabPanel.h"

#include "face/FaceKit.h"
#include "processor/ChannelEngine.h"

#include <cmath>

namespace dunmere::face
{
namespace
{
constexpr int rowHeight = 28, listTop = 34, keyWidth = 92, keyHeight = 28, barThickness = 8;
constexpr float kerning = 0.08f;
const juce::Colour lilac { 0xffc9b8f5 };
const juce::Colour currentInk { 0xffece9f6 };
const juce::Colour lampOn { 0xffff8a3d };
const juce::Colour lampOff { 0xff3a2a22 };

juce::Font panelFont (float height) { return faceFont (height).withExtraKerningFactor (kerning); }
// Rounds up: 13 files in 6 rows give (13 + 5) / 6 = 3 columns. An empty group still takes one
// column, which keeps room for its heading.
int columnsOf (int count, int rows) { return std::max (1, (count + rows - 1) / rows); }

// A word key that can stay lit, as "Bypass" does while the cabinet is off.
class LitKey final : public panel::WordKey
{
public:
    using WordKey::WordKey;
    bool lit = false;
    void paint (juce::Graphics& g) override
    {
        if (lit)
        {
            g.setColour (juce::Colour (colours::accent).withAlpha (0.22f));
            g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 5.0f);
        }
        WordKey::paint (g);
    }
};

CabPanel::Source sourceOf (channels::Channels& store)
{
    // The readers hold the store by reference, so it must outlive the panel.
    CabPanel::Source s;
    s.files = [&store] { return store.irLibrary().files(); };
    s.firstUser = [&store] { return store.irLibrary().factoryCount(); };
    s.current = [&store] { return store.userIrName().isEmpty() ? -1 : store.irLibrary().currentIndex(); };
    s.isOn = [&store] { return store.cabinetOn(); };
    s.shippedFolder = [&store] (int i) {
        return store.irLibrary().relativePath (i).upToLastOccurrenceOf ("/", false, false);
    };
    return s;
}
} // namespace

juce::String CabPanel::shownName (const juce::File& file)
{
    return channels::UserIrLibrary::displayName (file).trim();
}

std::vector<CabPanel::Group> CabPanel::groupsOf (int fileCount, int firstUser,
                                                 const std::function<juce::String (int)>& shippedFolder)
{
    std::vector<Group> result;
    // Example: 5 files with firstUser 3 in folders A, A, B give A from 0 (2 files), B from 2 (1)
    // and Yours from 3 (2). The clamp keeps the count of Yours from going negative when firstUser
    // lies past the end.
    const int shipped = juce::jlimit (0, fileCount, firstUser);
    for (int i = 0; i < shipped; ++i)
    {
        auto name = shippedFolder ? shippedFolder (i).replaceCharacter ('\\', '/') : juce::String();
        if (name.isEmpty())
            name = "Factory";
        // Just the previous group is compared, so a folder that returns after another one opens a
        // second group of the same name. That keeps each group a contiguous range of file indices,
        // which cellOf() relies on.
        if (result.empty() || result.back().name != name)
            result.push_back ({ name, i, 0 });
        ++result.back().count;
    }
    if (result.empty())
        result.push_back ({ "Factory", 0, 0 });
    result.push_back ({ "Yours", shipped, fileCount - shipped });
    return result;
}

CabPanel::CabPanel (channels::Channels& store, int width, int height)
    : CabPanel (sourceOf (store), width, height)
{
}

CabPanel::CabPanel (Source s, int width, int height) : source (std::move (s)), givenWidth (width), givenHeight (height)
{
    viewport.setViewedComponent (&lists, false);
    viewport.setScrollBarsShown (false, true);
    viewport.setScrollBarThickness (barThickness);
    viewport.getHorizontalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (colours::accent).withAlpha (0.6f));
    addAndMakeVisible (viewport);

    // The lambdas look up the callbacks when a key is pressed, so the owner may assign them after
    // construction. Bypass refreshes at once instead of waiting for the timer.
    const std::pair<const char*, std::function<void()>> wiring[] = {
        { "Add", [this] { if (onAdd) onAdd(); } },
        { "Bypass", [this] { if (onBypass) onBypass(); refresh(); } },
        { "Save", [this] { if (onSave) onSave(); } },
        { "Rename", [this] { if (onRename) onRename(); } },
        { "Remove", [this] { if (onRemove) onRemove(); } },
        { "OK", [this] { if (onOk) onOk(); } },
    };
    for (const auto& [caption, action] : wiring)
    {
        auto key = std::make_unique<LitKey> (caption);
        key->onClick = action;
        addAndMakeVisible (*key);
        keys.push_back (std::move (key));
    }

    // The keys must exist by now, since refresh() looks them up by caption, and scrollToCurrent()
    // needs the cell positions that refresh() lays out.
    refresh();
    scrollToCurrent();
    startTimer (250);
}

CabPanel::~CabPanel()
{
    stopTimer();
    keys.clear();
    viewport.setViewedComponent (nullptr, false);
}

panel::WordKey& CabPanel::getKey (const juce::String& caption)
{
    for (auto& key : keys)
        if (key->getCaption() == caption)
            return *key;
    jassertfalse;
    return *keys.front();
}

void CabPanel::refresh()
{
    const auto files = source.files ? source.files() : juce::Array<juce::File>();
    const int first = source.firstUser ? source.firstUser() : 0;
    const int cur = source.current ? source.current() : -1;

    // Paths are compared in order, so a rename or a reordering counts as a change, while new
    // contents under an old path do not.
    bool changed = files.size() != fileCopy.size() || first != firstUser || ! laidOut || getHeight() == 0;
    for (int i = 0; ! changed && i < files.size(); ++i)
        changed = files[i].getFullPathName() != fileCopy[i].getFullPathName();

    const bool off = source.isOn ? ! source.isOn() : false;
    if (off != bypassed || changed)
    {
        bypassed = off;
        // The cast holds because the constructor makes every key a LitKey.
        auto& key = static_cast<LitKey&> (getKey ("Bypass"));
        if (key.lit != off)
        {
            key.lit = off;
            key.repaint();
        }
        lists.setAlpha (off ? 0.4f : 1.0f);
    }
    if (! changed && cur == current)
        return;

    fileCopy = files;
    firstUser = first;
    current = cur;
    getKey ("Save").setEnabled (cur >= 0);
    // Rename and Remove are for the user's files: with first at 10, choice 4 can only be saved,
    // while choice 12 allows all three.
    getKey ("Rename").setEnabled (cur >= 0 && cur >= first);
    getKey ("Remove").setEnabled (cur >= 0 && cur >= first);

    if (changed)
    {
        groups = groupsOf (fileCopy.size(), firstUser, source.shippedFolder);
        layOut();
    }
    else
    {
        lists.repaint();
    }
}

void CabPanel::layOut()
{
    laidOut = true;
    // The 108 is what this method adds around the rows: 10 above the view, 34 for headings, 12 for
    // a scroll bar and 52 below. A given height of 648 leaves 540 / 28 = 19 rows. Under 276 the
    // floor of six rows wins and the panel can outgrow the given height.
    rows = std::max (6, (givenHeight - 108) / rowHeight);
    lists.layOut (rows);

    const int last = (int) groups.size() - 1;
    const int listsWidth = lists.groupX (last) + columnsOf (groups[(size_t) last].count, rows) * lists.columnWidth (last);
    int largest = 0;
    for (const auto& g : groups)
        largest = std::max (largest, g.count);
    // At least two rows are kept because the hint in an empty Yours group takes two lines, ending
    // at 62 + 28 = 90 = 2 * 28 + 34.
    const int listsHeight = std::min (std::max (2, largest), rows) * rowHeight + listTop;
    lists.setSize (listsWidth, listsHeight);

    const int avail = std::max (620, givenWidth - 32);
    const int viewWidth = std::max (620, std::min (avail, listsWidth));
    const int bar = avail < listsWidth ? barThickness + 4 : 0;
    viewport.setBounds (16, 10, viewWidth, listsHeight + bar);

    const int y = viewport.getBottom() + 14;
    // Add and Bypass are placed from the left, the others back from the view's right edge. At the
    // minimum width of 620, Bypass ends at 210 and Save starts at 544 - 324 = 220, so a smaller
    // minimum would soon make them overlap.
    const int okX = viewWidth - 76;
    const std::pair<const char*, int> places[] = { { "Add", 16 },           { "Bypass", 118 },       { "OK", okX },
                                                   { "Remove", okX - 120 }, { "Rename", okX - 222 }, { "Save", okX - 324 } };
    for (const auto& [caption, x] : places)
        getKey (caption).setBounds (x, y, keyWidth, keyHeight);

    setSize (viewWidth + 32, viewport.getBottom() + 52);
    lists.repaint();
}

void CabPanel::scrollToCurrent()
{
    if (current < 0)
        return;
    const auto cell = lists.cellOf (current);
    viewport.setViewPosition (std::max (0, cell.getRight() - viewport.getWidth() + 8), 0);
}

// ---- lists ----

void CabPanel::Lists::layOut (int r)
{
    // cellOf() divides by rows, so it must not be zero. The hover index is dropped because it may
    // now mean another file.
    rows = std::max (1, r);
    hover = -1;
    widths.clear();
    const auto& files = panel.fileCopy;
    for (const auto& g : panel.groups)
    {
        if (g.count == 0)
        {
            widths.push_back (176);
            continue;
        }
        float widest = 0.0f;
        for (int i = g.first; i < g.first + g.count && i < files.size(); ++i)
            widest = std::max (widest, textWidth (shownName (files[i]), 15.0f, kerning));
        widths.push_back (juce::jlimit (176, 320, (int) std::ceil (widest) + 48));
    }
}

int CabPanel::Lists::groupX (int group) const
{
    int x = 0;
    for (int j = 0; j < group && j < (int) panel.groups.size(); ++j)
        x += columnsOf (panel.groups[(size_t) j].count, rows) * widths[(size_t) j] + 24;
    return x;
}

int CabPanel::Lists::groupOf (int file) const
{
    const auto& groups = panel.groups;
    for (int j = 0; j < (int) groups.size(); ++j)
        if (file >= groups[(size_t) j].first && file < groups[(size_t) j].first + groups[(size_t) j].count)
            return j;
    return (int) groups.size() - 1;
}

juce::Rectangle<int> CabPanel::Lists::cellOf (int file) const
{
    if (panel.groups.empty() || widths.size() != panel.groups.size())
        return {};
    const int j = groupOf (file);
    // Cells fill downwards, then to the right. With 6 rows and width 200, the eighth file of a
    // group (k = 7) sits in column 1, row 1: 200 right of the group's left edge, at y = 28 + 34 =
    // 62. The last 8 pixels of a column belong to no cell.
    const int k = file - panel.groups[(size_t) j].first;
    const int w = widths[(size_t) j];
    return { groupX (j) + w * (k / rows), (k % rows) * rowHeight + listTop, w - 8, rowHeight };
}

int CabPanel::Lists::fileAt (juce::Point<int> p) const
{
    for (int i = 0; i < panel.fileCopy.size(); ++i)
        if (cellOf (i).contains (p))
            return i;
    return -1;
}

void CabPanel::Lists::paint (juce::Graphics& g)
{
    const auto& groups = panel.groups;
    if (groups.empty() || widths.size() != groups.size())
        return;
    g.setFont (panelFont (13.0f));
    g.setColour (lilac.withAlpha (0.45f));
    for (int j = 0; j < (int) groups.size(); ++j)
        g.drawText (groups[(size_t) j].name.toUpperCase(), groupX (j) + 8, 4, widths[(size_t) j] - 16, 26,
                    juce::Justification::centredLeft, true);

    const int yours = (int) groups.size() - 1;
    const int yoursX = groupX (yours);
    g.setColour (juce::Colour (colours::accent).withAlpha (0.28f));
    // This falls in the middle of the 24-pixel gap that groupX() leaves before the group.
    g.fillRect (yoursX - 12, 2, 1, getHeight() - 4);

    if (groups[(size_t) yours].count == 0)
    {
        g.setColour (lilac.withAlpha (0.85f));
        const int w = widths[(size_t) yours] - 16;
        g.drawText ("Drop IR files here", yoursX + 8, 34, w, 28, juce::Justification::centredLeft, true);
        g.drawText ("or press Add", yoursX + 8, 62, w, 28, juce::Justification::centredLeft, true);
    }

    g.setFont (panelFont (15.0f));
    for (int i = 0; i < panel.fileCopy.size(); ++i)
    {
        const auto cell = cellOf (i).toFloat();
        if (i == hover)
        {
            g.setColour (juce::Colour (colours::accent).withAlpha (0.14f));
            g.fillRoundedRectangle (cell, 5.0f);
        }
        const bool isCurrent = i == panel.current;
        g.setColour (isCurrent ? lampOn : lampOff);
        g.fillRoundedRectangle (cell.getX() + 10.0f, cell.getY() + 11.0f, 12.0f, 6.0f, 2.0f);
        g.setColour (isCurrent ? currentInk : lilac.withAlpha (0.85f));
        const int w = widths[(size_t) groupOf (i)];
        g.drawText (shownName (panel.fileCopy[i]), juce::roundToInt (cell.getX()) + 32, juce::roundToInt (cell.getY()),
                    std::max (0, w - 46), rowHeight, juce::Justification::centredLeft, true);
    }
}

void CabPanel::Lists::mouseMove (const juce::MouseEvent& e)
{
    const int at = fileAt (e.getPosition());
    setMouseCursor (at >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (at != hover)
    {
        hover = at;
        repaint();
    }
}

void CabPanel::Lists::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void CabPanel::Lists::mouseDown (const juce::MouseEvent& e)
{
    const int at = fileAt (e.getPosition());
    if (at < 0)
        return;
    if (panel.onPick)
        panel.onPick (at);
    panel.refresh();
}
} // namespace dunmere::face
