/*
 * Averages groups of samples down to at most about 48 kHz and publishes the averages through
 * atomics to a lock-free reader. prepare() sets the group size and hold time, and push() carries
 * unfinished groups from one call to the next. Each push announces how far it may write, stores
 * the entries, then releases the new count.
 */
#include "dsp/ScopeHistory.h"

#include <algorithm>
#include <cmath>

namespace dsp
{
ScopeHistory::ScopeHistory() : lanes (new std::atomic<float>[2 * ringSize])
{
    for (int i = 0; i < 2 * ringSize; ++i)
        lanes[static_cast<size_t> (i)].store (0.0f, std::memory_order_relaxed);
}

void ScopeHistory::prepare (double sampleRate) noexcept
{
    // The 1e-9 keeps exact multiples from rounding up: 96000 gives 2, 44100 gives 1.
    const double ratio = sampleRate > 0.0 && std::isfinite (sampleRate) ? std::ceil (sampleRate / 48000.0 - 1e-9) : 1.0;
    decimation = static_cast<int> (std::clamp (ratio, 1.0, 1048576.0));
    decimatedRate = sampleRate / decimation;
    holdEntries = std::max (1, static_cast<int> (std::lround (decimatedRate * 0.25)));
    dryAccumulator = 0.0f;
    diffAccumulator = 0.0f;
    groupCount = 0;
    written.store (0, std::memory_order_release);
    expected.store (0, std::memory_order_release);
    // Starts paused, so nothing is recorded before the first audible group.
    silentRun = holdEntries + 1;
}

void ScopeHistory::push (const float* dry, const float* wet, int count) noexcept
{
    if (dry == nullptr || wet == nullptr || count <= 0)
        return;
    const std::uint32_t start = written.load (std::memory_order_relaxed);
    std::uint32_t index = start;
    // An upper bound, stored before any overwriting, since silent groups may write nothing. With
    // decimation 2, groupCount 1 and count 5 it is start + 3.
    expected.store (start + static_cast<std::uint32_t> ((count + groupCount) / decimation), std::memory_order_release);
    const float groupSize = static_cast<float> (decimation);
    for (int i = 0; i < count; ++i)
    {
        dryAccumulator += dry[i];
        diffAccumulator += wet[i] - dry[i];
        if (++groupCount < decimation)
            continue;
        const float dryAvg = dryAccumulator / groupSize;
        const float diffAvg = diffAccumulator / groupSize;
        dryAccumulator = 0.0f;
        diffAccumulator = 0.0f;
        groupCount = 0;
        const bool silent = std::abs (dryAvg) < 1e-4f && std::abs (diffAvg) < 1e-4f;
        // Saturates at holdEntries + 1, so long silence cannot overflow the counter.
        silentRun = silent ? std::min (holdEntries, silentRun) + 1 : 0;
        if (silentRun <= holdEntries)
        {
            lanes[index & ringMask].store (dryAvg, std::memory_order_relaxed);
            lanes[ringSize + (index & ringMask)].store (diffAvg, std::memory_order_relaxed);
            ++index;
        }
    }
    if (index != start)
        written.store (index, std::memory_order_release);
}
} // namespace dsp
