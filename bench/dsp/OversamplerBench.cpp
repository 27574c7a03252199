/*
 * Times one upsample and downsample pair of a dsp::Oversampler on a stereo sine, for three pairs
 * of factor and tap count. The oversampler is prepared once, so its state carries over from one
 * iteration to the next.
 */
#include "dsp/Oversampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// Up and back down for a stereo block of 256; items are base-rate samples per channel.
void BM_OversamplerRoundTrip (benchmark::State& state)
{
    const int factor = static_cast<int> (state.range (0));
    const int taps = static_cast<int> (state.range (1));
    constexpr int n = 256, channels = 2;
    dsp::Oversampler os;
    os.prepare (factor, channels, taps);
    // Each upsampled channel needs n * factor samples: 256 * 8 = 2048 at factor 8.
    std::vector<std::vector<float>> in (channels, std::vector<float> (n)), up (channels, std::vector<float> (size_t (n * factor)));
    for (auto& ch : in)
        for (int i = 0; i < n; ++i)
            ch[size_t (i)] = 0.5f * std::sin (0.01f * i);
    const float* inPtr[] = { in[0].data(), in[1].data() };
    float* upPtr[] = { up[0].data(), up[1].data() };
    const float* upIn[] = { up[0].data(), up[1].data() };
    // The result lands back in the input buffers, so each iteration filters the previous round
    // trip's output.
    float* outPtr[] = { in[0].data(), in[1].data() };
    for (auto _ : state)
    {
        os.upsample (inPtr, channels, n, upPtr);
        os.downsample (upIn, channels, n, outPtr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * n * channels);
}
} // namespace

BENCHMARK (BM_OversamplerRoundTrip)->Args ({ 8, 64 })->Args ({ 4, 16 })->Args ({ 2, 64 });
