#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <memory>

namespace dsp
{
// Decimated history of a stage's input (lane 0) and of what the stage added (lane 1),
// written on the audio thread for a display. Recording pauses a quarter of a second
// after the signal falls silent.
class ScopeHistory
{
public:
    static constexpr int ringSize = 16384;
    static constexpr std::uint32_t ringMask = ringSize - 1;

    ScopeHistory();

    void prepare (double sampleRate) noexcept;
    void push (const float* dry, const float* wet, int count) noexcept;

    // Readers: entries below writeIndex() are complete (acquire); positions are masked.
    // Entries between writeIndex() and expectedIndex() may be being overwritten.
    std::uint32_t writeIndex() const noexcept { return written.load (std::memory_order_acquire); }
    std::uint32_t expectedIndex() const noexcept { return expected.load (std::memory_order_acquire); }
    float entry (int lane, std::uint32_t index) const noexcept
    {
        return lanes[static_cast<std::size_t> (lane) * ringSize + (index & ringMask)].load (std::memory_order_relaxed);
    }

    double getDecimatedRate() const noexcept { return decimatedRate; }
    int getDecimation() const noexcept { return decimation; }
    int getHoldEntries() const noexcept { return holdEntries; }

private:
    std::unique_ptr<std::atomic<float>[]> lanes;
    // Counts of entries; unsigned so that a long session wraps instead of overflowing.
    std::atomic<std::uint32_t> expected { 0 };
    std::atomic<std::uint32_t> written { 0 };
    double decimatedRate = 48000.0;
    float dryAccumulator = 0.0f;
    float diffAccumulator = 0.0f;
    int decimation = 1;
    int groupCount = 0;
    int holdEntries = 12000;
    int silentRun = 12001;
};
} // namespace dsp
