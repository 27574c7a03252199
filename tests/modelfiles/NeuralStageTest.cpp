/*
 * Exercises a NeuralStage and a RateResampler from the host's side and checks delay, gain,
 * refusals, allocation and the hand-over of models between threads. The models are built in memory
 * as JSON text and reach the stage through load. Because such a model returns its input, a
 * difference between input and output comes from the stage around it. A stage is prepared before
 * it loads or processes, and process works in place on the caller's buffers. The last test plays
 * on a second thread while the first one keeps loading.
 */
#include "modelfiles/NeuralStage.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <thread>

using namespace corvanel::neural;
using nlohmann::json;

namespace
{
// A one-layer WaveNet that passes its input through unchanged (an activation of slope 1).
std::string identityModel(double rate = 48000.0, std::optional<double> loudness = std::nullopt)
{
    // A LeakyReLU with slope 1.0 returns x on both sides of zero, so the layer stays linear and
    // neither an impulse nor a sine is distorted.
    json layer = json::parse(R"({"input_size":1,"condition_size":1,"channels":1,"head_size":1,"head_bias":false,
        "kernel_size":1,"dilations":[1],"activation":{"type":"LeakyReLU","negative_slope":1.0}})");
    json d = { { "version", "0.5.4" }, { "architecture", "WaveNet" },
               { "config", { { "layers", { layer } }, { "head_scale", 1.0 } } },
               { "weights", { 1, 1, 0, 0, 0, 0, 1, 1 } }, { "sample_rate", rate } };
    // Without a loudness the metadata key is left out altogether, so the stage also gets models
    // that do not state one.
    if (loudness)
        d["metadata"] = { { "loudness", *loudness } };
    return d.dump();
}

bool load(NeuralStage& stage, const std::string& model, float levelDb = 0.0f)
{
    return stage.loadNow(model.data(), model.size(), levelDb);
}

// Runs an impulse through the stage in blocks; returns the output.
std::vector<float> impulseResponse(NeuralStage& stage, int block, int length, int channels = 1)
{
    std::vector<float> out;
    std::vector<std::vector<float>> buffers(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(block)));
    for (int pos = 0; pos < length; pos += block)
    {
        // process overwrites the buffers, so they are zeroed before each block; the impulse sits
        // in sample 0 of the first block only.
        for (auto& b : buffers)
            std::fill(b.begin(), b.end(), 0.0f);
        if (pos == 0)
            for (auto& b : buffers)
                b[0] = 1.0f;
        // Room for two pointers, so channels must be 1 or 2. Only channel 0 is collected, in whole
        // blocks: length 2048 in blocks of 37 returns 56 * 37 = 2072 samples.
        float* ptrs[2] = { buffers[0].data(), channels > 1 ? buffers[1].data() : nullptr };
        EXPECT_TRUE(stage.process(ptrs, channels, block, true));
        out.insert(out.end(), buffers[0].begin(), buffers[0].end());
    }
    return out;
}
} // namespace

