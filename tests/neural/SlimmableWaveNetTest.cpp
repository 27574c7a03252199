/*
 * Tests WaveNet models that can shrink their channel counts while they play. array_config and
 * description build the JSON, with_exact_weights finds the weight count a model needs, and run
 * plays a signal in varying block lengths. set_slimmable_size picks a channel count for each layer
 * array and prepares a smaller model on the calling thread, and process takes it up at the next
 * block. For that reason the tests read active_channels after a block has been processed. The
 * output is compared with golden data, with a plain WaveNet and with a second model driven
 * differently.
 */
#include "neural/SlimmableWaveNet.h"
#include "neural/WaveNet.h"

#include "AudioThreadGuard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

using nlohmann::json;
using neural::slimmable_wavenet::SlimmableWavenet;

namespace
{
// Without kwargs the key is left out entirely, and the allowed counts default to each number from
// 1 to the channel count.
json slim(const json& kwargs = nullptr)
{
    json s = { { "method", "slice_channels_uniform" } };
    if (!kwargs.is_null())
        s["kwargs"] = kwargs;
    return s;
}

// Two channels, kernel 3, two layers.
json array_config(const std::string& extra = "{}")
{
    json a = json::parse(R"({"input_size":1,"condition_size":1,"channels":2,"head_size":1,"head_bias":true,
                             "kernel_size":3,"dilations":[1,2],"activation":"Tanh"})");
    a["slimmable"] = slim();
    // merge_patch merges nested objects, replaces lists and deletes keys set to null. A patch of
    // {"slimmable":{"kwargs":{...}}} therefore keeps the method, while {"slimmable":null} removes
    // slimming from the array.
    a.merge_patch(json::parse(extra));
    return a;
}

json description(const json& layers, size_t weights, const std::string& extra = "{}")
{
    json config = { { "layers", layers }, { "head_scale", 0.5 } };
    config.merge_patch(json::parse(extra));
    // The weights follow a sine, so they repeat exactly from run to run, stay within 0.3 and
    // differ between neighbours. A slice that picks the wrong weights then changes the sound.
    std::vector<float> w(weights);
    for (size_t i = 0; i < weights; ++i)
        w[i] = 0.3f * std::sin(0.9f * static_cast<float>(i));
    return { { "version", "0.5.4" }, { "architecture", "WaveNet" }, { "config", config }, { "weights", w },
             { "sample_rate", 48000 } };
}

// Weights of array_config(): rechannel 2, per layer conv 12+2, mixin 2, layer1x1 4+2, head 2+1, head_scale.
constexpr size_t kPlainWeights = 2 + 2 * (14 + 2 + 6) + 3 + 1;

// Returns the text "no error" when nothing is thrown, so one string comparison covers both the
// failure and its message.
std::string error_of(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "no error";
}

// The same description with exactly as many weights as its full model reads.
json with_exact_weights(const json& layers, const std::string& extra = "{}")
{
    // The model is first offered 100000 weights, far more than it needs, and its refusal names the
    // number it assigned. The layers must need fewer than 100000, because with too few weights the
    // message has another form and the prefix check fails.
    const std::string message = error_of([&] { neural::model_from_json(description(layers, 100000, extra)); });
    const std::string prefix = "Weight mismatch: assigned ";
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    // stoul stops at the first character that is not a digit, so the words after the number do no
    // harm.
    return description(layers, std::stoul(message.substr(prefix.size())), extra);
}

// The cast throws if the registry built a plain model. The reference is valid only as long as the
// model the pointer owns.
SlimmableWavenet& slimmable(std::unique_ptr<neural::DSP>& model)
{
    return dynamic_cast<SlimmableWavenet&>(*model);
}

// Plays one input channel and collects the model's output channels. The list of cuts is repeated
// until the signal ends, so it must not be empty and its entries must be above 0.
std::vector<std::vector<float>> run(neural::DSP& model, const std::vector<float>& input, const std::vector<int>& cuts)
{
    std::vector<float> x = input;
    std::vector<std::vector<float>> out(static_cast<size_t>(model.out_channels()), std::vector<float>(x.size()));
    std::vector<float*> outs(out.size());
    for (size_t pos = 0, k = 0; pos < x.size(); ++k)
    {
        const int n = std::min<int>(cuts[k % cuts.size()], static_cast<int>(x.size() - pos));
        float* in = x.data() + pos;
        for (size_t c = 0; c < out.size(); ++c)
            outs[c] = out[c].data() + pos;
        model.process(&in, outs.data(), n);
        pos += static_cast<size_t>(n);
    }
    return out;
}

