/*
 * Times the tuner's parts on synthetic strings: writing to the FIFO, one needle detection, and the
 * polyphonic engine's first tick and whole analysis. Both engine benchmarks copy one shared tuner,
 * primed once with a strummed chord, so each iteration starts from the same state.
 */
#include "dsp/NeedlePitch.h"
#include "dsp/PolyTuner.h"
#include "dsp/TunerFifo.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// A plucked string: stiff-string partials with per-partial decay, starting at `start`.
void addPluck (std::vector<float>& out, double f0, double amplitude, long start, double phase)
{
    for (int k = 1; k <= 24; ++k)
    {
        const double fk = k * f0 * std::sqrt (1.0 + 1e-4 * k * k);
        // Partials rise with k, so the first one at or above 21600 Hz ends the series before it
        // could alias.
        if (fk >= 0.45 * rate)
            break;
        const double w = 2.0 * std::numbers::pi * fk / rate, alpha = 1.5 + 0.4 * (k - 1);
        // A negative start writes from index 0 while t still counts from start, so the buffer
        // opens on a string that is already decaying.
        for (size_t i = (size_t) std::max (0L, start); i < out.size(); ++i)
        {
            const double t = (double) ((long) i - start);
            out[i] += (float) (amplitude / k * std::exp (-alpha * t / rate) * std::sin (w * t + phase * k * k));
        }
    }
}

std::vector<float> strum (double seconds)
{
    std::vector<float> x ((size_t) (seconds * rate), 0.0f);
    const int notes[6] = { 40, 45, 50, 55, 59, 64 };
    // In cents: note 40 at +8 becomes 440 * 2^((40.08 - 69) / 12), about 82.8 Hz.
    const double detune[6] = { 8, -6, 3, -10, -14, 24 };
    for (int s = 0; s < 6; ++s)
        addPluck (x, 440.0 * std::pow (2.0, (notes[s] + detune[s] / 100.0 - 69.0) / 12.0), 0.15, (long) ((0.2 + 0.012 * s) * rate), 0.1 + 0.37 * s);
    std::uint32_t seed = 1;
    for (auto& v : x)
    {
        // The fixed seed and unsigned wraparound repeat the same noise on every run. The top 24
        // bits map to -1 up to just under 1 before scaling.
        seed = seed * 1664525u + 1013904223u;
        v += 2e-4f * (float) ((double) (seed >> 8) / 8388608.0 - 1.0);
    }
    return x;
}

void BM_TunerFifoWrite (benchmark::State& state)
{
    auto fifo = std::make_unique<dsp::TunerFifo>();
    std::vector<float> block (512, 0.1f);
    for (auto _ : state)
    {
        fifo->write (block.data(), (int) block.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * (std::int64_t) block.size());
}
BENCHMARK (BM_TunerFifoWrite);

void BM_NeedleDetect (benchmark::State& state)
{
    dsp::NeedlePitch needle;
    needle.prepare (rate);
    needle.setMinFrequency (25.0);
    std::vector<float> window (dsp::TunerFifo::capacity, 0.0f);
    // Starts 14400 samples before the window, so detection sees a sustained note without its
    // attack.
    addPluck (window, 41.2, 0.3, -(long) (0.3 * rate), 0.3);
    for (auto _ : state)
        benchmark::DoNotOptimize (needle.detect (window.data(), (int) window.size()));
}
BENCHMARK (BM_NeedleDetect)->Unit (benchmark::kMillisecond);

// An engine that has heard a strummed chord and is about to start its analysis.
dsp::PolyTuner& primedTuner()
{
    static auto tuner = [] {
        auto t = std::make_unique<dsp::PolyTuner>();
        t->configure (*dsp::findTuning ("guitar"), 440.0);
        t->prepare (rate);
        auto fifo = std::make_unique<dsp::TunerFifo>();
        const auto x = strum (1.7);
        // Only the first half of the 1.7 s strum goes through the FIFO; after the reset,
        // pushSamples hands the engine the whole of it.
        fifo->write (x.data(), (int) x.size() / 2);
        t->update (*fifo, rate, -60.0);
        t->reset(); // nothing analysed yet: the benchmark starts the analysis
        t->pushSamples (x.data(), (int) x.size());
        return t;
    }();
    return *tuner;
}

// One budgeted timer tick of the engine (the first of an analysis).
void BM_PolyTunerTick (benchmark::State& state)
{
    const auto& primed = primedTuner();
    auto tuner = std::make_unique<dsp::PolyTuner> (primed);
    for (auto _ : state)
    {
        // analyse() advances the engine, so the primed state is restored before each pass, with
        // the copy kept out of the timing.
        state.PauseTiming();
        *tuner = primed;
        state.ResumeTiming();
        benchmark::DoNotOptimize (tuner->analyse());
    }
}
BENCHMARK (BM_PolyTunerTick)->Unit (benchmark::kMillisecond);

// One whole analysis (all three passes) from the first tick to publication.
void BM_PolyTunerAnalysis (benchmark::State& state)
{
    const auto& primed = primedTuner();
    auto tuner = std::make_unique<dsp::PolyTuner> (primed);
    int ticks = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        *tuner = primed;
        state.ResumeTiming();
        // Starts at 1 because the loop condition itself makes the first call: an analysis that
        // publishes on its third call reports 3.
        ticks = 1;
        while (! tuner->analyse() && tuner->analysisRunning())
            ++ticks;
    }
    // Both counters describe the last iteration, not a sum or an average.
    state.counters["ticks"] = ticks;
    state.counters["work"] = tuner->work();
}
BENCHMARK (BM_PolyTunerAnalysis)->Unit (benchmark::kMillisecond);
} // namespace
