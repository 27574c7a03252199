/*
 * Checks how LevelHistory gathers samples into numbered peak records and hands them to a reader.
 * The tests call prepare with a sample rate, feed samples through add, then compare recordsWritten
 * and read with worked-out values. Further cases cover the wrapping of the ring and of the 32-bit
 * count, the real-time guard around add, and a reader running beside a writer thread.
 */
#include "AudioThreadGuard.h"

#include "appkit/LevelHistory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>

using corvanel::appkit::LevelHistory;
using corvanel::appkit::LevelRecord;

namespace
{
void addSamples (LevelHistory& h, int n, float level, bool active)
{
    for (int i = 0; i < n; ++i)
        h.add (level, active);
}

// Fills the ring to just below the 32-bit wrap of its record count.
void writeRecords (LevelHistory& h, std::uint64_t n)
{
    h.prepare (50.0);  // one sample per record
    for (std::uint64_t i = 0; i < n; ++i)
        h.add (0.5f, true);
}
} // namespace

TEST (LevelHistory, SamplesPerRecordFollowTheRate)
{
    // A record covers a hundredth of a second: 44100 / 100 = 441. A rate of 250 gives 2.5, rounded
    // up to 3, and 10 gives 0.1, raised to the minimum of 1. Zero and negative rates fall back to
    // the 480 of 48000 Hz.
    const std::pair<double, int> cases[] = { { 48000.0, 480 }, { 44100.0, 441 }, { 96000.0, 960 },
                                             { 50.0, 1 },      { 10.0, 1 },      { 0.0, 480 },
                                             { -5.0, 480 },    { 250.0, 3 } };
    for (const auto& [rate, hop] : cases)
    {
        auto h = std::make_unique<LevelHistory>();
        h->prepare (rate);
        EXPECT_EQ (h->samplesPerRecord(), hop) << rate;
    }
}

TEST (LevelHistory, RecordsCarryPeaksAndContinuity)
{
    auto h = std::make_unique<LevelHistory>();
    h->prepare (48000.0);
    // The two levels that are not finite still count as samples: 3 here plus the 477 below make
    // exactly one record of 480.
    h->add (std::numeric_limits<float>::quiet_NaN(), true);
    h->add (std::numeric_limits<float>::infinity(), true);
    h->add (0.75f, true);
    addSamples (*h, 477, 0.25f, true);
    ASSERT_EQ (h->recordsWritten(), 1u);
    LevelRecord r;
    ASSERT_TRUE (h->read (0, r));
    EXPECT_EQ (r.sequence, 1u);
    EXPECT_EQ (r.peak, 0.75f) << "a level that is not finite counts as 0";
    EXPECT_EQ (r.continued, 0);

    addSamples (*h, 480, 0.1f, true);
    ASSERT_TRUE (h->read (1, r));
    EXPECT_EQ (r.peak, 0.1f) << "the peak starts again with each record";
    EXPECT_EQ (r.continued, 1);

    addSamples (*h, 960, 0.9f, false);
    EXPECT_EQ (h->recordsWritten(), 2u) << "an inactive stage writes no record";
    addSamples (*h, 480, 0.2f, true);
    ASSERT_TRUE (h->read (2, r));
    EXPECT_EQ (r.continued, 0) << "the first record after a gap";
    EXPECT_EQ (r.peak, 0.2f);

    // reset drops the gathered samples; prepare keeps the records.
    addSamples (*h, 300, 0.6f, true);
    // Without the reset, 180 more samples would complete the record, with the peak 0.6 from the
    // 300 gathered before.
    h->reset();
    addSamples (*h, 480, 0.3f, true);
    ASSERT_TRUE (h->read (3, r));
    EXPECT_EQ (r.peak, 0.3f);
    EXPECT_EQ (r.continued, 0);
    h->prepare (96000.0);
    EXPECT_EQ (h->recordsWritten(), 4u);
    EXPECT_FALSE (h->read (4, r)) << "not written yet";
}