// A slow sine raised by 0.1, so the signal is not silent even at its first sample.
std::vector<float> ramp(size_t n)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = 0.5f * std::sin(0.07f * static_cast<float>(i)) + 0.1f;
    return x;
}
} // namespace

// Outputs of an independent reference (tests/neural/reference/slimmable_wavenet.py) for several
// sizes of each model. The first size is set before the model is prepared, so its waiting model
// must be prepared by reset; later sizes build their models after reset.
TEST(SlimmableWavenet, MatchesTheIndependentReferenceAtEverySize)
{
    std::ifstream file(std::string(QV_TEST_DATA_DIR) + "/neural/slimmable_wavenet.json");
    ASSERT_TRUE(file.good());
    const json golden = json::parse(file);
    ASSERT_EQ(golden.at("cases").size(), 3u);
    for (const auto& c : golden.at("cases"))
    {
        auto model = neural::model_from_json(c.at("model"));
        auto& slim_model = slimmable(model);
        // Without warm-up the compared output starts from the state that reset leaves, with no
        // extra frames played before it.
        model->set_warm_up_on_reset(false);
        const auto input = c.at("input").get<std::vector<float>>();
        bool first = true;
        for (const auto& r : c.at("runs"))
        {
            const double size = r.at("size").get<double>();
            const auto channels = r.at("channels").get<std::vector<int>>();
            // The counts can be asked for before the size is set: channels_for_size computes them
            // without changing the playing model.
            EXPECT_EQ(slim_model.channels_for_size(size), channels) << c.at("name") << " size " << size;
            if (first)
                slim_model.set_slimmable_size(size);
            // Each run starts with a reset, which clears what the previous size left in the
            // history.
            model->reset(48000.0, 32);
            if (!first)
                slim_model.set_slimmable_size(size);
            first = false;

            // The cut of 40 is longer than the block size of 32 given to reset, so the model must
            // also cope with a block above its maximum.
            const auto output = run(*model, input, { 7, 32, 1, 40, 16 });
            EXPECT_EQ(slim_model.active_channels(), channels);
            const auto expected = r.at("output").get<std::vector<std::vector<double>>>();
            ASSERT_EQ(output.size(), expected.size());
            // The tolerance has a fixed and a relative part: for an expected value of 0.5 it is
            // 0.00001 + 0.00005 = 0.00006.
            for (size_t ch = 0; ch < output.size(); ++ch)
                for (size_t i = 0; i < input.size(); ++i)
                    ASSERT_NEAR(output[ch][i], expected[ch][i], 1e-5 + 1e-4 * std::fabs(expected[ch][i]))
                        << c.at("name") << " size " << size << " channel " << ch << " frame " << i;
        }
    }
}

// At full size the weights and parameters are used unsliced: the output is the plain WaveNet's,
// also after the model has been slimmed and brought back.
TEST(SlimmableWavenet, FullSizeIsThePlainWaveNet)
{
    // Neighbouring arrays must fit together: the second one's input_size of 3 is the first one's
    // channel count, and its 2 channels take the first one's head_size of 2. Slimming has to
    // change both sides of such a pair together.
    const json layers = { array_config(R"({"channels":3,"head_size":2,"slimmable":{"kwargs":{"allowed_channels":[1,3]}}})"),
                          array_config(R"({"input_size":3,"channels":2,"kernel_size":2,"dilations":[4]})") };
    const json d = with_exact_weights(layers);
    json plain_d = d;
    for (auto& a : plain_d["config"]["layers"])
        a.erase("slimmable");
    auto model = neural::model_from_json(d);
    auto plain = neural::model_from_json(plain_d);
    ASSERT_NE(dynamic_cast<neural::SlimmableModel*>(model.get()), nullptr);
    ASSERT_NE(dynamic_cast<neural::wavenet::WaveNet*>(plain.get()), nullptr);
    EXPECT_EQ(model->out_channels(), 1);

    const auto x = ramp(300);
    model->reset(48000.0, 64);
    plain->reset(48000.0, 64);
    const auto expected = run(*plain, x, { 64 });
    // Compared for exact equality, not within a tolerance: the full-size model must do the same
    // arithmetic as the plain one.
    EXPECT_EQ(run(*model, x, { 64 }), expected);

    slimmable(model).set_slimmable_size(0.0);
    const auto slimmed = run(*model, x, { 64 });
    EXPECT_EQ(slimmable(model).active_channels(), (std::vector<int> { 1, 1 }));
    EXPECT_NE(slimmed, expected);
    slimmable(model).set_slimmable_size(1.0);
    // The two models have played different signals by now, so both are reset before they are
    // compared again.
    model->reset(48000.0, 64);
    plain->reset(48000.0, 64);
    EXPECT_EQ(run(*model, x, { 64 }), run(*plain, x, { 64 }));
}

