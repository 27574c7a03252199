/*
 * Checks which captures are loaded before they are needed, and when those no longer needed are
 * freed. A rig with three controls and five captures is started with a preload limit, and the plan
 * is read from preloadSet as pairs of id and slot. The number of load jobs then shows whether a
 * later switch was served from memory. Freeing depends on the audio thread, so the second test
 * drives ticks by hand to see the state between two blocks.
 */
#include "RigFixture.h"

#include <gtest/gtest.h>

using namespace rigtest;
using namespace corvanel::rigplayer;

namespace
{
// A channel switch, a voice switch and a two-step gain knob; gains tell the captures apart.
std::vector<Capture> captures()
{
    const auto at = [](const char* channel, const char* voice, const char* gain) {
        return Settings { { "channel", channel }, { "voice", voice }, { "gain", gain } };
    };
    // The list is deliberately uneven: voice "b" exists only for the lead channel at gain 0. From
    // the start choice of clean and "a", that capture, id 5, differs in two controls.
    return { { "clean-a-0", gainModel(0.1f), at("clean", "a", "0"), {} }, { "clean-a-1", gainModel(0.2f), at("clean", "a", "1"), {} },
             { "lead-a-0", gainModel(0.5f), at("lead", "a", "0"), {} },   { "lead-a-1", gainModel(0.6f), at("lead", "a", "1"), {} },
             { "lead-b-0", gainModel(0.9f), at("lead", "b", "0"), {} } };
}

RigStage rig()
{
    return stageOf({ control("channel", { "clean", "lead" }, ControlRole::Channel), control("voice", { "a", "b" }),
                     control("gain", { "0", "1" }, ControlRole::Gain) },
                   captures());
}

// Keeps only the entries that are still wanted, in the order the player lists them, so the
// comparison covers priority as well as content.
std::vector<std::pair<uint64_t, int>> planned(const RigPlayer& p)
{
    std::vector<std::pair<uint64_t, int>> out;
    for (const auto& e : p.preloadSet())
        if (e.wanted)
            out.emplace_back(e.id, e.slot);
    return out;
}
} // namespace

TEST(RigPlayerPreloads, NearestChoicesAreLoadedAheadWithinTheBudget)
{
    Driver d;
    d.player.setPreloadLimit(4);
    d.player.setSwitchMode(true);
    d.start(rig(), captures());
    // With gain stepped, its two steps form one choice: step 0 sits in slot 0 and step 1 in slot
    // 1. The clean pair, ids 1 and 2, and the lead pair, ids 3 and 4, fill the limit of four.
    d.player.setSteppedControl("gain");
    // The two steps of the current choice, then the one-control-away choice; the capture two
    // controls away does not fit.
    EXPECT_EQ(planned(d.player), (std::vector<std::pair<uint64_t, int>> { { 1, 0 }, { 2, 1 }, { 3, 0 }, { 4, 1 } }));
    EXPECT_FLOAT_EQ(d.play(40, dc).back(), 0.1f);
    EXPECT_TRUE(d.player.preloadingComplete());
    EXPECT_EQ(d.jobs, 4);
    for (const auto& e : d.player.preloadSet())
        EXPECT_EQ(e.state, 2) << e.id;

    // The switch to the other channel needs no load.
    ASSERT_TRUE(d.player.setControl("channel", std::string("lead")));
    EXPECT_FLOAT_EQ(d.play(20, dc).back(), 0.5f);
    // An unchanged job count shows that the lead pair was already built when the switch came.
    EXPECT_EQ(d.jobs, 4);
}

TEST(RigPlayerPreloads, AStageLeftBehindIsFreedOnlyAfterTheAudioThreadMovesOn)
{
    Driver d;
    // Room for one pair only, so moving to the lead channel has to push the clean pair out.
    d.player.setPreloadLimit(2);
    d.player.setSwitchMode(true);
    d.start(rig(), captures());
    d.player.setSteppedControl("gain");
    EXPECT_FLOAT_EQ(d.play(40, dc).back(), 0.1f);

    ASSERT_TRUE(d.player.setControl("channel", std::string("lead")));
    d.autoTick = false;
    bool retired = false;
    // One block, at most one load and one collection per round, stopping as soon as the old stage
    // waits to be freed. Running further would free it before it could be checked; the limit of 40
    // ends the loop if it never appears.
    for (int b = 0; b < 40 && ! retired; ++b)
    {
        d.play(1, dc);
        if (auto job = d.player.takeLoadJob())
            d.player.applyLoaded(RigPlayer::runLoadJob(std::move(*job)));
        d.player.collectRetired();
        retired = d.player.retiredStageCount() == 1;
    }
    ASSERT_TRUE(retired) << "the clean stage was switched out and waits";
    d.player.collectRetired();
    EXPECT_EQ(d.player.retiredStageCount(), 1u) << "no block has begun since";
    // Once a new block has begun, the audio thread can no longer be using the old stage, so the
    // next collection may free it.
    d.play(1, dc);
    d.player.collectRetired();
    EXPECT_EQ(d.player.retiredStageCount(), 0u);

    d.autoTick = true;
    EXPECT_FLOAT_EQ(d.play(20, dc).back(), 0.5f);
    for (const auto& e : d.player.preloadSet())
        EXPECT_GE(e.id, 3u) << "only lead captures are kept";
}
