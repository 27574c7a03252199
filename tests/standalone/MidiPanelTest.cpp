/*
 * Checks how the MIDI panel turns its reference text into placed rows, how it sizes itself with
 * and without a standalone holder, and how it saves the text. The constructor does the parsing and
 * layout, so the tests read the finished rows and bounds straight away. Consecutive lines with a
 * tab form a two-column table, filled down the first column and then the second. What follows a
 * table starts below its taller column.
 */
#include "StandaloneTestKit.h"

#include "standalone/MidiPanel.h"

#include <gtest/gtest.h>

using dunmere::face::MidiPanel;
using Row = MidiPanel::HelpRow;

TEST (MidiPanelReference, LinesBecomeHeadingsParagraphsGapsAndTables)
{
    // Covers each kind of row: lines with a tab become table entries, the long line a wrapped
    // paragraph, and blank lines gaps. The blank lines at the very end add no rows, which leaves
    // eight.
    const juce::String text = "Channel\n"
                              "CC 20\tchannel\n"
                              "CC 21\tboost\n"
                              "CC 22\tgate\n"
                              "\n"
                              "Notes on any channel switch the amplifier between its clean and its dirty sound, "
                              "and a program change picks a preset.\n"
                              "   \n"
                              "Tail\t  x  \n\n\n";
    MidiPanel panel ("QuorvelaAmp", text);
    const auto& rows = panel.getRows();
    ASSERT_EQ (rows.size(), 8u);
    EXPECT_EQ (rows[0].kind, Row::heading);
    EXPECT_EQ (rows[0].height, 22);
    // Three table lines: two in the first column, one in the second; the block is 40 high.
    EXPECT_EQ (rows[1].kind, Row::entry);
    EXPECT_EQ (rows[1].left, "CC 20");
    EXPECT_EQ (rows[1].right, "channel");
    EXPECT_FALSE (rows[1].keyAbove);
    EXPECT_GE ((float) rows[1].keyWidth, rows[1].left.length() * 6.0f) << "the key column holds its keys whole";
    EXPECT_EQ (juce::Point<int> (rows[1].x, rows[1].y), juce::Point<int> (0, 22));
    EXPECT_EQ (juce::Point<int> (rows[2].x, rows[2].y), juce::Point<int> (0, 42));
    // The third entry opens the second column, at half of the 368-pixel text width and level with
    // the first entry.
    EXPECT_EQ (juce::Point<int> (rows[3].x, rows[3].y), juce::Point<int> (184, 22));
    EXPECT_EQ (rows[4].kind, Row::gap);
    // The table starts at 22 and its taller column has two 20-pixel entries, so the gap begins at
    // 22 + 40 = 62.
    EXPECT_EQ (rows[4].y, 62);
    EXPECT_EQ (rows[4].height, 10);
    EXPECT_EQ (rows[5].kind, Row::paragraph);
    ASSERT_NE (rows[5].layout, nullptr);
    EXPECT_GE (rows[5].layout->getNumLines(), 2) << "wrapped to 368 pixels";
    EXPECT_LE (rows[5].layout->getWidth(), 368.0f);
    EXPECT_EQ (rows[5].height, (int) std::ceil (rows[5].layout->getHeight()) + 2);
    EXPECT_EQ (rows[6].kind, Row::gap) << "a line of blanks is empty once trimmed at its end";
    EXPECT_EQ (rows[7].kind, Row::entry);
    EXPECT_EQ (rows[7].right, "x");
    // The text ends with the 10-pixel gap and the 20-pixel entry after it; the trailing blank
    // lines add no height.
    EXPECT_EQ (panel.getTextHeight(), rows[6].y + 10 + 20);
}

