#include "dsp/OctaveStage.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

using namespace dsp;
using namespace benchsupport;

namespace
{
// One block of the octave stage. Arguments: channels; level1 in % (0: asleep);
// 0 steady / 1 tail after a burst.
void OctaveStage_block (benchmark::State& state)
{
    FlushDenormals ftz;
    const int channels = (int) state.range (0);
    OctaveStage stage;
    OctaveParameters p;
    p.level1 = (float) state.range (1) / 100.0f;
    stage.setParameters (p);
    stage.prepare (rate, block, channels);
    runBlocks (state, state.range (2) != 0, [&] (float* const* ch, int n) { stage.process (ch, channels, n); });
    state.SetItemsProcessed (state.iterations() * block);
}
} // namespace

BENCHMARK (OctaveStage_block)
    ->ArgNames ({ "channels", "level", "tail" })
    ->Args ({ 1, 100, 0 })
    ->Args ({ 2, 100, 0 })
    ->Args ({ 1, 100, 1 })
    ->Args ({ 1, 0, 0 });
