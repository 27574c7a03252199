/*
 * Measures RigPlayer's cost per stereo frame, with loading and playing driven from one thread. The
 * benchmark describes a stage with two captures, installs it with their model bytes, then
 * alternates process with pump to get the loads done, and only then starts timing. The tone
 * helpers build controls with many sections or points, while the models merely pass audio through.
 */
#include "rigplayer/RigPlayer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace corvanel::rigplayer;

// One weight of 1 over a receptive field of one sample, without bias: the output equals the input.
const std::string identityModel
    = R"({"version":"0.5.4","architecture":"Linear","config":{"receptive_field":1,"bias":false},"weights":[1],"sample_rate":48000})";

// A swept knob with 24 sections whose frequencies climb by a tenth of the base: 200 Hz gives 200,
// 220 and so on up to 660 Hz.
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

// A measured tone curve: a shelf of `db` over the upper half of the grid when "on".
ToneControl curve(const std::string& name, const char* placement, double db)
{
    ToneControl t;
    t.name = name;
    t.placement = placement;
    t.reference = std::string("flat");
    t.points = 121;
    TonePosition flat, on;
    flat.value = "flat";
    on.value = "on";
    // Points 0 to 59 are 0 dB in both positions; points 60 to 120 carry db in the "on" position.
    // Both vectors must end up with as many entries as points announces.
    for (int i = 0; i < 121; ++i)
    {
        flat.db.push_back(0.0);
        on.db.push_back(i < 60 ? 0.0 : db);
    }
    t.positions = { flat, on };
    return t;
}

// Does the loading inline: takes a pending job if there is one, runs it, hands the result back,
// then collects what the player has retired. With no second thread involved, the warm-up does not
// depend on scheduling.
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
        // Lags of 0 and 10 samples, so the captures differ in alignment although their models are
        // identical.
        f.lagSamples = 10 * i;
        stage.captures.captures.push_back(f);
        // The entry repeats the capture's file name, which ties the two lists together.
        models.push_back({ f.file, std::make_shared<const RigPlayer::Bytes>(identityModel.begin(), identityModel.end()) });
    }
    if (allOn)
    {
        stage.highPass = { 40.0, 48, "pre" };
        stage.lowPass = { 12000.0, 48, "post" };
        stage.tones = { knob("low", "pre", EqType::Bell, 200.0), knob("high", "post", EqType::Bell, 2000.0),
                        curve("body", "pre", 3.0), curve("air", "post", -4.0) };
        BlendControl mix;
        mix.name = "mix";
        mix.reference = "x";
        mix.positions = { BlendPosition { "x", "", 0.0, -6.0, 0.0 } };
        mix.points = 121;
        for (int i = 0; i < 121; ++i)
            mix.dry.push_back(i < 60 ? 0.0 : -6.0);
        stage.blends = { mix };
    }

    RigPlayer player;
    player.prepare(48000.0, block, 2);
    player.install(stage, std::move(models), nullptr);
    player.setSteppedControl("gain");
    // 0.5 lies between the captures at "0" and "1"; 0.0 sits exactly on the first.
    player.setControl("gain", allOn ? 0.5 : 0.0);
    if (allOn)
    {
        player.setControl("low", 8.0);
        player.setControl("high", 2.0);
        player.setCleanBlend(0.5f, 150.0f);
        player.setControl("body", std::string("on"));
        player.setControl("air", std::string("on"));
    }

    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    float* ptrs[2] = { left.data(), right.data() };
    // process works in place, so the input is written afresh before each block. The running
    // position keeps the sine continuous from one block to the next.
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
        // The fill is inside the timed loop, so the reported time per frame includes generating
        // the sine.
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
