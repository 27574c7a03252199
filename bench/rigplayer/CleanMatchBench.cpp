/*
 * Measures the clean-match fit in two parts, so that the search can be weighed against a capture's
 * whole cost: fitCleanMatch alone on computed responses, then model loading, probing and the same
 * search together. Both use the same probe frequencies and a 48 kHz rate.
 */
#include "rigplayer/CleanMatchFit.h"

#include "modelfiles/NeuralStage.h"

#include "StandardCapture.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace
{
using namespace corvanel::rigplayer;

std::string twoArrayWaveNet() { return qvtest::standardCaptureDescription().dump(); }

// The lag and corner search alone, over responses of a known alignment.
void BM_CleanMatchSearch(benchmark::State& state)
{
    constexpr double rate = 48000.0;
    // Each response is a 40-sample delay times an all-pass at 120 Hz. The delay turns the phase by
    // f * 40 / 48000 cycles, which is half a turn at 600 Hz.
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
        // A new stage in each iteration keeps set-up and load inside the timing.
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
