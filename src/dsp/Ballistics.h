#pragma once

#include <cstdint>

namespace dsp
{
// Attack/release follower state shared by the dynamics stages. The per-sample step lives
// in the stages; this holds the coefficients and the level in its domain.
struct Ballistics
{
    double sampleRate = 0.0;
    double attackMs = 0.0;
    double releaseMs = 0.0;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float level = 0.0f;
    std::int32_t mode = 0; // 0 linear magnitude (peak), 1 squared magnitude (power)

    void prepare (double newSampleRate) noexcept;
    void setTimes (double newAttackMs, double newReleaseMs) noexcept;
    void setMode (std::int32_t newMode) noexcept;
    void snap() noexcept;

    // exp(-1 / (ms * 0.001 * fs)) as float, below 1; 0 for unusable times or rates.
    static float coefficient (double ms, double sampleRate) noexcept;
};

// Cleans a cascade of four sections whose two states sit in two groups of four
// (state k and its partner k + 4): a non-finite pair is cleared, tiny values flushed.
void flushStatePairs (float* states) noexcept;
} // namespace dsp
