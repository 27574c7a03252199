#include "dsp/IrConvolver.h"

#include "AudioThreadGuard.h"
#include "ConvolverTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using dsp::IrConvolver;
using namespace convtest;

TEST (IrConvolver, PrepareRefusals)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double rate; int channels; double seconds; bool ok; };
    const Case cases[] = { { 48000, 1, 0.1, true }, { 48000, 2, 5.0, true }, { 48000, 3, 0.1, false }, { 48000, 0, 0.1, false },
                           { 0, 1, 0.1, false }, { -48000, 1, 0.1, false }, { 3000001, 1, 0.1, false }, { 3000000, 1, 0.0, true },
                           { 48000, 1, -1.0, false }, { 48000, 1, nan, false }, { nan, 1, 0.1, false } };
    for (const auto& c : cases)
    {
        IrConvolver conv;
        EXPECT_EQ (conv.prepare (c.rate, 256, c.channels, c.seconds), c.ok) << c.rate << " " << c.channels << " " << c.seconds;
        float buf[4] = { 1, 2, 3, 4 };
        float* io[] = { buf, buf };
        if (c.ok)
            continue;
        EXPECT_FALSE (conv.process (io, c.channels, 4));
    }
    IrConvolver conv;
    ASSERT_TRUE (conv.prepare (48000, 0, 1, 5.0));
    EXPECT_EQ (conv.getMaxBlock(), 1);
    EXPECT_EQ (conv.getEngine().getConfiguredFade(), 2400); // 50 ms
    EXPECT_EQ (conv.getEngine().getStage (2).partitions, 58);
}

TEST (IrConvolver, ResamplingRule)
{
    struct Case { double irRate; int wantLength; float wantGain; };
    const int n = 4410;
    const Case cases[] = {
        { 44100.0, 4800, 44100.0f / 48000.0f },      // resampled and scaled
        { 48000.0 * (1 + 0.9e-6), n, 1.0f },         // within one part per million: as is
        { 48000.0 * (1 + 1.1e-6), n, float ((1 + 1.1e-6)) },
        { 7999.0, n, 1.0f },                          // below 8 kHz: as is
        { std::numeric_limits<double>::infinity(), n, 1.0f },
    };
    const auto ir = decayingIr (n, 1);
    const float* irs[] = { ir.data() };
    for (const auto& c : cases)
    {
        IrConvolver conv;
        ASSERT_TRUE (conv.prepare (48000, 256, 1, 1.0));
        conv.setImpulse (irs, 1, n, c.irRate);
        EXPECT_FALSE (conv.hasPending()); // loaded at once
        EXPECT_EQ (conv.getPendingLength(), c.wantLength) << c.irRate;
        EXPECT_FLOAT_EQ (conv.getIrGain(), c.wantGain) << c.irRate;
        EXPECT_NEAR (conv.getIrGainDb(), 20.0f * std::log10 (c.wantGain), 1e-4f);
    }
    // Null or empty input changes nothing.
    IrConvolver conv;
    ASSERT_TRUE (conv.prepare (48000, 256, 1, 1.0));
    conv.setImpulse (nullptr, 1, n, 48000);
    conv.setImpulse (irs, 1, 0, 48000);
    const float* none[] = { nullptr };
    conv.setImpulse (none, 1, n, 48000);
    EXPECT_EQ (conv.getPendingLength(), 0);
    EXPECT_EQ (conv.getEngine().getSwapState(), 0);
}

