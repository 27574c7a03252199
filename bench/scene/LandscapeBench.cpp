#include "AudioThreadGuard.h"
#include "scene/Landscape.h"

#include <benchmark/benchmark.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>

namespace
{
using dunmere::brisel::Landscape;

// One landscape frame as the windscreen makes it: the indexed frame, then the ARGB copy.
void BM_Landscape (benchmark::State& state)
{
    const int rows = static_cast<int> (state.range (0));
    Landscape landscape;
    landscape.generate (1234, 0);
    landscape.setUp (rows, 1.6);
    juce::Image image;
    int x = 1000, y = 1000;
    std::uint64_t firstFrame = 0;
    {
        qvtest::AudioThreadGuard guard;
        landscape.drawFrame (x, y);
        landscape.copyTo (image); // makes the image
        firstFrame = guard.allocations();
    }

    // Allocations of frames after the first, counted outside the timed loop (the benchmark
    // library may allocate around it).
    std::uint64_t allocated = 0;
    {
        qvtest::AudioThreadGuard guard;
        for (int i = 0; i < 8; ++i)
        {
            landscape.drawFrame (x + i, y + 3 * i);
            landscape.copyTo (image);
        }
        allocated = guard.allocations();
    }

    double seconds = 0;
    for (auto _ : state)
    {
        x = (x + 3) & 0xFFFF;
        y = (y + 5) & 0xFFFF;
        const auto start = std::chrono::steady_clock::now();
        landscape.drawFrame (x, y);
        landscape.copyTo (image);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (image.getPixelData());
    }
    state.counters["ms_per_frame"] = 1000.0 * seconds / static_cast<double> (state.iterations());
    state.counters["allocs_per_frame"] = static_cast<double> (allocated) / 8.0;
    state.counters["allocs_first_frame"] = static_cast<double> (firstFrame);
    state.counters["columns"] = landscape.columns;
}
BENCHMARK (BM_Landscape)->Arg (200)->Arg (600)->Arg (1000)->Unit (benchmark::kMillisecond);

// The parts of a frame: the indexed frame alone and the ARGB copy alone (style 0 and the
// ringed-planet style 2).
void BM_LandscapeDrawOnly (benchmark::State& state)
{
    Landscape landscape;
    landscape.generate (1234, static_cast<int> (state.range (1)));
    landscape.setUp (static_cast<int> (state.range (0)), 1.6);
    int y = 1000;
    for (auto _ : state)
    {
        y = (y + 5) & 0xFFFF;
        landscape.drawFrame (1000, y);
        benchmark::DoNotOptimize (landscape.frame.data());
    }
}
BENCHMARK (BM_LandscapeDrawOnly)->Args ({ 1000, 0 })->Args ({ 1000, 2 })->Unit (benchmark::kMillisecond);

void BM_LandscapeCopyOnly (benchmark::State& state)
{
    Landscape landscape;
    landscape.generate (1234, 0);
    landscape.setUp (static_cast<int> (state.range (0)), 1.6);
    landscape.drawFrame (1000, 1000);
    juce::Image image;
    landscape.copyTo (image);
    for (auto _ : state)
    {
        landscape.copyTo (image);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}
BENCHMARK (BM_LandscapeCopyOnly)->Arg (1000)->Unit (benchmark::kMillisecond);
} // namespace
