/*
 * Times each named activation over the same 4096 seeded random values between -4 and 4.
 */
#include "neural/Activations.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
void run(benchmark::State& state, const char* name)
{
    const auto activation = neural::activations::get_activation(name);
    std::vector<float> data(4096);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
    for (auto& x : data)
        x = dist(rng);
    std::vector<float> work(data.size());
    for (auto _ : state)
    {
        // apply works in place, so each pass starts from a fresh copy; otherwise the second pass
        // of Tanh would see only values already between -1 and 1. The copy is timed too, and as
        // the sizes match it allocates nothing.
        work = data;
        activation->apply(work.data(), static_cast<long>(work.size()));
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(data.size()));
}
} // namespace

BENCHMARK_CAPTURE(run, Tanh, "Tanh");
BENCHMARK_CAPTURE(run, Hardtanh, "Hardtanh");
BENCHMARK_CAPTURE(run, LeakyHardtanh, "LeakyHardtanh");
BENCHMARK_CAPTURE(run, Fasttanh, "Fasttanh");
BENCHMARK_CAPTURE(run, ReLU, "ReLU");
BENCHMARK_CAPTURE(run, LeakyReLU, "LeakyReLU");
BENCHMARK_CAPTURE(run, PReLU, "PReLU");
BENCHMARK_CAPTURE(run, Sigmoid, "Sigmoid");
BENCHMARK_CAPTURE(run, SiLU, "SiLU");
BENCHMARK_CAPTURE(run, Hardswish, "Hardswish");
BENCHMARK_CAPTURE(run, Softsign, "Softsign");