TEST(NeuralStage, LatencyFigureEqualsTheMeasuredDelay)
{
    // The round trip is 32 + 32 * 44100 / 48000 = 61.4 samples, reported as 61. A host rate 0.3 Hz
    // off 48000 counts as equal and is not resampled.
    EXPECT_EQ(NeuralStage::resampleInfo(44100.0, 48000.0).latency, 61);
    EXPECT_FALSE(NeuralStage::resampleInfo(48000.3, 0.0).resample);
    EXPECT_EQ(NeuralStage::resampleInfo(48000.3, 0.0).modelRate, 48000.0);
    EXPECT_EQ(NeuralStage::latencyAt48k(48000.0), 64);

    for (double rate : { 48000.0, 44100.0, 88200.0, 96000.0, 32000.0, 192000.0 })
        for (int block : { 64, 37, 512 })
        {
            NeuralStage stage;
            stage.prepare(rate, block, 1);
            ASSERT_TRUE(load(stage, identityModel()));
            const int latency = stage.latencySamples();
            EXPECT_EQ(latency, NeuralStage::resampleInfo(rate, 48000.0).latency);
            const auto out = impulseResponse(stage, block, 2048);
            // The search compares magnitudes, but the value checked below keeps its sign, so an
            // inverted impulse would fail.
            const auto peak = std::max_element(out.begin(), out.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
            EXPECT_EQ(peak - out.begin(), latency) << rate << " Hz, block " << block;
            // Band-limiting a one-sample impulse lowers its peak when the host rate is above 48 kHz.
            EXPECT_GT(*peak, rate == 48000.0 ? 0.999f : 0.2f);

            // A steady tone comes out as the input delayed by the exact (fractional) round-trip
            // delay: no gaps, no extra delay.
            const double exact = rate == 48000.0 ? 0.0 : 32.0 + 32.0 * rate / 48000.0;
            const double w = 2.0 * 3.14159265358979 * 1000.0 / rate;
            std::vector<float> tone(static_cast<size_t>(block));
            double worst = 0.0;
            const int start = 2048 + block;
            for (int pos = start; pos < start + 16384; pos += block)
            {
                for (int i = 0; i < block; ++i)
                    tone[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(w * (pos + i)));
                float* p = tone.data();
                stage.process(&p, 1, block, true);
                // The first 4096 samples are skipped so that the onset after the silence does not
                // count. The block now holds the output, so the sine is computed again, shifted by
                // the fractional delay. The limit of 0.01 is 2 % of the amplitude 0.5.
                if (pos >= start + 4096)
                    for (int i = 0; i < block; ++i)
                        worst = std::max(worst, std::fabs(tone[static_cast<size_t>(i)] - 0.5 * std::sin(w * (pos + i - exact))));
            }
            EXPECT_LT(worst, 0.01) << rate << " Hz, block " << block;
        }
}

TEST(NeuralStage, RefusesWhatItCannotPlay)
{
    NeuralStage stage;
    stage.prepare(48000.0, 64, 1);
    EXPECT_FALSE(load(stage, identityModel(44100.0)));
    EXPECT_FALSE(load(stage, "{not json"));
    EXPECT_FALSE(load(stage, ""));
    // A refused load leaves no instance behind, so there is no delay to report.
    EXPECT_EQ(stage.latencySamples(), 0);

    float buffer[64] = { 0.5f };
    float* one[] = { buffer };
    // No live instance: nothing to do, the buffer is left alone.
    EXPECT_TRUE(stage.process(one, 1, 64, true));
    EXPECT_EQ(buffer[0], 0.5f);
    ASSERT_TRUE(load(stage, identityModel()));
    // Each row breaks one precondition: null channel array, negative channel count, negative
    // length, more channels than prepared. The last row has to be refused before a second pointer
    // is read, because the array holds just one.
    const struct
    {
        float* const* channels;
        int numChannels, numSamples;
    } bad[] = { { nullptr, 1, 64 }, { one, -1, 64 }, { one, 1, -1 }, { one, 2, 64 } };
    for (const auto& b : bad)
        EXPECT_FALSE(stage.process(b.channels, b.numChannels, b.numSamples, true));
    // Zero samples are valid input, even without a channel array.
    EXPECT_TRUE(stage.process(one, 1, 0, true));
    EXPECT_TRUE(stage.process(nullptr, 0, 0, true));
}

TEST(NeuralStage, LevelGainFollowsLoudness)
{
    NeuralStage stage;
    stage.prepare(48000.0, 16, 1);
    ASSERT_TRUE(load(stage, identityModel(48000.0, -12.0), 6.0f));
    float buffer[16];
    std::fill(buffer, buffer + 16, 0.25f);
    float* one[] = { buffer };
    stage.process(one, 1, 16, true);
    // The gain in dB is the requested level minus 18 minus the model's loudness: 6 - 18 + 12 = 0
    // dB, a factor of 1, so 0.25 is expected. The tolerance covers rounding in the gain.
    EXPECT_NEAR(buffer[15], 0.25f * std::pow(10.0f, (6.0f - 18.0f + 12.0f) / 20.0f), 1e-6f);
    std::fill(buffer, buffer + 16, 0.25f);
    stage.process(one, 1, 16, false);
    EXPECT_EQ(buffer[15], 0.25f);
}

TEST(NeuralStage, ProcessingDoesNotAllocateAndMonoInputFeedsTheSecondModelItsTail)
{
    NeuralStage stage;
    stage.prepare(44100.0, 128, 2);
    ASSERT_TRUE(load(stage, identityModel()));
    std::vector<float> left(128, 0.1f), right(128, 0.1f);
    float* both[] = { left.data(), right.data() };
    QV_EXPECT_REALTIME_SAFE(stage.process(both, 2, 128, true));
    QV_EXPECT_REALTIME_SAFE(stage.process(both, 2, 77, true));
    // Longer than prepared: cut into prepared-size pieces.
    std::vector<float> longer(300, 0.1f);
    float* mono[] = { longer.data() };
    const int64_t before = stage.tailSamplesFed();
    QV_EXPECT_REALTIME_SAFE(stage.process(mono, 1, 300, true));
    // Settle length: the receptive field (1) plus the resampler's 64, at the host rate, plus 64.
    const int settle = static_cast<int>(std::ceil(44100.0 / 48000.0 * (1 + 64))) + 64;
    // ceil(0.91875 * 65) = 60, plus 64 makes 124 samples. That is less than the 300 sent, so the
    // tail has to end in the middle of the call. The counter only accumulates here, hence the
    // difference.
    EXPECT_EQ(stage.tailSamplesFed() - before, settle);
    // The tail stops after the settle length.
    for (int i = 0; i < 200; ++i)
        stage.process(mono, 1, 128, true);
    const int64_t total = stage.tailSamplesFed();
    stage.process(mono, 1, 128, true);
    EXPECT_EQ(stage.tailSamplesFed(), total);
    // A two-channel block arms the tail again. The 100 mono samples after it are fewer than the
    // settle length of 124, so all of them are fed.
    stage.process(both, 2, 128, true);
    stage.process(mono, 1, 100, true);
    EXPECT_EQ(stage.tailSamplesFed(), total + 100);
}

TEST(NeuralStage, PublicationWaitsForTheAudioThreadWhenTheRetireListIsFull)
{
    NeuralStage stage;
    stage.prepare(48000.0, 32, 1);
    const std::string model = identityModel();
    // No process call runs between these loads, so the stage gets no sign that the audio side has
    // let go of the replaced instances. The load still returns true when its model ends up
    // pending.
    for (int i = 0; i < 65; ++i)
        ASSERT_TRUE(load(stage, model)) << i;
    EXPECT_TRUE(stage.hasPending());
    EXPECT_FALSE(stage.publishPending());
    float buffer[32] = {};
    float* one[] = { buffer };
    stage.process(one, 1, 32, true);
    EXPECT_TRUE(stage.publishPending());
    EXPECT_FALSE(stage.hasPending());
    EXPECT_TRUE(stage.clear());
    EXPECT_EQ(stage.modelSampleRate(), 0.0);
}

TEST(RateResampler, PushesBeyondItsCapacityKeepTheNewestSamples)
{
    RateResampler r;
    r.setup(48000.0, 44100.0, 100);
    std::vector<float> x(1000, 1.0f), y(4000);
    r.push(x.data(), 1000); // more than the capacity: only the last 100 stay
    EXPECT_EQ(r.historyCount(), 100);
    // The lengths lie on both sides of the capacity of 100, and what a pull leaves behind carries
    // over into the next round. The history bound has to hold before and after each pull.
    for (int n : { 50, 171, 3, 99, 100 })
    {
        r.push(x.data(), n);
        EXPECT_LE(r.historyCount(), 172);
        const int got = r.pull(y.data(), static_cast<int>(y.size()));
        EXPECT_LE(got, 200);
        EXPECT_LE(r.historyCount(), 172);
    }
    // A constant input comes out constant once the history is full of it.
    r.push(x.data(), 100);
    const int got = r.pull(y.data(), 10);
    ASSERT_GT(got, 0);
    EXPECT_NEAR(y[0], 1.0f, 1e-3f);

    // NaN and negative rates give no usable ratio, so setup falls back to bypass with a step of
    // 1.0.
    RateResampler invalid;
    invalid.setup(std::nan(""), -5.0, 16);
    EXPECT_TRUE(invalid.bypass());
    EXPECT_EQ(invalid.step(), 1.0);
}

TEST(NeuralStage, LoadsWhileTheAudioThreadPlays)
{
    NeuralStage stage;
    stage.prepare(44100.0, 64, 1);
    const std::string a = identityModel(), b = identityModel(48000.0, -6.0);
    ASSERT_TRUE(load(stage, a));
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::thread audio([&] {
        std::vector<float> buffer(64);
        float* p = buffer.data();
        while (!done.load())
        {
            std::fill(buffer.begin(), buffer.end(), 0.25f);
            // process has to succeed in whatever state it finds the stage: model live, just
            // replaced or cleared.
            EXPECT_TRUE(stage.process(&p, 1, 64, true));
            for (float v : buffer)
                ASSERT_TRUE(std::isfinite(v));
            blocks.fetch_add(1);
        }
    });
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_TRUE(load(stage, i % 2 ? a : b));
        // Rounds 0, 50, ... 250 take the model away, so the audio thread can meet an empty stage
        // too.
        if (i % 50 == 0)
            stage.clear();
        stage.publishPending();
    }
    // The flag ends the loop and join waits for the last block. Only then is the block count final
    // and the stage free of its second user.
    done = true;
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    stage.publishPending();
}
