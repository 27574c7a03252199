#include "neural/Registry.h"
#include "neural/WaveNetConfig.h"
#include "neural/WaveNetLayers.h"

#include "StandardCapture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

// Multiply-adds per sample of a description's layers (input rechannel, dilated convolutions,
// condition mix-ins, 1x1 convolutions and head rechannel of every array).
double multiply_adds_per_sample(const json& description)
{
    double total = 0.0;
    for (const auto& a : description.at("config").at("layers"))
    {
        const double in = a.at("input_size"), c = a.at("channels"), cond = a.at("condition_size");
        const double head = a.at("head_size"), k = a.at("kernel_size");
        const double gates = a.value("gated", false) ? 2.0 : 1.0;
        const double layers = static_cast<double>(a.at("dilations").size());
        total += in * c + layers * (gates * c * c * k + gates * cond * c + c * c) + c * head;
    }
    return total;
}

// FLOP per second of this core's AVX2 FMA units: twelve independent eight-lane chains of fused
// multiply-adds, the best of several timings. Taken for each benchmark right before it runs,
// as the core's clock follows the machine's load.
double fma_peak_flops()
{
    const double peak = [] {
        using v8 = float __attribute__((vector_size(32)));
        constexpr int chains = 12;
        constexpr long rounds = 2000000;
        double best = 0.0;
        for (int trial = 0; trial < 5; ++trial)
        {
            v8 acc[chains];
            for (int k = 0; k < chains; ++k)
                acc[k] = v8 {} + (1.0f + 0.001f * static_cast<float>(k));
            const v8 m = v8 {} + 0.9999999f, add = v8 {} + 1e-7f;
            const auto start = std::chrono::steady_clock::now();
            for (long r = 0; r < rounds; ++r)
                for (int k = 0; k < chains; ++k)
                    acc[k] = acc[k] * m + add;
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            for (int k = 0; k < chains; ++k)
                benchmark::DoNotOptimize(acc[k]);
            best = std::max(best, static_cast<double>(rounds) * chains * 8 * 2 / seconds);
        }
        return best;
    }();
    return peak;
}

// The standard capture by block size: time per sample, real-time factor at 48 kHz and the
// share of the core's FMA peak that the layers' multiply-adds reach.
void BM_WaveNet(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const auto description = qvtest::standardCaptureDescription("Tanh");
    auto model = neural::model_from_json(description);
    model->reset(48000.0, block);
    std::vector<float> x(static_cast<size_t>(block)), y(static_cast<size_t>(block));
    for (int i = 0; i < block; ++i)
        x[static_cast<size_t>(i)] = 0.3f * std::sin(0.01f * static_cast<float>(i));
    float* in = x.data();
    float* out = y.data();
    const double peak = fma_peak_flops();
    for (auto _ : state)
    {
        model->process(&in, &out, block);
        benchmark::DoNotOptimize(y.data());
    }
    const double frames = static_cast<double>(state.iterations()) * block;
    const double flop_per_sample = 2.0 * multiply_adds_per_sample(description);
    state.counters["ns_per_sample"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rtf"] = benchmark::Counter(frames / 48000.0, benchmark::Counter::kIsRate);
    state.counters["peak_fraction"] = benchmark::Counter(frames * flop_per_sample / peak, benchmark::Counter::kIsRate);
}

// Residual layers of the standard capture's kind (Tanh, no gating, condition of one channel)
// as their array runs them: ten of them (dilations 1..512) between the array's input
// rechannel and its head, which they share as in a capture. Args: channels, kernel size,
// block size. peak_fraction counts all the array's multiply-adds.
void BM_WaveNetLayer(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0)), kernel = static_cast<int>(state.range(1));
    const int block = static_cast<int>(state.range(2));
    const json array = { { "input_size", 1 }, { "condition_size", 1 }, { "channels", channels }, { "head_size", 1 },
                         { "head_bias", false }, { "kernel_size", kernel }, { "dilations", json::array({ 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 }) },
                         { "activation", "Tanh" } };
    const auto config = neural::wavenet::parse_wavenet_config({ { "layers", { array } }, { "head_scale", 1.0 } }, 48000.0);
    neural::wavenet::LayerArray layers(config->layers.at(0));
    layers.set_max_block_size(block);
    constexpr int count = 10;
    const int multiply_adds = channels + count * (channels * channels * kernel + channels + channels * channels) + channels;
    std::vector<float> weights(static_cast<size_t>(multiply_adds + count * 2 * channels));
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = 0.2f * std::sin(0.37f * static_cast<float>(i));
    neural::WeightIterator it(weights);
    layers.set_weights(it);
    neural::Matrix x(1, block), condition(1, block);
    for (int t = 0; t < block; ++t)
    {
        condition(0, t) = 0.3f * std::sin(0.01f * static_cast<float>(t));
        x(0, t) = 0.5f * std::sin(0.013f * static_cast<float>(t));
    }
    const double peak = fma_peak_flops();
    for (auto _ : state)
    {
        layers.process(x, condition, block);
        benchmark::DoNotOptimize(layers.head_output().data());
    }
    const double frames = static_cast<double>(state.iterations()) * block;
    const double flop_per_frame = 2.0 * multiply_adds;
    state.counters["ns_per_sample"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_fraction"] = benchmark::Counter(frames * flop_per_frame / peak, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(BM_WaveNetLayer)->ArgsProduct({ { 8, 16 }, { 3 }, { 64, 512 } });
BENCHMARK(BM_WaveNet)->Arg(32)->Arg(64)->Arg(128)->Arg(512)->Arg(2048);
BENCHMARK(BM_WaveNetStandard)->Arg(32)->Arg(64)->Arg(128)->Arg(512)->Arg(2048);
