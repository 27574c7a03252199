/*
 * Drives a clean blend at 48 kHz in mono blocks of 256 samples and checks where its output lands
 * and how it shuts down. The fixture keeps the dry and main buffers between steps, so a test fills
 * them, runs a step, then reads main or the blend's current values. One test times an impulse
 * through the lag; the other drops the amount to zero and follows the ramps block by block.
 */
#include "rigplayer/CleanBlend.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvanel::rigplayer;

namespace
{
struct Blend
{
    CleanBlend blend;
    std::vector<float> main = std::vector<float>(256, 0.0f), dry = std::vector<float>(256, 0.0f);
    LaneMix mix; // lane A alone
    bool invert[2] = { false, false };
    float allpass[2][2] = { { 1.0f, 1.0f }, { 1.0f, 1.0f } };

    Blend(float amount, float crossover)
    {
        blend.prepare(48000.0, 256, 1);
        blend.amount.store(amount);
        blend.crossoverHz.store(crossover);
        mix.onlyA = true;
        blend.start();
    }

    // One block: the dry input into the ring, lane A's clean path with the given lag, mixed into main.
    void step(int lag)
    {
        const float* d[1] = { dry.data() };
        blend.writeDry(d, 1, 256);
        blend.setLane(0, 1, lag, true);
        blend.processLanes(1, 256, mix, invert, allpass);
        float* m[1] = { main.data() };
        blend.mixInto(m, 1, 256);
    }
};
} // namespace

TEST(CleanBlend, FullBandMixesWithoutTheSplitAndLagsAreCapped)
{
    struct Case
    {
        int lag, expectedAt;
    };
    for (const Case c : { Case { 100, 100 }, Case { 5000, 2048 } })
    {
        Blend b(1.0f, 20000.0f);
        for (int k = 0; k < 200; ++k)
            b.step(c.lag); // wet share settles at 1
        std::vector<float> out;
        // Ten blocks give 2560 samples, enough to hold the capped echo: 2048 / 256 = 8, so it
        // falls on the first sample of block k = 8.
        for (int k = 0; k < 10; ++k)
        {
            std::fill(b.dry.begin(), b.dry.end(), 0.0f);
            // main keeps its contents between steps, so it is cleared to leave only what this
            // block mixes in.
            std::fill(b.main.begin(), b.main.end(), 0.0f);
            if (k == 0)
                b.dry[0] = 1.0f;
            b.step(c.lag);
            out.insert(out.end(), b.main.begin(), b.main.end());
        }
        const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
        EXPECT_EQ(peak, c.expectedAt) << "lag " << c.lag;
        EXPECT_NEAR(out[static_cast<size_t>(peak)], 1.0f, 1e-4) << "the whole band, unfiltered";
    }
}

TEST(CleanBlend, TurningItOffLowersTheSplitThenFadesThenStops)
{
    Blend b(1.0f, 150.0f);
    for (int k = 0; k < 200; ++k)
        b.step(0);
    ASSERT_NEAR(b.blend.currentCutoff(), 150.0f, 0.01f);
    ASSERT_EQ(b.blend.currentWetShare(), 1.0f);

    b.blend.amount.store(0.0f);
    bool lowered = false;
    // The bound of 400 blocks, about 2.1 s of audio, makes a blend that never stops fail the
    // checks below instead of looping forever.
    for (int k = 0; k < 400 && b.blend.isActive(); ++k)
    {
        b.step(0);
        if (b.blend.currentCutoff() > 1.5f)
            EXPECT_EQ(b.blend.currentWetShare(), 1.0f) << "the wet share holds until the split is down";
        else
            lowered = true;
    }
    EXPECT_TRUE(lowered);
    EXPECT_FALSE(b.blend.isActive());
    EXPECT_EQ(b.blend.currentWetShare(), 0.0f);
}
