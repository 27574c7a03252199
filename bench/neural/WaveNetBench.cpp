#include "neural/Registry.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using nlohmann::json;

// Two arrays of ten layers (16 then 8 channels, kernel 3, dilations 1..512), the usual capture size.
std::unique_ptr<neural::DSP> standard_wavenet(const char* activation)
{
    const json dilations = json::array({ 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 });
    json first = { { "input_size", 1 }, { "condition_size", 1 }, { "channels", 16 }, { "head_size", 8 },
                   { "head_bias", false }, { "kernel_size", 3 }, { "dilations", dilations },
                   { "activation", activation } };
    json second = first;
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
