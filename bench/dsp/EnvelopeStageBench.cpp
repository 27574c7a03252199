#include "dsp/EnvelopeStage.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

using namespace dsp;
using namespace benchsupport;

namespace
{
// One mono block of the envelope filter. Arguments: response (0 low-pass, 1 band-pass);
// mix in % (0: asleep); 0 steady / 1 tail after a burst.
void EnvelopeStage_block (benchmark::State& state)
{
    FlushDenormals ftz;
    EnvelopeStage stage;
    EnvelopeParameters p;
    p.mode = (int) state.range (0);
    p.mix = (float) state.range (1) / 100.0f;
    stage.setParameters (p);
    stage.prepare (rate, block);
    runBlocks (state, state.range (2) != 0, [&] (float* const* ch, int n) { stage.process (ch, 1, n); });
    state.SetItemsProcessed (state.iterations() * block);
}
} // namespace

BENCHMARK (EnvelopeStage_block)
    ->ArgNames ({ "bandpass", "mix", "tail" })
    ->Args ({ 0, 100, 0 })
    ->Args ({ 1, 100, 0 })
    ->Args ({ 0, 100, 1 })
    ->Args ({ 0, 0, 0 });
