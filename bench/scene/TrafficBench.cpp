// One frame of the craft traffic at 60 frames a second along a winding ship track: launches,
// steering round the hull, and (with craft put on collision courses every 150 s, every third of
// them too late to steer round) last-moment dodges.
#include "../../tests/scene/CraftFixtures.h"

#include "AudioThreadGuard.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

// The thread's own CPU time: frames are timed without the machine's other work in them.
static double threadMicros()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double> (ts.tv_sec) * 1e6 + static_cast<double> (ts.tv_nsec) * 1e-3;
}

static void BM_TrafficAdvance (benchmark::State& state)
{
    scene::CraftTraffic traffic;
    craftfixtures::loadAllKinds (traffic.slots);
    craftfixtures::SyntheticShip ship;
    traffic.craftUpdate (0, ship.snapshot());

    std::vector<double> track, frameMicros;
    frameMicros.reserve (static_cast<std::size_t> (state.max_iterations));
    std::uint64_t allocations = 0;
    int frame = 0, intruders = 0;
    const double dt = 1.0 / 60;
    for (auto _ : state)
    {
        ship.advance (dt);
        if (frame++ % (150 * 60) == 75 * 60)
            craftfixtures::placeIntruder (traffic, ship, intruders++, track);
        const auto snapshot = ship.snapshot();

        qvtest::AudioThreadGuard guard;
        const double start = threadMicros();
        traffic.craftUpdate (dt, snapshot);
        benchmark::DoNotOptimize (traffic.visibleCraft().data());
        const double end = threadMicros();
        allocations += guard.allocations();
        frameMicros.push_back (end - start);
    }

    std::sort (frameMicros.begin(), frameMicros.end());
    const auto n = frameMicros.size();
    state.counters["typical_us"] = n > 0 ? frameMicros[n / 2] : 0;
    state.counters["p99_us"] = n > 0 ? frameMicros[n * 99 / 100] : 0;
    state.counters["worst_us"] = n > 0 ? frameMicros.back() : 0;
    state.counters["allocs_per_frame"] = n > 0 ? static_cast<double> (allocations) / static_cast<double> (n) : 0;
    state.counters["launches"] = static_cast<double> (traffic.launches);
    state.counters["avoidances"] = static_cast<double> (traffic.steerCounts.avoidances);
    state.counters["dodges"] = static_cast<double> (traffic.steerCounts.dodges);
}
// Half an hour of frames.
BENCHMARK (BM_TrafficAdvance)->Iterations (30 * 60 * 60)->Unit (benchmark::kMicrosecond);
