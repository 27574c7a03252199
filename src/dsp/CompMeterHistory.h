#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace dsp
{
// The compressor meter's history: one entry per 5 ms interval of input level, wet level,
// lowest gain reduction, compressed level and a continuity flag. Written on the audio
// thread; the interface reads the ring from its timer (entries and index are atomics).
class CompMeterHistory
{
public:
    static constexpr int size = 1024;
    enum Column { input, wet, reduction, compressedLevel, continuity, columns };

    void prepare (double sampleRate) noexcept;
    void clear() noexcept;
    void push (const float* dry, const float* compressed, const float* wetNoMakeUp, const float* reductionDb,
               int numSamples, bool rmsMeter) noexcept;

    // Total entries written so far; entry k lives at k % size.
    std::int64_t written() const noexcept { return writeCount.load (std::memory_order_acquire); }
    float entry (std::int64_t k, Column c) const noexcept
    {
        return ring[(std::size_t) (k % size)][(std::size_t) c].load (std::memory_order_relaxed);
    }

private:
    int interval = 240;
    double coef = 0.0;
    double sq[3] {};
    double maxima[3] {};
    double lowest = 0.0;
    int counted = 0;
    int silence = 41;
    bool lastWritten = false;
    std::array<std::array<std::atomic<float>, columns>, size> ring {};
    std::atomic<std::int64_t> writeCount { 0 };
};
} // namespace dsp
