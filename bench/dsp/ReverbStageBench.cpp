#include "dsp/ReverbStage.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

using namespace dsp;
using namespace benchsupport;

namespace
{
// One stereo block of the reverb stage. Arguments: reverb type; 0 steady / 1 tail after a burst.
void ReverbStage_block (benchmark::State& state)
{
    FlushDenormals ftz;
    ReverbStage stage;
    stage.setType ((int) state.range (0));
    stage.setDecay (2.0f);
    stage.setMix (0.3f);
    stage.setPredelayMs (20.0f);
    stage.prepare (rate, block, 2);
    runBlocks (state, state.range (1) != 0, [&] (float* const* ch, int n) { stage.process (ch, 2, n, true); });
}
} // namespace

BENCHMARK (ReverbStage_block)
    ->ArgNames ({ "type", "tail" })
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, ReverbStage::numTypes - 1, 1), { 0, 1 } });