TEST (MidiPanelReference, LongEntriesWrapInsteadOfBeingCutOff)
{
    // Three entries again: the two long ones share the first column and the short one stands alone
    // in the second.
    const juce::String text = "Messages it takes\n"
                              "Program change\tthe number 0 to 127 is kept as the chosen program\n"
                              "CC 7\tthe value 0 to 127 of each controller number is kept\n"
                              "CC 8\tgate\n"
                              "Tail.\n";
    MidiPanel panel ("QuorvelaAmp", text);
    const auto& rows = panel.getRows();
    ASSERT_EQ (rows.size(), 5u);
    const auto& longKey = rows[1];
    EXPECT_TRUE (longKey.keyAbove) << "a key wider than its column takes a line of its own";
    ASSERT_NE (longKey.layout, nullptr);
    EXPECT_GE (longKey.layout->getNumLines(), 2);
    EXPECT_LE (longKey.layout->getWidth(), 184.0f);
    // The key's own line takes 18 pixels, and the wrapped value comes below it.
    EXPECT_GE (longKey.height, 18 + (int) std::ceil (longKey.layout->getHeight()));
    const auto& longValue = rows[2];
    EXPECT_FALSE (longValue.keyAbove);
    ASSERT_NE (longValue.layout, nullptr);
    EXPECT_GE (longValue.layout->getNumLines(), 2);
    EXPECT_EQ (longValue.y, longKey.y + longKey.height) << "the column goes on below the taller entry";
    EXPECT_EQ (rows[3].layout, nullptr) << "a short entry stays one line";
    EXPECT_EQ (rows[3].height, 20);
    // The tail starts below the taller column, here the sum of the two long entries against 20
    // pixels for the short one.
    EXPECT_EQ (rows[4].y, longKey.y + juce::jmax (longKey.height + longValue.height, rows[3].height));
}

TEST (MidiPanelLayout, WithoutAHolderOnlyTheReferenceShows)
{
    MidiPanel panel ("QuorvelaAmp", "Heading");
    EXPECT_EQ (panel.getNumDevices(), 0);
    EXPECT_EQ (panel.getWidth(), 400);
    // A 22-pixel heading plus 58 for margins and the key strip gives 80, and both keys sit 38
    // pixels above that bottom edge.
    EXPECT_EQ (panel.getHeight(), 22 + 58);
    EXPECT_EQ (panel.getSaveKey().getBounds(), juce::Rectangle<int> (298, 80 - 38, 86, 28));
    EXPECT_EQ (panel.getCopyKey().getBounds(), juce::Rectangle<int> (202, 80 - 38, 86, 28));
}

TEST (MidiPanelLayout, WithAHolderTheDeviceListShowsEvenWhenEmpty)
{
    juce::PropertySet settings;
    dunmere::standalone::StandalonePluginHolder::Setup setup;
    setup.settings = &settings;
    setup.makeProcessor = [] { return std::make_unique<satest::ProbeProcessor>(); };
    setup.configureDevices = [] (juce::AudioDeviceManager& dm) { dm.addAudioDeviceType (std::make_unique<satest::PumpedType>()); };
    // The panel is not handed the holder; that one exists is enough for it to add the device list.
    // The holder is declared first, so it also outlives the panel.
    dunmere::standalone::StandalonePluginHolder holder (std::move (setup));
    MidiPanel panel ("QuorvelaAmp", "");
    // The device list adds 320 pixels to the plain width of 400 and moves the keys right by as
    // much: 298 becomes 618.
    EXPECT_EQ (panel.getWidth(), 720);
    // A lower limit and not an exact height, because the number of MIDI devices depends on the
    // machine.
    EXPECT_GE (panel.getHeight(), 74);
    EXPECT_EQ (panel.getSaveKey().getX(), 618);
    EXPECT_EQ (panel.rowAt ({ 100, 40 }), panel.getNumDevices() > 0 ? 0 : -1);
    // x = 312 is beside the rows, so it hits none however many devices there are.
    EXPECT_EQ (panel.rowAt ({ 312, 40 }), -1);
}

TEST (MidiPanelSave, WritesTheReferenceAsPlainTextAndFlashesTheOutcome)
{
    // Has a carriage return, which must be gone from the file, and a character outside ASCII
    // stored as three UTF-8 bytes.
    const juce::String text = "Channel\r\nCC 20\tchannel \xe2\x80\x94 switch\n";
    MidiPanel panel ("QuorvelaAmp", juce::String::fromUTF8 (text.toRawUTF8()));
    juce::TemporaryFile temp (".txt");
    EXPECT_TRUE (panel.saveTo (temp.getFile()));
    EXPECT_EQ (panel.getSaveKey().flashText, "Saved");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (temp.getFile().loadFileAsData (bytes));
    const auto written = bytes.toString();
    EXPECT_FALSE (written.containsChar ('\r'));
    // A UTF-8 byte-order mark would begin with 0xef, so looking at the first byte is enough.
    EXPECT_NE ((unsigned char) bytes[0], 0xef) << "no byte-order mark";

    // Folders cannot be created under /proc, so the save fails whatever rights the test runs with.
    EXPECT_FALSE (panel.saveTo (juce::File ("/proc/no/such/folder/x.txt")));
    EXPECT_EQ (panel.getSaveKey().flashText, "Not saved");
}