TEST (IrConvolver, LevelOfAResampledIrIsKept)
{
    // A 44.1 kHz IR played at 48 kHz keeps the level of a tone in its passband.
    const auto ir44 = decayingIr (2000, 4);
    IrConvolver conv;
    ASSERT_TRUE (conv.prepare (48000, 512, 1, 0.5));
    const float* irs[] = { ir44.data() };
    conv.setImpulse (irs, 1, 2000, 44100);
    std::vector<float> x (48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (2.0 * 3.141592653589793 * 200.0 * double (i) / 48000.0);
    for (size_t pos = 0; pos < x.size(); pos += 512)
    {
        float* io[] = { x.data() + pos };
        ASSERT_TRUE (conv.process (io, 1, int (std::min<size_t> (512, x.size() - pos))));
    }
    // Reference: the same tone at 44.1 kHz through the original IR.
    std::vector<float> x44 (44100);
    for (size_t i = 0; i < x44.size(); ++i)
        x44[i] = std::sin (2.0 * 3.141592653589793 * 200.0 * double (i) / 44100.0);
    const auto y44 = directConvolution (x44, ir44);
    const auto peak = [] (auto begin, auto end) { double m = 0; for (auto it = begin; it != end; ++it) m = std::max (m, std::abs (double (*it))); return m; };
    EXPECT_NEAR (peak (x.begin() + 24000, x.end()) / peak (y44.begin() + 22050, y44.end()), 1.0, 0.01);
}

TEST (IrConvolver, PendingIrWaitsForTheSwapAndIsReplaced)
{
    IrConvolver conv;
    ASSERT_TRUE (conv.prepare (48000, 256, 2, 0.1));
    const auto a = decayingIr (1000, 1), b = decayingIr (1000, 2), c = decayingIr (1000, 3);
    const float* ia[] = { a.data() };
    const float* ib[] = { b.data() };
    const float* ic[] = { c.data() };
    conv.setImpulse (ia, 1, 1000, 48000);
    EXPECT_FALSE (conv.hasPending());
    conv.setImpulse (ib, 1, 1000, 48000); // a's swap has not started: b waits
    EXPECT_TRUE (conv.hasPending());
    conv.setImpulse (ic, 1, 1000, 48000); // replaces b
    EXPECT_FALSE (conv.applyPending());

    auto left = noise (20480, 7), right = noise (20480, 8); // a whole number of blocks
    const auto wantLeft = directConvolution (left, c), wantRight = directConvolution (right, c);
    size_t pos = 0;
    bool applied = false;
    while (pos < left.size())
    {
        float* io[] = { left.data() + pos, right.data() + pos };
        bool ok = false;
        QV_EXPECT_REALTIME_SAFE (ok = conv.process (io, 2, 256));
        ASSERT_TRUE (ok);
        pos += 256;
        if (! applied && pos > 3000)
            applied = conv.applyPending(); // the timer's retry, after a's fade (2400 samples)
    }
    ASSERT_TRUE (applied);
    // From the end of c's fade on, both channels play c alone (b was never loaded).
    for (size_t i = 8000; i < 19000; ++i)
    {
        ASSERT_NEAR (left[i], wantLeft[i], 1e-4) << i;
        ASSERT_NEAR (right[i], wantRight[i], 1e-4) << i;
    }
}

TEST (IrConvolver, ProcessRefusesBadArgumentsAndLeavesBuffers)
{
    IrConvolver conv;
    float buf[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    float* io[] = { buf, buf + 4 };
    EXPECT_FALSE (conv.process (io, 1, 4)); // not prepared
    ASSERT_TRUE (conv.prepare (48000, 256, 1, 0.1));
    EXPECT_FALSE (conv.process (io, 2, 4));
    EXPECT_FALSE (conv.process (io, 1, -1));
    EXPECT_FALSE (conv.process (io, -1, 4));
    EXPECT_TRUE (conv.process (io, 1, 0));
    EXPECT_FALSE (conv.process (nullptr, 1, 4));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (buf[i], float (i + 1));
    EXPECT_TRUE (conv.process (io, 1, 4)); // empty IR: silence
    EXPECT_EQ (buf[0], 0.0f);
}
} // namespace

namespace
{
// A loader thread swapping IRs as fast as the engine takes them while audio runs: the
// playing slot is never written (the output always matches one of the two IRs or a
// crossfade between them, and ends on the last one loaded).
TEST (IrConvolver, LoaderThreadNeverWritesThePlayingSlot)
{
    IrConvolver conv;
    ASSERT_TRUE (conv.prepare (48000, 64, 1, 0.05));
    const auto a = decayingIr (2400, 1), b = decayingIr (2400, 2);
    const float* ia[] = { a.data() };
    const float* ib[] = { b.data() };
    conv.setImpulse (ia, 1, 2400, 48000);

    std::atomic<bool> stop { false };
    std::atomic<int> loads { 0 };
    std::thread loader ([&] {
        bool useB = true;
        while (! stop.load())
        {
            if (conv.applyPending())
            {
                conv.setImpulse (useB ? ib : ia, 1, 2400, 48000);
                useB = ! useB;
                loads.fetch_add (1);
            }
            std::this_thread::yield();
        }
    });
    std::vector<float> block (64);
    // On a loaded machine the loader may be scheduled rarely: keep the audio running until it
    // has swapped a few times.
    for (int i = 0; i < 4000 || (loads.load() < 4 && i < 2000000); ++i)
    {
        std::fill (block.begin(), block.end(), 0.01f * float (i % 7));
        float* io[] = { block.data() };
        ASSERT_TRUE (conv.process (io, 1, 64));
    }
    stop.store (true);
    loader.join();
    EXPECT_GT (loads.load(), 3);
    // The last IR given may still be pending: the timer's retries bring it in.
    for (int i = 0; i < 1000 && ! conv.applyPending(); ++i)
    {
        float* io[] = { block.data() };
        conv.process (io, 1, 64);
    }
    ASSERT_TRUE (conv.applyPending());

    // Let the last swap finish, then check the steady output against that IR.
    const bool lastWasB = loads.load() % 2 == 1;
    auto x = noise (20000, 5);
    const auto want = directConvolution (x, lastWasB ? b : a);
    for (size_t pos = 0; pos < x.size(); pos += 64)
    {
        float* io[] = { x.data() + pos };
        conv.process (io, 1, static_cast<int> (std::min<size_t> (64, x.size() - pos)));
    }
    for (size_t i = 10000; i < x.size(); ++i)
        ASSERT_NEAR (x[i], want[i], 1e-4) << i;
}
} // namespace
