/*
 * Times the rendering of one heavy cabinet description, first as a single resolved cab and then as
 * a blended pair of microphones. Both cases draw on the same section table, which is built once
 * and shared. The single render resolves its cab before the timed loop, while the pair render
 * makes its renderer and its pair description inside it.
 */
#include "cabir/CabRenderer.h"
#include "cabir/PairRenderer.h"

#include <benchmark/benchmark.h>

using namespace cabir;
using namespace cabir::synth;

namespace
{
// An 8x10 bass stack with horn, port, floor and a room: the heaviest kind of render.
const CabSections& stack()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const CabSections sections {
        { "8x10-bench cap",
          { { "alignment", "ported" }, { "ts", "48,0.4,60" }, { "chamber", "220,1" }, { "fb_hz", "42" },
            { "baffle", "0.66,1.22,0.45" }, { "effective_radius_m", "0.105" },
            { "driver_xy", "-0.15/0.42,0.15/0.42,-0.15/0.14,0.15/0.14,-0.15/-0.14,0.15/-0.14,-0.15/-0.42,0.15/-0.42" },
            { "equivalent_port_xy", "0/-0.55" }, { "horn_xy", "0/0.565" }, { "horn_at_mic_db", "-12" },
            { "coil_corner_hz", "2500" }, { "cone_decouple_floor", "0.08" }, { "cavity_modes", "380/6/2" },
            { "box_echo", "0.1,250,2500,7" }, { "top_tail", "-32,4000,10" }, { "box_tail", "-34,120,900,14,-40" },
            { "floor_reflection", "0.5" }, { "mic_distance_m", "0.04" } } },
        { "room-studio",
          { { "room_width_m", "4" }, { "room_length_m", "5" }, { "room_height_m", "2.8" }, { "room_absorption", "0.3" } } },
    };
    return sections;
}

ResolvedCab stackCab()
{
    MicPlacement p;
    p.room = "studio";
    p.offsetX = 0.3;
    ResolvedCab cab;
    resolveCab (stack(), "8x10-bench", p, 48000, cab);
    return cab;
}

void BM_CabRender (benchmark::State& state)
{
    const auto cab = stackCab();
    for (auto _ : state)
        benchmark::DoNotOptimize (render (cab, 16384, size_t (state.range (0))));
}
// Wall-clock time decides here, since the default, the CPU time of the benchmark's own thread,
// would miss work done on another thread.
BENCHMARK (BM_CabRender)->Arg (1)->Arg (4)->Unit (benchmark::kMillisecond)->UseRealTime();

// Two microphones from cold caches, as a cabinet change does.
void BM_CabPairRender (benchmark::State& state)
{
    State s;
    s.cabinet = "8x10-bench";
    s.room = "studio";
    s.micA = { true, "", 0.3, 0, 0.04, 0 };
    s.micB = { true, "", -0.5, 0.2, 0.3, 10 };
    s.blend = 0.5;
    PairParts parts;
    for (auto _ : state)
    {
        // A new renderer per iteration keeps nothing from the previous one; parts outlives the
        // loop, so its storage can carry over.
        PairRenderer renderer;
        renderer.renderPair (parts, stack(), s, buildPair (s), 16384, 48000);
        benchmark::DoNotOptimize (parts.mixed.data());
    }
}
BENCHMARK (BM_CabPairRender)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
