#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace benchsupport
{
// Flush-to-zero and denormals-are-zero for the scope, as the audio thread runs.
class FlushDenormals
{
public:
    explicit FlushDenormals (bool enable = true)
    {
#if defined(__SSE__) || defined(__x86_64__)
        saved = _mm_getcsr();
        if (enable)
            _mm_setcsr (saved | 0x8040u);
#endif
    }
    ~FlushDenormals()
    {
#if defined(__SSE__) || defined(__x86_64__)
        _mm_setcsr (saved);
#endif
    }
    FlushDenormals (const FlushDenormals&) = delete;
    FlushDenormals& operator= (const FlushDenormals&) = delete;

private:
    unsigned saved = 0;
};

inline std::vector<float> noise (int n, float level, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    std::vector<float> v ((std::size_t) n);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

constexpr double rate = 48000.0;
constexpr int block = 256;

// Times one stereo block per iteration of process (float* const* channels, int numSamples).
// Steady: continuous noise. Tail: a loud burst, then silence while the stage's tail decays
// through the tiny values; the burst comes back (untimed) after every 10 s of silence.
template <typename Process>
void runBlocks (benchmark::State& state, bool tail, Process&& process)
{
    const int span = block * 64;
    const auto srcL = noise (span, tail ? 1.0f : 0.5f, 1), srcR = noise (span, tail ? 1.0f : 0.5f, 2);
    std::vector<float> l (block), r (block);
    float* ch[2] = { l.data(), r.data() };
    auto feed = [&] (std::size_t pos) {
        std::copy_n (srcL.begin() + (long) pos, block, l.begin());
        std::copy_n (srcR.begin() + (long) pos, block, r.begin());
    };
    auto burst = [&] {
        for (std::size_t pos = 0; pos < 40u * block; pos += block)
        {
            feed (pos % (std::size_t) span);
            process (ch, block);
        }
    };
    if (tail)
        burst();
    std::size_t pos = 0;
    long silent = 0;
    const long restart = (long) (10.0 * rate);
    for (auto _ : state)
    {
        if (tail)
        {
            if (silent >= restart)
            {
                state.PauseTiming();
                burst();
                silent = 0;
                state.ResumeTiming();
            }
            std::fill (l.begin(), l.end(), 0.0f);
            std::fill (r.begin(), r.end(), 0.0f);
            silent += block;
        }
        else
        {
            feed (pos);
            pos = (pos + block) % (std::size_t) span;
        }
        process (ch, block);
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
    }
    state.SetItemsProcessed (state.iterations() * block);
}
} // namespace benchsupport
