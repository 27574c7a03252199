/*
 * Times dsp::resampleWindowedSinc on a synthetic decaying sine that is built once, outside the
 * timed loop, for several rate pairs and lengths.
 */
#include "dsp/Resampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// Whole-buffer conversion of an IR; args: input rate, output rate, input milliseconds.
void BM_ResampleWindowedSinc (benchmark::State& state)
{
    const double from = static_cast<double> (state.range (0)), to = static_cast<double> (state.range (1));
    // 44100 Hz and 100 ms give 4410 input samples.
    const int n = static_cast<int> (from * state.range (2) / 1000.0);
    std::vector<float> x (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t> (i)] = std::exp (-3.0f * i / n) * std::sin (0.1f * i);
    for (auto _ : state)
        benchmark::DoNotOptimize (dsp::resampleWindowedSinc (x.data(), n, from, to));
    // Items are output samples: 4410 from 44100 to 48000 Hz count as 4800 per iteration.
    state.SetItemsProcessed (state.iterations() * static_cast<long long> (n * to / from));
}
} // namespace

BENCHMARK (BM_ResampleWindowedSinc)
    ->Args ({ 44100, 48000, 100 })
    ->Args ({ 44100, 48000, 5000 })
    ->Args ({ 48000, 44100, 5000 })
    ->Args ({ 44100, 47999, 1000 })
    ->Unit (benchmark::kMillisecond);
