#include "neural/SlimmableWaveNet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using nlohmann::json;

constexpr int kBlock = 256;

// The usual capture size (two arrays of ten layers, 16 then 8 channels, kernel 3), both arrays
// slimmable in quarters.
std::unique_ptr<neural::DSP> standard_slimmable_wavenet()
{
    const json dilations = json::array({ 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 });
    json first = { { "input_size", 1 }, { "condition_size", 1 }, { "channels", 16 }, { "head_size", 8 },
                   { "head_bias", false }, { "kernel_size", 3 }, { "dilations", dilations },
                   { "activation", "Tanh" },
                   { "slimmable", { { "method", "slice_channels_uniform" },
                                    { "kwargs", { { "allowed_channels", { 4, 8, 12, 16 } } } } } } };
    json second = first;
    second["slimmable"]["kwargs"]["allowed_channels"] = { 2, 4, 6, 8 };
    second["input_size"] = 16;
    second["channels"] = 8;
    second["head_size"] = 1;
    second["head_bias"] = true;
    const int count = 16 + 10 * (16 * 16 * 3 + 16 + 16 + 16 * 16 + 16) + 16 * 8 + 16 * 8
                      + 10 * (8 * 8 * 3 + 8 + 8 + 64 + 8) + 8 + 1 + 1;
    std::vector<float> weights(static_cast<size_t>(count));
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = 0.2f * std::sin(0.37f * static_cast<float>(i));
    const json d = { { "version", "0.5.4" }, { "architecture", "WaveNet" },
                     { "config", { { "layers", { first, second } }, { "head_scale", 0.02 } } },
                     { "weights", weights }, { "sample_rate", 48000 } };
    return neural::model_from_json(d);
}

// Argument: the slimmable size in percent (25 plays 8 and 4 channels, 100 the full model).
void BM_SlimmableWaveNet(benchmark::State& state)
{
    auto model = standard_slimmable_wavenet();
    model->reset(48000.0, kBlock);
    std::vector<float> x(kBlock), y(kBlock);
    for (int i = 0; i < kBlock; ++i)
        x[static_cast<size_t>(i)] = 0.3f * std::sin(0.01f * static_cast<float>(i));
    float* in = x.data();
    float* out = y.data();
    dynamic_cast<neural::SlimmableModel&>(*model).set_slimmable_size(static_cast<double>(state.range(0)) / 100.0);
    model->process(&in, &out, kBlock); // picks the model for that size up
    for (auto _ : state)
    {
        model->process(&in, &out, kBlock);
        benchmark::DoNotOptimize(y.data());
    }
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    state.counters["ns_per_sample"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rt_factor_48k"] = benchmark::Counter(frames / 48000.0, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(BM_SlimmableWaveNet)->Arg(25)->Arg(100);
