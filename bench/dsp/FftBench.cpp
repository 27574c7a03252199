#include "dsp/ComplexFft.h"
#include "dsp/RealFft.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
std::vector<float> signal (int n)
{
    std::vector<float> v (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        v[static_cast<size_t> (i)] = std::sin (0.37f * i) + 0.25f * std::cos (1.9f * i);
    return v;
}

void BM_RealFft_Forward (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    dsp::RealFft fft;
    fft.init (n);
    const auto x = signal (n);
    std::vector<float> spec (static_cast<size_t> (n));
    for (auto _ : state)
    {
        fft.forward (x.data(), spec.data());
        benchmark::ClobberMemory();
    }
}

void BM_RealFft_Inverse (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    dsp::RealFft fft;
    fft.init (n);
    const auto x = signal (n);
    std::vector<float> spec (static_cast<size_t> (n)), back (static_cast<size_t> (n));
    fft.forward (x.data(), spec.data());
    for (auto _ : state)
    {
        fft.inverse (spec.data(), back.data());
        benchmark::ClobberMemory();
    }
}

// One spectrum product of n/2 + 1 bins.
void BM_RealFft_MultiplyAccumulate (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    dsp::RealFft fft;
    fft.init (n);
    const auto x = signal (n);
    std::vector<float> a (static_cast<size_t> (n)), acc (static_cast<size_t> (n), 0.0f);
    fft.forward (x.data(), a.data());
    for (auto _ : state)
    {
        fft.multiplyAccumulate (a.data(), a.data(), acc.data());
        benchmark::ClobberMemory();
    }
}

void BM_ComplexFft_ForwardReal (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    dsp::ComplexFft fft (n);
    const auto x = signal (n);
    std::vector<float> spec (static_cast<size_t> (n));
    for (auto _ : state)
    {
        fft.forwardReal (x.data(), spec.data());
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (BM_RealFft_Forward)->RangeMultiplier (2)->Range (256, 4096);
BENCHMARK (BM_RealFft_Inverse)->RangeMultiplier (2)->Range (256, 4096);
BENCHMARK (BM_RealFft_MultiplyAccumulate)->RangeMultiplier (2)->Range (256, 4096);
BENCHMARK (BM_ComplexFft_ForwardReal)->Arg (4096)->Arg (16384);
