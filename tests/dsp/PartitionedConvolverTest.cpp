/*
 * Compares a partitioned FFT convolver with direct convolution of the same input, both for plain
 * filtering and while one impulse response replaces another. The signal tests call setup, then
 * loadImpulse, then process in place, mostly in block sizes that do not line up with the engine's
 * own. A load is followed by a fade, and by a warm-up before it when a spread tail is already
 * running, so the expected output depends on where in the stream the load happened.
 */
#include "dsp/PartitionedConvolver.h"

#include "AudioThreadGuard.h"
#include "ConvolverTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using dsp::PartitionedConvolver;
using namespace convtest;

// Runs one channel through the engine in blocks cycling through `blocks`.
std::vector<float> run (PartitionedConvolver& conv, std::vector<float> x, const std::vector<int>& blocks)
{
    // The input is taken by value, filtered in place and returned, so the caller's signal stays as
    // it was for the reference. `blocks` must contain a positive size or the loop never ends; the
    // last block is cut to what is left.
    size_t pos = 0, b = 0;
    while (pos < x.size())
    {
        const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (blocks[b++ % blocks.size()]), x.size() - pos));
        float* io[] = { x.data() + pos };
        conv.process (io, n);
        pos += static_cast<size_t> (n);
    }
    return x;
}

// Completes the crossfade from silence that follows every load (fade length 1).
void settle (PartitionedConvolver& conv)
{
    // One silent sample uses up a fade of length 1 and adds nothing to later output. Two pointers
    // are passed so that stereo engines can be settled too.
    float zero[2] = { 0.0f, 0.0f };
    float* io[] = { zero, zero + 1 };
    conv.process (io, 1);
}

void expectNear (const std::vector<float>& got, const std::vector<double>& want, double tol, const char* what, size_t from = 0)
{
    // `want` must be at least as long as `got`. A failed ASSERT leaves only this helper, so the
    // calling test goes on.
    for (size_t i = from; i < got.size(); ++i)
        ASSERT_NEAR (got[i], want[i], tol) << what << " sample " << i;
}

TEST (PartitionedConvolver, StagePlanTable)
{
    struct Case { int maxLength; int stages; int tailPartitions; };
    // The first 128 taps need no stage. After them come blocks of 128 up to tap 512, of 512 up to
    // 4096 and of 4096 beyond: 48000 leaves 43904 taps for the last stage, which is 10.7 blocks
    // and so 11 partitions.
    const Case cases[] = { { -5, 0, 0 }, { 0, 0, 0 }, { 128, 0, 0 }, { 129, 1, 1 }, { 256, 1, 1 }, { 257, 1, 2 }, { 512, 1, 3 },
                           { 513, 2, 1 }, { 4096, 2, 7 }, { 4097, 3, 1 }, { 48000, 3, 11 }, { 16777216, 3, 4095 } };
    const int blocks[] = { 128, 512, 4096 };
    for (const auto& c : cases)
    {
        std::array<PartitionedConvolver::StagePlan, PartitionedConvolver::maxStages> plan {};
        ASSERT_EQ (PartitionedConvolver::planStages (c.maxLength, plan), c.stages) << c.maxLength;
        int offset = 128;
        for (int k = 0; k < c.stages; ++k)
        {
            const int B = blocks[k];
            EXPECT_EQ (plan[size_t (k)].blockSize, B);
            EXPECT_EQ (plan[size_t (k)].offset, offset);
            EXPECT_GE (offset, B); // each stage's output is ready when its taps start
            EXPECT_EQ (plan[size_t (k)].fftSize, 2 * B);
            offset += B * plan[size_t (k)].partitions;
        }
        EXPECT_GE (offset, c.maxLength);
        if (c.stages == 0)
            continue;
        EXPECT_EQ (plan[size_t (c.stages - 1)].partitions, c.tailPartitions) << c.maxLength;
    }
    std::array<PartitionedConvolver::StagePlan, PartitionedConvolver::maxStages> plan {};
    EXPECT_EQ (PartitionedConvolver::planStages (16777217, plan), -1);

    PartitionedConvolver conv;
    EXPECT_FALSE (conv.setup (16777217, 10, 1));
    EXPECT_FALSE (conv.setup (1000, 10, 3));
    EXPECT_FALSE (conv.setup (1000, 10, 0));
    EXPECT_FALSE (conv.isReady());
    ASSERT_TRUE (conv.setup (48000, 0, 2)); // fade below 1 becomes 1
    EXPECT_EQ (conv.getConfiguredFade(), 1);
    EXPECT_EQ (conv.getTailStage(), 2); // stereo: (11 - 1) * 4 * 4096 >= 64 * 2048
    ASSERT_TRUE (conv.setup (48000, 10, 1));
    EXPECT_EQ (conv.getTailStage(), -1); // mono: 10 * 4096 < 64 * 2048
    // Mono at 144000 taps has 35 tail partitions, and 34 * 4096 = 139264 passes the limit of
    // 131072, so the tail is spread.
    ASSERT_TRUE (conv.setup (48000 * 3, 10, 1));
    EXPECT_EQ (conv.getTailStage(), 2);
}

