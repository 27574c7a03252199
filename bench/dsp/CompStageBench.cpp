#include "dsp/CompStage.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

using namespace dsp;
using namespace benchsupport;

namespace
{
// Two unlinked instances over one stereo block, as the guitar path runs them; items are
// stereo samples. Argument: character (0 Smooth .. 4 Squash).
void CompStage_stereo (benchmark::State& state)
{
    FlushDenormals ftz;
    const int character = (int) state.range (0);
    CompStage left, right;
    left.prepare (rate, block);
    right.prepare (rate, block);
    left.setAmount (1.0);
    right.setAmount (1.0);
    const BypassRamp on {};
    runBlocks (state, false, [&] (float* const* ch, int n) {
        left.process (ch[0], n, 1.0, on, 1, 0, character, -24.0, 4.0);
        right.process (ch[1], n, 1.0, on, 1, 0, character, -24.0, 4.0);
    });
}
} // namespace

BENCHMARK (CompStage_stereo)->ArgName ("character")->DenseRange (0, 4);
