/*
 * Provides block-wise audio steps: a smoothed gain, the mix of two lanes, a delay with crossfaded
 * changes, and a cascaded Butterworth filter. The gain, delay and filter carry state from one
 * block to the next, so their ramps and tails continue across block borders. For the delay,
 * process leaves the fade position alone and advance moves it, so both channels can run through
 * the same fade before one advance of equal length.
 */
#include "rigplayer/BlockParts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvanel::rigplayer
{
float SmoothedGain::nextFor(int m, double sampleRate) const noexcept
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    // Exponential approach with a 10 ms time constant: 480 samples at 48000 Hz leave exp(-1) =
    // 0.37 of the distance, so a gain going from 0 to 1 reaches 0.63.
    double next = target + (static_cast<double>(current) - target) * std::exp(-m / (0.01 * rate));
    // Once float precision no longer shows any movement, the gain jumps to the target instead of
    // stalling just short of it.
    if (std::fabs(next - target) < 1e-30 || static_cast<float>(next) == current)
        next = target;
    return static_cast<float>(next);
}

void SmoothedGain::apply(float* const* channels, int numChannels, int m, double sampleRate) noexcept
{
    if (m <= 0)
        return;
    if (current == 1.0f && target == 1.0f)
        return;
    const float next = nextFor(m, sampleRate);
    const float start = current;
    // The last sample gets start + m * step = next, where the following block begins. current is
    // written after the loop so that every channel gets the same ramp.
    const float step = (next - start) / static_cast<float>(m);
    for (int c = 0; c < numChannels; ++c)
    {
        float* x = channels[c];
        if (x == nullptr)
            continue;
        if (step == 0.0f)
            for (int i = 0; i < m; ++i)
                x[i] *= start;
        else
            for (int i = 0; i < m; ++i)
                x[i] *= start + static_cast<float>(i + 1) * step;
    }
    current = next;
}

void combineLanes(float* out, const float* a, const float* b, int m, const LaneMix& mix) noexcept
{
    if (m <= 0)
        return;
    if (mix.mute)
    {
        std::fill(out, out + m, 0.0f);
        return;
    }
    if (mix.onlyA)
    {
        if (out != a)
            std::copy(a, a + m, out);
    }
    else if (mix.onlyB)
        std::copy(b, b + m, out);
    else
    {
        const double step = (mix.blendEnd - mix.blendStart) / m;
        for (int i = 0; i < m; ++i)
        {
            // The weight belongs to b. A blend from 0 to 1 over four samples uses 0.25, 0.5, 0.75
            // and 1, so the block ends exactly on blendEnd.
            const float w = static_cast<float>(mix.blendStart + (i + 1) * step);
            out[i] = (1.0f - w) * a[i] + w * b[i];
        }
    }
    if (mix.gainStart < 1.0 || mix.gainEnd < 1.0)
    {
        // The gain may arrive early: with 64 samples and rampSamples 16, the first 16 ramp and the
        // other 48 hold gainEnd. Zero or less spreads the ramp over the whole block.
        const int r = mix.rampSamples <= 0 ? m : std::min(m, mix.rampSamples);
        const double step = (mix.gainEnd - mix.gainStart) / r;
        for (int i = 0; i < r; ++i)
            out[i] *= static_cast<float>(mix.gainStart + (i + 1) * step);
        const float end = static_cast<float>(mix.gainEnd);
        for (int i = r; i < m; ++i)
            out[i] *= end;
    }
}

void LaneDelay::setTarget(int delay, int crossfadeSamples) noexcept
{
    delay = std::clamp(delay, 0, maxDelay);
    if (crossfadeSamples <= 0)
    {
        current = previous = target = delay;
        position = length = 0;
        return;
    }
    target = delay;
    // A running fade is not interrupted, which would cause a jump; the new delay waits in target
    // until advance finds the fade finished.
    if (position >= length && delay != current)
    {
        previous = current;
        current = delay;
        position = 0;
        length = crossfadeSamples;
    }
}

void LaneDelay::process(int channel, float* samples, int n, float* scratch) noexcept
{
    if (channel < 0 || channel > 1 || n <= 0 || samples == nullptr)
        return;
    float* hist = history[channel];
    // scratch needs room for n samples and must not overlap samples, because the output overwrites
    // the input that later samples still read.
    std::memcpy(scratch, samples, sizeof(float) * static_cast<size_t>(n));
    // History is stored oldest first. With d = 3 and i = 1 the wanted sample lies two before the
    // block, at hist[maxDelay - 2].
    const auto delayed = [&](int i, int d) { return i >= d ? scratch[i - d] : hist[maxDelay + i - d]; };
    const bool fading = position < length;
    if (! fading && current == 0)
    {
        // Output is the input itself.
    }
    else
        for (int i = 0; i < n; ++i)
        {
            const float now = delayed(i, current);
            if (position + i < length)
            {
                const float before = delayed(i, previous);
                samples[i] = before + (now - before) * static_cast<float>(position + i + 1) / static_cast<float>(length);
            }
            else
                samples[i] = now;
        }
    // The history is updated even at zero delay, so a later fade to a longer delay finds real past
    // samples.
    if (n >= maxDelay)
        std::memcpy(hist, scratch + n - maxDelay, sizeof(float) * maxDelay);
    else
    {
        std::memmove(hist, hist + n, sizeof(float) * static_cast<size_t>(maxDelay - n));
        std::memcpy(hist + maxDelay - n, scratch, sizeof(float) * static_cast<size_t>(n));
    }
}

