/*
 * Times the plugin processor at two levels: whole host blocks of noise through processBlock, and
 * one pass of the enable query over the stages. Each benchmark builds its own processor through
 * createPluginFilter, under a JUCE initialiser declared first so that it is destroyed after the
 * processor.
 */
#include "processor/AmpProcessor.h"

#include <benchmark/benchmark.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// One host block through the processor, stereo at 48 kHz.
void BM_ProcessBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int block = (int) state.range (0);
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    // prepareToPlay does not store these in the JUCE base class, so they are set first, as a host
    // does.
    processor->setRateAndBufferSizeDetails (48000.0, block);
    processor->prepareToPlay (48000.0, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * block);
}
BENCHMARK (BM_ProcessBlock)->Arg (32)->Arg (256)->Arg (1024);

// Stage enable rule as the render chain asks it, for all fifteen stages.
void BM_StageEnableRule (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto& amp = dynamic_cast<dunmere::AmpProcessor&> (*processor);
    for (auto _ : state)
    {
        // Summing keeps each answer in use, so the calls cannot be dropped as dead code.
        int enabled = 0;
        for (int s = 0; s < dunmere::numStages; ++s)
            enabled += amp.isStageEnabled (s) ? 1 : 0;
        benchmark::DoNotOptimize (enabled);
    }
}
BENCHMARK (BM_StageEnableRule);
} // namespace
