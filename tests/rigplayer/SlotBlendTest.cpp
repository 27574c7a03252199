#include "rigplayer/SlotBlend.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvanel::rigplayer;

namespace
{
SlotBlendState loadedState(uint64_t id0, uint64_t id1)
{
    SlotBlendState s;
    s.loadedIds[0] = id0;
    s.loadedIds[1] = id1;
    s.gain = 1.0;
    return s;
}

SlotBlendRequest want(uint64_t id0, uint64_t id1, double blend)
{
    SlotBlendRequest r;
    r.wantedIds[0] = id0;
    r.wantedIds[1] = id1;
    r.wantedBlend = blend;
    return r;
}

SlotBlendSettings switching(int64_t fade)
{
    SlotBlendSettings s;
    s.switchMode = true;
    s.fadeInSamples = s.fadeOutSamples = fade;
    return s;
}
} // namespace

TEST(SlotBlend, CrossfadeMovesTheBlendInBoundedSteps)
{
    struct Case
    {
        const char* what;
        SlotBlendState state;
        SlotBlendRequest request;
        std::vector<double> blends, gains;
    };
    SlotBlendState onlySlot0 = loadedState(1, 2);
    onlySlot0.pending[1] = true;
    onlySlot0.blend = 0.6;
    const Case cases[] = {
        { "both usable, wanted 0.3", loadedState(1, 2), want(1, 2, 0.3), { 0.25, 0.3, 0.3 }, { 1, 1, 1 } },
        // Slot 1 is still audible while it cannot play: the gain falls in the same blocks.
        { "only slot 0 usable", onlySlot0, want(1, 2, 0.6), { 0.35, 0.1, 0.0, 0.0 }, { 0.75, 0.5, 0.25, 0.5 } },
        { "slot 0 lacks its wanted id", loadedState(1, 2), want(3, 2, 0.0), { 0.25, 0.5, 0.75, 1.0 }, { 1, 1, 1, 1 } },
    };
    for (const auto& c : cases)
    {
        SlotBlendState s = c.state;
        SlotBlendAnswer a;
        for (size_t b = 0; b < c.blends.size(); ++b)
        {
            stepSlotBlend(a, s, c.request, 256, {});
            EXPECT_NEAR(a.blendAfter, c.blends[b], 1e-12) << c.what << ", block " << b;
            EXPECT_NEAR(a.gainAfter, c.gains[b], 1e-12) << c.what << ", block " << b;
        }
    }
}

TEST(SlotBlend, CrossfadeRequestsOnlyInaudibleNonZeroUnheldIds)
{
    SlotBlendState s = loadedState(1, 0);
    SlotBlendAnswer a;
    // Slot 1 is silent: its new capture is asked for, and nothing more while it is pending.
    stepSlotBlend(a, s, want(1, 2, 0.0), 128, {});
    EXPECT_TRUE(a.load);
    EXPECT_EQ(a.loadSlot, 1);
    EXPECT_EQ(a.loadId, 2u);
    EXPECT_TRUE(s.pending[1]);
    stepSlotBlend(a, s, want(3, 2, 0.0), 128, {});
    EXPECT_FALSE(a.load);

    // A held id is not asked for again until the wanted id changes; 0 is never asked for.
    s = loadedState(1, 0);
    s.heldIds[1] = 2;
    s.lastRequest = want(1, 2, 0.0);
    stepSlotBlend(a, s, want(1, 2, 0.0), 128, {});
    EXPECT_FALSE(a.load);
    stepSlotBlend(a, s, want(1, 0, 0.0), 128, {});
    EXPECT_FALSE(a.load);
    stepSlotBlend(a, s, want(1, 2, 0.0), 128, {});
    EXPECT_TRUE(a.load) << "the held id was cleared when the wanted id changed";

    // An empty slot loads even where the blend points, from the very start.
    s = SlotBlendState {};
    stepSlotBlend(a, s, want(4, 0, 0.0), 128, {});
    EXPECT_TRUE(a.load);
    EXPECT_EQ(a.loadSlot, 0);

    // The audible slot is never reloaded under the listener.
    s = loadedState(1, 0);
    stepSlotBlend(a, s, want(5, 0, 0.0), 128, {});
    EXPECT_FALSE(a.load);
}

