#include "rigplayer/RigPlayer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace corvanel::rigplayer;

const std::string identityModel
    = R"({"version":"0.5.4","architecture":"Linear","config":{"receptive_field":1,"bias":false},"weights":[1],"sample_rate":48000})";

ToneControl knob(const std::string& name, const char* placement, EqType type, double hz)
{
    ToneControl t;
    t.name = name;
    t.sweep = 10;
    t.reference = std::to_string(5);
    t.placement = placement;
    for (int i = 0; i < 24; ++i)
    {
        ToneSection s;
        s.type = type;
        s.hz = hz * (1.0 + 0.1 * i);
        s.q = 0.707;
        s.rangeDb = { -3.0, 3.0 };
        t.sections.push_back(s);
    }
    return t;
}

void pump(RigPlayer& p)
{
    if (auto job = p.takeLoadJob())
        p.applyLoaded(RigPlayer::runLoadJob(std::move(*job)));
    p.collectRetired();
}

// Two identity captures on a knob, played halfway (both lanes) with everything on, or one lane
// with everything flat; time per stereo frame.
void BM_RigPlayer(benchmark::State& state)
{
    const bool allOn = state.range(0) != 0;
    const int block = static_cast<int>(state.range(1));
    RigStage stage;
    stage.kind = StageKind::Neural;
    RigControl gain;
    gain.name = "gain";
    gain.role = ControlRole::Gain;
    gain.values = { "0", "1" };
    stage.captures.controls = { gain };
    std::vector<RigPlayer::ModelEntry> models;
    for (int i = 0; i < 2; ++i)
    {
        CaptureFile f;
        f.file = "c" + std::to_string(i);
        f.settings = { { "gain", std::to_string(i) } };
        f.lagSamples = 10 * i;
        stage.captures.captures.push_back(f);
        models.push_back({ f.file, std::make_shared<const RigPlayer::Bytes>(identityModel.begin(), identityModel.end()) });
    }
    if (allOn)
    {
        stage.highPass = { 40.0, 48, "pre" };
        stage.lowPass = { 12000.0, 48, "post" };
        stage.tones = { knob("low", "pre", EqType::Bell, 200.0), knob("high", "post", EqType::Bell, 2000.0) };
        BlendControl mix;
        mix.name = "mix";
        mix.reference = "x";
        mix.positions = { BlendPosition { "x", "", 0.0, -6.0, 0.0 } };
        stage.blends = { mix };
    }

    RigPlayer player;
    player.prepare(48000.0, block, 2);
    player.install(stage, std::move(models), nullptr);
    player.setSteppedControl("gain");
    player.setControl("gain", allOn ? 0.5 : 0.0);
    if (allOn)
    {
        player.setControl("low", 8.0);
        player.setControl("high", 2.0);
        player.setCleanBlend(0.5f, 150.0f);
        std::vector<float> fir(1024);
        for (size_t i = 0; i < fir.size(); ++i)
            fir[i] = static_cast<float>(std::exp(-0.01 * static_cast<double>(i)) * 0.05);
        for (int c = 0; c < 3; ++c)
            player.loadCurve(c, fir);
    }

    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* ptrs[2] = { left.data(), right.data() };
    const auto fill = [&](long pos) {
        for (int i = 0; i < block; ++i)
            left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] = 0.25f * std::sin(0.03f * static_cast<float>(pos + i));
    };
    // Loads, warm-up and the blend settle before timing.
    for (int b = 0; b < 24000 / block + 8; ++b)
    {
        fill(b * block);
        player.process(ptrs, 2, block);
        pump(player);
    }
    long pos = 0;
    for (auto _ : state)
    {
        fill(pos);
        pos += block;
        player.process(ptrs, 2, block);
        benchmark::DoNotOptimize(left.data());
    }
    // A rate of frames per nanosecond, inverted: nanoseconds per frame.
    state.counters["ns_per_stereo_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * block * 1e-9,
                                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * block);
}
} // namespace

BENCHMARK(BM_RigPlayer)->ArgNames({ "all_on", "block" })->Args({ 1, 256 })->Args({ 0, 256 })->Args({ 1, 64 });
