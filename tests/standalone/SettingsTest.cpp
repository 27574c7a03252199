/*
 * Checks that settings objects sharing one file merge their changes on saving instead of
 * overwriting each other. The tests write through one or two live objects and mostly read back
 * through a fresh object on the same file, so an expectation sees what reached the disk and not
 * what a writer still holds in memory. Saving is reached in three ways: by explicit calls, by
 * destruction, and by a delay that runs out only while messages are dispatched.
 */
#include "standalone/StandaloneSettings.h"

#include <gtest/gtest.h>

namespace juce
{
// With true it returns at once when no message is waiting, which lets a test run the message loop
// itself.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using dunmere::standalone::StandaloneSettings;

namespace
{
// The fallback text tells a missing key apart from one that is stored with an empty value.
juce::String onDisk (const juce::File& f, const juce::String& key)
{
    StandaloneSettings reader (f);
    return reader.getValue (key, "<none>");
}
} // namespace

// Two copies of the program on one settings file: each saves only what it changed.
TEST (StandaloneSettingsFile, TwoCopiesKeepEachOthersValues)
{
    juce::TemporaryFile temp ("standalone.settings");
    const auto file = temp.getFile();
    {
        StandaloneSettings seed (file);
        seed.setValue ("shared", "seed");
        seed.setValue ("removedByB", "x");
        ASSERT_TRUE (seed.saveMerged());
    }
    // Both load the seeded file before either changes anything, so B does not know A's new keys
    // when it saves after A.
    StandaloneSettings a (file), b (file);
    a.setValue ("filterState", "A-state");
    a.setValue ("inputOf Eight In", "3");
    b.setValue ("windowX", 40);
    b.setValue ("shared", "b");
    b.removeValue ("removedByB");
    ASSERT_TRUE (a.saveMerged());
    ASSERT_TRUE (b.saveMerged());

    EXPECT_EQ (onDisk (file, "filterState"), "A-state");
    EXPECT_EQ (onDisk (file, "inputOf Eight In"), "3");
    EXPECT_EQ (onDisk (file, "windowX"), "40");
    EXPECT_EQ (onDisk (file, "shared"), "b");
    EXPECT_EQ (onDisk (file, "removedByB"), "<none>");
    EXPECT_EQ (b.getValue ("filterState"), "A-state") << "a save takes over the other copy's values";

    // A later save of A, with B's keys unchanged in A, keeps B's values.
    a.setValue ("filterState", "A2");
    ASSERT_TRUE (a.saveIfChanged());
    EXPECT_EQ (onDisk (file, "windowX"), "40");
    EXPECT_EQ (onDisk (file, "shared"), "b");
    EXPECT_EQ (onDisk (file, "removedByB"), "<none>") << "A never knew the removed key again";
}

TEST (StandaloneSettingsFile, DestructionSavesByMergingAndKeepsTheXmlFormat)
{
    juce::TemporaryFile temp ("standalone.settings");
    const auto file = temp.getFile();
    {
        // Neither is saved by hand. Locals die in reverse order, so b writes first and a must then
        // merge with what b wrote.
        StandaloneSettings a (file), b (file);
        a.setValue ("audioSetup", "a");
        b.setValue ("stereoSpaceSet", true);
    }
    EXPECT_EQ (onDisk (file, "audioSetup"), "a");
    EXPECT_EQ (onDisk (file, "stereoSpaceSet"), "1");
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
}

TEST (StandaloneSettingsFile, AnUnreadableFileStartsEmptyAndIsReplacedWhole)
{
    juce::TemporaryFile temp ("standalone.settings");
    ASSERT_TRUE (temp.getFile().replaceWithText ("not xml at all <<<"));
    StandaloneSettings s (temp.getFile());
    EXPECT_TRUE (s.getAllProperties().size() == 0);
    s.setValue ("windowY", 7);
    EXPECT_TRUE (s.saveMerged());
    EXPECT_EQ (onDisk (temp.getFile(), "windowY"), "7");
}

// The save 3 s after a change merges as well.
TEST (StandaloneSettingsFile, TheDelayedSaveMergesToo)
{
    juce::TemporaryFile temp ("standalone.settings");
    StandaloneSettings a (temp.getFile()), b (temp.getFile());
    a.setValue ("windowX", 11);
    b.setValue ("inputOf Eight In", "5");
    EXPECT_FALSE (temp.getFile().exists());
    // 3600 ms leaves 600 ms beyond the 3 s delay for both saves. The delay is served by messages
    // on this thread, so one long sleep in place of the loop would leave both objects unsaved.
    const auto until = juce::Time::getMillisecondCounter() + 3600;
    while (juce::Time::getMillisecondCounter() < until)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
    EXPECT_FALSE (a.needsToBeSaved());
    EXPECT_FALSE (b.needsToBeSaved());
    EXPECT_EQ (onDisk (temp.getFile(), "windowX"), "11");
    EXPECT_EQ (onDisk (temp.getFile(), "inputOf Eight In"), "5");
}