TEST(SlotBlend, ZeroLengthBlockChangesNothing)
{
    for (bool switchMode : { false, true })
    {
        SlotBlendState s = loadedState(1, 2);
        s.blend = 0.4;
        SlotBlendSettings cfg;
        cfg.switchMode = switchMode;
        SlotBlendAnswer a;
        stepSlotBlend(a, s, want(3, 4, 1.0), 0, cfg);
        EXPECT_EQ(a.blendBefore, 0.4);
        EXPECT_EQ(a.blendAfter, 0.4);
        EXPECT_FALSE(a.load);
        EXPECT_EQ(s.lastRequest.wantedIds[0], 0u);
        EXPECT_EQ(s.playedSamples[0], 0);
    }
}

TEST(SlotBlend, CrossfadeParksASilentSlotAfterTheHoldTime)
{
    SlotBlendState s = loadedState(1, 2);
    SlotBlendSettings cfg;
    cfg.idleAfter = 512;
    SlotBlendAnswer a;
    const auto r = want(1, 2, 0.0);
    stepSlotBlend(a, s, r, 256, cfg); // request changed: counters restart
    for (int b = 0; b < 2; ++b)
        stepSlotBlend(a, s, r, 256, cfg);
    EXPECT_FALSE(s.idle[1]);
    stepSlotBlend(a, s, r, 256, cfg);
    EXPECT_TRUE(s.idle[1]);
    EXPECT_FALSE(s.idle[0]);
    // A new request revives it.
    stepSlotBlend(a, s, want(1, 2, 0.5), 256, cfg);
    EXPECT_FALSE(s.idle[1]);
}

TEST(SlotBlend, SwitchFadesOutJumpsLoadsWarmsAndFadesIn)
{
    SlotBlendState s = loadedState(1, 0);
    const auto cfg = switching(512);
    SlotBlendAnswer a;
    const auto r = want(1, 2, 1.0);
    // The empty, silent slot 1 may load while slot 0 fades out.
    stepSlotBlend(a, s, r, 256, cfg);
    EXPECT_NEAR(a.gainAfter, 0.5, 1e-12);
    EXPECT_EQ(a.blendAfter, 0.0);
    EXPECT_TRUE(a.load);
    EXPECT_EQ(a.loadSlot, 1);
    EXPECT_EQ(a.loadId, 2u);
    stepSlotBlend(a, s, r, 256, cfg);
    EXPECT_EQ(a.gainAfter, 0.0);
    EXPECT_EQ(a.rampSamples, 256);
    EXPECT_FALSE(a.load);

    // The first block that begins silent jumps the blend and parks slot 0.
    stepSlotBlend(a, s, r, 256, cfg);
    EXPECT_EQ(a.blendBefore, 1.0);
    EXPECT_EQ(a.blendAfter, 1.0);
    EXPECT_TRUE(s.idle[0]);

    // The player switches it in with a warm-up of 600 samples.
    s.loadedIds[1] = 2;
    s.pending[1] = false;
    s.playedSamples[1] = 0;
    s.warmupSamples[1] = 600;
    std::vector<double> gains;
    for (int b = 0; b < 6; ++b)
        gains.push_back(stepSlotBlend(a, s, r, 256, cfg).gainAfter);
    EXPECT_EQ(gains, (std::vector<double> { 0.0, 0.0, 0.0, 0.5, 1.0, 1.0 }));
}

TEST(SlotBlend, SwitchGainLandingReportsItsRampLength)
{
    SlotBlendState s = loadedState(1, 0);
    s.gain = 0.1;
    s.lastRequest = want(1, 2, 1.0);
    SlotBlendAnswer a;
    stepSlotBlend(a, s, want(1, 2, 1.0), 256, switching(1000));
    EXPECT_EQ(a.gainAfter, 0.0);
    EXPECT_EQ(a.rampSamples, 100);
}

TEST(SlotBlend, SwitchToAHeldIdFallsBackToTheOtherSlot)
{
    SlotBlendState s = loadedState(1, 0);
    s.gain = 0.0;
    s.heldIds[1] = 2;
    s.lastRequest = want(1, 2, 1.0);
    SlotBlendAnswer a;
    stepSlotBlend(a, s, want(1, 2, 1.0), 256, switching(256));
    EXPECT_FALSE(a.load);
    EXPECT_EQ(a.blendAfter, 0.0) << "the target moved to slot 0, which holds a capture";
    stepSlotBlend(a, s, want(1, 2, 1.0), 256, switching(256));
    EXPECT_EQ(a.gainAfter, 1.0);
}
