#include "processor/AmpProcessor.h"
#include "processor/DataFolders.h"
#include "processor/StageTable.h"
#include "rigplayer/DeviceLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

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

// A factory folder holding the capture as the product's one device, found by processors made
// while it lives.
struct CaptureShelf
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qv-bench", "");
    juce::File factory = root.getChildFile ("program").getChildFile ("Factory");

    CaptureShelf()
    {
        factory.getChildFile ("sets").createDirectory();
        factory.getChildFile ("sets").getChildFile ("QuorvelaAmp.txt").replaceWithText ("Bench Amp.neural");
        factory.getChildFile ("Bench Amp.neural").replaceWithText (makeCapture());
        dunmere::overrideFactoryRoots (root.getChildFile ("program"), root.getChildFile ("share"));
    }
    ~CaptureShelf()
    {
        dunmere::overrideFactoryRoots ({}, {});
        root.deleteRecursively();
    }
    std::vector<dunmere::device::DeviceLibrary::Pack> packs() const
    {
        return dunmere::device::buildDeviceLibrary ({ factory, { "Bench Amp.neural" }, root.getChildFile ("Devices") },
                                                    dunmere::device::SlotKind::Any)
            .packs;
    }
};

// Plays silence and runs the timer and the message loop until the device's capture has landed.
bool landCapture (dunmere::AmpProcessor& processor, int block)
{
    juce::AudioBuffer<float> silence (2, block);
    juce::MidiBuffer midi;
    int after = 0;
    for (int round = 0; round < 20000 && after < 4; ++round)
    {
        silence.clear();
        processor.processBlock (silence, midi);
        processor.timerCallback();
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        if (! processor.getCapturedBlock().loadedName (0).empty())
            ++after;
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return after >= 4;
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

// The amplifier stage alone, prepared as the chain prepares it for the one processing channel
// of "Stereo Space"; false when the capture does not land.
bool prepareAmpAlone (dunmere::CapturedBlock& amp, int block, juce::AudioBuffer<float>& buffer)
{
    amp.prepare (rate, block, 1);
    amp.select (0);
    for (int round = 0; round < 1000 && amp.loadedName (0).empty(); ++round)
    {
        buffer.clear();
        amp.process (buffer);
        amp.serveLoads (nullptr);
    }
    fillNoise (buffer);
    return ! amp.loadedName (0).empty();
}

// Median nanoseconds per block of the amplifier alone over a few short rounds.
double ampNanosPerBlock (const CaptureShelf& shelf, int block)
{
    dunmere::CapturedBlock amp (shelf.packs());
    juce::AudioBuffer<float> buffer (1, block);
    if (! prepareAmpAlone (amp, block, buffer))
        return 0.0;
    const int blocks = std::max (64, 48000 / block);
    std::vector<double> rounds;
    for (int r = 0; r < 7; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < blocks; ++i)
        {
            amp.process (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        rounds.push_back (std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count() / blocks);
    }
    std::sort (rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

// The whole chain, stereo at 48 kHz: every stage on (with the capture and a 1 s cabinet IR), or
// every switch off.
void BM_Chain (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const bool allOn = state.range (0) != 0;
    const int block = (int) state.range (1);
    const CaptureShelf shelf;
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
        if (! landCapture (processor, block))
            state.SkipWithError ("the capture did not load");
    }
    juce::AudioBuffer<float> buffer (2, block);
    fillNoise (buffer);
    juce::MidiBuffer midi;
    // The processor's own per-stage load figures (smoothed percent of the block's duration),
    // summed over the blocks: their mean is the stage's mean share.
    std::array<double, dunmere::numLoadSlots> loadSums {};
    const auto& load = processor.getLoadFigures();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        for (size_t i = 0; i < loadSums.size(); ++i)
            loadSums[i] += load.stageLoad[i];
    }
    const double chainNanos = std::chrono::duration<double, std::nano> (std::chrono::steady_clock::now() - start).count()
                              / (double) std::max<benchmark::IterationCount> (1, state.iterations());
    countRealTime (state, block);
    // Microseconds per block for each row of the load display, and for the whole block.
    const double percentToMicros = (double) block / rate * 1.0e6 / 100.0 / (double) std::max<benchmark::IterationCount> (1, state.iterations());
    auto counterName = [] (std::string title) {
        for (auto& c : title)
            c = c == ' ' ? '_' : (char) std::tolower ((unsigned char) c);
        return title + "_us";
    };
    for (const auto& row : dunmere::stageTable)
    {
        if (row.loadSlot >= 0 && row.loadSlot < dunmere::numLoadSlots)
            state.counters[counterName (row.title)] = loadSums[(size_t) row.loadSlot] * percentToMicros;
        if (row.loadSlot2 >= 0 && row.loadSlot2 < dunmere::numLoadSlots)
            state.counters[counterName (std::string (row.title) + " 2")] = loadSums[(size_t) row.loadSlot2] * percentToMicros;
    }
    state.counters["block_us"] = loadSums[0] * percentToMicros;
    // The chain's time over the amplifier's alone, measured right after in the same run.
    if (allOn)
        if (const double amp = ampNanosPerBlock (shelf, block); amp > 0.0)
            state.counters["overhead"] = chainNanos / amp;
}
BENCHMARK (BM_Chain)->Args ({ 1, 64 })->Args ({ 1, 256 })->Args ({ 0, 64 })->Args ({ 0, 256 });

// The amplifier stage alone (the capture block with the same capture), prepared as the chain
// prepares it for the one processing channel of "Stereo Space", so that the chain's cost beyond
// it shows.
void BM_AmpStageOnly (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int block = (int) state.range (0);
    const CaptureShelf shelf;
    dunmere::CapturedBlock amp (shelf.packs());
    juce::AudioBuffer<float> buffer (1, block);
    if (! prepareAmpAlone (amp, block, buffer))
        state.SkipWithError ("the capture did not load");
    for (auto _ : state)
    {
        amp.process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    countRealTime (state, block);
}
BENCHMARK (BM_AmpStageOnly)->Arg (64)->Arg (256);
} // namespace
