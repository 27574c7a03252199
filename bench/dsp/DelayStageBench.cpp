#include "dsp/DelayStage.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace dsp;

using namespace benchsupport;

namespace
{
// One block of the delay stage per iteration; argument: channels. The time moves every
// 50 blocks so the glide runs part of the time.
void DelayStage_block (benchmark::State& state)
{
    FlushDenormals ftz;
    const int channels = (int) state.range (0);
    DelayStage stage;
    stage.setFeedback (0.6f);
    stage.setOffsetMs (12.0f);
    stage.prepare (rate, block, channels);
    const auto srcL = noise (block * 64, 0.5f, 1), srcR = noise (block * 64, 0.5f, 2);
    std::vector<float> l (block), r (block);
    float* ch[2] = { l.data(), r.data() };
    std::size_t pos = 0;
    long blocks = 0;
    for (auto _ : state)
    {
        std::copy_n (srcL.begin() + (long) pos, block, l.begin());
        std::copy_n (srcR.begin() + (long) pos, block, r.begin());
        pos = (pos + block) % srcL.size();
        if (++blocks % 50 == 0)
            stage.setTimeMs ((blocks / 50) % 2 ? 250.0f : 400.0f);
        stage.process (ch, channels, block, true);
        benchmark::DoNotOptimize (l.data());
    }
    state.SetItemsProcessed (state.iterations() * block);
}
} // namespace

BENCHMARK (DelayStage_block)->Arg (1)->Arg (2);
