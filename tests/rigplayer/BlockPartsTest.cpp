/*
 * These tests check the audio building blocks of a player on short buffers whose results can be
 * worked out by hand: a lane delay, Butterworth cuts, a smoothed gain and the mix of two lanes.
 * The delay keeps history between blocks, so process must be followed by advance once per block.
 * Ramps count the current sample as done, so sample i of an n-sample ramp has weight (i + 1) / n.
 */
#include "rigplayer/BlockParts.h"

#include "Probe.h"

#include <gtest/gtest.h>

using namespace corvanel::rigplayer;

namespace
{
// Index of the impulse after a lane delay set to `delay`, fed in blocks of `block`.
int impulseAt(LaneDelay& d, int block)
{
    std::vector<float> buf(static_cast<size_t>(block)), scratch(static_cast<size_t>(block));
    // The 512 samples run well past the longest delay of 128, so -1 means that the impulse was
    // lost. An exact comparison with 1 works because a settled delay moves whole samples without
    // scaling them.
    for (int pos = 0; pos < 512; pos += block)
    {
        std::fill(buf.begin(), buf.end(), 0.0f);
        if (pos == 0)
            buf[0] = 1.0f;
        d.process(0, buf.data(), block, scratch.data());
        d.advance(block);
        for (int i = 0; i < block; ++i)
            if (buf[static_cast<size_t>(i)] == 1.0f)
                return pos + i;
    }
    return -1;
}
} // namespace

TEST(BlockParts, LaneDelayClampsAndKeepsItsHistoryAcrossBlocks)
{
    struct Case
    {
        int asked, played, block;
    };
    // With 37 in blocks of 16 the impulse must come from history: it appears in the third block at
    // 32 + 5. Requests of 200 and -5 are held to 128 and 0.
    for (const Case c : { Case { 0, 0, 64 }, Case { 37, 37, 16 }, Case { 128, 128, 32 }, Case { 200, 128, 512 }, Case { -5, 0, 64 } })
    {
        LaneDelay d;
        d.setTarget(c.asked, 0);
        EXPECT_EQ(impulseAt(d, c.block), c.played) << c.asked << " in blocks of " << c.block;
    }
}

TEST(BlockParts, LaneDelayCrossfadesToANewDelay)
{
    LaneDelay d;
    d.setTarget(0, 0);
    // A block of ones fills the history first, so samples from before the ramp read as 1.
    std::vector<float> buf(64, 1.0f), scratch(64);
    d.process(0, buf.data(), 64, scratch.data());
    d.advance(64);
    d.setTarget(10, 32);
    // A ramp 0..63 through the crossfade: the output moves from x[n] to x[n - 10] in 32 steps.
    for (int i = 0; i < 64; ++i)
        buf[static_cast<size_t>(i)] = static_cast<float>(i);
    d.process(0, buf.data(), 64, scratch.data());
    EXPECT_FLOAT_EQ(buf[0], 1.0f / 32.0f); // from x[0] = 0 toward the history's 1
    // Halfway through the fade, x[15] = 15 and x[5] = 5 have equal weight and give 10. By sample
    // 40 the fade is over and only x[30] is heard.
    EXPECT_FLOAT_EQ(buf[15], 15.0f + (5.0f - 15.0f) * 16.0f / 32.0f);
    EXPECT_FLOAT_EQ(buf[40], 30.0f);
}