void LaneDelay::advance(int n) noexcept
{
    position = std::min(position + n, length);
    // Starts the fade to a delay that setTarget had to leave waiting, with the same length as the
    // last one.
    if (length > 0 && position >= length && target != current)
    {
        previous = current;
        current = target;
        position = 0;
    }
}

void LaneDelay::clear() noexcept
{
    std::memset(history, 0, sizeof(history));
    previous = current = target;
    position = length = 0;
}

void LaneDelay::clearChannel(int channel) noexcept
{
    if (channel >= 0 && channel < 2)
        std::memset(history[channel], 0, sizeof(history[channel]));
}

void ButterworthCut::design(bool highPass, int order, double hz, double fs) noexcept
{
    // Refused settings leave no sections, so process passes the signal unchanged. At 48000 Hz a
    // low pass from 21600 Hz up counts as no cut, while a high pass is limited to that frequency.
    count = 0;
    if (order < 1 || order > 8 || ! (hz > 0.0) || ! (fs > 0.0) || (! highPass && hz >= 0.45 * fs))
        return;
    const double f = std::min(hz, 0.45 * fs);
    const double pi = 3.14159265358979323846;
    const double d = std::tan(pi * f / fs);
    const double d2 = d * d;
    // One second-order section per pole pair: order 5 gives two here and a first-order one below,
    // and order 8 gives four.
    for (int j = 1; j <= order / 2; ++j)
    {
        const double g = 2.0 * d * std::sin((2 * j - 1) * pi / (2.0 * order));
        const double h = 1.0 / (1.0 + g + d2);
        Section& s = sections[count++];
        if (highPass)
        {
            // The high-pass coefficients sum to zero, which blocks DC; the low-pass ones give a
            // gain of exactly 1 there.
            s.b0 = h;
            s.b1 = -2.0 * h;
            s.b2 = h;
        }
        else
        {
            s.b0 = h * d2;
            s.b1 = 2.0 * h * d2;
            s.b2 = h * d2;
        }
        s.a1 = 2.0 * (d2 - 1.0) * h;
        s.a2 = (1.0 - g + d2) * h;
    }
    if (order % 2 == 1)
    {
        const double e = 1.0 / (1.0 + d);
        Section& s = sections[count++];
        s.b0 = highPass ? e : e * d;
        s.b1 = highPass ? -e : e * d;
        // Zero second-order terms let the first-order section run through the same step as the
        // others.
        s.b2 = 0.0;
        s.a1 = (d - 1.0) * e;
        s.a2 = 0.0;
    }
}

void ButterworthCut::clearState() noexcept { std::memset(state, 0, sizeof(state)); }

void ButterworthCut::process(float* const* channels, int numChannels, int n) noexcept
{
    // Channels beyond the second are left untouched.
    const int chans = std::min(numChannels, 2);
    if (chans <= 0)
        return;
    const auto clean = [](double& v) {
        // Flushes tiny remainders, since a decaying tail would otherwise reach denormal numbers,
        // which many processors handle slowly.
        if (std::fabs(v) < 1e-15)
            v = 0.0;
    };
    for (int k = 0; k < count; ++k)
    {
        const Section& q = sections[k];
        // Both channels in one loop: two independent recursions.
        double s[2][2] = { { state[k][0][0], state[k][0][1] }, { state[k][1][0], state[k][1][1] } };
        float* x0 = channels[0];
        float* x1 = chans > 1 ? channels[1] : nullptr;
        for (int i = 0; i < n; ++i)
        {
            x0[i] = q.step(x0[i], s[0]);
            if (x1 != nullptr)
                x1[i] = q.step(x1[i], s[1]);
        }
        for (int c = 0; c < chans; ++c)
        {
            // One bad value would stay in the recursion for good, so this channel's section
            // restarts from silence in the next block.
            if (notFinite(s[c][0]) || notFinite(s[c][1]))
                s[c][0] = s[c][1] = 0.0;
            clean(s[c][0]);
            clean(s[c][1]);
            state[k][c][0] = s[c][0];
            state[k][c][1] = s[c][1];
        }
    }
}
} // namespace corvanel::rigplayer
