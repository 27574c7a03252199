// The renderer's static textures as they are computed on the CPU at its first build.
#include "scene/ProceduralTextures.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
// The steady clock never steps backwards, and the double keeps fractions of a millisecond.
double millisSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

static void BM_StaticTextures (benchmark::State& state)
{
    // Sums over all iterations, divided by the iteration count only at the end.
    double noise2Ms = 0, noise3Ms = 0, gloryMs = 0;
    for (auto _ : state)
    {
        auto t0 = std::chrono::steady_clock::now();
        auto a = scene::noiseTexture2 (256);
        noise2Ms += millisSince (t0);
        // Restarting the clock keeps the previous texture's time out of this one's.
        t0 = std::chrono::steady_clock::now();
        auto b = scene::noiseTexture3 (40);
        noise3Ms += millisSince (t0);
        t0 = std::chrono::steady_clock::now();
        auto c = scene::gloryTable (64);
        gloryMs += millisSince (t0);
        // The results are used only after the last clock reading, and freed at the end of the
        // iteration, so the counters leave out the freeing that the benchmark's own time includes.
        benchmark::DoNotOptimize (a.bytes.data());
        benchmark::DoNotOptimize (b.bytes.data());
        benchmark::DoNotOptimize (c.bytes.data());
    }
    const auto n = static_cast<double> (state.iterations());
    state.counters["noise2_ms"] = noise2Ms / n;
    state.counters["noise3_ms"] = noise3Ms / n;
    state.counters["glory_ms"] = gloryMs / n;
    state.counters["total_ms"] = (noise2Ms + noise3Ms + gloryMs) / n;
}
BENCHMARK (BM_StaticTextures)->Unit (benchmark::kMillisecond);

// Every build after the first in a process takes the bytes already made.
static void BM_StaticTexturesCached (benchmark::State& state)
{
    // This call pays for the first build, so the loop times only the fetching of bytes already
    // made.
    scene::staticTextureBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize (&scene::staticTextureBytes());
}
BENCHMARK (BM_StaticTexturesCached);
