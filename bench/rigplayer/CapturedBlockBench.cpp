#include "rigplayer/CapturedBlock.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// What the captured block adds around the rig player per stereo frame: dry copy, input trim,
// level ramp, slot-gain crossfade, mute, the dry and wet rings and the envelope history. No
// device is selected, so the player itself does next to nothing.
void BM_CapturedBlockEntry(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    dunmere::core::CapturedBlock captured;
    captured.prepare(48000.0, block, 2);
    captured.select(0);
    captured.setInputGain(0.9f);
    captured.setLevelDb(-3.0f);
    juce::AudioBuffer<float> buffer(2, block);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            buffer.setSample(c, i, 0.3f * std::sin(0.01f * static_cast<float>(i)));
    for (auto _ : state)
    {
        captured.process(buffer);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.SetItemsProcessed(state.iterations() * block);
}
BENCHMARK(BM_CapturedBlockEntry)->Arg(64)->Arg(256);
} // namespace