// The output equals direct convolution for IR lengths from 1 sample to seconds and for
// block sizes that do and do not divide the stage blocks.
TEST (PartitionedConvolver, EqualsDirectConvolution)
{
    struct Case { int irLength; int maxLength; std::vector<int> blocks; int spacing; };
    const Case cases[] = {
        { 1, 1, { 1 }, 1 },
        { 1, 48000, { 37 }, 1 },
        { 100, 128, { 64 }, 1 },
        { 128, 128, { 1, 5, 300 }, 1 },
        { 129, 48000, { 128 }, 1 },
        { 3000, 3000, { 1, 2, 3, 1000 }, 1 },
        { 48000, 48000, { 256, 13, 1024 }, 40 },
        { 48000 * 3, 48000 * 4, { 512, 77, 4096 }, 400 },
    };
    for (const auto& c : cases)
    {
        PartitionedConvolver conv;
        ASSERT_TRUE (conv.setup (c.maxLength, 1, 1));
        const auto h = decayingIr (c.irLength, 5);
        const float* irs[] = { h.data() };
        ASSERT_TRUE (conv.loadImpulse (irs, 1, c.irLength));
        settle (conv);
        const int n = c.irLength + 6000;
        const auto x = c.spacing > 1 ? sparseInput (n, c.spacing, 8) : noise (n, 8);
        const auto y = run (conv, x, c.blocks);
        const auto want = directConvolution (x, h);
        // Rounding error grows with the number of terms summed, so the tolerance follows its
        // square root: 144000 taps at spacing 400 give sqrt (361) = 19, or 3.8e-4.
        expectNear (y, want, 2e-5 * std::sqrt (c.irLength / double (c.spacing) + 1.0), "ir length", 0);
        // The irLength test in the loop condition limits this to one-tap responses, where each
        // output is the input sample of the same index times that tap.
        for (size_t i = 0; c.irLength == 1 && i < 200; ++i)
            ASSERT_FLOAT_EQ (y[i], x[i] * h[0]); // no delay
    }
}

TEST (PartitionedConvolver, StereoPathsAreIndependentAndIrIsCutAtCoverage)
{
    PartitionedConvolver conv;
    ASSERT_TRUE (conv.setup (1000, 1, 2));
    const auto h0 = decayingIr (1000, 1), h1 = decayingIr (600, 2), longer = decayingIr (1500, 3);
    const float* irs[] = { h0.data(), h1.data() };
    EXPECT_FALSE (conv.loadImpulse (irs, 1, 1000)); // fewer IRs than channels
    const float* missing[] = { h0.data(), nullptr };
    EXPECT_FALSE (conv.loadImpulse (missing, 2, 1000));
    // loadImpulse takes one length for all channels, so the 600-tap response is padded with zeros
    // to 1000.
    std::vector<float> h1Padded = h1;
    h1Padded.resize (1000, 0.0f);
    const float* padded[] = { h0.data(), h1Padded.data() };
    ASSERT_TRUE (conv.loadImpulse (padded, 2, 1000));
    settle (conv);
    auto x0 = noise (5000, 4), x1 = noise (5000, 5);
    // The references must be taken here, as the loop below overwrites x0 and x1.
    const auto r0 = directConvolution (x0, h0), r1 = directConvolution (x1, h1);
    for (size_t pos = 0; pos < 5000; pos += 250)
    {
        float* io[] = { x0.data() + pos, x1.data() + pos };
        conv.process (io, 250);
    }
    expectNear (x0, r0, 1e-4, "left");
    expectNear (x1, r1, 1e-4, "right");

    // Coverage of 1000 samples (head + 3 * 128 + 512 = 1024): the rest of a longer IR is cut.
    PartitionedConvolver mono;
    ASSERT_TRUE (mono.setup (1000, 1, 1));
    const float* one[] = { longer.data() };
    ASSERT_TRUE (mono.loadImpulse (one, 1, 1500));
    settle (mono);
    auto x = noise (4000, 6);
    const auto cut = std::vector<float> (longer.begin(), longer.begin() + 1024);
    const auto want = directConvolution (x, cut);
    x = run (mono, x, { 100 });
    expectNear (x, want, 1e-4, "cut");
}

