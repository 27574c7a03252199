/*
 * Passes samples through a power-of-two ring without locks: write announces the coming total,
 * stores the samples and then publishes the total, while readNew copies first and checks
 * afterwards what the writer may have overtaken. Positions are running 32-bit totals whose low
 * bits give the ring slot. A reader's cursor is such a total, and readNew moves it on.
 */
#include "dsp/TunerFifo.h"

#include <algorithm>

namespace dsp
{
static_assert (std::atomic<float>::is_always_lock_free);
static_assert (std::atomic<std::uint32_t>::is_always_lock_free);

TunerFifo::TunerFifo()
{
    for (auto& s : samples)
        s.store (0.0f, std::memory_order_relaxed);
}

void TunerFifo::presetTotal (std::uint32_t total) noexcept
{
    totalWritten.store (total, std::memory_order_relaxed);
    totalAfterWrite.store (total, std::memory_order_relaxed);
    // The slot must stay equal to the low bits of the total, because readNew finds samples by that
    // relation.
    writeIndex.store ((std::int32_t) (total & mask), std::memory_order_relaxed);
}

void TunerFifo::write (const float* src, int count) noexcept
{
    if (src == nullptr || count <= 0)
        return;

    sequence.fetch_add (1, std::memory_order_relaxed);
    const auto total = totalWritten.load (std::memory_order_relaxed);
    const auto after = total + (std::uint32_t) count;
    totalAfterWrite.store (after, std::memory_order_relaxed);
    // Orders the announcement before any ring store a reader could observe.
    std::atomic_thread_fence (std::memory_order_release);

    auto index = (std::uint32_t) writeIndex.load (std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
    {
        samples[index].store (src[i], std::memory_order_relaxed);
        index = (index + 1) & mask;
    }
    writeIndex.store ((std::int32_t) index, std::memory_order_relaxed);
    totalWritten.store (after, std::memory_order_release);
    sequence.fetch_add (1, std::memory_order_release);
}

int TunerFifo::readNew (std::uint32_t& cursor, float* dst, int maxCount, std::uint32_t& skipped) const noexcept
{
    const auto total = totalWritten.load (std::memory_order_acquire);
    // Unsigned subtraction survives the wrap: a cursor of 0xfffffff0 and a total of 0x10 give 32.
    const std::uint32_t available = total - cursor;
    // The cap of 24576 leaves 8192 slots for the writer to fill before it reaches the oldest
    // sample being copied.
    const auto limit = (std::uint32_t) std::clamp (maxCount, 0, maxRead);

    std::uint32_t first = cursor;
    std::uint32_t count = available;
    skipped = 0;
    if (available > limit)
    {
        skipped = available - limit;
        first = total - limit;
        count = limit;
    }
    if (dst == nullptr)
    {
        // Without a destination the samples count as skipped, and the cursor still moves past
        // them.
        skipped += count;
        count = 0;
    }

    for (std::uint32_t i = 0; i < count; ++i)
        dst[i] = samples[(first + i) & mask].load (std::memory_order_relaxed);

    std::atomic_thread_fence (std::memory_order_acquire);
    const auto after = totalAfterWrite.load (std::memory_order_relaxed);
    // With first 1000 and after 34000, 34000 - 1000 - 32768 = 232 samples at the front of dst may
    // have been replaced. Read as signed, the difference is negative or zero when nothing was
    // overtaken.
    const auto overwritten = (std::int32_t) (after - first - (std::uint32_t) capacity);
    if (overwritten > 0 && count > 0)
    {
        const auto dropped = std::min ((std::uint32_t) overwritten, count);
        std::copy (dst + dropped, dst + count, dst);
        count -= dropped;
        skipped += dropped;
    }

    cursor = total;
    return (int) count;
}

void TunerFifo::latestWindow (float* dst) const noexcept
{
    if (dst == nullptr)
        return;
    // The next slot to write holds the oldest sample of a full ring; before it has filled, the
    // window begins with the constructor's zeros.
    const auto start = (std::uint32_t) writeIndex.load (std::memory_order_acquire);
    for (std::uint32_t i = 0; i < (std::uint32_t) capacity; ++i)
        dst[i] = samples[(start + i) & mask].load (std::memory_order_relaxed);
}
} // namespace dsp
