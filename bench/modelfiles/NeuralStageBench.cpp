/*
 * Measures sample-rate conversion by itself and inside a whole stage. The first benchmark pushes a
 * block into one RateResampler and pulls out what is ready. The second loads a tiny model marked
 * as 48000 Hz and runs the stage at the host rate, so the 48000 case is the comparison for 44100
 * and 96000.
 */
#include "modelfiles/NeuralStage.h"
#include "modelfiles/RateResampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using corvanel::neural::NeuralStage;
using corvanel::neural::RateResampler;

// args: input rate, output rate, block; time per output sample of one direction.
void BM_RateResampler(benchmark::State& state)
{
    const double in = static_cast<double>(state.range(0)), out = static_cast<double>(state.range(1));
    const int block = static_cast<int>(state.range(2));
    RateResampler r;
    r.setup(in, out, 2 * block + 16);
    // Room for four blocks of output; the steepest ratio registered, 48000 to 96000, yields about
    // two.
    std::vector<float> x(static_cast<size_t>(block)), y(static_cast<size_t>(4 * block));
    for (int i = 0; i < block; ++i)
        x[static_cast<size_t>(i)] = std::sin(0.05f * static_cast<float>(i));
    long produced = 0;
    for (auto _ : state)
    {
        r.push(x.data(), block);
        // The count pulled need not be the same each time: 256 samples at 44100 Hz correspond to
        // 278.6 at 48000 Hz. The returned counts are therefore summed for the items processed.
        produced += r.pull(y.data(), static_cast<int>(y.size()));
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(produced);
}

// The whole stage around a pass-through model: both resampling directions per host sample.
void BM_NeuralStage(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    // A negative slope of 1 makes LeakyReLU the identity, so the activation does not bend the
    // signal.
    const std::string model = R"({"version":"0.5.4","architecture":"WaveNet","sample_rate":48000,
        "config":{"head_scale":1,"layers":[{"input_size":1,"condition_size":1,"channels":1,"head_size":1,
        "head_bias":false,"kernel_size":1,"dilations":[1],"activation":{"type":"LeakyReLU","negative_slope":1}}]},
        "weights":[1,1,0,0,0,0,1,1]})";
    NeuralStage stage;
    stage.prepare(rate, block, 1);
    stage.loadNow(model.data(), model.size(), 0.0f);
    std::vector<float> x(static_cast<size_t>(block));
    for (auto _ : state)
    {
        // The stage gets this one buffer to work on, so the input is written afresh on each pass,
        // and the sines are timed too.
        for (int i = 0; i < block; ++i)
            x[static_cast<size_t>(i)] = std::sin(0.05f * static_cast<float>(i));
        float* p = x.data();
        stage.process(&p, 1, block, true);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
}
} // namespace

BENCHMARK(BM_RateResampler)->Args({ 44100, 48000, 256 })->Args({ 48000, 44100, 256 })->Args({ 96000, 48000, 256 })->Args({ 48000, 96000, 256 });
BENCHMARK(BM_NeuralStage)->Args({ 44100, 256 })->Args({ 96000, 256 })->Args({ 48000, 256 });