TEST (PartitionedConvolver, ClearStateForgetsTheInputAndSpreadsFromTheRightCount)
{
    // The two counts sit on either side of the spreading limit: 32 * 4096 reaches 131072, 31 *
    // 4096 does not. The decision follows the loaded response, although setup planned the tail for
    // 50 partitions.
    for (int tailPartitions : { 32, 33 })
    {
        // A mono IR filling exactly tailPartitions 4096-blocks of a longer tail.
        const int length = 4096 + 4096 * tailPartitions;
        PartitionedConvolver conv;
        ASSERT_TRUE (conv.setup (4096 * 51, 1, 1));
        ASSERT_EQ (conv.getTailStage(), 2);
        const auto h = decayingIr (length, 9);
        const float* irs[] = { h.data() };
        ASSERT_TRUE (conv.loadImpulse (irs, 1, length));
        run (conv, sparseInput (5000, 30, 2), { 512 });
        EXPECT_EQ (conv.getSpreadCount(), tailPartitions == 33 ? 32 : 0) << tailPartitions;

        // Clearing drops the input history but keeps the loaded response, and y is compared from
        // sample 0, so no fade may restart.
        conv.clearState();
        const auto x = sparseInput (length + 3000, 500, 3);
        const auto y = run (conv, x, { 300, 1 });
        expectNear (y, directConvolution (x, h), 1e-4, "after clear");
    }
}

struct SwapFixture
{
    static constexpr int length = 48000 * 3; // spread tail on mono
    static constexpr int fade = 480;
    PartitionedConvolver conv;
    std::vector<float> a = decayingIr (length, 11), b = decayingIr (length, 12);

    // Void because ASSERT needs it, whereas load returns its result so that tests can check a
    // refusal. An empty response leaves the engine set up with nothing loaded.
    void setupWith (const std::vector<float>& ir, int fadeLength = fade)
    {
        ASSERT_TRUE (conv.setup (length, fadeLength, 1));
        if (! ir.empty())
            load (ir);
    }
    bool load (const std::vector<float>& ir)
    {
        const float* irs[] = { ir.data() };
        return conv.loadImpulse (irs, 1, static_cast<int> (ir.size()));
    }
};

TEST (ImpulseSwap, FreshLoadPrimesAtOnceAndCrossfadesFromSilence)
{
    SwapFixture f;
    f.setupWith (f.a); // the first load also crossfades, from silence
    const auto x = sparseInput (20000, 40, 21);
    const auto y = run (f.conv, x, { 64 });
    const auto ya = directConvolution (x, f.a);
    // Sample i of the output is also step i of the fade, so a fresh engine must not spend any time
    // on warm-up first.
    for (int i = 0; i < SwapFixture::fade; ++i)
        ASSERT_NEAR (y[size_t (i)], smoothstep (i, SwapFixture::fade) * ya[size_t (i)], 1e-4) << i;
    expectNear (y, ya, 1e-4, "after the fade", SwapFixture::fade);
}

