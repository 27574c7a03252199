#include "neural/Registry.h"

#include "StandardCapture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using nlohmann::json;

std::unique_ptr<neural::DSP> standard_wavenet(const char* activation)
{
    return neural::model_from_json(qvtest::standardCaptureDescription(activation));
}

void BM_WaveNetStandard(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    auto model = standard_wavenet("Tanh");
    model->reset(48000.0, block);
    std::vector<float> x(static_cast<size_t>(block)), y(static_cast<size_t>(block));
    for (int i = 0; i < block; ++i)
        x[static_cast<size_t>(i)] = 0.3f * std::sin(0.01f * static_cast<float>(i));
    float* in = x.data();
    float* out = y.data();
    for (auto _ : state)
    {
        model->process(&in, &out, block);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
    // Seconds per sample; real-time factor at 48 kHz is 1 / (48000 x this).
    state.counters["s_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * block),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(BM_WaveNetStandard)->Arg(32)->Arg(64)->Arg(128)->Arg(512)->Arg(2048);
