/*
 * Drives a RenderGovernor with made-up frame times and checks when it changes quality level. The
 * tests of steps and hold times go through a Feeder, which turns milliseconds into update() calls
 * and records each level the callback reports; the GPU test calls update() itself so that frame
 * times can react to the level. Time passes only through the lengths handed to update(), so
 * nothing waits on a real clock. Level 0 is the best, and higher numbers cost less.
 */
#include "scene/RenderGovernor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using scene::RenderGovernor;

namespace
{
// Feeds frames of the given length (ms) for the given time (s); returns the levels announced.
struct Feeder
{
    RenderGovernor governor { false, false };
    std::vector<int> announced;
    bool pinned = false;

    Feeder()
    {
        // The callback holds this, so a Feeder must stay where it was built; a copy would still
        // append to the first one's list.
        governor.levelCallback = [this] (int level) { announced.push_back (level); };
    }
    void run (double frameMs, double seconds)
    {
        // The 1e-9 keeps rounding in the summed t from adding a frame: 1.2 s at 16 ms is 75
        // updates.
        for (double t = 0; t < seconds - 1e-9; t += frameMs / 1000)
            governor.update (frameMs / 1000, 0, pinned);
    }
    void frames (double frameMs, int n)
    {
        for (int i = 0; i < n; ++i)
            governor.update (frameMs / 1000, 0, pinned);
    }
};
} // namespace

TEST (RenderGovernor, OrderStatistics)
{
    std::vector<double> v { 3, 1, 2, 4 };
    // An even count takes the upper middle: sorted 1, 2, 3, 4 gives 3, not 2.5.
    EXPECT_EQ (RenderGovernor::median (v.data(), v.size()), 3);
    EXPECT_EQ (RenderGovernor::median (nullptr, 0), 0);
    std::vector<double> forty;
    for (int i = 40; i >= 1; --i)
        forty.push_back (i);
    EXPECT_EQ (RenderGovernor::fastFrame (forty.data(), forty.size()), 3);
}

TEST (RenderGovernor, SteadyFramesKeepTheBestLevel)
{
    Feeder f;
    f.run (16, 30);
    EXPECT_EQ (f.governor.level(), 0);
    EXPECT_EQ (f.governor.budget(), 16.666666666666668);
    EXPECT_TRUE (f.announced.empty());
}

TEST (RenderGovernor, SlowFramesStepDownOneOrTwoLevels)
{
    Feeder one;
    one.run (16, 1.2);
    // Seven slow frames are not enough; the eighth tips it.
    one.frames (25, 7);
    EXPECT_EQ (one.governor.level(), 0);
    one.frames (25, 1);
    EXPECT_EQ (one.governor.level(), 1);

    Feeder two;
    two.run (16, 1.2);
    two.frames (40, 8);
    EXPECT_EQ (two.governor.level(), 2);

    Feeder early; // nothing is decided in the first second
    // 20 frames of 40 ms make only 0.8 s.
    early.frames (40, 20);
    EXPECT_EQ (early.governor.level(), 0);
}

TEST (RenderGovernor, AStepThatDoesNotHelpGoesOnAndFinallyReturns)
{
    Feeder f;
    f.run (16, 1.2);
    f.run (25, 10);
    // 0 -> 1 -> 2 -> 3 with no gain, then back to the origin with the budget raised.
    ASSERT_GE (f.announced.size(), 4u);
    EXPECT_EQ (std::vector<int> (f.announced.begin(), f.announced.begin() + 4), (std::vector<int> { 1, 2, 3, 0 }));
    EXPECT_EQ (f.governor.budget(), 25);
    EXPECT_TRUE (f.governor.lowestTried()) << "back at the origin, the lowest level has been tried";

    Feeder steady;
    steady.run (16, 10);
    EXPECT_FALSE (steady.governor.lowestTried());
}

TEST (RenderGovernor, AStepUpUndoneSoonDoublesItsHoldTime)
{
    Feeder f;
    f.run (16, 1.2);
    f.frames (25, 8);
    ASSERT_EQ (f.governor.level(), 1);
    // 17 s and then 3 s more straddle the 18 s hold.
    f.run (10, 17);
    EXPECT_EQ (f.governor.level(), 1) << "not before the hold time";
    f.run (10, 3);
    ASSERT_EQ (f.governor.level(), 0);
    EXPECT_EQ (f.governor.holdTime (0), 18);
    f.frames (25, 8);
    EXPECT_EQ (f.governor.level(), 1);
    EXPECT_EQ (f.governor.holdTime (0), 36);
}

TEST (RenderGovernor, PinnedNeverChanges)
{
    Feeder f;
    f.pinned = true;
    f.run (16, 1.2);
    f.run (60, 10);
    f.run (5, 30);
    EXPECT_EQ (f.governor.level(), 0);
    EXPECT_TRUE (f.announced.empty());
}

TEST (RenderGovernor, OnlyAGpuLimitedSceneStepsDown)
{
    // The GPU's time follows the level's cost; the frame takes what the GPU takes or 25 ms of
    // other work, whichever is longer.
    constexpr double costs[4] = { 1.0, 0.9, 0.56, 0.3 };
    for (double gpuAtBest : { 24.0, 5.0 })
    {
        RenderGovernor governor (true, false);
        for (int i = 0; i < 600; ++i)
        {
            // With 24 ms at best, level 0 gives a 25 ms frame, level 1 gives 22.6 ms (9.6 % less)
            // and level 2 reaches the 16.7 ms floor. With 5 ms the frame stays at 25 ms whatever
            // the level.
            const double gpu = gpuAtBest * costs[governor.level()] + 0.001 * (i % 2);
            const double frame = gpuAtBest > 20 ? std::max (16.7, gpu + 1) : 25;
            governor.update (frame / 1000, gpu, false);
        }
        if (gpuAtBest > 20)
            EXPECT_EQ (governor.level(), 2) << "level 1 gains less than 10 %, level 2 enough";
        else
            EXPECT_EQ (governor.level(), 0) << "the GPU is not what holds the frames up";
    }
}
