/*
 * Checks how the data folders are found: the ordered list of factory candidates, the choice among
 * them, the sets list read from the chosen folder, and the user's own folder. The factory tests
 * share a fixture that replaces the process-wide factory roots with paths in a temporary folder,
 * so what is installed on the machine plays no part. The roots must be set before a lookup and
 * given back afterwards, since they outlive a single test.
 */
#include "processor/DataFolders.h"

#include <gtest/gtest.h>

using namespace dunmere;

namespace
{
struct FactoryRoots : ::testing::Test
{
    // Only names paths: nothing exists on disk yet, so each test decides which candidates are
    // there.
    void SetUp() override
    {
        // Deep enough that no candidate found from the program's place leaves the folder.
        program = root.getFile().getChildFile ("prefix/bin");
        share = root.getFile().getChildFile ("share");
        overrideFactoryRoots (program, share);
    }
    void TearDown() override
    {
        // Empty files undo the override, so that later tests in this process do not look in a
        // deleted folder.
        overrideFactoryRoots ({}, {});
        // TemporaryFile's destructor does not remove a folder that has contents, so the tree is
        // deleted here.
        root.getFile().deleteRecursively();
    }

    juce::TemporaryFile root;
    juce::File program, share;
};
} // namespace

TEST_F (FactoryRoots, CandidatesBesideTheProgramThenInstalled)
{
    const auto candidates = factoryFolderCandidates ("QuorvelaAmp");
    ASSERT_GE (candidates.size(), 2);
    EXPECT_EQ (candidates.getFirst(), program.getChildFile ("Factory"));
    EXPECT_EQ (candidates.getLast(), share.getChildFile ("Brannoch/Amps/Quorvela Amp/Factory"));
    EXPECT_EQ (factoryFolderCandidates ("Nobody").getLast(), share.getChildFile ("Brannoch/Amps/Nobody/Factory"))
        << "an unknown id names its own folder";
}

TEST_F (FactoryRoots, AnInstallFindsItsDataFromWhereTheProgramIsNow)
{
    // An install made for one prefix and moved: the standalone program in <prefix>/bin, the CLAP
    // file in <prefix>/lib/clap and the VST3 bundle's library each find the data of their own
    // place before the configured prefix's.
    const auto prefix = root.getFile().getChildFile ("moved");
    const auto data = prefix.getChildFile ("share/Brannoch/Amps/Quorvela Amp/Factory");
    const auto bundle = prefix.getChildFile ("lib/vst3/Quorvela Amp.vst3/Contents");
    ASSERT_TRUE (data.createDirectory());
    ASSERT_TRUE (bundle.getChildFile ("Resources/Factory").createDirectory());
    // The configured prefix holds data too, so a case passes only if the program's own place wins
    // over a folder that exists.
    ASSERT_TRUE (share.getChildFile ("Brannoch/Amps/Quorvela Amp/Factory").createDirectory());

    const struct
    {
        juce::File programFolder, expected;
    } cases[] = {
        { prefix.getChildFile ("bin"), data },
        { prefix.getChildFile ("lib/clap"), data },
        { bundle.getChildFile ("x86_64-linux"), bundle.getChildFile ("Resources/Factory") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.programFolder.getFullPathName().toStdString());
        ASSERT_TRUE (c.programFolder.createDirectory());
        // Replaces the roots that SetUp gave; TearDown undoes whichever came last.
        overrideFactoryRoots (c.programFolder, share);
        EXPECT_EQ (factoryFolder ("QuorvelaAmp"), c.expected);
    }
}

TEST_F (FactoryRoots, FactoryFolderIsTheFirstThatExists)
{
    const auto candidates = factoryFolderCandidates ("QuorvelaAmp");
    EXPECT_EQ (factoryFolder ("QuorvelaAmp"), candidates[0]) << "none installed: still the first candidate";
    // The last candidate is made first, so the search has to pass the missing ones; making the
    // first one then has to win over it.
    ASSERT_TRUE (candidates.getLast().createDirectory());
    EXPECT_EQ (factoryFolder ("QuorvelaAmp"), candidates.getLast());
    ASSERT_TRUE (candidates[0].createDirectory());
    EXPECT_EQ (factoryFolder ("QuorvelaAmp"), candidates[0]);
}

TEST_F (FactoryRoots, SetsFileListsTrimmedNamesWithoutCommentsOrBlanks)
{
    // Nothing is installed, so this is the first candidate, a path that does not exist yet.
    const auto folder = factoryFolder ("QuorvelaAmp");
    EXPECT_TRUE (factorySets (folder, "QuorvelaAmp").isEmpty()) << "no sets file";
    const auto sets = folder.getChildFile ("sets/QuorvelaAmp.txt");
    // Also creates the missing parent folders, which writing the text needs.
    ASSERT_TRUE (sets.create());
    // Covers a comment behind blanks, an empty line, blanks and a carriage return around a name
    // whose inner space must stay, and a last line without a line end.
    ASSERT_TRUE (sets.replaceWithText ("   # comment after blanks\n\n   Spaced Name  \r\nPlain\n#last"));
    EXPECT_EQ (factorySets (folder, "QuorvelaAmp"), juce::StringArray ({ "Spaced Name", "Plain" }));
    EXPECT_TRUE (factorySets (folder, "Other").isEmpty());
}

TEST (DataFolders, UserFolderUsesTheConfigHomeAndTheDisplayName)
{
    // The test program points XDG_CONFIG_HOME at a temporary folder.
    const juce::File home (juce::String (std::getenv ("XDG_CONFIG_HOME")));
    EXPECT_EQ (userApplicationDataFolder(), home);
    EXPECT_EQ (userFolder ("QuorvelaAmp"), home.getChildFile ("Brannoch/Amps/Quorvela Amp"));
    EXPECT_EQ (userFolder ("Nobody"), home.getChildFile ("Brannoch/Amps/Nobody"));
    // Asking for the path must leave the disk as it was.
    EXPECT_FALSE (userFolder ("Nobody").exists()) << "not created by asking";
}
