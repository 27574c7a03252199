#include "dsp/ChorusStage.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

using namespace dsp;
using namespace benchsupport;

namespace
{
// One block of the chorus at amount 0.7 (or 0: idle). Arguments: channels; amount in %;
// 0 steady / 1 tail after a burst.
void ChorusStage_block (benchmark::State& state)
{
    FlushDenormals ftz;
    const int channels = (int) state.range (0);
    const float amount = (float) state.range (1) / 100.0f;
    ChorusStage stage;
    stage.setDepthMs (3.0f * amount);
    stage.setMix (amount);
    stage.setRateHz (0.8f);
    stage.setCrossoverHz (200.0f);
    stage.setBaseMs (8.0f);
    stage.prepare (rate, block, channels);
    runBlocks (state, state.range (2) != 0, [&] (float* const* ch, int n) { stage.process (ch, channels, n); });
}
} // namespace

BENCHMARK (ChorusStage_block)
    ->ArgNames ({ "channels", "amount", "tail" })
    ->Args ({ 1, 70, 0 })
    ->Args ({ 2, 70, 0 })
    ->Args ({ 2, 70, 1 })
    ->Args ({ 2, 0, 0 });
