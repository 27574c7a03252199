#pragma once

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
} // namespace benchsupport
