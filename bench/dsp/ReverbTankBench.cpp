#include "dsp/ReverbTank.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

using namespace dsp;
using namespace benchsupport;

namespace
{
// Stereo tank at its longest tail. Arguments: 0 steady / 1 tail after a burst; 1 with
// denormals flushed as on the audio thread, 0 without (the tank's own flushes must hold).
void ReverbTank_block (benchmark::State& state)
{
    FlushDenormals ftz (state.range (1) != 0);
    ReverbTank tank;
    tank.setSampleRate (rate);
    ReverbTank::Settings s;
    s.roomSize = 1.0f;
    s.damping = 0.0f;
    tank.setSettings (s);
    tank.resetSmoothing (rate);
    runBlocks (state, state.range (0) != 0,
               [&] (float* const* ch, int n) { tank.processStereo (ch[0], ch[1], n); });
}
} // namespace

BENCHMARK (ReverbTank_block)->ArgNames ({ "tail", "ftz" })->ArgsProduct ({ { 0, 1 }, { 1, 0 } });
