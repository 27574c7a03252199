/*
 * Routes constant input levels to output rows, so an output value tells which inputs reached it
 * and at what gain. A route word packs mode, first and second input; prepare takes a bit mask of
 * the active inputs and adopts the current word at once. A word set after prepare is reached by a
 * linear glide of 20 ms instead, which continues across process calls. The channels passed to
 * process are the active inputs packed together, not the input numbers themselves.
 */
#include "dsp/InputRouter.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace dsp;

namespace
{
constexpr double rate = 48000.0;
// An input number that selects no input; the table below shows 200 acting the same way.
constexpr int none = 64;

// Four constant inputs (levels 0.1, 0.2, 0.3, 0.4) into four outputs.
struct Rig
{
    std::vector<std::vector<float>> in, out;
    std::vector<const float*> inPtr;
    std::vector<float*> outPtr;

    Rig (int n, int inputs = 4, int outputs = 4)
    {
        for (int i = 0; i < inputs; ++i)
            in.emplace_back ((std::size_t) n, 0.1f * (float) (i + 1));
        // Outputs start at -9, a value no route produces, so an untouched buffer can be told from
        // a silent one.
        for (int o = 0; o < outputs; ++o)
            out.emplace_back ((std::size_t) n, -9.0f);
        // The pointers refer to this Rig's own buffers, so a copy of a Rig would still point at
        // the original's.
        for (auto& v : in)
            inPtr.push_back (v.data());
        for (auto& v : out)
            outPtr.push_back (v.data());
    }
    void run (InputRouter& r, int n)
    {
        r.process (inPtr.data(), (int) inPtr.size(), outPtr.data(), (int) outPtr.size(), n);
    }
};
} // namespace

TEST (InputRouter, RouteTableGivesEachRowItsInputs)
{
    struct Case
    {
        int mode, first, second;
        float row0, row1, row2;
    };
    // Mode 1 takes half of each input: 0.5 * 0.1 + 0.5 * 0.2 = 0.15. With input 3 alone the half
    // stays, giving 0.5 * 0.4 = 0.2.
    const Case cases[] = {
        { 0, 0, 3, 0.1f, 0.1f, 0.1f },                   // one input: the second is ignored
        { 0, 2, none, 0.3f, 0.3f, 0.3f },                // any mode value other than 1 or 2 acts as 0
        { 7, 1, 0, 0.2f, 0.2f, 0.2f },
        { 1, 0, 1, 0.15f, 0.15f, 0.15f },                // summed at half each
        { 1, 2, 2, 0.3f, 0.3f, 0.3f },                   // the same input twice: full gain
        { 1, 3, none, 0.2f, 0.2f, 0.2f },                // a missing second input adds nothing
        { 2, 0, 3, 0.1f, 0.4f, 0.0f },                   // stereo pair: further outputs silent
        { 0, none, 0, 0.0f, 0.0f, 0.0f },                // no first input: nothing routed
        { 0, 200, 0, 0.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << " first " << c.first << " second " << c.second);
        InputRouter r;
        // The word is set before prepare so that its gains apply from sample 0. In the other order
        // the first 960 samples would be a glide and the checks would fail.
        r.setRouteWord (InputRouter::makeRouteWord (c.mode, c.first, c.second));
        r.prepare (rate, 0xfu);
        Rig rig (64);
        rig.run (r, 64);
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_NEAR (rig.out[0][(std::size_t) i], c.row0, 1e-6f);
            ASSERT_NEAR (rig.out[1][(std::size_t) i], c.row1, 1e-6f);
            ASSERT_NEAR (rig.out[2][(std::size_t) i], c.row2, 1e-6f);
            ASSERT_EQ (rig.out[3][(std::size_t) i], rig.out[2][(std::size_t) i]); // copied from row 2
        }
    }
}

TEST (InputRouter, FurtherOutputsCopyTheFirstPresentOneAndNullOutputsAreSkipped)
{
    InputRouter r;
    r.setRouteWord (InputRouter::makeRouteWord (0, 1, none));
    r.prepare (rate, 0xfu);
    Rig rig (32, 4, 5);
    // Output 3 normally matches output 2. With outputs 1 and 2 absent, outputs 3 and 4 must still
    // carry input 1's level.
    rig.outPtr[1] = nullptr;
    rig.outPtr[2] = nullptr;
    rig.run (r, 32);
    EXPECT_FLOAT_EQ (rig.out[0][31], 0.2f);
    EXPECT_EQ (rig.out[1][0], -9.0f);
    EXPECT_EQ (rig.out[2][0], -9.0f);
    EXPECT_FLOAT_EQ (rig.out[3][31], 0.2f);
    EXPECT_FLOAT_EQ (rig.out[4][31], 0.2f);
}

