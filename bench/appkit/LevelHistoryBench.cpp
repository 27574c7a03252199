/*
 * Times LevelHistory::add on one prepared object that lives through the whole run, fed the same
 * 4800 levels in each iteration, and reports the cost per sample.
 */
#include "appkit/LevelHistory.h"

#include <benchmark/benchmark.h>

#include <chrono>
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
    // Levels run from 0 to 0.999 in a scattered but repeatable order: i = 1 gives 919, so 0.919,
    // and i = 2 gives 838, so 0.838.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (float) ((i * 7919) % 1000) * 0.001f;
    double nanoseconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        for (const float level : block)
            history->add (level, true);
        benchmark::ClobberMemory();
        nanoseconds += std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count();
    }
    state.SetItemsProcessed (state.iterations() * (int64_t) block.size());
    state.counters["ns_per_sample"] = nanoseconds / ((double) state.iterations() * (double) block.size());
}
BENCHMARK (BM_LevelHistoryAdd);
} // namespace
