#include "processor/AmpProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <cmath>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double rate = 48000.0;

// The capture both benchmarks play: two WaveNet arrays of ten layers (16 then 8 channels,
// kernel 3, dilations 1..512), the usual capture size.
std::string makeCapture()
{
    using nlohmann::json;
    const json dilations = json::array ({ 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 });
    json first = { { "input_size", 1 }, { "condition_size", 1 }, { "channels", 16 }, { "head_size", 8 },
                   { "head_bias", false }, { "kernel_size", 3 }, { "dilations", dilations }, { "activation", "Tanh" } };
    json second = first;
    second["input_size"] = 16;
    second["channels"] = 8;
    second["head_size"] = 1;
    second["head_bias"] = true;
    const int count = 16 + 10 * (16 * 16 * 3 + 16 + 16 + 16 * 16 + 16) + 16 * 8 + 16 * 8
                      + 10 * (8 * 8 * 3 + 8 + 8 + 64 + 8) + 8 + 1 + 1;
    std::vector<float> weights ((size_t) count);
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = 0.2f * std::sin (0.37f * (float) i);
    const json d = { { "version", "0.5.4" }, { "architecture", "WaveNet" },
                     { "config", { { "layers", { first, second } }, { "head_scale", 0.02 } } },
                     { "weights", weights }, { "sample_rate", 48000 } };
    return d.dump();
}

void setPlain (dunmere::AmpProcessor& processor, const char* id, float plain)
{
    if (auto* p = processor.findParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

void fillNoise (juce::AudioBuffer<float>& buffer)
{
    juce::Random random (1);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, (random.nextFloat() - 0.5f) * 0.5f);
}

void countRealTime (benchmark::State& state, int block)
{
    // Seconds of audio per second of processing: above 1 keeps up on one core.
    state.counters["rtf"] = benchmark::Counter ((double) state.iterations() * block / rate, benchmark::Counter::kIsRate);
}

// The whole chain, stereo at 48 kHz: every stage on (with the capture and a 1 s cabinet IR), or
// every switch off.
void BM_Chain (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const bool allOn = state.range (0) != 0;
    const int block = (int) state.range (1);
    std::unique_ptr<juce::AudioProcessor> owner (createPluginFilter());
    auto& processor = dynamic_cast<dunmere::AmpProcessor&> (*owner);
    for (const char* id : { "gate_on", "comp_on", "phaser_on", "delay_on", "reverb_on", "tuner_on", "limiter_on",
                            "cab_on", "preamp_on" })
        setPlain (processor, id, allOn ? 1.0f : 0.0f);
    setPlain (processor, "comp", allOn ? 0.6f : 0.0f);
    setPlain (processor, "stereo_mode", 2.0f);
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
    if (allOn)
    {
        std::vector<float> ir ((size_t) rate);
        juce::Random random (3);
        for (size_t i = 0; i < ir.size(); ++i)
            ir[i] = (random.nextFloat() - 0.5f) * std::exp (-(float) i / 6000.0f);
        juce::MemoryBlock wav;
        {
            auto stream = std::make_unique<juce::MemoryOutputStream> (wav, false);
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 1, 24, {}, 0));
            stream.release();
            const float* channels[1] = { ir.data() };
            writer->writeFromFloatArrays (channels, 1, (int) ir.size());
        }
        if (processor.getCabStage().loadFromMemory (wav.getData(), wav.getSize()).failed())
            state.SkipWithError ("the cabinet IR did not load");
        const auto capture = makeCapture();
        if (! processor.getRigPlayer().slot (0).loadNow (capture.data(), capture.size(), 0.0f))
            state.SkipWithError ("the capture did not load");
        processor.reportLatency();
    }
    juce::AudioBuffer<float> buffer (2, block);
    fillNoise (buffer);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    countRealTime (state, block);
}
BENCHMARK (BM_Chain)->Args ({ 1, 64 })->Args ({ 1, 256 })->Args ({ 0, 64 })->Args ({ 0, 256 });

// The amplifier's model stage alone with the same capture, prepared as the chain prepares it and
// playing the one processing channel of "Stereo Space", so that the chain's cost beyond it shows.
void BM_AmpStageOnly (benchmark::State& state)
{
    const int block = (int) state.range (0);
    dunmere::NeuralStage stage;
    stage.prepare (rate, block, 2);
    const auto capture = makeCapture();
    if (! stage.loadNow (capture.data(), capture.size(), 0.0f))
        state.SkipWithError ("the capture did not load");
    juce::AudioBuffer<float> buffer (2, block);
    fillNoise (buffer);
    for (auto _ : state)
    {
        stage.process (buffer.getArrayOfWritePointers(), 1, block, true);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    countRealTime (state, block);
}
BENCHMARK (BM_AmpStageOnly)->Arg (64)->Arg (256);
} // namespace