TEST (LevelHistory, RingWrapsAndTheCountWrapsModulo2To32)
{
    auto h = std::make_unique<LevelHistory>();
    // Indices start at 0 and sequences at 1, so index 512 is record 513. Index 0 being gone shows
    // that the ring holds at most 512 records.
    writeRecords (*h, 513);
    LevelRecord r;
    EXPECT_FALSE (h->read (0, r)) << "overwritten by record 513";
    ASSERT_TRUE (h->read (512, r));
    EXPECT_EQ (r.sequence, 513u);

    // Record number 2^32 - 1 carries the sequence 0 (in writing) and the next one 1 again; a
    // reader asking modulo 2^32 finds each.
    auto wrapped = std::make_unique<LevelHistory>();
    wrapped->prepare (50.0);
    // Counting starts at 2^32 - 3, so the six samples get the indices 2^32 - 3, 2^32 - 2, 2^32 -
    // 1, 0, 1 and 2. The last one, with the peak 0.875, has the sequence 3.
    wrapped->continueCountFrom (std::numeric_limits<std::uint32_t>::max() - 2u);
    for (int i = 0; i < 6; ++i)
        wrapped->add (i == 5 ? 0.875f : 0.5f, true);
    EXPECT_EQ (wrapped->recordsWritten(), 3u);
    ASSERT_TRUE (wrapped->read (2u, r));
    EXPECT_EQ (r.sequence, 3u);
    EXPECT_EQ (r.peak, 0.875f);
    EXPECT_FALSE (wrapped->read (std::numeric_limits<std::uint32_t>::max(), r))
        << "record 2^32 - 1 has the sequence 0, which no reader takes";
    EXPECT_TRUE (wrapped->read (std::numeric_limits<std::uint32_t>::max() - 1u, r));
}

TEST (LevelHistory, AddAllocatesNothingAndTakesNoLock)
{
    auto h = std::make_unique<LevelHistory>();
    h->prepare (48000.0);
    QV_EXPECT_REALTIME_SAFE ({
        for (int i = 0; i < 48000; ++i)
            h->add ((float) (i % 97) * 0.01f, (i / 4800) % 2 == 0);
    });
    // Activity switches every 4800 samples, so five of the ten blocks are active, and each gives
    // 4800 / 480 = 10 records.
    EXPECT_EQ (h->recordsWritten(), 50u);
}

TEST (LevelHistory, AReaderFollowsTheWriterWithoutTornRecords)
{
    auto h = std::make_unique<LevelHistory>();
    h->prepare (50.0);
    std::atomic<bool> stop { false };
    // The mask keeps 20 bits, which a float holds exactly, so the reader can compare peaks with
    // ==.
    std::thread writer ([&] {
        // Each record's peak is its own number (within float precision), so that a torn read shows.
        for (std::uint32_t n = 0; ! stop.load (std::memory_order_relaxed) && n < 100000000u; ++n)
            h->add ((float) (n & 0xfffffu), true);
    });
    std::uint64_t usable = 0, mismatched = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (usable < 200000 && std::chrono::steady_clock::now() < giveUp)
    {
        const auto newest = h->recordsWritten();
        // The bound by newest keeps newest - back from going below zero while few records exist. A
        // read that returns false is not counted, since the writer may have reused the slot.
        for (std::uint32_t back = 1; back <= 64 && back <= newest; ++back)
        {
            const auto n = newest - back;
            LevelRecord r;
            if (h->read (n, r))
            {
                ++usable;
                mismatched += r.peak != (float) (n & 0xfffffu) ? 1 : 0;
            }
        }
    }
    // The writer has to be joined before the test ends, because destroying a joinable std::thread
    // terminates the program and the thread still uses h.
    stop = true;
    writer.join();
    EXPECT_GT (usable, 0u);
    EXPECT_EQ (mismatched, 0u);
}
