/*
 * Checks how typed text becomes a single file name, and how that name is then placed in a folder,
 * against a table of strings and a temporary directory. Refusal shows as an empty string or an
 * empty juce::File, not as an error.
 */
#include "processor/FileNames.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

using namespace dunmere;

TEST(FileNames, NamesBecomeOneFileNameOrNothing)
{
    // Outer spaces are trimmed, but any other offence rejects the whole name instead of repairing
    // it. Reserved device names fail in any case and with an extension (NUL.txt, lpt9.x), while
    // near misses such as console and com0 pass. 255 characters is the longest length accepted.
    const std::pair<juce::String, juce::String> cases[] = {
        { "Lead Tone", "Lead Tone" },
        { "  Crunch 2 ", "Crunch 2" },
        { "v1.2 final", "v1.2 final" },
        { "a..b", "a..b" },
        { juce::CharPointer_UTF8 ("Gr\xc3\xbcn"), juce::CharPointer_UTF8 ("Gr\xc3\xbcn") },
        { "", "" },
        { "   ", "" },
        { ".", "" },
        { "..", "" },
        { ".hidden", "" },
        { "../up", "" },
        { "a/b", "" },
        { "a\\b", "" },
        { "/etc/passwd", "" },
        { "C:evil", "" },
        { "what?", "" },
        { "star*", "" },
        { "pipe|", "" },
        { "quote\"", "" },
        { "<tag>", "" },
        { "tab\there", "" },
        { "line\nbreak", "" },
        { "trailing.", "" },
        { "con", "" },
        { "NUL.txt", "" },
        { "Com1", "" },
        { "lpt9.x", "" },
        { "console", "console" },
        { "com0", "com0" },
        { juce::String::repeatedString ("x", 255), juce::String::repeatedString ("x", 255) },
        { juce::String::repeatedString ("x", 256), "" },
    };
    for (const auto& [typed, expected] : cases)
    {
        SCOPED_TRACE(typed.toStdString());
        EXPECT_EQ(safeFileName (typed), expected);
    }
}

TEST(FileNames, ChildrenStayInsideAndCollisionsCount)
{
    // Must outlive the reference to its root taken below.
    const TempFolder temp;
    const auto& folder = temp.root;

    EXPECT_EQ(childInside (folder, "a.wav"), folder.getChildFile ("a.wav"));
    for (const char* bad : { "../a.wav", "sub/a.wav", "..", "" })
        EXPECT_EQ(childInside (folder, bad), juce::File()) << bad;
    EXPECT_EQ(childInside (juce::File(), "a.wav"), juce::File());

    EXPECT_EQ(freeChild (folder, "cab.wav"), folder.getChildFile ("cab.wav"));
    // The name has to exist on disk before the next call can count past it, hence ASSERT.
    ASSERT_TRUE(folder.getChildFile ("cab.wav").create());
    EXPECT_EQ(freeChild (folder, "cab.wav"), folder.getChildFile ("cab 2.wav"));
    ASSERT_TRUE(folder.getChildFile ("cab 2.wav").createDirectory()); // a folder takes the name too
    EXPECT_EQ(freeChild (folder, "cab.wav"), folder.getChildFile ("cab 3.wav"));

    ASSERT_TRUE(folder.getChildFile ("Pack").createDirectory());
    EXPECT_EQ(freeChild (folder, "Pack"), folder.getChildFile ("Pack 2"));
    ASSERT_TRUE(folder.getChildFile ("v1.2").createDirectory());
    // The name splits into v1 and .2, so the number lands between them.
    EXPECT_EQ(freeChild (folder, "v1.2"), folder.getChildFile ("v1 2.2")); // before the last dot, files or not
    EXPECT_EQ(freeChild (folder, "../cab.wav"), juce::File());
}
