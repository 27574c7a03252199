#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

namespace dunmere
{
// What the audio side tells the live dashboard: whether blocks run, the input's peak and the
// compressor's squeeze since they were last taken, whether the tuner mutes the output, and how
// long the guitar has been quiet. The audio thread writes once a chunk; the readers take or read
// lock-free.
class LiveReadings
{
public:
    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<std::uint8_t>::is_always_lock_free);

    // The input peak above which the guitar counts as playing (-50 dBFS).
    static constexpr float playingPeak = 0.0031622776f;

    // Audio thread, once a chunk: a peak (linear), a squeeze factor (1 when nothing is squeezed),
    // whether the tuner mute silenced the output, and the chunk's length at the session rate.
    void publish (float inputPeak, float squeezeFactor, bool tunerMuted, int samples, double rate) noexcept
    {
        raiseTo (peak, std::abs (inputPeak));
        raiseTo (squeeze, squeezeFactor);
        muted.store (tunerMuted ? 1 : 0, std::memory_order_relaxed);
        if (std::abs (inputPeak) > playingPeak)
            quietSamples = 0;
        else if (quietSamples < (std::int64_t) 1 << 40)
            quietSamples += samples;
        quiet.store (rate > 0.0 ? (float) ((double) quietSamples / rate) : 1.0e9f, std::memory_order_relaxed);
        blocks.fetch_add (1, std::memory_order_relaxed);
        running.store (1, std::memory_order_release);
    }
    // No blocks come any more (the host released the processor).
    void stopped() noexcept { running.store (0, std::memory_order_release); }
    // Message thread, on the processor's timer: the flag goes down when no block came for half a
    // second (a host that stops calling without releasing).
    void age (double nowMs) noexcept
    {
        const auto count = blocks.load (std::memory_order_relaxed);
        if (count != blocksSeen)
        {
            blocksSeen = count;
            lastBlockMs = nowMs;
        }
        else if (nowMs - lastBlockMs > 500.0)
            running.store (0, std::memory_order_release);
    }

    // The flag the scene drive reads: 1 while audio runs.
    const std::atomic<std::uint8_t>& runningFlag() const noexcept { return running; }
    bool isRunning() const noexcept { return running.load (std::memory_order_acquire) != 0; }
    // The largest value since the last take; -1 when nothing new came.
    float takePeak() noexcept { return peak.exchange (-1.0f); }
    float takeSqueeze() noexcept { return squeeze.exchange (-1.0f); }
    bool tunerMuted() const noexcept { return muted.load (std::memory_order_relaxed) != 0; }
    // Seconds of audio since the input was last above the playing peak.
    float quietSeconds() const noexcept { return quiet.load (std::memory_order_relaxed); }

private:
    static void raiseTo (std::atomic<float>& slot, float value) noexcept
    {
        float held = slot.load (std::memory_order_relaxed);
        while (value > held && ! slot.compare_exchange_weak (held, value))
        {
        }
    }

    std::atomic<std::uint8_t> running { 0 }, muted { 0 };
    std::atomic<float> peak { -1.0f }, squeeze { -1.0f }, quiet { 1.0e9f };
    std::atomic<std::uint32_t> blocks { 0 };
    std::int64_t quietSamples = (std::int64_t) 1 << 40; // audio thread
    std::uint32_t blocksSeen = 0;                      // message thread
    double lastBlockMs = 0.0;
};
} // namespace dunmere
