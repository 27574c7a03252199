/*
 * Measures the convolver per block in two states: settled on one IR, and while IRs keep being
 * replaced. Both prepare the convolver for the longest IR they use, set a first one and run enough
 * blocks to settle before the timed loop. The steady case also takes its own clock readings, from
 * which it derives how far the slow blocks lie from the mean.
 */
#include "dsp/IrConvolver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// Noise with a fixed seed, so a given length yields the same IR in each run. The decay is scaled
// to n: the envelope ends near exp(-4), about 0.018 of its start, at any length.
std::vector<float> ir (int n)
{
    std::mt19937 rng (1);
    std::normal_distribution<float> d (0.0f, 1.0f);
    std::vector<float> h (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        h[static_cast<size_t> (i)] = d (rng) * std::exp (-4.0f * i / n) * 0.01f;
    return h;
}

// Steady cost of one block; items are samples per channel. Args: IR milliseconds, channels, block.
void BM_IrConvolver_Process (benchmark::State& state)
{
    const double seconds = state.range (0) * 0.001;
    const int channels = static_cast<int> (state.range (1));
    const int block = static_cast<int> (state.range (2));
    dsp::IrConvolver conv;
    conv.prepare (48000.0, block, channels, seconds);
    const auto h = ir (static_cast<int> (48000 * seconds));
    const float* irs[] = { h.data() };
    conv.setImpulse (irs, 1, static_cast<int> (h.size()), 48000.0);
    std::vector<std::vector<float>> buf (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (block)));
    // With one channel both entries point at the same buffer, and process is told to use one.
    float* io[2] = { buf[0].data(), buf.back().data() };
    std::mt19937 rng (2);
    std::uniform_real_distribution<float> amp (-0.5f, 0.5f);
    // Past the first crossfade, so that steady processing is measured.
    for (int i = 0; i < 48000 / block + 1; ++i)
        conv.process (io, channels, block);
    std::vector<double> times;
    times.reserve (1 << 20);
    for (auto _ : state)
    {
        for (auto& ch : buf)
            for (auto& v : ch)
                v = amp (rng);
        const auto t0 = std::chrono::steady_clock::now();
        conv.process (io, channels, block);
        const double t = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        // Stays within the reserved room, so no reallocation lands in the run; blocks beyond that
        // are left out of the p99 figure but still count as items.
        if (times.size() < times.capacity())
            times.push_back (t);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * block);
    // The spread tail keeps the dear blocks close to the mean one (p99, as the maximum
    // mostly measures the scheduler).
    if (times.size() >= 100)
    {
        double total = 0.0;
        for (double t : times)
            total += t;
        // Only the element at the 99% position needs to be in its sorted place, so a full sort is
        // spared: index 990 of 1000 times, or 99, the largest, of 100.
        std::nth_element (times.begin(), times.begin() + static_cast<std::ptrdiff_t> (times.size() * 99 / 100), times.end());
        state.counters["p99_over_mean"] = times[times.size() * 99 / 100] / (total / static_cast<double> (times.size()));
    }
}

// Cost while an IR is swapped in (warm-up of the spread tail, then the crossfade), per block.
void BM_IrConvolver_Swap (benchmark::State& state)
{
    const int block = static_cast<int> (state.range (0));
    dsp::IrConvolver conv;
    conv.prepare (48000.0, block, 2, 5.0);
    const auto a = ir (240000), b = ir (239000);
    const float* ia[] = { a.data() };
    const float* ib[] = { b.data() };
    conv.setImpulse (ia, 1, 240000, 48000.0);
    std::vector<float> l (static_cast<size_t> (block), 0.25f), r (static_cast<size_t> (block), -0.25f);
    float* io[] = { l.data(), r.data() };
    for (int i = 0; i < 96000 / block; ++i)
        conv.process (io, 2, block);
    bool useB = true;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Handing over an IR is untimed and happens only when applyPending returns true; the timed
        // part is the process call alone.
        if (conv.applyPending())
            conv.setImpulse (useB ? ib : ia, 1, useB ? 239000 : 240000, 48000.0);
        useB = ! useB;
        state.ResumeTiming();
        conv.process (io, 2, block);
    }
    state.SetItemsProcessed (state.iterations() * block);
}
} // namespace

BENCHMARK (BM_IrConvolver_Process)
    ->ArgsProduct ({ { 100, 1000, 5000 }, { 1, 2 }, { 64, 256 } })
    ->Args ({ 5000, 2, 16 })
    ->Args ({ 5000, 2, 37 })
    ->Args ({ 5000, 2, 1024 });
BENCHMARK (BM_IrConvolver_Swap)->Arg (64)->Arg (256);
