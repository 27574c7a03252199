#include "appkit/LevelHistory.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// One sample per add, with a record every 480 samples as at 48 kHz.
void BM_LevelHistoryAdd (benchmark::State& state)
{
    auto history = std::make_unique<corvanel::appkit::LevelHistory>();
    history->prepare (48000.0);
    std::vector<float> block (4800);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (float) ((i * 7919) % 1000) * 0.001f;
    for (auto _ : state)
    {
        for (const float level : block)
            history->add (level, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * (int64_t) block.size());
    // Time over samples, scaled to nanoseconds.
    state.counters["ns_per_sample"] = benchmark::Counter (
        (double) state.iterations() * (double) block.size() * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_LevelHistoryAdd);
} // namespace
