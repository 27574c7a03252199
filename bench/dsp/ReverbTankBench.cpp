#include "dsp/ReverbTank.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace dsp;

using namespace benchsupport;

namespace
{
ReverbTank makeTank()
{
    ReverbTank tank;
    tank.setSampleRate (rate);
    ReverbTank::Settings s;
    s.roomSize = 1.0f;
    s.damping = 0.0f;
    tank.setSettings (s);
    tank.resetSmoothing (rate);
    return tank;
}

// Stereo tank under continuous noise.
void ReverbTank_steady (benchmark::State& state)
{
    FlushDenormals ftz (state.range (0) != 0);
    auto tank = makeTank();
    const auto srcL = noise (block * 64, 0.5f, 1), srcR = noise (block * 64, 0.5f, 2);
    std::vector<float> l (block), r (block);
    std::size_t pos = 0;
    for (auto _ : state)
    {
        std::copy_n (srcL.begin() + (long) pos, block, l.begin());
        std::copy_n (srcR.begin() + (long) pos, block, r.begin());
        pos = (pos + block) % srcL.size();
        tank.processStereo (l.data(), r.data(), block);
        benchmark::DoNotOptimize (l.data());
    }
    state.SetItemsProcessed (state.iterations() * block);
}

// A loud burst, then silence while the tail decays through the tiny values; the burst is
// repeated every 10 s of silence so every timed block sits in a decaying tail.
void ReverbTank_tailAfterBurst (benchmark::State& state)
{
    FlushDenormals ftz (state.range (0) != 0);
    auto tank = makeTank();
    auto burstL = noise (block * 40, 1.0f, 3), burstR = noise (block * 40, 1.0f, 4);
    std::vector<float> l (block), r (block);
    long silent = 0;
    const long restart = (long) (10.0 * rate);
    auto burst = [&] {
        auto bl = burstL, br = burstR;
        tank.processStereo (bl.data(), br.data(), (int) bl.size());
        silent = 0;
    };
    burst();
    for (auto _ : state)
    {
        if (silent >= restart)
        {
            state.PauseTiming();
            burst();
            state.ResumeTiming();
        }
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        tank.processStereo (l.data(), r.data(), block);
        benchmark::DoNotOptimize (l.data());
        silent += block;
    }
    state.SetItemsProcessed (state.iterations() * block);
}
} // namespace

// Argument: 1 with denormals flushed as on the audio thread, 0 without.
BENCHMARK (ReverbTank_steady)->Arg (1)->Arg (0);
BENCHMARK (ReverbTank_tailAfterBurst)->Arg (1)->Arg (0);
