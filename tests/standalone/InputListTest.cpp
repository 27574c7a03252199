/*
 * Checks the geometry, hit testing and painting of the input list without a window or an audio
 * device. A list is built from a device name, an input count, a style and callbacks, and its size
 * follows from these at once. Cells run down a column before the next column starts, so an index,
 * its bounds and the cell found under a point must agree. Painting asks the callbacks for each
 * level and selection, and the test reads single pixels of the resulting image.
 */
#include "standalone/InputList.h"

#include <gtest/gtest.h>

using corvanel::appkit::InputList;
using corvanel::appkit::InputListStyle;

namespace
{
InputListStyle plainStyle()
{
    InputListStyle s;
    s.background = juce::Colours::black;
    s.title = s.text = juce::Colours::grey;
    s.accent = juce::Colours::orange;
    s.selectedFill = juce::Colours::darkgrey;
    s.meterTrack = juce::Colour (0xff050509);
    s.meterFill = juce::Colour (0xff00ff00);
    s.meterHot = juce::Colour (0xffff0000);
    // A fixed 7 pixels per character keeps the expected widths independent of the fonts on the
    // machine.
    s.textWidth = [] (const juce::String& t, const juce::Font&) { return 7.0f * (float) t.length(); };
    return s;
}
} // namespace

TEST (InputListGrid, ColumnsHoldAtMostEightCells)
{
    struct Case
    {
        int count, cells, columns, rows, width, height;
    };
    // Width is 20 + 156 per column and height 48 + 28 per row. Nine inputs need two columns and,
    // spread evenly, five rows: 332 by 188. A count of 0 still gives one cell, and 100 is cut to
    // 64.
    const Case cases[] = {
        { 1, 1, 1, 1, 176, 76 },  { 8, 8, 1, 8, 176, 272 },   { 9, 9, 2, 5, 332, 188 },
        { 64, 64, 8, 8, 1268, 272 }, { 0, 1, 1, 1, 176, 76 }, { 100, 64, 8, 8, 1268, 272 },
    };
    for (const auto& c : cases)
    {
        InputList list ("dev", c.count, plainStyle(), {});
        EXPECT_EQ (list.getCount(), c.cells) << c.count;
        EXPECT_EQ (list.getColumns(), c.columns) << c.count;
        EXPECT_EQ (list.getRows(), c.rows) << c.count;
        EXPECT_EQ (list.getWidth(), c.width) << c.count;
        EXPECT_EQ (list.getHeight(), c.height) << c.count;
    }
    InputList nine ("dev", 9, plainStyle(), {});
    // Index 4 is the last of five rows in the first column; index 5 starts the second column at x
    // = 10 + 156.
    EXPECT_EQ (nine.cellBounds (4), juce::Rectangle<int> (10, 38 + 4 * 28, 156, 28));
    EXPECT_EQ (nine.cellBounds (5), juce::Rectangle<int> (166, 38, 156, 28)) << "column 2 holds inputs 6 to 9";
}

TEST (InputListGrid, ALongTitleWidensAndCentresTheGrid)
{
    InputList list (juce::String::repeatedString ("n", 40), 2, plainStyle(), {});
    // The title takes 40 * 7 = 280 pixels plus 36, more than the 176 one column needs, so the
    // 156-wide grid is centred with 80 pixels on its left.
    EXPECT_EQ (list.getWidth(), 280 + 36);
    EXPECT_EQ (list.getXOffset(), (316 - 156) / 2);
}

TEST (InputListGrid, ClicksReachTheCellUnderTheMouse)
{
    std::vector<std::pair<int, bool>> clicks;
    InputList::Callbacks cb;
    cb.clicked = [&] (int i, const juce::ModifierKeys& m) { clicks.push_back ({ i, m.isShiftDown() }); };
    InputList list ("dev", 9, plainStyle(), cb);
    EXPECT_EQ (list.cellAt ({ 12, 40 }), 0);
    // x = 200 lies in the second column, which starts at index 5, and row 3 makes it 5 + 3 = 8.
    EXPECT_EQ (list.cellAt ({ 200, 38 + 28 * 3 + 5 }), 8);
    EXPECT_EQ (list.cellAt ({ 200, 38 + 28 * 4 + 5 }), -1) << "the second column has four cells";
    // This point is left of the 10-pixel margin; the next one is in the title band above y = 38.
    EXPECT_EQ (list.cellAt ({ 5, 40 }), -1);
    EXPECT_EQ (list.cellAt ({ 20, 10 }), -1);
}

// Meter bars: none for silence, at least 6 wide above the floor, hot colour from -3 dB.
TEST (InputListPaint, MeterBarsFollowTheLevel)
{
    // In order: silence, just above the floor, about -6 dB and about -0.9 dB. The -3 dB limit is
    // near 0.708, so just the last one is hot.
    const float levels[] = { 0.0f, 0.0011f, 0.5f, 0.9f };
    InputList::Callbacks cb;
    cb.level = [&] (int i) { return levels[i]; };
    cb.isSelected = [] (int i) { return i == 3; };
    InputList list ("dev", 4, plainStyle(), cb);
    juce::Image image (juce::Image::ARGB, list.getWidth(), list.getHeight(), true);
    {
        juce::Graphics g (image);
        list.paint (g);
    }
    // Samples the middle row of a cell, dx pixels into its meter, which starts 58 pixels from the
    // cell's left edge. For the 6-wide bar, dx 3 is inside and dx 12 is back on the track.
    const auto px = [&] (int cell, int dx) { return image.getPixelAt (10 + 58 + dx, 38 + cell * 28 + 14); };
    EXPECT_EQ (px (0, 3), juce::Colour (0xff050509)) << "a level of 0 draws no bar";
    EXPECT_EQ (px (1, 3), juce::Colour (0xff00ff00)) << "just above the floor: a 6-wide bar";
    EXPECT_EQ (px (1, 12), juce::Colour (0xff050509));
    EXPECT_EQ (px (2, 40), juce::Colour (0xff00ff00));
    EXPECT_EQ (px (3, 40), juce::Colour (0xffff0000)) << "-0.9 dB is hot";
    EXPECT_EQ (image.getPixelAt (10 + 150, 38 + 3 * 28 + 14), juce::Colours::darkgrey) << "selected cell fill";
}
