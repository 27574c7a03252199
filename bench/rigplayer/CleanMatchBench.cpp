#include "rigplayer/CleanMatchFit.h"

#include "modelfiles/NeuralStage.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace
{
using namespace corvanel::rigplayer;

// Two WaveNet arrays of ten layers (16 then 8 channels, kernel 3, dilations 1..512).
std::string twoArrayWaveNet()
{
    using nlohmann::json;
    const json dilations = json::array({ 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 });
    json first = { { "input_size", 1 }, { "condition_size", 1 }, { "channels", 16 }, { "head_size", 8 },
                   { "head_bias", false }, { "kernel_size", 3 }, { "dilations", dilations }, { "activation", "Tanh" } };
    json second = first;
    second["input_size"] = 16;
    second["channels"] = 8;
    second["head_size"] = 1;
    second["head_bias"] = true;
    const int count = 16 + 10 * (16 * 16 * 3 + 16 + 16 + 16 * 16 + 16) + 16 * 8 + 16 * 8
                      + 10 * (8 * 8 * 3 + 8 + 8 + 64 + 8) + 8 + 1 + 1;
    std::vector<float> weights((size_t) count);
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = 0.2f * std::sin(0.37f * (float) i);
    const json d = { { "version", "0.5.4" }, { "architecture", "WaveNet" },
                     { "config", { { "layers", { first, second } }, { "head_scale", 0.02 } } },
                     { "weights", weights }, { "sample_rate", 48000 } };
    return d.dump();
}

// The lag and corner search alone, over responses of a known alignment.
void BM_CleanMatchSearch(benchmark::State& state)
{
    constexpr double rate = 48000.0;
    std::vector<std::complex<double>> responses;
    for (const double f : cleanMatchProbeFrequencies())
        responses.push_back(std::polar(1.0, -2.0 * 3.14159265358979 * f * 40.0 / rate)
                            * CleanMatchObjective::allpass(f, 120.0, rate));
    for (auto _ : state)
        benchmark::DoNotOptimize(fitCleanMatch(cleanMatchProbeFrequencies(), responses, 0, false, rate));
}
BENCHMARK(BM_CleanMatchSearch)->Unit(benchmark::kMillisecond);

// One capture's whole fit: stage set-up and load, the 15 probes through the model, the search.
void BM_CleanMatchFitPerCapture(benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const auto model = twoArrayWaveNet();
    for (auto _ : state)
    {
        corvanel::neural::NeuralStage stage;
        stage.prepare(rate, 512, 1);
        if (!stage.loadNow(model.data(), model.size(), 0.0f))
        {
            state.SkipWithError("capture did not load");
            break;
        }
        std::vector<std::complex<double>> responses;
        probeResponse(responses, stage, cleanMatchProbeFrequencies(), 0.1, rate);
        benchmark::DoNotOptimize(fitCleanMatch(cleanMatchProbeFrequencies(), responses, 0, false, rate));
    }
}
BENCHMARK(BM_CleanMatchFitPerCapture)->Unit(benchmark::kMillisecond);
} // namespace
