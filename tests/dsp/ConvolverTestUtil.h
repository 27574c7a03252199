/*
 * Builds repeatable test signals and a plain reference convolution for checking convolvers, plus a
 * fade curve. Generators are seeded, so a seed gives the same signal on each run of one build.
 */
#pragma once

#include <cmath>
#include <random>
#include <vector>

namespace convtest
{
// Random IR with an exponential decay, so that outputs stay near unit level.
inline std::vector<float> decayingIr (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> d (0.0f, 1.0f);
    std::vector<float> h (static_cast<size_t> (n));
    // With n = 4000 tau is 1000: the response ends near exp(-4), about 2 %, and the factor 2 /
    // sqrt(tau) keeps its expected energy roughly the same for long lengths.
    const double tau = std::max (1.0, n / 4.0);
    for (int i = 0; i < n; ++i)
        h[static_cast<size_t> (i)] = static_cast<float> (d (rng) * std::exp (-i / tau) * 2.0 / std::sqrt (tau));
    return h;
}

// Sparse random impulses (every `spacing` samples on average) plus optional dense noise.
inline std::vector<float> sparseInput (int n, int spacing, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> amp (-1.0f, 1.0f);
    // Gaps average spacing + 0.5 samples and are at least 1, so the loop below always advances.
    std::uniform_int_distribution<int> gap (1, 2 * spacing);
    std::vector<float> x (static_cast<size_t> (n), 0.0f);
    for (int i = gap (rng) % spacing; i < n; i += gap (rng))
        x[static_cast<size_t> (i)] = amp (rng);
    return x;
}

inline std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> amp (-1.0f, 1.0f);
    std::vector<float> x (static_cast<size_t> (n));
    for (auto& v : x)
        v = amp (rng);
    return x;
}

// Direct convolution in double, skipping zero inputs.
inline std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t i = 0; i < x.size(); ++i)
    {
        if (x[i] == 0.0f)
            continue;
        // Output past the end of x is cut off, so the result has the length of x and not the full
        // tail.
        const size_t end = std::min (h.size(), x.size() - i);
        for (size_t j = 0; j < end; ++j)
            y[i + j] += double (x[i]) * h[j];
    }
    return y;
}

// Rises from 0 at pos 0 to exactly 1 at fadeLength - 1; with length 5, pos 2 gives 0.5. The inner
// maximum avoids dividing by zero at length 1. Pos is not clamped, so callers stay within the
// fade.
inline float smoothstep (int pos, int fadeLength)
{
    const float u = static_cast<float> (pos) / static_cast<float> (std::max (fadeLength - 1, 1));
    return (3.0f - 2.0f * u) * u * u;
}
} // namespace convtest