TEST(BlockParts, ButterworthCutsHaveTheirCornerAndSlope)
{
    struct Case
    {
        bool highPass;
        int order;
        double hz, probeHz;
    };
    const Case cases[] = {
        { true, 3, 100.0, 100.0 },   { true, 3, 100.0, 50.0 },    { true, 2, 100.0, 1000.0 },
        { false, 4, 2000.0, 2000.0 }, { false, 8, 2000.0, 4000.0 }, { false, 1, 2000.0, 200.0 },
    };
    for (const auto& c : cases)
    {
        // The bilinear Butterworth magnitude: 1 / sqrt(1 + (w / wc)^(2n)) on the warped axis.
        const double pi = 3.14159265358979323846;
        double ratio = std::tan(pi * c.probeHz / 48000.0) / std::tan(pi * c.hz / 48000.0);
        // A high-pass mirrors the low-pass about its corner, so the ratio is inverted. Order 3 at
        // half its corner has a ratio near 2, and 1 + 2^6 = 65 gives about -18.1 dB; at the corner
        // any order gives -3.01 dB.
        if (c.highPass)
            ratio = 1.0 / ratio;
        const double expectDb = -10.0 * std::log10(1.0 + std::pow(ratio, 2.0 * c.order));
        ButterworthCut cut;
        cut.design(c.highPass, c.order, c.hz, 48000.0);
        // Each section covers up to two orders, so an odd order needs one more: order 3 takes two
        // sections and order 1 takes one.
        EXPECT_EQ(cut.count, (c.order + 1) / 2);
        const auto process = [&](float* x, int n) { cut.process(&x, 1, n); };
        EXPECT_NEAR(toDb(sineGain(process, c.probeHz, 48000.0, 256, 100)), expectDb, 0.05)
            << (c.highPass ? "high" : "low") << "-pass order " << c.order << " at " << c.probeHz;
    }
    // Nothing is designed outside the usable range.
    for (auto [hp, order, hz] : { std::tuple { false, 2, 22000.0 }, std::tuple { true, 9, 100.0 }, std::tuple { true, 0, 100.0 },
                                  std::tuple { true, 2, 0.0 } })
    {
        ButterworthCut cut;
        cut.design(hp, order, hz, 48000.0);
        EXPECT_EQ(cut.count, 0);
    }
}

TEST(BlockParts, GainSmoothingIsATenMillisecondOnePolePerChunk)
{
    SmoothedGain g { 1.0f, 0.0f };
    std::vector<float> ones(480, 1.0f);
    float* p = ones.data();
    g.apply(&p, 1, 480, 48000.0);
    // 480 samples at 48 kHz last 10 ms, one time constant, so the gain falls from 1 to about
    // 0.368; halfway through the chunk the straight line gives about 0.684.
    EXPECT_NEAR(g.current, std::exp(-1.0), 1e-6);
    EXPECT_NEAR(ones[479], std::exp(-1.0), 1e-6);
    EXPECT_NEAR(ones[239], 1.0 - 0.5 * (1.0 - std::exp(-1.0)), 1e-6) << "linear inside the chunk";
    // Unity is left alone.
    SmoothedGain unity;
    std::vector<float> nan(4, std::numeric_limits<float>::quiet_NaN());
    p = nan.data();
    unity.apply(&p, 1, 4, 48000.0);
    EXPECT_TRUE(std::isnan(nan[0]));
}

TEST(BlockParts, CombineLanesMixesThenRampsTheGain)
{
    std::vector<float> a(8, 1.0f), b(8, 3.0f), out(8);
    LaneMix mix;
    mix.runB = true;
    mix.blendStart = 0.0;
    mix.blendEnd = 1.0;
    combineLanes(out.data(), a.data(), b.data(), 8, mix);
    EXPECT_FLOAT_EQ(out[3], 1.0f + 2.0f * 0.5f);
    EXPECT_FLOAT_EQ(out[7], 3.0f);
    // With the blend held at 0 only lane A is heard, so the output shows the gain alone: 0.5 after
    // two of four ramp samples, then 0 from the fourth to the end of the block.
    mix.blendStart = mix.blendEnd = 0.0;
    mix.gainStart = 1.0;
    mix.gainEnd = 0.0;
    mix.rampSamples = 4;
    combineLanes(out.data(), a.data(), b.data(), 8, mix);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    EXPECT_FLOAT_EQ(out[3], 0.0f);
    EXPECT_FLOAT_EQ(out[7], 0.0f);
    mix.mute = true;
    a.assign(8, 1.0f);
    // The output is also lane A's buffer, so muting must work in place.
    combineLanes(a.data(), a.data(), b.data(), 8, mix);
    EXPECT_EQ(a, std::vector<float>(8, 0.0f));
}