TEST (ImpulseSwap, SpreadTailWarmsUpForOneTailBlockThenCrossfades)
{
    SwapFixture f;
    f.setupWith (f.a);
    const int swapAt = 10000 + 77; // mid tail block, long after the first fade
    ASSERT_GE (f.conv.getTailStage(), 0);
    const int tailBlock = f.conv.getStage (f.conv.getTailStage()).blockSize;
    const auto x = sparseInput (swapAt + tailBlock + SwapFixture::fade + 6000, 40, 22);
    std::vector<float> y (x);
    std::vector<float> head (y.begin(), y.begin() + swapAt);
    head = run (f.conv, head, { 256 });
    ASSERT_TRUE (f.load (f.b));
    EXPECT_FALSE (f.load (f.a)); // swap pending: refused, slots untouched
    std::vector<float> tail (x.begin() + swapAt, x.end());
    size_t pos = 0;
    bool sawWarmup = false;
    while (pos < tail.size())
    {
        // Calls of 100 samples do not divide the warm-up of 4096, so the fade has to begin inside
        // a call, 96 samples in.
        const int n = static_cast<int> (std::min<size_t> (100, tail.size() - pos));
        float* io[] = { tail.data() + pos };
        QV_EXPECT_REALTIME_SAFE (f.conv.process (io, n));
        sawWarmup = sawWarmup || f.conv.isWarmingUp();
        // Loading is tried only while a swap is under way; once the state is 0 the load would be
        // accepted and start another swap.
        if (f.conv.getSwapState() != 0)
        {
            EXPECT_FALSE (f.load (f.a));
        }
        pos += static_cast<size_t> (n);
    }
    EXPECT_TRUE (sawWarmup);
    EXPECT_EQ (f.conv.getSwapState(), 0);
    std::copy (head.begin(), head.end(), y.begin());
    std::copy (tail.begin(), tail.end(), y.begin() + swapAt);

    // Both references use the whole input, so the new response must also account for samples that
    // came in before the swap.
    const auto ya = directConvolution (x, f.a), yb = directConvolution (x, f.b);
    // The swap at 10077 falls 1885 samples into the third tail block. With 4096 samples of warm-up
    // the fade begins at 14173 and ends at 14653.
    const size_t fadeStart = static_cast<size_t> (swapAt + tailBlock);
    for (size_t i = SwapFixture::fade; i < fadeStart; ++i) // after the first fade from silence
        ASSERT_NEAR (y[i], ya[i], 2e-4) << "old IR alone at " << i;
    for (int i = 0; i < SwapFixture::fade; ++i)
    {
        const double s = smoothstep (i, SwapFixture::fade);
        ASSERT_NEAR (y[fadeStart + size_t (i)], (1.0 - s) * ya[fadeStart + size_t (i)] + s * yb[fadeStart + size_t (i)], 2e-4) << i;
    }
    expectNear (y, yb, 2e-4, "new IR", fadeStart + SwapFixture::fade);
}

TEST (ImpulseSwap, SingleSampleFadeAndResumptionAcrossCalls)
{
    // fadeLength 1: the swap sample still carries the old IR, the next is the new one's alone.
    for (bool split : { false, true })
    {
        PartitionedConvolver conv;
        ASSERT_TRUE (conv.setup (4000, 1, 1));
        const auto a = decayingIr (4000, 1), b = decayingIr (4000, 2);
        const float* ia[] = { a.data() };
        const float* ib[] = { b.data() };
        ASSERT_TRUE (conv.loadImpulse (ia, 1, 4000));
        const auto x = noise (12000, 3);
        auto first = std::vector<float> (x.begin(), x.begin() + 6000);
        first = run (conv, first, { 1000 });
        ASSERT_TRUE (conv.loadImpulse (ib, 1, 4000));
        auto second = std::vector<float> (x.begin() + 6000, x.end());
        // The split run gives the swap sample a call of its own, so the fade ends at a call
        // boundary and the new response takes over in the next call.
        second = run (conv, second, split ? std::vector<int> { 1, 1, 3, 997 } : std::vector<int> { 6000 });
        const auto ya = directConvolution (x, a), yb = directConvolution (x, b);
        EXPECT_NEAR (second[0], ya[6000], 1e-4);
        expectNear (std::vector<float> (second.begin() + 1, second.end()),
                    std::vector<double> (yb.begin() + 6001, yb.end()), 1e-4, split ? "split" : "whole");
    }

    // Output split over many calls equals the output of one call, through warm-up and fade.
    std::vector<float> whole, pieces;
    // Both passes share the same first 9000 samples and the same swap, and differ only in how the
    // other 21000 are sliced. Warm-up and fade take 4096 + 700 = 4796 samples, so both end well
    // inside.
    for (int pass = 0; pass < 2; ++pass)
    {
        SwapFixture f;
        f.setupWith (f.a, 700);
        const auto x = sparseInput (30000, 60, 31);
        auto pre = run (f.conv, std::vector<float> (x.begin(), x.begin() + 9000), { 512 });
        ASSERT_TRUE (f.load (f.b));
        auto post = run (f.conv, std::vector<float> (x.begin() + 9000, x.end()), pass == 0 ? std::vector<int> { 21000 }
                                                                                               : std::vector<int> { 1, 127, 2048, 5, 333 });
        (pass == 0 ? whole : pieces) = post;
    }
    ASSERT_EQ (whole.size(), pieces.size());
    // Compared for exact equality: the result may not depend on the call sizes even in its
    // rounding.
    for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_EQ (whole[i], pieces[i]) << i;
}
} // namespace
