/*
 * Feeds the fifo a numbered ramp and checks that a reader gets the newest samples in order, with
 * the rest reported as skipped. The reader owns its cursor: readNew moves it up to the write
 * count, so copied plus skipped equals the distance moved. One thread does the writing and reading
 * in the earlier tests, including one across the 32-bit wrap; the last test races a writer against
 * two readers with separate cursors.
 */
#include "dsp/TunerFifo.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using dsp::TunerFifo;

// Makes presetTotal callable here, so a count can start just below the wrap without writing four
// billion samples first.
struct TestFifo : TunerFifo
{
    using TunerFifo::presetTotal;
};

// Sample values encode their running index so a reader can tell stale data from fresh.
float valueOf (std::uint32_t index) { return (float) (index & 0xfffff); }

// Continues the ramp from next, which the caller keeps across calls, so next equals the fifo's
// total if both started equal. The last block may be short: 3000 samples in blocks of 512 end with
// one of 440.
void writeRamp (TunerFifo& fifo, std::uint32_t& next, int count, int block = 512)
{
    std::vector<float> buf ((size_t) block);
    while (count > 0)
    {
        const int n = std::min (block, count);
        for (int i = 0; i < n; ++i)
            buf[(size_t) i] = valueOf (next++);
        fifo.write (buf.data(), n);
        count -= n;
    }
}

TEST (TunerFifo, ReaderGetsNewestSamplesAndCountsTheRest)
{
    struct Case { int behind; int maxCount; int copied; std::uint32_t skipped; };
    const Case cases[] = {
        { 1000, 24576, 1000, 0 },
        { 30000, 24576, 24576, 30000 - 24576 },
        { 40000, 24576, 24576, 40000 - 24576 },   // more than the ring holds
        { 40000, 100000, 24576, 40000 - 24576 },  // request clamped
        { 500, 200, 200, 300 },
        { 500, 0, 0, 500 },
        { 500, -3, 0, 500 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "behind " << c.behind << " max " << c.maxCount);
        TunerFifo fifo;
        std::uint32_t next = 0;
        writeRamp (fifo, next, 3000);
        std::uint32_t cursor = fifo.written();
        writeRamp (fifo, next, c.behind);

        // The 100000 request is larger than dst, so that row relies on the clamp to maxRead. The
        // fill of -1 can't be mistaken for a ramp value, which is never negative.
        std::vector<float> dst (TunerFifo::maxRead + 10, -1.0f);
        std::uint32_t skipped = 99;
        const int got = fifo.readNew (cursor, dst.data(), c.maxCount, skipped);
        EXPECT_EQ (got, c.copied);
        EXPECT_EQ (skipped, c.skipped);
        // The cursor reaches the newest sample even when maxCount is 0 or negative; those 500
        // samples count as skipped and are not offered again.
        EXPECT_EQ (cursor, next);
        for (int i = 0; i < got; ++i)
            ASSERT_EQ (dst[(size_t) i], valueOf (next - (std::uint32_t) got + (std::uint32_t) i)) << i;

        // Nothing new: nothing copied, nothing skipped.
        EXPECT_EQ (fifo.readNew (cursor, dst.data(), c.maxCount, skipped), 0);
        EXPECT_EQ (skipped, 0u);
    }
}

TEST (TunerFifo, CountersWrapAt32Bits)
{
    TestFifo fifo;
    // Leaves 100 samples before the count returns to 0, so 300 writes end at 200. With blocks of
    // 64, the second block straddles the wrap.
    const std::uint32_t start = 0xffffffffu - 99u;
    fifo.presetTotal (start);
    std::uint32_t cursor = start, next = start, skipped = 0;
    writeRamp (fifo, next, 300, 64);
    EXPECT_LT (fifo.written(), start);

    std::vector<float> dst (400);
    ASSERT_EQ (fifo.readNew (cursor, dst.data(), 400, skipped), 300);
    EXPECT_EQ (skipped, 0u);
    for (std::uint32_t i = 0; i < 300; ++i)
        ASSERT_EQ (dst[i], valueOf (start + i));

    // A lapping writer across the wrap still leaves only the newest maxRead samples.
    writeRamp (fifo, next, 40000, 1000);
    ASSERT_EQ (fifo.readNew (cursor, dst.data(), 400, skipped), 400);
    EXPECT_EQ (skipped, 40000u - 400u);
    EXPECT_EQ (dst[399], valueOf (next - 1));
}

TEST (TunerFifo, LatestWindowEndsWithNewestSample)
{
    TunerFifo fifo;
    std::uint32_t next = 0;
    writeRamp (fifo, next, 50000, 333);
    std::vector<float> window (TunerFifo::capacity);
    fifo.latestWindow (window.data());
    for (std::uint32_t i = 0; i < (std::uint32_t) TunerFifo::capacity; ++i)
        ASSERT_EQ (window[i], valueOf (next - TunerFifo::capacity + i));
    EXPECT_NE (fifo.activity(), 0);
}

TEST (TunerFifo, WriteIsRealtimeSafe)
{
    TunerFifo fifo;
    std::vector<float> block (256, 0.25f);
    QV_EXPECT_REALTIME_SAFE (fifo.write (block.data(), (int) block.size()));
}

// A writer racing two readers: whatever a reader gets must be contiguous, current and in
// order, and copied plus skipped must account for every sample.
TEST (TunerFifo, ConcurrentReadersNeverSeeStaleOrTornData)
{
    TunerFifo fifo;
    constexpr std::uint32_t total = 40'000'000;
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        std::uint32_t next = 0;
        std::vector<float> buf (4096);
        int block = 1;
        while (next < total)
        {
            // Block sizes stay between 1 and 4000, starting 99, 197, 295, so they fit buf and the
            // loop always advances.
            block = (block + 97) % 4000 + 1;
            const int n = (int) std::min<std::uint32_t> ((std::uint32_t) block, total - next);
            for (int i = 0; i < n; ++i)
                buf[(size_t) i] = valueOf (next + (std::uint32_t) i);
            fifo.write (buf.data(), n);
            next += (std::uint32_t) n;
        }
        done = true;
    });

    auto reader = [&] (int maxCount, int& failures) {
        std::uint32_t cursor = 0, accounted = 0, skipped = 0;
        std::vector<float> dst (TunerFifo::maxRead);
        for (;;)
        {
            // Read done before the fifo: the writer sets it after its last write, so a pass that
            // sees true also sees the final samples. Loading it after readNew could end the loop
            // with samples unaccounted for.
            const bool last = done.load();
            const std::uint32_t before = cursor;
            const int got = fifo.readNew (cursor, dst.data(), maxCount, skipped);
            if (cursor - before != (std::uint32_t) got + skipped)
                ++failures;
            accounted += (std::uint32_t) got + skipped;
            for (int i = 0; i < got && failures < 10; ++i)
                if (dst[(size_t) i] != valueOf (cursor - (std::uint32_t) got + (std::uint32_t) i))
                    ++failures;
            if (last)
                break;
        }
        if (accounted != total)
            ++failures;
    };

    int failuresA = 0, failuresB = 0;
    std::thread readerA ([&] { reader (TunerFifo::maxRead, failuresA); });
    std::thread readerB ([&] { reader (700, failuresB); });
    writer.join();
    readerA.join();
    readerB.join();
    EXPECT_EQ (failuresA, 0);
    EXPECT_EQ (failuresB, 0);
}
} // namespace
