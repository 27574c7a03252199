/*
 * Builds sine signals and measures their RMS level, so that a filter's gain can be read in
 * decibels from the ratio of two levels.
 */
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

namespace filtertest
{
inline std::vector<float> sine (double hz, double rate, int n, float amplitude = 0.5f)
{
    std::vector<float> v ((std::size_t) n);
    for (int i = 0; i < n; ++i)
        v[(std::size_t) i] = amplitude * (float) std::sin (2.0 * std::numbers::pi * hz * i / rate);
    return v;
}

// RMS of v from sample 'from' on.
inline double rms (const std::vector<float>& v, int from)
{
    double e = 0.0;
    for (std::size_t i = (std::size_t) from; i < v.size(); ++i)
        e += (double) v[i] * v[i];
    // Needs from below v.size(), as the divisor is the number of samples left.
    return std::sqrt (e / (double) (v.size() - (std::size_t) from));
}

inline double dB (double ratio)
{
    return 20.0 * std::log10 (ratio);
}
} // namespace filtertest
