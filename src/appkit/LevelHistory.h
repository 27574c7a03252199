#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace corvanel::appkit
{
// One record of a level history: the peak of one record period.
struct LevelRecord
{
    std::uint32_t sequence = 0;  // record number + 1, modulo 2^32; 0 while being written
    float peak = 0.0f;
    int continued = 0;           // 1 when it directly follows the previous record
};

// Peak levels, one record per 10 ms of audio, written by the audio thread and followed by
// readers on other threads without locks. Counters wrap modulo 2^32.
class LevelHistory
{
public:
    static constexpr std::uint32_t size = 512;

    LevelHistory() = default;

    // A rate of 0 or below counts as 48 kHz. Records and the record count stay.
    void prepare (double sampleRate) noexcept;
    void reset() noexcept
    {
        count = 0;
        peak = 0.0f;
        continuing = false;
    }

    // One sample on the audio thread: no allocation, no lock.
    void add (float level, bool active) noexcept
    {
        // level - level is 0 only for a finite level; NaN and infinities count as 0.
        level = level - level == 0.0f ? level : 0.0f;
        peak = level > peak ? level : peak;
        if (++count < hop) [[likely]]
            return;
        count = 0;
        if (active)
        {
            const auto n = written.load (std::memory_order_relaxed);
            auto& slot = slots[n & (size - 1)];
            slot.sequence.store (0, std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_release);
            slot.peak.store (peak, std::memory_order_relaxed);
            slot.continued.store (continuing ? 1 : 0, std::memory_order_relaxed);
            slot.sequence.store (n + 1, std::memory_order_release);
            written.store (n + 1, std::memory_order_release);
            continuing = true;
        }
        else
        {
            continuing = false;
        }
        peak = 0.0f;
    }

    // Records written since construction, modulo 2^32.
    std::uint32_t recordsWritten() const noexcept { return written.load (std::memory_order_acquire); }

    // Copies record number `n` (0-based, modulo 2^32) when it is complete and not overwritten.
    bool read (std::uint32_t n, LevelRecord& out) const noexcept
    {
        const auto& slot = slots[n & (size - 1)];
        const auto before = slot.sequence.load (std::memory_order_acquire);
        out.peak = slot.peak.load (std::memory_order_relaxed);
        out.continued = slot.continued.load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        const auto after = slot.sequence.load (std::memory_order_relaxed);
        out.sequence = before;
        return before != 0 && before == after && before == n + 1u;
    }

    int samplesPerRecord() const noexcept { return (int) hop; }

    // Continues the record count from `records`, as after that many records; the ring's
    // contents stay. Lets a check reach the count's wrap without days of audio.
    void continueCountFrom (std::uint32_t records) noexcept { written.store (records, std::memory_order_release); }

private:
    struct Slot
    {
        std::atomic<std::uint32_t> sequence { 0 };
        std::atomic<float> peak { 0.0f };
        std::atomic<int> continued { 0 };
    };

    std::array<Slot, size> slots {};
    std::atomic<std::uint32_t> written { 0 };
    std::uint32_t hop = 480, count = 0;
    float peak = 0.0f;
    bool continuing = false;
};
} // namespace corvanel::appkit
