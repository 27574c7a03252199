#include "dsp/GateStage.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

using namespace dsp;
using namespace benchsupport;

namespace
{
// Detector plus apply over one stereo block; items are stereo samples. Argument: 0 steady
// noise (gate open) / 1 silence after a burst (closing and closed).
void GateStage_stereo (benchmark::State& state)
{
    FlushDenormals ftz;
    GateStage gate;
    gate.prepare (rate, block, 2);
    gate.setEnabledNow (true);
    runBlocks (state, state.range (0) != 0, [&] (float* const* ch, int n) {
        gate.computeGains (ch, 2, n, true, -50.0f);
        gate.applyGains (ch, 2, n);
    });
}
} // namespace

BENCHMARK (GateStage_stereo)->ArgName ("tail")->DenseRange (0, 1);
