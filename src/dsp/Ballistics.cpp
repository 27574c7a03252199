/*
 * Turns attack and release times into decay factors and keeps the follower's level finite and in
 * the right domain. Each factor depends on both a time and the rate, so prepare and setTimes
 * recompute the pair from the stored values and can be called in either order.
 */
#include "dsp/Ballistics.h"

#include <cmath>

namespace dsp
{
float Ballistics::coefficient (double ms, double rate) noexcept
{
    const double t = ms * 0.001;
    if (! (t > 0.0 && std::isfinite (t) && rate > 0.0 && std::isfinite (rate)))
        return 0.0f;
    // 10 ms at 48000 Hz is 480 samples, giving exp(-1/480), about 0.9979.
    const float c = static_cast<float> (std::exp (-1.0 / (t * rate)));
    if (c < 1e-15f)
        return 0.0f;
    // Very long times round to 1 in float; this is the largest float below it.
    if (c >= 1.0f)
        return 0.99999994f;
    return c;
}

void Ballistics::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    attackCoef = coefficient (attackMs, sampleRate);
    releaseCoef = coefficient (releaseMs, sampleRate);
    level = 0.0f;
}

void Ballistics::setTimes (double newAttackMs, double newReleaseMs) noexcept
{
    attackMs = newAttackMs;
    releaseMs = newReleaseMs;
    attackCoef = coefficient (attackMs, sampleRate);
    releaseCoef = coefficient (releaseMs, sampleRate);
}

void Ballistics::setMode (std::int32_t newMode) noexcept
{
    if (newMode == mode)
        return;
    // Converts the running level so the envelope carries on: 0.5 becomes 0.25 in mode 1 and 0.5
    // again on return.
    if (newMode == 1)
    {
        const float sq = level * level;
        level = std::isfinite (sq) ? sq : 0.0f;
    }
    else
    {
        level = level > 0.0f ? std::sqrt (level) : 0.0f;
    }
    mode = newMode;
}

void Ballistics::snap() noexcept
{
    // The mode 1 threshold is the linear one squared, so both cut at the same magnitude.
    if (! std::isfinite (level))
        level = 0.0f;
    else if (mode == 1 ? level < 1e-30f : std::abs (level) < 1e-15f)
        level = 0.0f;
}

void flushStatePairs (float* states) noexcept
{
    for (int k = 0; k < 4; ++k)
    {
        float& a = states[k];
        float& b = states[k + 4];
        if (! std::isfinite (a) || ! std::isfinite (b))
        {
            a = 0.0f;
            b = 0.0f;
            continue;
        }
        if (std::abs (a) < 1e-15f)
            a = 0.0f;
        if (std::abs (b) < 1e-15f)
            b = 0.0f;
    }
}
} // namespace dsp
