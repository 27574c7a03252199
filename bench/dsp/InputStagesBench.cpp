#include "dsp/DriveStage.h"
#include "dsp/InputFilters.h"
#include "dsp/InputRouter.h"
#include "dsp/LimitStage.h"
#include "dsp/PreampEq.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

using namespace dsp;
using namespace benchsupport;

// Items are stereo samples at 48 kHz. Second argument of each: 0 steady / 1 tail after a burst.
namespace
{
// Two inputs summed into the mono chain input, with a route change every 40 blocks.
void InputRouter_block (benchmark::State& state)
{
    FlushDenormals ftz;
    InputRouter router;
    router.setRouteWord (InputRouter::makeRouteWord (InputRouter::stereo, 0, 1));
    router.prepare (rate, 0x3u);
    std::vector<float> out0 (block), out1 (block);
    long blocks = 0;
    runBlocks (state, state.range (0) != 0, [&] (float* const* ch, int n) {
        if (++blocks % 40 == 0)
            router.setRouteWord (InputRouter::makeRouteWord ((blocks / 40) % 2 ? InputRouter::summed : InputRouter::stereo, 0, 1));
        const float* in[2] = { ch[0], ch[1] };
        float* out[2] = { out0.data(), out1.data() };
        router.process (in, 2, out, 2, n);
        benchmark::DoNotOptimize (out0.data());
    });
}

void InputFilters_block (benchmark::State& state)
{
    FlushDenormals ftz;
    InputFilters filters;
    filters.prepare (rate);
    InputFilters::Settings s { true, 60.0, true, 5000.0 };
    long blocks = 0;
    runBlocks (state, state.range (0) != 0, [&] (float* const* ch, int n) {
        if (++blocks % 50 == 0)
            s.hpHz = (blocks / 50) % 2 ? 90.0 : 60.0; // glides part of the time
        filters.process (ch, 2, n, s);
    });
}

// Every section on: 24 dB/oct cuts, both shelves, three bands.
void PreampEq_block (benchmark::State& state)
{
    FlushDenormals ftz;
    PreampEq eq;
    eq.prepare (rate, 2);
    PreampEqSettings s;
    s.hpfOn = s.lpfOn = s.peak3On = true;
    s.hpfSlope = s.lpfSlope = state.range (0) != 0 ? 48 : 24;
    s.lowShelfDb = 3.0;
    s.peak1Db = -2.0;
    s.peak2Db = 4.0;
    s.peak3Db = -6.0;
    s.highShelfDb = -3.0;
    eq.update (s, true);
    runBlocks (state, state.range (1) != 0, [&] (float* const* ch, int n) { eq.process (ch, 2, n); });
}

// One drive instance per channel, as the processor owns them, at each oversampling factor.
void DriveStage_block (benchmark::State& state)
{
    FlushDenormals ftz;
    DriveStage drive[2];
    for (auto& d : drive)
    {
        d.prepare (rate, (int) state.range (0));
        d.setTargets (7.0f, 6.0f, 0.0f);
    }
    runBlocks (state, state.range (1) != 0, [&] (float* const* ch, int n) {
        drive[0].processBlock (ch[0], n);
        drive[1].processBlock (ch[1], n);
    });
}

// Limited hard (noise well over the ceiling) at each oversampling factor.
void LimitStage_block (benchmark::State& state)
{
    FlushDenormals ftz;
    LimitStage lim;
    LimitConfig config;
    config.factor = (int) state.range (0);
    lim.prepare (rate, block, 2, config);
    LimitSettings s;
    s.ceilingDb = -12.0;
    s.dualRelease = state.range (2) != 0;
    lim.setSettings (s);
    runBlocks (state, state.range (1) != 0, [&] (float* const* ch, int n) { lim.process (ch, 2, n); });
}
} // namespace

BENCHMARK (InputRouter_block)->ArgNames ({ "tail" })->Arg (0)->Arg (1);
BENCHMARK (InputFilters_block)->ArgNames ({ "tail" })->Arg (0)->Arg (1);
BENCHMARK (PreampEq_block)->ArgNames ({ "cut48", "tail" })->ArgsProduct ({ { 0, 1 }, { 0, 1 } });
BENCHMARK (DriveStage_block)->ArgNames ({ "factor", "tail" })->ArgsProduct ({ { 2, 4, 8 }, { 0, 1 } });
BENCHMARK (LimitStage_block)->ArgNames ({ "factor", "tail", "dual" })->ArgsProduct ({ { 2, 4, 8, 16 }, { 0, 1 }, { 0, 1 } });
