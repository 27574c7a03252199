/*
 * Measures the gain a block processor has at one frequency by playing it a quiet sine, and turns
 * such ratios into decibels.
 */
#pragma once

#include <cmath>
#include <functional>
#include <vector>

// Plays a sine through a block processor and returns its steady amplitude after settling.
inline double sineGain(const std::function<void(float*, int)>& process, double hz, double rate = 48000.0,
                       int block = 256, int settleBlocks = 40, int measureBlocks = 20)
{
    std::vector<float> buf(static_cast<size_t>(block));
    double peak = 0.0;
    long pos = 0;
    for (int b = 0; b < settleBlocks + measureBlocks; ++b)
    {
        // pos runs on across blocks, so the sine keeps its phase and no clicks enter the
        // measurement.
        for (int i = 0; i < block; ++i, ++pos)
            buf[static_cast<size_t>(i)] = static_cast<float>(0.25 * std::sin(2.0 * 3.14159265358979323846 * hz * pos / rate));
        process(buf.data(), block);
        // Earlier blocks are left out, since ramps and filter transients could raise the peak.
        if (b >= settleBlocks)
            for (float v : buf)
                peak = std::max(peak, std::fabs(static_cast<double>(v)));
    }
    return peak / 0.25;
}

inline double toDb(double g) { return 20.0 * std::log10(g); }
