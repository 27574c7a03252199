#include "standalone/InputSpec.h"

#include "dsp/InputRouter.h"

#include <benchmark/benchmark.h>

#include <vector>

// The input picker's block work on a device of 8 or 64 inputs of which two are enabled (3 and
// the last): the peak scan of the enabled inputs and the mix of the two, as a stereo pair,
// into the processor's two inputs.
static void BM_InputRouting (benchmark::State& state)
{
    const int deviceInputs = (int) state.range (0);
    const int block = (int) state.range (1);
    const int last = deviceInputs - 1;
    dsp::InputRouter router;
    const std::uint64_t mask = (std::uint64_t { 1 } << 2) | (std::uint64_t { 1 } << last);
    router.setRouteWord (dunmere::standaloneInputs::routeWordOf ({ dunmere::standaloneInputs::InputSpec::pair, 2, last }));
    router.prepare (48000.0, mask);
    const int inputs = 2;  // the device hands over its enabled inputs only

    std::vector<std::vector<float>> in ((size_t) inputs, std::vector<float> ((size_t) block));
    for (int c = 0; c < inputs; ++c)
        for (int i = 0; i < block; ++i)
            in[(size_t) c][(size_t) i] = 0.001f * (float) ((i * 7 + c) % 100) - 0.05f;
    std::vector<const float*> inPtr;
    for (auto& v : in)
        inPtr.push_back (v.data());
    std::vector<float> o0 ((size_t) block), o1 ((size_t) block);
    float* outPtr[2] = { o0.data(), o1.data() };

    for (auto _ : state)
    {
        router.process (inPtr.data(), inputs, outPtr, 2, block);
        benchmark::DoNotOptimize (o0.data());
        benchmark::ClobberMemory();
    }
    const double samples = (double) state.iterations() * block;
    // Per sample of a routed input on a lane: 2 routed inputs, 2 lanes.
    state.counters["ns_per_routed_sample_lane"] =
        benchmark::Counter (samples * 2 * 2, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_block"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_InputRouting)->ArgsProduct ({ { 8, 64 }, { 64, 256, 1024 } })->ArgNames ({ "inputs", "block" });

// The meters' side alone: all 64 inputs of a device enabled, one block of 256.
static void BM_InputPeakScan64 (benchmark::State& state)
{
    dsp::InputRouter router;
    router.prepare (48000.0, ~std::uint64_t { 0 });
    std::vector<std::vector<float>> in (64, std::vector<float> (256, 0.01f));
    std::vector<const float*> inPtr;
    for (auto& v : in)
        inPtr.push_back (v.data());
    std::vector<float> o0 (256), o1 (256);
    float* outPtr[2] = { o0.data(), o1.data() };
    for (auto _ : state)
    {
        router.process (inPtr.data(), 64, outPtr, 2, 256);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_block"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_InputPeakScan64);
