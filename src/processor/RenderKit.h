#pragma once

// Small per-chunk operations of the render chain: stage ramps and crossfades, gain ramps,
// peak levels and the non-finite scrub. Audio thread; nothing here allocates.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace dunmere::render
{
// Gain of one stage (0 off, 1 on) and its change per sample.
struct StageRamp
{
    float gain = 1.0f;
    float step = 1.0f;

    // A full fade takes 15 ms; a rate that is not positive switches at once.
    void prepare (double sampleRate, bool enabled) noexcept
    {
        step = sampleRate > 0.0 ? (float) (1000.0 / (sampleRate * 15.0)) : 1.0f;
        gain = enabled ? 1.0f : 0.0f;
    }
};

struct RampSpan
{
    float from = 1.0f, to = 1.0f;
    bool active = false;
    std::int32_t length = 0;
};

inline bool rampAtTarget (float g, float t) noexcept
{
    if (! std::isfinite (g) || ! std::isfinite (t))
        return g == t;
    const float d = std::fabs (g - t);
    return d <= 1.17549435e-38f || d <= std::max (std::fabs (g), std::fabs (t)) * 1.1920929e-7f;
}

inline RampSpan advance (StageRamp& ramp, int n, bool enabled) noexcept
{
    const float t = enabled ? 1.0f : 0.0f;
    const float g = ramp.gain;
    if (rampAtTarget (g, t))
        return { g, g, false, 0 };
    if (n <= 0)
        return { g, g, true, 0 };
    // A hair below each whole step, so that float rounding does not add a sample to the fade.
    const double steps = std::ceil (std::fabs (t - g) / std::max ((double) ramp.step, 1.0e-9) - 1.0e-3);
    const int length = std::max (1, (double) n < steps ? n : (int) steps);
    float next = t > g ? std::min (1.0f, g + (float) length * ramp.step)
                       : std::max (0.0f, g - (float) length * ramp.step);
    // A rounding crumb left short of the target would cost a sample of its own.
    if (std::fabs (t - next) <= ramp.step * 1.0e-3f)
        next = t;
    ramp.gain = next;
    return { g, next, true, length };
}

// out = (out - dry) * f + dry, with f moving from `from` to `to` over the span's length.
inline void crossfade (float* const* wet, const float* const* dry, int channels, int n, const RampSpan& span) noexcept
{
    const int fadeLength = span.length > n ? n : std::max (span.length, 1);
    const float slope = (span.to - span.from) / (float) fadeLength;
    for (int c = 0; c < channels; ++c)
    {
        float* out = wet[c];
        const float* in = dry[c];
        const int head = std::min (fadeLength, n);
        for (int j = 0; j < head; ++j)
        {
            const float f = span.from + slope * (float) j;
            out[j] = (out[j] - in[j]) * f + in[j];
        }
        for (int j = head; j < n; ++j)
            out[j] = (out[j] - in[j]) * span.to + in[j];
    }
}

// Linear gain from `from` to `to` across the chunk; a constant gain scales it.
inline void gainRamp (float* data, int n, float from, float to) noexcept
{
    if (n <= 0)
        return;
    if (from == to)
    {
        if (to != 1.0f)
            for (int i = 0; i < n; ++i)
                data[i] *= to;
        return;
    }
    const float slope = (to - from) / (float) n;
    for (int i = 0; i < n; ++i)
        data[i] *= from + slope * (float) i;
}

// 10^(dB/20), with -100 dB and below meaning silence.
inline float trimGain (float db) noexcept { return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f; }

inline float peakOf (const float* data, int n) noexcept
{
    float lo = 0.0f, hi = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        lo = std::min (lo, data[i]);
        hi = std::max (hi, data[i]);
    }
    return std::max (-lo, hi);
}

// Level in dB with a floor of -90; silence gives exactly -90.
inline float levelDb (float peak) noexcept
{
    return peak > 0.0f ? std::max (20.0f * std::log10 (peak), -90.0f) : -90.0f;
}

// NaN and infinities (all exponent bits set) become 0.
inline void scrub (float* data, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto bits = std::bit_cast<std::uint32_t> (data[i]);
        data[i] = (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : data[i];
    }
}
} // namespace dunmere::render