TEST (InputRouter, RouteChangeGlidesOverTwentyMilliseconds)
{
    InputRouter r;
    r.prepare (rate, 0x3u); // route word 0: input 0 alone
    const float step = r.getStep();
    EXPECT_FLOAT_EQ (step, 1.0f / 960.0f);

    const int n = 1200;
    Rig rig (n, 2, 1);
    // Opposite signs make the output run from 1 to -1, which exposes the gains of both inputs in
    // one signal.
    rig.in[0].assign ((std::size_t) n, 1.0f);
    rig.in[1].assign ((std::size_t) n, -1.0f);
    r.setRouteWord (InputRouter::makeRouteWord (0, 1, none));
    // Small blocks: the glide runs across block edges.
    for (int off = 0; off < n; off += 100)
    {
        const float* in[2] = { rig.in[0].data() + off, rig.in[1].data() + off };
        float* out[1] = { rig.out[0].data() + off };
        r.process (in, 2, out, 1, 100);
        if (off == 0)
        {
            // The countdown starts two samples above the 960 of the ramp, so 862 remain after the
            // first block.
            EXPECT_EQ (r.getFadeRemaining(), 960 + 2 - 100);
        }
    }
    for (int k = 0; k < n; ++k)
    {
        // The first sample already takes one step. At k = 479 g is 0.5 and the inputs cancel to 0;
        // from k = 959 on g is held at 1.
        const float g = std::min (1.0f, (float) (k + 1) * step);
        ASSERT_NEAR (rig.out[0][(std::size_t) k], (1.0f - g) - g, 2e-4f) << k;
    }
    EXPECT_EQ (r.getFadeRemaining(), 0);
    EXPECT_EQ (r.currentGain (0, 0), 0.0f);
    EXPECT_EQ (r.currentGain (0, 1), 1.0f);
}

TEST (InputRouter, MissingSlotGivesSilenceWhileItsGainMoves)
{
    InputRouter r;
    r.prepare (rate, 0x7u);
    r.setRouteWord (InputRouter::makeRouteWord (2, 0, 2));
    Rig rig (480, 2, 2); // input 2 is active but its channel is not passed
    // 480 samples are half of the glide, so the gains of row 1 stand at 0.5 both for input 0,
    // leaving, and for input 2, arriving.
    rig.run (r, 480);
    EXPECT_NEAR (rig.out[0][479], 0.1f, 1e-6f);
    EXPECT_NEAR (rig.out[1][479], 0.05f, 1e-4f); // only input 0 fading out of row 1
    EXPECT_NEAR (r.currentGain (1, 2), 0.5f, 1e-3f);
    rig.run (r, 480);
    EXPECT_EQ (r.currentGain (1, 2), 1.0f);
    rig.run (r, 480);
    // The gain for input 2 is now 1 but its channel is still absent, so the row is silent.
    EXPECT_EQ (rig.out[1][0], 0.0f);
}

TEST (InputRouter, InactiveInputsTakeNoSlotAndTheSlotsPackInInputOrder)
{
    InputRouter r;
    r.setRouteWord (InputRouter::makeRouteWord (2, 3, 5));
    r.prepare (rate, (1u << 3) | (1u << 5));
    EXPECT_EQ (r.slotOf (3), 0);
    EXPECT_EQ (r.slotOf (5), 1);
    EXPECT_EQ (r.slotOf (4), -1);
    Rig rig (16, 2, 2);
    rig.run (r, 16);
    // The first channel passed (level 0.1) is input 3 here and the second (0.2) is input 5, as the
    // slots say.
    EXPECT_FLOAT_EQ (rig.out[0][15], 0.1f);
    EXPECT_FLOAT_EQ (rig.out[1][15], 0.2f);
}

TEST (InputRouter, MetersHoldThePeakUntilCleared)
{
    InputRouter r;
    r.prepare (rate, 0x3u);
    Rig rig (64, 2, 1);
    rig.in[0][10] = -0.9f;
    // A NaN must not stick in the meter: input 1 still reads 0.2, the level of its other samples.
    rig.in[1][20] = std::nanf ("");
    QV_EXPECT_REALTIME_SAFE (rig.run (r, 64));
    // Peaks are absolute values, so -0.9 reads as 0.9.
    EXPECT_FLOAT_EQ (r.getPeak (0), 0.9f);
    EXPECT_FLOAT_EQ (r.getPeak (1), 0.2f);
    EXPECT_EQ (r.getPeak (2), 0.0f);
    rig.in[0][10] = 0.1f;
    rig.run (r, 64);
    EXPECT_FLOAT_EQ (r.getPeak (0), 0.9f); // a quieter block keeps the held peak
    r.clearPeak (0);
    rig.run (r, 64);
    EXPECT_FLOAT_EQ (r.getPeak (0), 0.1f);
}
