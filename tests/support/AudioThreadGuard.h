#pragma once

#include <cstdint>

namespace qvtest
{
// Counts what the calling thread does inside the scope: heap allocations and frees
// (global operator new/delete and malloc-family calls made through them) and blocking
// lock acquisitions (mutex, rwlock, condition wait, semaphore wait). Try-locks are not
// blocking and are not counted. Other threads are not counted.
class AudioThreadGuard
{
public:
    AudioThreadGuard();
    ~AudioThreadGuard();

    AudioThreadGuard (const AudioThreadGuard&) = delete;
    AudioThreadGuard& operator= (const AudioThreadGuard&) = delete;

    std::uint64_t allocations() const;
    std::uint64_t frees() const;
    std::uint64_t locks() const;

    // False in sanitizer builds: the sanitizers own the allocator and the lock calls there.
    static bool countsLocks();
    static bool countsAllocations();

private:
    std::uint64_t allocStart, freeStart, lockStart;
    bool wasActive;
};

#if defined(QV_RTSAN)
extern "C" void __rtsan_realtime_enter();
extern "C" void __rtsan_realtime_exit();
#endif

// Marks the calling thread real-time for RealtimeSanitizer builds: any allocation, lock or
// blocking call inside the scope stops the program with a report. No effect elsewhere.
class RealtimeScope
{
public:
#if defined(QV_RTSAN)
    RealtimeScope() { __rtsan_realtime_enter(); }
    ~RealtimeScope() { __rtsan_realtime_exit(); }
#else
    RealtimeScope() = default;
#endif
    RealtimeScope (const RealtimeScope&) = delete;
    RealtimeScope& operator= (const RealtimeScope&) = delete;
};
} // namespace qvtest

// Runs the statement and expects it to allocate nothing and take no blocking lock.
#define QV_EXPECT_REALTIME_SAFE(statement)                                           \
    do {                                                                             \
        ::qvtest::AudioThreadGuard qvGuard_;                                         \
        {                                                                            \
            [[maybe_unused]] ::qvtest::RealtimeScope qvRealtime_;                    \
            statement;                                                               \
        }                                                                            \
        EXPECT_EQ (qvGuard_.allocations(), 0u) << "heap allocation in: " #statement; \
        EXPECT_EQ (qvGuard_.frees(), 0u) << "heap free in: " #statement;             \
        EXPECT_EQ (qvGuard_.locks(), 0u) << "blocking lock in: " #statement;         \
    } while (false)
