/*
 * Tests the guard against known amounts of work: one vector, a few lock calls, and a loop that
 * needs neither memory nor locks. The counting tests skip themselves in builds where the matching
 * hooks are left out, and a RealtimeSanitizer build adds a test that expects the process to die.
 */
#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

using qvtest::AudioThreadGuard;

TEST (AudioThreadGuard, CountsOnlyInsideScopeAndOnlyThisThread)
{
    if (! AudioThreadGuard::countsAllocations())
        GTEST_SKIP() << "allocation counting is off in this build";
    std::vector<int> outside (16);
    AudioThreadGuard guard;
    EXPECT_EQ (guard.allocations(), 0u);

    std::thread other ([] { auto p = std::make_unique<int[]> (64); std::mutex m; std::lock_guard l (m); });
    other.join();
    // Creating the thread allocates its state here, so measure from now on.
    const auto base = guard.allocations();
    {
        // Kept observable so the compiler may not elide the allocation.
        std::vector<double> v (8, 1.0);
        asm volatile ("" : : "r"(v.data()) : "memory");
    }
    EXPECT_EQ (guard.allocations() - base, 1u);
    // Only a lower bound: base covers allocations alone, and starting and joining the thread may
    // free memory on this thread too.
    EXPECT_GE (guard.frees(), 1u);
}

TEST (AudioThreadGuard, CountsBlockingLocksButNotTryLocks)
{
    if (! AudioThreadGuard::countsLocks())
        GTEST_SKIP() << "lock counting is off in this build";

    std::mutex m;
    std::shared_mutex rw;
    AudioThreadGuard guard;
    ASSERT_TRUE (m.try_lock());
    m.unlock();
    EXPECT_EQ (guard.locks(), 0u);
    m.lock();
    m.unlock();
    { std::shared_lock l (rw); }
    { std::unique_lock l (rw); }
    // One for m.lock(), one for the shared lock and one for the exclusive lock; try_lock() and the
    // unlocks add nothing.
    EXPECT_EQ (guard.locks(), 3u);
}

TEST (AudioThreadGuard, RealtimeSafeMacroPassesForPlainArithmetic)
{
    float buffer[64] {};
    QV_EXPECT_REALTIME_SAFE (for (auto& x : buffer) x = x * 0.5f + 1.0f);
    // 0 * 0.5 + 1 gives 1, which shows that the macro really ran the statement.
    EXPECT_FLOAT_EQ (buffer[3], 1.0f);
}

#if defined(QV_RTSAN)
TEST (RealtimeScope, StopsTheProgramAtAnAllocationOrLock)
{
    // This style starts the test program afresh for each death test instead of only forking it.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_DEATH (({
        qvtest::RealtimeScope scope;
        auto p = std::make_unique<int[]> (64);
        asm volatile ("" : : "r"(p.get()) : "memory");
    }), "Real-time violation");
    std::mutex m;
    EXPECT_DEATH (({
        qvtest::RealtimeScope scope;
        std::lock_guard l (m);
    }), "Real-time violation");
}
#endif
