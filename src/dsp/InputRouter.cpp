/*
 * Routes device inputs to outputs through a gain matrix of three rows and meters each mapped input
 * on the way. process() first raises the peaks from the raw inputs, then picks up the route word,
 * renders the rows and ends a finished glide by copying the targets into the current gains. The
 * live lists are derived from both matrices, so code that replaces either one calls refreshLive()
 * afterwards. The route word and the peaks are atomics, while the matrices and the fade state are
 * plain members that belong to the thread running process().
 */
#include "dsp/InputRouter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dsp
{
namespace
{
int decodeMode (std::int32_t word) noexcept
{
    // Word 0x00020305 decodes to mode 2, first input 3 and second input 5; an unknown mode such as
    // 7 becomes 0, a single input.
    const int m = (int) (((std::uint32_t) word >> 16) & 0xffu);
    return m == 1 || m == 2 ? m : 0;
}

int decodeInput (std::int32_t word, int shift) noexcept
{
    return (int) (((std::uint32_t) word >> shift) & 0xffu);
}

float towards (float g, float t, float step) noexcept
{
    // The min and max land the gain exactly on t, which lets renderRow() end its ramp on g == t.
    return g < t ? std::min (g + step, t) : std::max (g - step, t);
}

// The largest absolute sample; a NaN never raises it. Eight lanes at a time.
float peakOf (const float* x, int n) noexcept
{
    typedef float Lanes __attribute__ ((vector_size (32)));
    Lanes acc {};
    int k = 0;
    for (; k + 8 <= n; k += 8)
    {
        Lanes v;
        // memcpy loads eight floats without needing the alignment that Lanes has.
        std::memcpy (&v, x + k, sizeof v);
        const Lanes a = v < 0.0f ? -v : v;
        acc = a > acc ? a : acc;
    }
    float m = 0.0f;
    for (int j = 0; j < 8; ++j)
        m = acc[j] > m ? acc[j] : m;
    for (; k < n; ++k)
    {
        const float a = std::fabs (x[k]);
        m = a > m ? a : m;
    }
    return m;
}
} // namespace

void InputRouter::refreshLive() noexcept
{
    for (int row = 0; row < rows; ++row)
    {
        std::int32_t n = 0;
        // Targets count too, so an input fading in from 0 is listed before its first step.
        for (int c = 0; c < maxInputs; ++c)
            if (current[(std::size_t) row][(std::size_t) c] > 0.0f || target[(std::size_t) row][(std::size_t) c] > 0.0f)
                live[(std::size_t) row][(std::size_t) n++] = (std::int8_t) c;
        liveCount[(std::size_t) row] = n;
    }
}

void InputRouter::clear() noexcept
{
    routeWord.store (0, std::memory_order_relaxed);
    for (auto& p : peaks)
        p.store (0.0f, std::memory_order_relaxed);
    for (auto& r : current)
        r.fill (0.0f);
    for (auto& r : target)
        r.fill (0.0f);
    routeMode = 0;
    routeFirst = routeSecond = 0;
    fadeRemaining = 0;
    // Word 0 means single input 0, so the forced apply in prepare() leaves each row taking input 0
    // at gain 1.
    prepare (48000.0, ~std::uint64_t { 0 });
}

void InputRouter::prepare (double sampleRate, std::uint64_t activeMask) noexcept
{
    std::int32_t slot = 0;
    for (int i = 0; i < maxInputs; ++i)
    {
        // Slots number the active inputs without gaps: mask 0b1011 gives inputs 0, 1 and 3 the
        // slots 0, 1 and 2, while input 2 gets -1 and is treated as absent.
        const bool active = ((activeMask >> i) & 1u) != 0;
        slots[(std::size_t) i] = active ? slot : -1;
        if (active)
            mapped[(std::size_t) slot++] = (std::int8_t) i;
    }
    mappedCount = slot;
    clearPeaks();
    const double rate = std::isfinite (sampleRate) ? std::max (sampleRate, 1.0) : 48000.0;
    // The gain change per sample for a full move from 0 to 1; 1 / 960 at 48000 Hz.
    step = (float) (1.0 / (rate * 0.02));
    applyWord (routeWord.load (std::memory_order_relaxed), true);
    current = target;
    fadeRemaining = 0;
    settled = true;
    refreshLive();
}

void InputRouter::buildTarget (int mode, int first, int second) noexcept
{
    for (auto& r : target)
        r.fill (0.0f);
    // Adding instead of storing lets a summed route that names one input twice reach 0.5 + 0.5 =
    // 1.
    auto add = [this] (int row, int input, float g) {
        if (validInput (input))
            target[(std::size_t) row][(std::size_t) input] += g;
    };
    for (int row = 0; row < rows; ++row)
    {
        if (mode == summed)
        {
            add (row, first, 0.5f);
            add (row, second, 0.5f);
        }
        else if (mode == stereo)
        {
            // Row 2 gets no gain in this mode, so the further outputs are silent.
            if (row == 0)
                add (row, first, 1.0f);
            else if (row == 1)
                add (row, second, 1.0f);
        }
        else
            add (row, first, 1.0f);
    }
}

void InputRouter::setRoute (int mode, int first, int second) noexcept
{
    buildTarget (mode, first, second);
    // About 960 samples at 48000 Hz, with two spare for rounding in the repeated float steps.
    fadeRemaining = (std::int32_t) std::ceil (1.0 / (double) step) + 2;
    settled = false;
    refreshLive();
}

void InputRouter::applyWord (std::int32_t word, bool force) noexcept
{
    const int mode = decodeMode (word);
    const int first = decodeInput (word, 8);
    const int second = decodeInput (word, 0);
    // The second input is ignored in single mode, so changing it there starts no glide. The
    // comparison is with the last applied word, so a route set directly through setRoute() stays
    // until the word changes.
    const bool changed = mode != routeMode || first != routeFirst || (mode != single && second != routeSecond);
    if (! changed && ! force)
        return;
    if (force)
    {
        buildTarget (mode, first, second);
        refreshLive();
    }
    else
        setRoute (mode, first, second);
    routeMode = (std::uint8_t) mode;
    routeFirst = first;
    routeSecond = second;
}

void InputRouter::renderRow (int row, const float* const* inputs, int numInputs, float* dest, int numSamples) noexcept
{
    auto& cur = current[(std::size_t) row];
    const auto& tgt = target[(std::size_t) row];
    bool written = false;  // the first steady input writes the lane instead of adding to zeros
    const auto& inputsOfRow = live[(std::size_t) row];
    for (int k = 0; k < liveCount[(std::size_t) row]; ++k)
    {
        const int c = inputsOfRow[(std::size_t) k];
        float g = cur[(std::size_t) c];
        const float t = tgt[(std::size_t) c];
        if (! (g > 0.0f || t > 0.0f))
            continue;
        const int s = slots[(std::size_t) c];
        const float* src = dest != nullptr && inputs != nullptr && s >= 0 && s < numInputs ? inputs[s] : nullptr;
        if (src == nullptr)
        {
            // Only the gain moves, as it would sample by sample.
            const double moved = (double) step * numSamples;
            g = g < t ? (float) std::min ((double) g + moved, (double) t) : (float) std::max ((double) g - moved, (double) t);
        }
        else if (! written && g == t)
        {
            for (int i = 0; i < numSamples; ++i)
                dest[i] = g * src[i];
            written = true;
        }
        else
        {
            // The ramp adds to the lane, so it must be zeroed first when no earlier input has
            // written it.
            if (! written)
                std::memset (dest, 0, sizeof (float) * (std::size_t) numSamples);
            written = true;
            int i = 0;
            for (; i < numSamples && g != t; ++i)
            {
                g = towards (g, t, step);
                dest[i] += g * src[i];
            }
            for (; i < numSamples; ++i)
                dest[i] += g * src[i];
        }
        cur[(std::size_t) c] = g;
    }
    if (dest != nullptr && ! written)
        std::memset (dest, 0, sizeof (float) * (std::size_t) numSamples);
}

void InputRouter::process (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                           int numSamples) noexcept
{
    if (numSamples < 1)
        return;
    if (inputs == nullptr)
        numInputs = 0;
    if (outputs == nullptr)
        numOutputs = 0;

    for (int k = 0; k < mappedCount; ++k)
    {
        const int i = mapped[(std::size_t) k];
        const int s = slots[(std::size_t) i];
        if (s >= numInputs || inputs[s] == nullptr)
            continue;
        const float m = peakOf (inputs[s], numSamples);
        auto& p = peaks[(std::size_t) i];
        float stored = p.load (std::memory_order_relaxed);
        // If takePeak() swaps in 0 between the load and this exchange, the exchange fails, stored
        // is reloaded and the peak is tried again.
        while (stored < m && ! p.compare_exchange_weak (stored, m, std::memory_order_relaxed))
        {
        }
    }

    applyWord (routeWord.load (std::memory_order_relaxed), false);

    float* dest0 = numOutputs >= 1 ? outputs[0] : nullptr;
    float* dest1 = numOutputs >= 2 ? outputs[1] : nullptr;
    int further = -1;
    // Row 2 is mixed once, into the first non-null output from index 2 up; the others receive
    // copies.
    for (int o = 2; o < numOutputs; ++o)
        if (outputs[o] != nullptr)
        {
            further = o;
            break;
        }
    float* dest2 = further >= 0 ? outputs[further] : nullptr;

    // The rows read the same inputs one after another, so an output buffer must not double as an
    // input that a later row still needs.
    renderRow (0, inputs, numInputs, dest0, numSamples);
    renderRow (1, inputs, numInputs, dest1, numSamples);
    renderRow (2, inputs, numInputs, dest2, numSamples);
    if (dest2 != nullptr)
        for (int o = further + 1; o < numOutputs; ++o)
            if (outputs[o] != nullptr && outputs[o] != dest2)
                std::memcpy (outputs[o], dest2, sizeof (float) * (std::size_t) numSamples);

    fadeRemaining = std::max (0, fadeRemaining - numSamples);
    // The snap removes rounding left over from the ramp, and the new lists drop inputs that have
    // faded to 0. settled limits this to once per glide.
    if (fadeRemaining == 0 && ! settled)
    {
        current = target;
        settled = true;
        refreshLive();
    }
}

float InputRouter::getPeak (int input) const noexcept
{
    return validInput (input) ? peaks[(std::size_t) input].load (std::memory_order_relaxed) : 0.0f;
}

void InputRouter::clearPeak (int input) noexcept
{
    if (validInput (input))
        peaks[(std::size_t) input].store (0.0f, std::memory_order_relaxed);
}

void InputRouter::clearPeaks() noexcept
{
    for (auto& p : peaks)
        p.store (0.0f, std::memory_order_relaxed);
}
} // namespace dsp
