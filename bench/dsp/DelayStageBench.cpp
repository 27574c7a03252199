#include "dsp/DelayStage.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

using namespace dsp;
using namespace benchsupport;

namespace
{
// One block of the delay stage. Arguments: channels; 0 steady / 1 tail after a burst. The
// time moves every 50 blocks so the glide runs part of the time.
void DelayStage_block (benchmark::State& state)
{
    FlushDenormals ftz;
    const int channels = (int) state.range (0);
    DelayStage stage;
    stage.setFeedback (0.6f);
    stage.setOffsetMs (12.0f);
    stage.prepare (rate, block, channels);
    long blocks = 0;
    runBlocks (state, state.range (1) != 0, [&] (float* const* ch, int n) {
        if (++blocks % 50 == 0)
            stage.setTimeMs ((blocks / 50) % 2 ? 250.0f : 400.0f);
        stage.process (ch, channels, n, true);
    });
}
} // namespace

BENCHMARK (DelayStage_block)->ArgNames ({ "channels", "tail" })->ArgsProduct ({ { 1, 2 }, { 0, 1 } });
