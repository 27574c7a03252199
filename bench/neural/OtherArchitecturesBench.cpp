/*
 * Measures LSTM, linear and convolutional models on one channel at 48 kHz. Each benchmark builds
 * its model from seeded random weights and hands it to run, which processes the same noise block
 * repeatedly and turns the frames into two counters.
 */
#include "neural/ConvNet.h"
#include "neural/LSTM.h"
#include "neural/Linear.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr int kBlock = 256;

std::vector<float> random_weights(size_t n, float scale)
{
    // The fixed seed gives the same weights on every run, so figures stay comparable.
    std::mt19937 gen(42);
    std::uniform_real_distribution<float> d(-scale, scale);
    std::vector<float> w(n);
    for (auto& v : w)
        v = d(gen);
    return w;
}

// ns per sample and the real-time factor at 48 kHz, from the frames processed.
void run(benchmark::State& state, neural::DSP& model)
{
    std::vector<float> x(kBlock), y(kBlock);
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (auto& v : x)
        v = d(gen);
    float* in[] = { x.data() };
    float* out[] = { y.data() };
    model.set_max_block_size(kBlock);
    for (auto _ : state)
    {
        model.process(in, out, kBlock);
        benchmark::DoNotOptimize(y.data());
    }
    const double frames = static_cast<double>(state.iterations()) * kBlock;
    // The rate is billionths of a frame per second, and inverting it gives nanoseconds per frame:
    // 1,000,000 frames in 0.05 s make 0.02, inverted 50 ns.
    state.counters["ns_per_sample"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of audio per second of processing; the same 1,000,000 frames are 20.8 s of audio, so
    // the factor is about 417.
    state.counters["rt_factor_48k"] = benchmark::Counter(frames / 48000.0, benchmark::Counter::kIsRate);
}

void BM_LSTM(benchmark::State& state)
{
    const int hidden = static_cast<int>(state.range(0));
    neural::lstm::LSTM model(1, 1, 1, 1, hidden,
                             random_weights(neural::lstm::expected_weight_count(1, 1, hidden, 1), 0.2f), 48000.0);
    run(state, model);
}
BENCHMARK(BM_LSTM)->Arg(16)->Arg(24);

void BM_Linear(benchmark::State& state)
{
    const int taps = static_cast<int>(state.range(0));
    const auto impl = state.range(1) == 0 ? neural::linear::Implementation::direct : neural::linear::Implementation::fft;
    // One weight per tap and one more for the bias.
    neural::Linear model(1, 1, taps, true, random_weights(static_cast<size_t>(taps) + 1, 0.01f), 48000.0, impl);
    state.SetLabel(state.range(1) == 0 ? "direct" : "fft");
    run(state, model);
}
BENCHMARK(BM_Linear)->ArgsProduct({ { 256, 2048, 8192 }, { 0, 1 } });

void BM_ConvNet(benchmark::State& state)
{
    constexpr int channels = 16;
    const std::vector<int> dilations { 1, 2, 4, 8, 16, 32, 64, 128 };
    // The first block reads one channel and the other seven read 16, each with a kernel of 2 and
    // 16 biases; the head takes 16 weights and a bias. That is 48 + 7 x 528 + 17 = 3761. The 7 is
    // the number of dilations less one and has to change with that list.
    const size_t count = (channels * 2 + channels) + 7 * (channels * channels * 2 + channels) + channels + 1;
    neural::convnet::ConvNet model(1, 1, channels, dilations, false,
                                   neural::activations::ActivationConfig::of(neural::activations::ActivationType::Tanh),
                                   random_weights(count, 0.2f), 48000.0);
    run(state, model);
}
BENCHMARK(BM_ConvNet);
} // namespace
