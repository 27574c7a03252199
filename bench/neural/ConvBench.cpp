/*
 * Times a one-dimensional convolution with equal input and output channels at several widths,
 * kernel lengths and block sizes.
 */
#include "neural/Conv.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// args: channels, kernel size, block size
void BM_Conv1D(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const int kernel = static_cast<int>(state.range(1));
    const int block = static_cast<int>(state.range(2));
    neural::Conv1D conv;
    conv.set_size(channels, channels, kernel, true, 8, 1);
    // One weight per input channel, output channel and tap, then one bias per output channel: 16
    // channels with kernel 3 need 768 + 16 = 784.
    std::vector<float> w(static_cast<size_t>(channels * channels * kernel + channels), 0.01f);
    neural::WeightIterator it(w);
    conv.set_weights(it);
    conv.set_max_block_size(block);
    neural::Matrix x = neural::Matrix::Random(channels, block);
    for (auto _ : state)
    {
        conv.process(x, block);
        benchmark::DoNotOptimize(conv.output().data());
    }
    state.SetItemsProcessed(state.iterations() * block);
}
} // namespace

BENCHMARK(BM_Conv1D)->Args({ 16, 3, 64 })->Args({ 16, 3, 512 })->Args({ 8, 3, 64 })->Args({ 16, 6, 128 });
