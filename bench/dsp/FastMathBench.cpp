/*
 * Measures each fast math kernel by summing its results over the same 256 precomputed arguments,
 * so the time covers the calls and the additions but not the making of the arguments.
 */
#include "dsp/FastMath.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Per-sample cost of each kernel over a block of 256 varied arguments.
template <typename Fn>
void runPerSample (benchmark::State& state, double lo, double hi, Fn fn)
{
    constexpr int n = 256;
    std::vector<double> args (n);
    // Arguments are the midpoints of n equal steps, so neither limit is itself used: -100 to 100
    // gives -99.609375 up to 99.609375, and 1e-6 to 1e6 starts near 1953.
    for (int i = 0; i < n; ++i)
        args[static_cast<size_t> (i)] = lo + (hi - lo) * (i + 0.5) / n;
    for (auto _ : state)
    {
        double sum = 0.0;
        for (double x : args)
            sum += fn (x);
        // Using the sum keeps the compiler from dropping the calls as dead code.
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * n);
}

void BM_FastMath_Sin (benchmark::State& s) { runPerSample (s, -100.0, 100.0, [] (double x) { return fastmath::sin (x); }); }
void BM_FastMath_Log2 (benchmark::State& s) { runPerSample (s, 1e-6, 1e6, [] (double x) { return fastmath::log2 (x); }); }
void BM_FastMath_Log10 (benchmark::State& s) { runPerSample (s, 1e-6, 1e6, [] (double x) { return fastmath::log10 (x); }); }
void BM_FastMath_Exp2 (benchmark::State& s) { runPerSample (s, -30.0, 30.0, [] (double x) { return fastmath::exp2 (x); }); }
void BM_FastMath_Pow10 (benchmark::State& s) { runPerSample (s, -6.0, 6.0, [] (double x) { return fastmath::pow10 (x); }); }
void BM_FastMath_ToneHz (benchmark::State& s)
{
    runPerSample (s, 0.0, 100.0, [] (double x) { return static_cast<double> (fastmath::toneHz (static_cast<float> (x))); });
}
} // namespace

BENCHMARK (BM_FastMath_Sin);
BENCHMARK (BM_FastMath_Log2);
BENCHMARK (BM_FastMath_Log10);
BENCHMARK (BM_FastMath_Exp2);
BENCHMARK (BM_FastMath_Pow10);
BENCHMARK (BM_FastMath_ToneHz);
