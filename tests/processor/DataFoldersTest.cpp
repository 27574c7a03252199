#include "processor/DataFolders.h"

#include <gtest/gtest.h>

using namespace dunmere;

namespace
{
struct FactoryRoots : ::testing::Test
{
    void SetUp() override
    {
        program = root.getFile().getChildFile ("program");
        share = root.getFile().getChildFile ("share");
        overrideFactoryRoots (program, share);
    }
    void TearDown() override
    {
        overrideFactoryRoots ({}, {});
        root.getFile().deleteRecursively();
    }

    juce::TemporaryFile root;
    juce::File program, share;
};
} // namespace

TEST_F (FactoryRoots, CandidatesBesideTheProgramThenInstalled)
{
    const auto candidates = factoryFolderCandidates ("QuorvelaAmp");
    ASSERT_EQ (candidates.size(), 2);
    EXPECT_EQ (candidates[0], program.getChildFile ("Factory"));
    EXPECT_EQ (candidates[1], share.getChildFile ("Brannoch/Amps/Quorvela Amp/Factory"));
    EXPECT_EQ (factoryFolderCandidates ("Nobody")[1], share.getChildFile ("Brannoch/Amps/Nobody/Factory"))
        << "an unknown id names its own folder";
}

TEST_F (FactoryRoots, FactoryFolderIsTheFirstThatExists)
{
    const auto candidates = factoryFolderCandidates ("QuorvelaAmp");
    EXPECT_EQ (factoryFolder ("QuorvelaAmp"), candidates[0]) << "none installed: still the first candidate";
    ASSERT_TRUE (candidates[1].createDirectory());
    EXPECT_EQ (factoryFolder ("QuorvelaAmp"), candidates[1]);
    ASSERT_TRUE (candidates[0].createDirectory());
    EXPECT_EQ (factoryFolder ("QuorvelaAmp"), candidates[0]);
}

TEST_F (FactoryRoots, SetsFileListsTrimmedNamesWithoutCommentsOrBlanks)
{
    const auto folder = factoryFolder ("QuorvelaAmp");
    EXPECT_TRUE (factorySets (folder, "QuorvelaAmp").isEmpty()) << "no sets file";
    const auto sets = folder.getChildFile ("sets/QuorvelaAmp.txt");
    ASSERT_TRUE (sets.create());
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
    EXPECT_FALSE (userFolder ("Nobody").exists()) << "not created by asking";
}
