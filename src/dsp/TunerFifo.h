#pragma once

#include <atomic>
#include <cstdint>

namespace dsp
{
// Lock-free ring from the audio thread (one writer) to the tuner's analysis (any number
// of readers on the timer thread, each with its own cursor). A reader that falls behind
// loses the oldest samples; the writer never waits.
//
// Seqlock discipline: the writer publishes totalAfterWrite before it touches the ring and
// totalWritten after; a reader loads totalWritten before copying and totalAfterWrite after,
// so samples that a concurrent write may have replaced are recognised and dropped.
class TunerFifo
{
public:
    static constexpr int capacity = 32768;
    static constexpr std::uint32_t mask = capacity - 1;
    static constexpr int maxRead = 24576;

    TunerFifo();

    // Audio thread. No allocation, no lock.
    void write (const float* src, int count) noexcept;

    // Copies the samples written since cursor (at most maxCount, the newest ones), advances
    // cursor and reports in skipped how many were passed over. Returns the number copied.
    int readNew (std::uint32_t& cursor, float* dst, int maxCount, std::uint32_t& skipped) const noexcept;

    // The whole ring, oldest first, so dst[capacity - 1] is the newest sample. May mix old
    // and new samples at the wrap point when a write runs concurrently.
    void latestWindow (float* dst) const noexcept;

    std::uint32_t written() const noexcept { return totalWritten.load (std::memory_order_acquire); }
    // Non-zero once anything was ever written.
    std::int32_t activity() const noexcept { return sequence.load (std::memory_order_relaxed); }

protected:
    // Starts the counters at a given total (lets tests reach the 2^32 wrap).
    void presetTotal (std::uint32_t total) noexcept;

private:
    std::atomic<float> samples[capacity];
    std::atomic<std::int32_t> writeIndex { 0 };
    std::atomic<std::int32_t> sequence { 0 };
    std::atomic<std::uint32_t> totalWritten { 0 };
    std::atomic<std::uint32_t> totalAfterWrite { 0 };
};
} // namespace dsp
