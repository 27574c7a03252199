#include "dsp/ReverbStage.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace dsp;

using namespace benchsupport;

namespace
{
// One stereo block of the reverb stage per iteration; argument: reverb type.
void ReverbStage_block (benchmark::State& state)
{
    FlushDenormals ftz;
    ReverbStage stage;
    stage.setType ((int) state.range (0));
    stage.setMix (0.3f);
    stage.setPredelayMs (20.0f);
    stage.prepare (rate, block, 2);
    const auto srcL = noise (block * 64, 0.5f, 1), srcR = noise (block * 64, 0.5f, 2);
    std::vector<float> l (block), r (block);
    float* ch[2] = { l.data(), r.data() };
    std::size_t pos = 0;
    for (auto _ : state)
    {
        std::copy_n (srcL.begin() + (long) pos, block, l.begin());
        std::copy_n (srcR.begin() + (long) pos, block, r.begin());
        pos = (pos + block) % srcL.size();
        stage.process (ch, 2, block, true);
        benchmark::DoNotOptimize (l.data());
    }
    state.SetItemsProcessed (state.iterations() * block);
}
} // namespace

BENCHMARK (ReverbStage_block)->DenseRange (0, ReverbStage::numTypes - 1);