// Preparing by block size alone (no reset) reaches the playing model and the ones built later.
TEST(SlimmableWavenet, BlockSizeAlonePreparesEveryModel)
{
    const json d = with_exact_weights({ array_config(R"({"channels":3,"head_size":2})"),
                                        array_config(R"({"input_size":3,"channels":2,"kernel_size":2,"dilations":[4]})") });
    auto sized = neural::model_from_json(d);
    auto reset = neural::model_from_json(d);
    // This model is never reset, while its partner is reset without warm-up, so both begin with an
    // empty history and must agree exactly.
    sized->set_max_block_size(64);
    reset->set_warm_up_on_reset(false);
    reset->reset(48000.0, 64);
    const auto x = ramp(200);
    // Size 1.0 covers the model that is already playing, and 0.0 one that is built after the block
    // size was set.
    for (double size : { 1.0, 0.0 })
    {
        slimmable(sized).set_slimmable_size(size);
        slimmable(reset).set_slimmable_size(size);
        const auto a = run(*sized, x, { 64 });
        EXPECT_EQ(a, run(*reset, x, { 64 })) << size;
        // Two silent outputs would also be equal, so one frame is checked to be non-zero.
        EXPECT_NE(a[0][150], 0.0f) << size;
    }
}

TEST(SlimmableWavenet, SizesAndBreakpoints)
{
    const json layers = { array_config(R"({"channels":3,"head_size":2,"slimmable":{"kwargs":{"allowed_channels":[1,3]}}})"),
                          array_config(R"({"input_size":3,"channels":2,"kernel_size":2,"dilations":[4]})") };
    auto model = neural::model_from_json(with_exact_weights(layers));
    auto& s = slimmable(model);
    // Both arrays have two allowed counts, 1 and 3 in one and the default 1 and 2 in the other. A
    // list of two changes over at 1/2, so they share one breakpoint.
    EXPECT_EQ(s.slimmable_breakpoints(), (std::vector<double> { 0.5 }));
    const struct
    {
        // The size selects the entry floor(size * count) of each list. For lists of two, 0.49
        // gives entry 0 and 0.5 gives entry 1. Sizes outside 0 to 1 are limited to the ends, and
        // NaN selects the full model.
        double size;
        std::vector<int> channels;
    } cases[] = {
        { 0.0, { 1, 1 } },
        { 0.49, { 1, 1 } },
        { 0.5, { 3, 2 } },
        { 1.0, { 3, 2 } },
        { -3.0, { 1, 1 } },
        { 7.0, { 3, 2 } },
        { std::numeric_limits<double>::quiet_NaN(), { 3, 2 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.channels_for_size(c.size), c.channels) << c.size;

    // Three arrays of 2, 3 and 4 allowed counts.
    const json three = { array_config(R"({"channels":2,"head_size":3})"),
                         array_config(R"({"input_size":2,"channels":3,"head_size":4})"),
                         array_config(R"({"input_size":3,"channels":4})") };
    auto other = neural::model_from_json(with_exact_weights(three));
    // Lists of 2, 3 and 4 entries contribute 1/2, then 1/3 and 2/3, then 1/4, 1/2 and 3/4. The
    // result is sorted and holds the shared 1/2 once.
    EXPECT_EQ(slimmable(other).slimmable_breakpoints(), (std::vector<double> { 0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75 }));
}

// The audio thread only swaps pointers: the new model is built and prepared by the caller of
// set_slimmable_size, and the replaced one is freed there too. A twin that is told only the
// changes that matter plays the same samples: a size that keeps the counts keeps the model.
TEST(SlimmableWavenet, SizeChangesReachTheAudioThreadWithoutAllocation)
{
    // Neither array names its allowed counts, so the lists are 1 to 3 and 1 to 2. A size of 0.4
    // gives 3 * 0.4 = 1.2 and 2 * 0.4 = 0.8, that is entries 1 and 0, or 2 and 1 channels.
    const json layers = { array_config(R"({"channels":3,"head_size":2})"),
                          array_config(R"({"input_size":3,"channels":2,"kernel_size":2,"dilations":[4]})") };
    const json d = with_exact_weights(layers);
    auto model = neural::model_from_json(d);
    auto twin = neural::model_from_json(d);
    auto& s = slimmable(model);
    auto& t = slimmable(twin);
    model->reset(48000.0, 64);
    twin->reset(48000.0, 64);
    std::vector<float> x = ramp(64), y(64), y_twin(64);
    float* in = x.data();
    float* out = y.data();
    float* out_twin = y_twin.data();

    // Only the tested model runs under the guard. Both get the same 64 frames, and their outputs
    // must be equal sample by sample.
    const auto play = [&] {
        QV_EXPECT_REALTIME_SAFE(model->process(&in, &out, 64));
        twin->process(&in, &out_twin, 64);
        EXPECT_EQ(y, y_twin);
    };
    const struct
    {
        std::vector<double> sizes; // set one after the other before the next block
        std::vector<int> playing;  // then played
    } steps[] = {
        { { 0.0 }, { 1, 1 } },
        { { 0.4 }, { 2, 1 } },
        { { 1.0, 0.4 }, { 2, 1 } }, // back to what plays: the waiting full model is dropped
        { { 0.4 }, { 2, 1 } },
        { { 0.0, 0.1, 0.2 }, { 1, 1 } }, // the same counts again: the waiting model is kept
        { { 0.9, 0.95 }, { 3, 2 } },
        { { 0.5 }, { 2, 2 } },
    };
    for (const auto& step : steps)
    {
        for (double size : step.sizes)
            s.set_slimmable_size(size);
        // The twin gets at most one change per step, and none when the last size gives the counts
        // it already plays. If the tested model restarted its history on a redundant call, the two
        // outputs would part.
        if (t.channels_for_size(step.sizes.back()) != t.active_channels())
            t.set_slimmable_size(step.sizes.back());
        // The new counts are read after a block has been played, since that is when a waiting
        // model takes over.
        play();
        EXPECT_EQ(s.active_channels(), step.playing);
        EXPECT_TRUE(std::isfinite(y[63]));
        // A second block checks that the two models stay equal after the change as well as during
        // it.
        play();
    }
}

TEST(SlimmableWavenet, ReadsTheAllowedChannels)
{
    using neural::slimmable_wavenet::read_allowed_channels;
    const auto layer = [](const std::string& slimmable) {
        json l = array_config(R"({"channels":4})");
        // Assigned rather than merged, so the method that array_config adds does not remain in the
        // cases that leave it out.
        l["slimmable"] = json::parse(slimmable);
        return l;
    };
    // Entries are converted to whole numbers by cutting off the fraction: true becomes 1, 2.9
    // becomes 2 and -0.5 becomes 0. The reader does not check order or zeros. A "slimmable" value
    // that is not an object gives an empty list, as if the array could not slim.
    const struct
    {
        std::string slimmable;
        std::vector<int> allowed;
    } lists[] = {
        { R"({"method":"slice_channels_uniform"})", { 1, 2, 3, 4 } },
        { R"({"method":"slice_channels_uniform","kwargs":{}})", { 1, 2, 3, 4 } },
        { R"({"method":"slice_channels_uniform","kwargs":{"allowed_channels":[true,2.9,-0.5,4]}})", { 1, 2, 0, 4 } },
        { R"(true)", {} },
        { R"("slice_channels_uniform")", {} },
    };
    for (const auto& c : lists)
        EXPECT_EQ(read_allowed_channels(layer(c.slimmable), 1000), c.allowed) << c.slimmable;

    // 4294967300 is 2^32 + 4. Cut down to 32 bits it would become 4, the full channel count, and
    // would pass as a valid entry, so the range is checked before the conversion.
    const struct
    {
        std::string slimmable;
        std::string message;
    } errors[] = {
        { R"({})", "SlimmableWavenet: unsupported slimmable method ''" },
        { R"({"method":"halve"})", "SlimmableWavenet: unsupported slimmable method 'halve'" },
        { R"({"method":"slice_channels_uniform","kwargs":{"allowed_channels":["two",4]}})",
          "type must be number, but is string" },
        { R"({"method":"slice_channels_uniform","kwargs":{"allowed_channels":4}})",
          "SlimmableWavenet: allowed_channels must be a list of numbers" },
        { R"({"method":"slice_channels_uniform","kwargs":{"allowed_channels":[1e300]}})",
          "SlimmableWavenet: allowed_channels entry out of range" },
        { R"({"method":"slice_channels_uniform","kwargs":{"allowed_channels":[4294967300]}})",
          "SlimmableWavenet: allowed_channels entry out of range" },
    };
    for (const auto& c : errors)
        EXPECT_THAT(error_of([&] { read_allowed_channels(layer(c.slimmable), 1000); }), testing::HasSubstr(c.message))
            << c.slimmable;
    // A default list longer than the weights could ever fill is refused before it is made.
    EXPECT_EQ(error_of([&] { read_allowed_channels(layer(R"({"method":"slice_channels_uniform"})"), 3); }),
              "Weight mismatch: provided 3 weights, but the model expects more.");
}

TEST(SlimmableWavenet, RefusesDescriptionsThatCannotSlim)
{
    const json plain = array_config(R"({"slimmable":null})");
    json no_method = array_config(R"({"input_size":2})");
    // Set directly, because merging an empty object would leave the method in place.
    no_method["slimmable"] = json::object();
    // Allowed counts must rise strictly, so the repeated 1 is refused like a falling list, and
    // they must end at the full channel count. The two cases around the right count of 50 offer 51
    // and 49 weights. With 100000 channels a single kernel of length 3 would need 3 * 10^10
    // weights, so the count has to be refused before memory is taken for it.
    const struct
    {
        json layers;
        size_t weights;
        std::string extra, message;
    } cases[] = {
        { { array_config(), no_method }, 2 * kPlainWeights,
          "{}", "SlimmableWavenet: unsupported slimmable method ''" },
        { { array_config(R"({"slimmable":{"kwargs":{"allowed_channels":[]}}})") }, kPlainWeights, "{}",
          "SlimmableWavenet: at least one layer array must have allowed_channels" },
        { { array_config(R"({"slimmable":{"kwargs":{"allowed_channels":[2,1]}}})") }, kPlainWeights, "{}",
          "SlimmableWavenet: allowed_channels must be sorted ascending" },
        { { array_config(R"({"slimmable":{"kwargs":{"allowed_channels":[1,1,2]}}})") }, kPlainWeights, "{}",
          "SlimmableWavenet: allowed_channels must be sorted ascending" },
        { { array_config(R"({"slimmable":{"kwargs":{"allowed_channels":[1]}}})") }, kPlainWeights, "{}",
          "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that array" },
        { { array_config() }, kPlainWeights,
          R"({"head":{"channels":2,"out_channels":1,"kernel_sizes":[1],"activation":"Tanh"}})",
          "SlimmableWavenet: post-stack head is not supported" },
        { { array_config() }, kPlainWeights + 1, "{}",
          "Weight mismatch: assigned " + std::to_string(kPlainWeights) + " weights, but "
              + std::to_string(kPlainWeights + 1) + " were provided." },
        { { array_config() }, kPlainWeights - 1, "{}",
          "Weight mismatch: provided " + std::to_string(kPlainWeights - 1) + " weights, but the model expects more." },
        { { array_config(R"({"channels":100000})") }, kPlainWeights, "{}",
          "Weight mismatch: provided " + std::to_string(kPlainWeights) + " weights, but the model expects more." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { neural::model_from_json(description(c.layers, c.weights, c.extra)); }), c.message)
            << c.layers;
    // Without a slimmable method the configuration is a plain WaveNet.
    auto model = neural::model_from_json(description(json::array({ plain }), kPlainWeights));
    EXPECT_EQ(dynamic_cast<neural::SlimmableModel*>(model.get()), nullptr);
}

// Configurations that play at full size but cannot be sliced: a smaller size fails with a clear
// message and the full model keeps playing.
TEST(SlimmableWavenet, SlicingErrorsKeepTheFullModel)
{
    const std::string stereo_in = R"({"in_channels":2})";
    // The wider input and condition let groups of 2 divide the widths evenly, so the full model is
    // valid and the failure comes from slicing. These layers go with two input channels.
    const json wide = array_config(R"({"input_size":2,"condition_size":2})");
    const auto wide_with = [&](const std::string& extra) {
        json a = wide;
        a.merge_patch(json::parse(extra));
        return a;
    };
    // In the first case the nulls remove the plain head settings, so that the head object with its
    // kernel of length 2 can take their place.
    const struct
    {
        json layers;
        std::string extra, message;
    } cases[] = {
        { { array_config(R"({"head_size":null,"head_bias":null,"head":{"out_channels":1,"kernel_size":2,"bias":true}})") },
          "{}",
          "SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head kernel_size > 1 is not implemented)" },
        { { array_config(R"({"groups_input":2})") }, "{}", "SlimmableWavenet: groups_input > 1 not supported" },
        { { wide_with(R"({"groups_input_mixin":2})") }, stereo_in, "SlimmableWavenet: groups_input_mixin > 1 not supported" },
        { { array_config(R"({"layer1x1":{"active":true,"groups":2}})") }, "{}",
          "SlimmableWavenet: layer1x1 groups > 1 not supported" },
        { { array_config(R"({"head1x1":{"active":true,"out_channels":2,"groups":2}})") }, "{}",
          "SlimmableWavenet: head1x1 groups > 1 not supported" },
        { { wide_with(R"({"conv_pre_film":{"groups":2}})") }, stereo_in, "SlimmableWavenet: FiLM groups > 1 not supported" },
        // The full model plays; the smaller size would leave the array without channels.
        { { array_config(R"({"slimmable":{"kwargs":{"allowed_channels":[0,2]}}})") }, "{}",
          "SlimmableWavenet: allowed_channels entry 0 leaves layer array 0 without channels" },
        // Slicing the second array changes the first one's head, which its head 1x1 cannot read.
        { { array_config(R"({"head_size":3,"slimmable":null})"),
            array_config(R"({"input_size":2,"channels":3,"head1x1":{"active":true,"out_channels":3,"groups":1}})") },
          "{}", "head_size of layer 0 (1) doesn't match the head input width of layer 1 (3)" },
    };
    const auto x = ramp(64);
    for (const auto& c : cases)
    {
        // Construction must succeed here: the restriction shows only when a smaller model is
        // requested.
        auto model = neural::model_from_json(with_exact_weights(c.layers, c.extra));
        auto& s = slimmable(model);
        model->reset(48000.0, 64);
        // The same signal goes to each input channel, since some of the cases take two.
        std::vector<std::vector<float>> in(static_cast<size_t>(model->in_channels()), x);
        std::vector<float*> ins;
        for (auto& channel : in)
            ins.push_back(channel.data());
        std::vector<float> y(64);
        float* out = y.data();
        const auto full = s.active_channels();
        // The error reaches the caller of set_slimmable_size, not the audio thread, and the model
        // that plays is left as it was.
        EXPECT_EQ(error_of([&] { s.set_slimmable_size(0.0); }), c.message) << c.layers;
        // Asking for the full size after a failure must work, which shows that the failed attempt
        // left nothing behind that blocks later calls.
        EXPECT_NO_THROW(s.set_slimmable_size(1.0));
        model->process(ins.data(), &out, 64);
        EXPECT_EQ(s.active_channels(), full);
        EXPECT_TRUE(std::isfinite(y[63]));
    }
}

// Sizes set from another thread while blocks play: every hand-over lands and nothing is lost.
TEST(SlimmableWavenet, SizeChangesWhileAudioPlays)
{
    const json layers = { array_config(R"({"channels":3,"head_size":2})"),
                          array_config(R"({"input_size":3,"channels":2,"kernel_size":2,"dilations":[4]})") };
    auto model = neural::model_from_json(with_exact_weights(layers));
    auto& s = slimmable(model);
    model->reset(48000.0, 32);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    // The thread has its own signal buffers, so the model is the only audio object the two threads
    // share. The flag and the counter are atomic.
    std::thread audio([&] {
        std::vector<float> x = ramp(32), y(32);
        float* in = x.data();
        float* out = y.data();
        while (!stop.load())
        {
            model->process(&in, &out, 32);
            blocks.fetch_add(1);
        }
    });
    // Sizes run through 0, 0.25, 0.5, 0.75 and 1. The first two both give 1 and 1 channels and the
    // last two both give 3 and 2, so the calls mix real changes with ones that keep the counts.
    for (int i = 0; i < 200; ++i)
        s.set_slimmable_size((i % 5) / 4.0);
    // The 200 calls may finish before the thread has played anything. Without this wait the stop
    // flag could end it before its first block, and nothing would have run in parallel.
    while (blocks.load() == 0)
        std::this_thread::yield();
    stop.store(true);
    // After the join this thread is the only user of the model, so it may call process itself
    // below.
    audio.join();

    s.set_slimmable_size(0.3);
    std::vector<float> x = ramp(32), y(32);
    float* in = x.data();
    float* out = y.data();
    model->process(&in, &out, 32);
    // One block is enough to take up the last size: 3 * 0.3 = 0.9 and 2 * 0.3 = 0.6 both give
    // entry 0, so one channel in each array.
    EXPECT_EQ(s.active_channels(), s.channels_for_size(0.3));
}
