/*
 * Runs a high-pass and then a low-pass over the audio in place, each a second-order section with
 * its own on/off crossfade and gliding cutoff. process validates its arguments and limits the
 * targets, then hands each filter to run, which works in slices ending at tick boundaries. Cutoffs
 * are redesigned only at those boundaries, while the crossfade moves every sample. After a reset
 * the first block adopts its settings at once, without glide or fade.
 */
#include "dsp/InputFilters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp
{
namespace
{
constexpr double stateFloor = 1e-15;

// Stops a decaying filter tail from lingering as slow subnormal values.
double flushed (double s) noexcept
{
    return std::fabs (s) < stateFloor ? 0.0 : s;
}
} // namespace

void InputFilters::SmoothedBiquad::design (double hz, double fs) noexcept
{
    // The upper limit stays below half the sample rate, where the design would break down.
    const double f = std::clamp (hz, 1.0, 0.45 * fs);
    const double w = 2.0 * std::numbers::pi * f / fs;
    const double cw = std::cos (w);
    // sin(w) / (2 * Q) with Q = 1 / sqrt(2), the Butterworth case: the flattest passband, 3 dB
    // down at the cutoff.
    const double alpha = std::sin (w) / std::sqrt (2.0);
    const double n = 1.0 + alpha;
    double nb0, nb1;
    if (isHighPass)
    {
        nb0 = (1.0 + cw) / 2.0 / n;
        nb1 = -(1.0 + cw) / n;
    }
    else
    {
        // Division by n normalises the leading feedback coefficient to 1. The low-pass then has
        // unity gain at DC, while the high-pass numerator above sums to zero there.
        nb0 = (1.0 - cw) / 2.0 / n;
        nb1 = (1.0 - cw) / n;
    }
    for (int c = 0; c < maxChannels; ++c)
    {
        b0[(std::size_t) c] = b2[(std::size_t) c] = nb0;
        b1[(std::size_t) c] = nb1;
        a1[(std::size_t) c] = -2.0 * cw / n;
        a2[(std::size_t) c] = (1.0 - alpha) / n;
    }
}

void InputFilters::SmoothedBiquad::clearStates() noexcept
{
    s1.fill (0.0);
    s2.fill (0.0);
}

InputFilters::InputFilters() noexcept
{
    filters[0].isHighPass = true;
    filters[1].isHighPass = false;
    prepare (48000.0);
}

void InputFilters::prepare (double rate) noexcept
{
    sampleRate = std::isfinite (rate) && rate > 0.0 ? rate : 48000.0;
    // A full crossfade takes 15 ms, so 1/720 per sample at 48 kHz.
    fadeStep = (float) (1000.0 / (15.0 * sampleRate));
    // Share of the logarithmic distance left after one glide step, about 0.903 at 48 kHz. With a
    // step every 32 samples, about 1 % is left after 30 ms.
    glideCoef = std::exp (-32.0 * 4.6 / (0.03 * sampleRate));
    for (auto& f : filters)
        f.tick = 0;
    reset();
}

void InputFilters::reset() noexcept
{
    for (auto& f : filters)
        f.clearStates();
    // Makes the next process call jump to its targets and mixes instead of gliding from old ones.
    designed = false;
}

bool InputFilters::process (float* const* channels, int numChannels, int numSamples, const Settings& s) noexcept
{
    if (channels == nullptr || numChannels < 0 || numSamples < 0)
        return false;
    // Channels beyond maxChannels pass through unfiltered. The pointers of those in use are
    // checked before any audio is changed.
    const int n = std::min (numChannels, maxChannels);
    for (int c = 0; c < n; ++c)
        if (channels[c] == nullptr)
            return false;

    // Targets are held inside the design range so the log glide always has a finite step.
    const auto target = [this] (double hz, const SmoothedBiquad& f) {
        // A NaN target leaves the cutoff where it is; infinities end up at the range limits.
        return std::isnan (hz) ? f.currentHz : std::clamp (hz, 1.0, 0.45 * sampleRate);
    };
    const double hpHz = target (s.hpHz, filters[0]);
    const double lpHz = target (s.lpHz, filters[1]);
    if (! designed)
    {
        filters[0].currentHz = hpHz;
        filters[0].design (hpHz, sampleRate);
        filters[0].mix = s.hpOn ? 1.0f : 0.0f;
        filters[1].currentHz = lpHz;
        filters[1].design (lpHz, sampleRate);
        filters[1].mix = s.lpOn ? 1.0f : 0.0f;
        designed = true;
    }
    run (filters[0], s.hpOn, hpHz, channels, n, numSamples);
    run (filters[1], s.lpOn, lpHz, channels, n, numSamples);
    return true;
}

void InputFilters::run (SmoothedBiquad& f, bool on, double t, float* const* channels, int numChannels,
                        int numSamples) noexcept
{
    // While fully off, the filter follows its target directly, so switching it on starts at the
    // right cutoff. The tick still advances to keep its rhythm.
    if (f.mix <= 0.0f && ! on)
    {
        if (t != f.currentHz)
        {
            f.currentHz = t;
            f.design (t, sampleRate);
        }
        f.tick = (f.tick + numSamples) % tickLength;
        return;
    }

    int pos = 0;
    while (pos < numSamples)
    {
        const int len = std::min (numSamples - pos, tickLength - f.tick);
        if (f.tick == 0)
        {
            const double step = std::log (t / f.currentHz);
            // The glide only approaches its target, so within about 0.1 % it snaps to it and
            // redesigns stop.
            if (std::fabs (step) > 0.001)
            {
                // Glides in log frequency, so equal steps are equal musical intervals: from 100
                // towards 1000 Hz the first step at 48 kHz reaches about 125 Hz.
                f.currentHz = std::exp ((std::log (f.currentHz) - std::log (t)) * glideCoef + std::log (t));
                f.design (f.currentHz, sampleRate);
            }
            else if (t != f.currentHz)
            {
                f.currentHz = t;
                f.design (t, sampleRate);
            }
        }

        const bool steady = on && f.mix >= 1.0f;
        // Each channel ramps from this same start value; writing f.mix inside the loop would
        // advance the fade once per channel.
        const float mixStart = f.mix;
        float mixEnd = mixStart;
        for (int c = 0; c < numChannels; ++c)
        {
            float* x = channels[c] + pos;
            const auto ci = (std::size_t) c;
            const double b0 = f.b0[ci], b1 = f.b1[ci], b2 = f.b2[ci], a1 = f.a1[ci], a2 = f.a2[ci];
            double s1 = f.s1[ci], s2 = f.s2[ci];
            float mix = mixStart;
            for (int i = 0; i < len; ++i)
            {
                const double in = x[i];
                // Transposed direct form II, which needs two state values per channel.
                const double y = b0 * in + s1;
                s1 = b1 * in - a1 * y + s2;
                s2 = b2 * in - a2 * y;
                if (steady)
                    x[i] = (float) y;
                else
                {
                    mix = on ? std::min (1.0f, mix + fadeStep) : std::max (0.0f, mix - fadeStep);
                    x[i] = (float) (in + (y - in) * mix);
                }
            }
            // A NaN or infinity in the recursion would otherwise persist for good, so the
            // channel's state restarts from zero.
            if (! std::isfinite (s1) || ! std::isfinite (s2))
                s1 = s2 = 0.0;
            f.s1[ci] = flushed (s1);
            f.s2[ci] = flushed (s2);
            mixEnd = mix;
        }
        // With no channels to ramp it, the mix is advanced by the slice length so the fade still
        // takes its usual time.
        if (numChannels > 0)
            f.mix = mixEnd;
        else if (! steady)
            f.mix = on ? std::min (1.0f, mixStart + fadeStep * (float) len) : std::max (0.0f, mixStart - fadeStep * (float) len);
        f.tick = (f.tick + len) % tickLength;
        pos += len;

        if (f.mix <= 0.0f && ! on)
        {
            // The fade-out is complete: old state is dropped so a later fade-in does not replay
            // it, the rest of the block stays dry, and the tick is moved on by the samples left.
            f.clearStates();
            f.tick = (f.tick + numSamples - pos) % tickLength;
            return;
        }
    }
}
} // namespace dsp
