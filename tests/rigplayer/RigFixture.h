/*
 * Builds small rigs with models whose output is easy to predict, and drives a RigPlayer through
 * them in a single thread. Model texts come from linearModel and its shorthands; a list of Capture
 * entries then feeds both stageOf, which describes the captures, and Driver, which supplies their
 * bytes. Driver prepares the player before installing the stage, and play alternates one processed
 * block with one tick, where loading takes place. Its sample position runs on across calls to
 * play, so inputs are functions of absolute time.
 */
#pragma once

#include "rigplayer/RigPlayer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rigtest
{
using corvanel::rigplayer::RigPlayer;

// A Linear model: output[n] = sum of taps[t] * x[n - t].
inline std::string linearModel(std::vector<float> taps)
{
    // Without a bias the weights are the taps alone, so receptive_field has to equal their number.
    nlohmann::json d = { { "version", "0.5.4" },
                         { "architecture", "Linear" },
                         { "config", { { "receptive_field", static_cast<int>(taps.size()) }, { "bias", false } } },
                         { "weights", taps },
                         { "sample_rate", 48000.0 } };
    return d.dump();
}

inline std::string gainModel(float g) { return linearModel({ g }); }

// The model stage's own latency at 48 kHz (a pass-through capture).
inline int stageLatencyAt48k()
{
    // Measures the figure on a real stage, so that tests need not carry a constant.
    corvanel::neural::NeuralStage stage;
    stage.prepare(48000.0, 512, 1);
    const auto model = gainModel(1.0f);
    EXPECT_TRUE(stage.loadNow(model.data(), model.size(), 0.0f));
    return stage.latencySamples();
}

inline std::string delayModel(int samples)
{
    // A delay of 10 needs 11 taps: tap 0 is the current sample and tap 10, the last, is the one
    // set to 1.
    std::vector<float> taps(static_cast<size_t>(samples) + 1, 0.0f);
    taps.back() = 1.0f;
    return linearModel(taps);
}

// An empty lag leaves the capture without a measured delay. The lag is not derived from the model,
// so a test that delays its model has to state it too.
struct Capture
{
    std::string file;
    std::string model; // model file text
    corvanel::rigplayer::Settings settings;
    std::optional<int> lag;
};

inline corvanel::rigplayer::RigControl control(std::string name, std::vector<std::string> values,
                                               corvanel::rigplayer::ControlRole role = corvanel::rigplayer::ControlRole::Generic)
{
    corvanel::rigplayer::RigControl c;
    c.name = std::move(name);
    c.values = std::move(values);
    c.role = role;
    return c;
}

// Captures keep the order of the list, which matters because the tests identify the first one by
// id 1.
inline corvanel::rigplayer::RigStage stageOf(std::vector<corvanel::rigplayer::RigControl> controls, const std::vector<Capture>& captures)
{
    corvanel::rigplayer::RigStage s;
    s.kind = corvanel::rigplayer::StageKind::Neural;
    s.kindText = "neural";
    s.captures.name = "test rig";
    s.captures.controls = std::move(controls);
    for (const auto& c : captures)
    {
        corvanel::rigplayer::CaptureFile f;
        f.file = c.file;
        f.settings = c.settings;
        f.lagSamples = c.lag;
        s.captures.captures.push_back(f);
    }
    return s;
}

// Drives a player as the processor does: blocks on the "audio thread", one load per timer tick.
struct Driver
{
    RigPlayer player;
    int block = 256;
    int channels = 2;
    long pos = 0;
    int fetches = 0;
    int jobs = 0;
    // Set to false when a test wants to choose for itself when loads happen.
    bool autoTick = true;
    std::map<std::string, std::string> files;

    void start(const corvanel::rigplayer::RigStage& stage, const std::vector<Capture>& captures, double rate = 48000.0,
               bool viaFetcher = false)
    {
        player.prepare(rate, block, channels);
        install(stage, captures, viaFetcher);
    }

    void install(const corvanel::rigplayer::RigStage& stage, const std::vector<Capture>& captures, bool viaFetcher = false)
    {
        std::vector<RigPlayer::ModelEntry> list;
        for (const auto& c : captures)
        {
            files[c.file] = c.model;
            RigPlayer::ModelEntry e { c.file, nullptr };
            // With viaFetcher the bytes stay null, so the player has to ask for them by name
            // through the callback below.
            if (! viaFetcher)
                e.bytes = std::make_shared<const RigPlayer::Bytes>(c.model.begin(), c.model.end());
            list.push_back(e);
        }
        // The callback captures this, so the Driver must stay at its address for as long as the
        // player may call it.
        player.install(stage, std::move(list), [this](const std::string& name) {
            ++fetches;
            // An unknown name inserts an empty text into files, so the fetch then returns no
            // bytes.
            const std::string& text = files[name];
            return RigPlayer::Bytes(text.begin(), text.end());
        });
    }

    void tick()
    {
        // Takes at most one job, so several captures need several ticks. Retired objects are
        // collected even when there is no job.
        if (auto job = player.takeLoadJob())
        {
            ++jobs;
            player.applyLoaded(RigPlayer::runLoadJob(std::move(*job)));
        }
        player.collectRetired();
    }

    // Plays `blocks` blocks of the input (the same on every channel); returns channel 0.
    std::vector<float> play(int blocks, const std::function<float(long)>& input)
    {
        std::vector<float> out;
        std::vector<std::vector<float>> buf(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(block)));
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i)
                for (auto& ch : buf)
                    ch[static_cast<size_t>(i)] = input(pos + i);
            pos += block;
            // There is room for two pointers, so channels must be 1 or 2.
            float* ptrs[2] = { buf[0].data(), channels > 1 ? buf[1].data() : nullptr };
            EXPECT_TRUE(player.process(ptrs, channels, block));
            out.insert(out.end(), buf[0].begin(), buf[0].end());
            // Loading follows the block, so a new model can be heard in the next block at the
            // earliest.
            if (autoTick)
                tick();
        }
        return out;
    }
};

// A tone control with measured responses on the standard grid: "flat" and "on" (shape(f) dB).
template <typename Shape>
corvanel::rigplayer::ToneControl curveTone(const std::string& name, const char* placement, Shape shape)
{
    corvanel::rigplayer::ToneControl t;
    t.name = name;
    t.placement = placement;
    t.reference = "flat";
    t.points = 121;
    corvanel::rigplayer::TonePosition flat, on;
    flat.value = "flat";
    on.value = "on";
    // The frequencies run from 20 Hz at i = 0 through about 632 Hz at i = 60 to 20 kHz at i = 120.
    // The number of entries has to equal points.
    for (int i = 0; i < 121; ++i)
    {
        const double f = 20.0 * std::pow(1000.0, i / 120.0);
        flat.db.push_back(0.0);
        on.db.push_back(shape(f));
    }
    t.positions = { flat, on };
    return t;
}

inline float dc(long) { return 1.0f; }
inline float silence(long) { return 0.0f; }
} // namespace rigtest
