// The scene model's frame as the driver runs it (governor, effect gates, the frame step with
// flight, weather, lightning, instruments and craft traffic, and the frame records), the
// corridor map's rebuild and the governor's update.
#include "../../tests/scene/SceneFixtures.h"

#include "AudioThreadGuard.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

namespace
{
// The thread's own CPU time: frames are timed without the machine's other work in them.
double threadMicros()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double> (ts.tv_sec) * 1e6 + static_cast<double> (ts.tv_nsec) * 1e-3;
}

void reportFrames (benchmark::State& state, std::vector<double>& micros, std::uint64_t allocations)
{
    std::sort (micros.begin(), micros.end());
    const auto n = micros.size();
    state.counters["typical_us"] = n > 0 ? micros[n / 2] : 0;
    state.counters["p99_us"] = n > 0 ? micros[n * 99 / 100] : 0;
    state.counters["worst_us"] = n > 0 ? micros.back() : 0;
    state.counters["allocs_per_frame"] = n > 0 ? static_cast<double> (allocations) / static_cast<double> (n) : 0;
}
} // namespace

static void BM_SceneAdvance (benchmark::State& state)
{
    scenefixtures::SessionDriver driver;
    for (int i = 0; i < 60; ++i) // past the first second's start-up
        driver.step (1.0 / 60);
    std::vector<double> micros;
    micros.reserve (static_cast<std::size_t> (state.max_iterations));
    std::uint64_t allocations = 0;
    for (auto _ : state)
    {
        qvtest::AudioThreadGuard guard;
        const double start = threadMicros();
        driver.step (driver.nextDt());
        const double end = threadMicros();
        allocations += guard.allocations();
        micros.push_back (end - start);
    }
    reportFrames (state, micros, allocations);
    state.counters["bolts"] = driver.view->world.boltCount;
    state.counters["launches"] = static_cast<double> (driver.view->craft.launches);
}
// Fifteen minutes of frames: the storm comes at minute 5 and goes at minute 10.
BENCHMARK (BM_SceneAdvance)->Iterations (15 * 60 * 60)->Unit (benchmark::kMicrosecond);

static void BM_CorridorMapRebuild (benchmark::State& state)
{
    scene::KestrineWorld world;
    for (int i = 0; i < 600; ++i)
        world.advance (0.5);
    for (auto _ : state)
    {
        world.buildCorridorMap();
        benchmark::DoNotOptimize (world.corridorMap.data());
    }
}
BENCHMARK (BM_CorridorMapRebuild)->Unit (benchmark::kMicrosecond);

static void BM_GovernorUpdate (benchmark::State& state)
{
    scene::RenderGovernor governor (true, false);
    double t = 0;
    for (int i = 0; i < 240; ++i, t += 1.0 / 60) // a full two-second window
        governor.update (1.0 / 60, 10 + 2 * std::sin (t), false);
    for (auto _ : state)
    {
        t += 1.0 / 60;
        governor.update (1.0 / 60, 10 + 2 * std::sin (t), false);
        benchmark::DoNotOptimize (governor.level());
    }
}
BENCHMARK (BM_GovernorUpdate);
