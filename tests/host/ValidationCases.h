#pragma once

// What a strict plug-in validator runs, shared by the VST3 and the CLAP checks.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qvtest
{
inline constexpr double validationRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };

// Every power of two up to 4096 and a few odd sizes hosts are known to use.
inline std::vector<int> validationBlockSizes()
{
    std::vector<int> sizes;
    for (int n = 1; n <= 4096; n *= 2)
        sizes.push_back (n);
    for (int n : { 3, 7, 100, 441, 1001, 4095 })
        sizes.push_back (n);
    return sizes;
}

// A block size's share of one run: enough samples to pass the start of every stage, few
// enough calls that the smallest blocks stay quick.
inline int validationBlockCount (int block) { return std::max (3, 2048 / block); }

// Empty when every sample is finite and none is denormal; else where the first bad one is.
inline std::string badSample (const float* const* channels, int numChannels, int numSamples)
{
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = channels[c][i];
            if (! std::isfinite (x))
                return "non-finite sample at channel " + std::to_string (c) + " index " + std::to_string (i);
            if (x != 0.0f && std::fabs (x) < std::numeric_limits<float>::min())
                return "denormal sample at channel " + std::to_string (c) + " index " + std::to_string (i);
        }
    return {};
}

// Block sizes in [0, max] in a host-like mix: mostly full blocks, some short, some empty.
inline std::vector<int> variableBlockSizes (int max, int count, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::vector<int> sizes;
    for (int i = 0; i < count; ++i)
    {
        const auto pick = random() % 8;
        sizes.push_back (pick == 0 ? 0 : pick < 4 ? max : (int) (random() % (std::uint32_t) max) + 1);
    }
    return sizes;
}

// Index of the first sample whose magnitude reaches the threshold, or -1.
inline int firstAbove (const std::vector<float>& x, float threshold)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::fabs (x[i]) >= threshold)
            return (int) i;
    return -1;
}
inline int peakIndex (const std::vector<float>& x)
{
    int best = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (std::fabs (x[i]) > std::fabs (x[(std::size_t) best]))
            best = (int) i;
    return best;
}
} // namespace qvtest
