/*
 * Measures how fast TOML text is parsed and written, on generated documents of up to 1 KiB, 64 KiB
 * and 1 MiB. Both benchmarks build their document before the timed loop; the writing one also
 * parses it there, since the writer works from the parsed table. A document that the parser
 * refuses throws, so a quick failure can't be counted as a quick parse.
 */
#include "cabir/Toml.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace
{

// A document in the writer's form of about `bytes` bytes (never more): sections of
// cabinet-like keys, strings, decimals and arrays.
std::string documentOf(size_t bytes)
{
    std::string text;
    for (int i = 0;; ++i)
    {
        const std::string n = std::to_string(i);
        std::string section = (text.empty() ? "" : "\n") + std::string("[cab") + n + "]\n"
            + "name = \"Cabinet " + n + " \xC2\xB7 Crunch\"\n"
            + "seed = " + n + "\n"
            + "blend = 0." + std::to_string(100 + i % 900) + "\n"
            + "tags = [\"closed\", \"4x12\", \"v30\"]\n"
            + "mics = [0.050, -0.250, 1.300, 0.075]\n"
            + "pos = { x = -0.300, y = 0.000, on = true }\n";
        // The whole section is dropped if it would pass the limit. For 1024 bytes, section 0 takes
        // 172 and the next four 173 each, 864 in all; a sixth would make 1037, so five remain.
        if (text.size() + section.size() > bytes)
            break;
        text += section;
    }
    return text;
}

void BM_ParseToml(benchmark::State& state)
{
    const std::string text = documentOf(size_t(state.range(0)));
    for (auto _ : state)
    {
        auto r = cabir::parseToml(text);
        if (!r.ok())
            throw std::runtime_error("benchmark document refused");
        benchmark::DoNotOptimize(r);
    }
    // Counts the real length, as documentOf usually stops short of the size asked for.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_WriteToml(benchmark::State& state)
{
    const std::string text = documentOf(size_t(state.range(0)));
    const auto parsed = cabir::parseToml(text);
    if (!parsed.ok())
        throw std::runtime_error("benchmark document refused");
    for (auto _ : state)
    {
        auto written = cabir::writeToml(*parsed.table);
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

} // namespace

BENCHMARK(BM_ParseToml)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteToml)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
