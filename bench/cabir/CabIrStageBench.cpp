#include "cabir/CabIrStage.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace cabir;

namespace
{
// Seconds of a decaying stereo response at 44.1 kHz, as a 24-bit WAV file.
juce::MemoryBlock stereoFile(int seconds)
{
    return [seconds] {
        juce::AudioBuffer<float> ir(2, 44100 * seconds);
        uint32_t seed = 7;
        for (int i = 0; i < ir.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
            {
                seed = seed * 1664525u + 1013904223u;
                const float noise = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
                ir.setSample(c, i, 0.5f * noise * std::exp(-8.0f * float(i) / (44100.0f * float(seconds))));
            }
        juce::MemoryBlock block;
        {
            std::unique_ptr<juce::AudioFormatWriter> writer(juce::WavAudioFormat().createWriterFor(
                new juce::MemoryOutputStream(block, false), 44100.0, 2, 24, {}, 0));
            writer->writeFromAudioSampleBuffer(ir, 0, ir.getNumSamples());
        }
        return block;
    }();
}

// From file bytes to an IR the convolver plays: decode, condition twice, loudness, resample
// to the 48 kHz session, strip, and the engine's partition spectra. Argument: seconds of IR.
void BM_CabIrLoad(benchmark::State& state)
{
    const auto bytes = stereoFile(static_cast<int>(state.range(0)));
    IrSettings settings;
    settings.highPassOn = settings.lowPassOn = true;
    settings.highPassSlope = settings.lowPassSlope = 48;
    for (auto _ : state)
    {
        state.PauseTiming();
        CabIrStage stage;
        {
            const std::lock_guard<std::mutex> lock(stage.getLoadMutex());
            stage.prepare(48000.0, 512, 2);
            stage.applySettings(settings);
        }
        state.ResumeTiming();
        const auto result = stage.loadFromMemory(bytes.getData(), bytes.getSize());
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CabIrLoad)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);
} // namespace
