/*
 * Times a WaveNet whose channel count can be cut down while loaded, at a quarter of its width and
 * at full width. The allowed channel counts are added to the JSON description before the model is
 * built from it. The model is then reset, given its size and run once, all ahead of the timed
 * loop.
 */
#include "neural/SlimmableWaveNet.h"

#include "StandardCapture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using nlohmann::json;

constexpr int kBlock = 256;

// The usual capture size, both arrays slimmable in quarters.
std::unique_ptr<neural::DSP> standard_slimmable_wavenet()
{
    return neural::model_from_json(qvtest::standardCaptureDescription("Tanh", [](json& array, int index) {
        // The largest entry is the array's full width, 16 channels for the first array and 8 for
        // the second.
        const json allowed = index == 0 ? json::array({ 4, 8, 12, 16 }) : json::array({ 2, 4, 6, 8 });
        array["slimmable"] = { { "method", "slice_channels_uniform" }, { "kwargs", { { "allowed_channels", allowed } } } };
    }));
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
    // The argument is a percentage, so 25 becomes 0.25. The cast is to a reference: a model that
    // is not slimmable would throw here instead of being timed at full size.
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
