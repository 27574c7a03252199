/*
 * Builds small JSON model descriptions, loads them through model_from_json, and checks either the
 * audio that comes out or the exact text of the error. Configs start from a plain two-channel
 * array and are altered by merge patches, so a case needs to spell out just its difference from a
 * model that loads. Processing tests reset the model with a sample rate and block size before
 * feeding it, mostly through a helper that cuts the input into uneven blocks. The container tests
 * wrap such models as submodels and select between them by size.
 */
#include "neural/Container.h"
#include "neural/WaveNet.h"

#include "AudioThreadGuard.h"
#include "StandardCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using nlohmann::json;

namespace
{
// The patch follows JSON merge rules: an object merges key by key, an array or scalar replaces the
// old value, and null removes the key. A case that wants kernel_sizes therefore also passes
// "kernel_size":null, or both keys would be present and the config refused.
json array_config(const std::string& extra = "{}")
{
    json a = json::parse(R"({"input_size":1,"condition_size":1,"channels":2,"head_size":1,"head_bias":true,
                             "kernel_size":3,"dilations":[1,2],"activation":"Tanh"})");
    a.merge_patch(json::parse(extra));
    return a;
}

json wavenet_config(const json& layers, const std::string& extra = "{}")
{
    // This 0.5 does not shape the output. The head scale is read from the last weight, which
    // HeadScaleComesFromTheLastWeightAndWarmUpFromTheReach shows by changing the entry to 123.
    json c = { { "layers", layers }, { "head_scale", 0.5 } };
    c.merge_patch(json::parse(extra));
    return c;
}

// Weights of the plain two-channel array above: rechannel 2, per layer conv 2*2*3+2, mixin 2,
// layer1x1 4+2, head 2+1, then head_scale.
constexpr int kPlainWeights = 2 + 2 * (14 + 2 + 6) + 3 + 1;

json description(const json& config, size_t weights, const char* arch = "WaveNet")
{
    // The sine gives repeatable weights of mixed sign within 0.3 of zero, so two descriptions with
    // the same count carry identical weights. The version 0.5.4 lies in the fully supported
    // window, so loading does not add a partial-support warning.
    std::vector<float> w(weights);
    for (size_t i = 0; i < weights; ++i)
        w[i] = 0.3f * std::sin(0.9f * static_cast<float>(i));
    return { { "version", "0.5.4" }, { "architecture", arch }, { "config", config }, { "weights", w },
             { "sample_rate", 48000 } };
}

// Turns the outcome of a load into text, so that success and failure can be compared in the same
// way. The model itself is dropped at once; "no error" means that it was built.
std::string error_of(const json& d)
{
    try
    {
        neural::model_from_json(d);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "no error";
}

// Feeds the input through one channel in blocks whose lengths cycle through cuts, with the last
// block shortened to what remains. For 100 samples and cuts of 64 the blocks are 64 and 36. The
// cuts must not be empty and must be positive, since a zero could keep pos from advancing. State
// carries over between blocks and between calls, so callers reset the model first when they need a
// fresh start.
std::vector<float> run(neural::DSP& model, std::vector<float> input, const std::vector<int>& cuts)
{
    std::vector<float> output(input.size());
    for (size_t pos = 0, k = 0; pos < input.size(); ++k)
    {
        const int n = std::min<int>(cuts[k % cuts.size()], static_cast<int>(input.size() - pos));
        float* in = input.data() + pos;
        float* out = output.data() + pos;
        model.process(&in, &out, n);
        pos += static_cast<size_t>(n);
    }
    return output;
}
} // namespace

TEST(WaveNet, MatchesTheIndependentReference)
{
    const auto dir = std::filesystem::path(QV_TEST_DATA_DIR) / "neural" / "wavenet";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        std::ifstream file(entry.path());
        const json golden = json::parse(file);
        auto model = neural::model_from_json(golden.at("model"));
        // Set ahead of reset, because it governs what reset does.
        model->set_warm_up_on_reset(false);
        model->reset(48000.0, 32);
        const auto input = golden.at("input").get<std::vector<float>>();
        const auto expected = golden.at("output").get<std::vector<double>>();
        // Blocks longer than the prepared size are cut inside the model.
        const auto output = run(*model, input, { 7, 32, 1, 40, 16 });
        ASSERT_EQ(output.size(), expected.size());
        // The tolerance has an absolute and a relative part: an expected value of 0.5 allows 1e-5
        // + 5e-5 = 6e-5. The absolute part keeps samples near zero from demanding an almost exact
        // match.
        for (size_t i = 0; i < output.size(); ++i)
            ASSERT_NEAR(output[i], expected[i], 1e-5 + 1e-4 * std::fabs(expected[i]))
                << entry.path().filename() << " frame " << i;
        ++files;
    }
    // Without this count, an empty directory would let the test pass with nothing compared.
    EXPECT_EQ(files, 5);
}

TEST(WaveNet, WeightCountMustMatchExactly)
{
    // The plain array takes 2 + 2 * 22 + 3 + 1 = 50 weights, so the cases below supply 50, 51, 49
    // and 0. With too many, the message can name both counts; with too few, it gives just the
    // number supplied.
    const json config = wavenet_config(json::array({ array_config() }));
    EXPECT_EQ(error_of(description(config, kPlainWeights)), "no error");
    EXPECT_EQ(error_of(description(config, kPlainWeights + 1)),
              "Weight mismatch: assigned " + std::to_string(kPlainWeights) + " weights, but "
                  + std::to_string(kPlainWeights + 1) + " were provided.");
    EXPECT_EQ(error_of(description(config, kPlainWeights - 1)),
              "Weight mismatch: provided " + std::to_string(kPlainWeights - 1)
                  + " weights, but the model expects more.");
    EXPECT_EQ(error_of(description(config, 0)), "Weight mismatch: provided 0 weights, but the model expects more.");
}

TEST(WaveNet, HeadScaleComesFromTheLastWeightAndWarmUpFromTheReach)
{
    // The third dilation adds one more layer of 14 + 2 + 6 = 22 weights, which makes 72 in all.
    json d = description(wavenet_config(json::array({ array_config(R"({"dilations":[1,2,4]})") })),
                         kPlainWeights + 22);
    auto a = neural::model_from_json(d);
    // Just the config entry changes; the weights stay the same, so equal output below proves that
    // the entry is ignored.
    d["config"]["head_scale"] = 123.0;
    auto b = neural::model_from_json(d);
    // Each layer looks back (kernel - 1) * dilation frames: 2 * (1 + 2 + 4) = 14, plus the current
    // frame gives 15.
    EXPECT_EQ(a->warm_up_length(), 15);
    EXPECT_EQ(dynamic_cast<neural::wavenet::WaveNet&>(*a).head_scale(), d["weights"].back().get<float>());
    a->reset(48000.0, 64);
    b->reset(48000.0, 64);
    std::vector<float> x(200);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.05f * static_cast<float>(i));
    EXPECT_EQ(run(*a, x, { 64 }), run(*b, x, { 64 }));
}

TEST(WaveNet, ConfigurationErrors)
{
    // Messages are compared in full, so rewording one in the loader means changing it here too.
    // Several rows would break more than one rule, or carry a weight count that no longer fits,
    // which also pins the check that reports first.
    const struct
    {
        json config;
        std::string message;
    } cases[] = {
        { wavenet_config(json::array()), "WaveNet config requires at least one layer array" },
        { wavenet_config(nullptr), "WaveNet config requires at least one layer array" },
        { wavenet_config(json::array({ array_config(R"({"kernel_sizes":[3,3]})") })),
          "Layer array 0: only one of kernel_size (int) or kernel_sizes (array) may be provided" },
        { wavenet_config(json::array({ array_config(R"({"kernel_size":null,"kernel_sizes":[3]})") })),
          "Layer array 0: kernel_sizes array size (1) must match dilations size (2)" },
        { wavenet_config(json::array({ array_config(R"({"activation":["Tanh"]})") })),
          "Layer array 0: activation array size (1) must match dilations size (2)" },
        { wavenet_config(json::array({ array_config(R"({"gating_mode":["none","gated"],"secondary_activation":["Tanh"]})") })),
          "Layer array 0: secondary_activation array size must be at least 2" },
        { wavenet_config(json::array({ array_config(R"({"gating_mode":"sometimes"})") })),
          "Invalid gating_mode: sometimes" },
        { wavenet_config(json::array({ array_config(R"({"head_size":null,"head_bias":null})") })),
          "Layer array 0: expected 'head' object with out_channels, kernel_size, and bias, or legacy 'head_size' and 'head_bias'" },
        { wavenet_config(json::array({ array_config(R"({"head":{"out_channels":1,"kernel_size":0,"bias":true}})") })),
          "Layer array 0: head.kernel_size must be >= 1" },
        { wavenet_config(json::array({ array_config(R"({"head":[1]})") })), "Layer array 0: 'head' must be a JSON object" },
        { wavenet_config(json::array({ array_config(R"({"layer1x1":{"active":false,"groups":1},"layer1x1_post_film":{}})") })),
          "Layer array 0: layer1x1_post_film cannot be active when layer1x1.active is false" },
        { wavenet_config(json::array({ array_config(R"({"layer1x1":{"active":false,"groups":1},"bottleneck":1})") })),
          "When layer1x1.active is false, bottleneck (1) must equal channels (2)" },
        { wavenet_config(json::array({ array_config(R"({"head1x1_post_film":{}})") })),
          "Do not use post-head 1x1 FiLM if there is no head 1x1" },
        { wavenet_config(json::array({ array_config(R"({"kernel_size":null,"kernel_sizes":[],"dilations":[]})") })),
          "LayerArrayParams: kernel_sizes must not be empty" },
        { wavenet_config(json::array({ array_config() }), R"({"head":{"in_channels":2,"channels":2,"out_channels":1,"kernel_sizes":[1],"activation":"Tanh"}})"),
          "WaveNet config: head.in_channels (2) must equal last layer's head_size (1)" },
        { wavenet_config(json::array({ array_config() }), R"({"head":{"channels":2,"out_channels":1,"kernel_sizes":[],"activation":"Tanh"}})"),
          "WaveNet config: head.kernel_sizes must be non-empty" },
        { wavenet_config(json::array({ array_config() }), R"({"head":{"channels":2,"out_channels":1,"kernel_sizes":[1,0],"activation":"Tanh"}})"),
          "WaveNet Head: kernel_sizes entries must be >= 1" },
        { wavenet_config(json::array({ array_config(R"({"slimmable":{"method":"halve"}})") })),
          "SlimmableWavenet: unsupported slimmable method 'halve'" },
        { wavenet_config(json::array({ array_config(R"({"groups_input":3})") })),
          "in_channels (2) must be divisible by numGroups (3)" },
        { wavenet_config(json::array({ array_config(R"({"activation":{"type":"PReLU","negative_slopes":[0.1,0.2,0.3]}})") })),
          "PReLU has 3 negative slopes but is applied to 2 channels" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(description(c.config, kPlainWeights)), c.message) << c.config;

    // An empty head object counts as a head that is present, so its missing keys surface as the
    // JSON library's own out_of_range instead of a worded message.
    EXPECT_THROW(neural::model_from_json(description(wavenet_config(json::array({ array_config() }), R"({"head":{}})"),
                                                     kPlainWeights)),
                 json::out_of_range);
    // A FiLM entry may be false, which turns it off, or an object, which turns it on even when
    // empty. The value true is neither and ends in a type error.
    EXPECT_THROW(neural::model_from_json(description(
                     wavenet_config(json::array({ array_config(R"({"conv_pre_film":true})") })), kPlainWeights)),
                 json::type_error);
}

TEST(WaveNet, ParsedDefaults)
{
    using namespace neural::wavenet;
    // Calls the parser directly, so no weights are needed to look at the defaults. The single
    // kernel_size is spread over the four dilations, and the bottleneck falls back to the two
    // channels. The older gated flag becomes a gating mode for each layer, with Sigmoid as the
    // secondary activation.
    auto parsed = parse_wavenet_config(
        wavenet_config(json::array({ array_config(R"({"kernel_size":3,"dilations":[1,2,4,8],"gated":true,
                                                      "conv_post_film":{},"input_mixin_pre_film":false})") })),
        48000.0);
    const auto& p = parsed->layers.at(0);
    EXPECT_EQ(p.kernel_sizes, (std::vector<int> { 3, 3, 3, 3 }));
    EXPECT_EQ(p.bottleneck, 2);
    EXPECT_EQ(p.head1x1.out_channels, 2);
    EXPECT_FALSE(p.head1x1.active);
    EXPECT_TRUE(p.layer1x1.active);
    EXPECT_EQ(p.gating_modes.at(3), GatingMode::gated);
    EXPECT_EQ(p.secondary_activation_configs.at(0).type, neural::activations::ActivationType::Sigmoid);
    EXPECT_TRUE(p.conv_post_film.active && p.conv_post_film.shift);
    EXPECT_FALSE(p.input_mixin_pre_film.active);
    EXPECT_FALSE(parsed->with_head);

    // gating_mode wins over gated
    auto both = parse_wavenet_config(wavenet_config(json::array({ array_config(R"({"gated":true,"gating_mode":"none"})") })),
                                     48000.0);
    EXPECT_EQ(both->layers.at(0).gating_modes.at(0), GatingMode::none);
    EXPECT_FALSE(is_slimmable_config(wavenet_config(json::array({ array_config(R"({"slimmable":{"method":""}})") }))));
}

TEST(WaveNet, WidthsThatDoNotMeetAreRefusedBeforeProcessing)
{
    // Its two inputs fit the two channels of a plain array before it, but its single channel does
    // not fit that array once its head_size is patched to 2.
    const json narrow = array_config(R"({"input_size":2,"channels":1,"kernel_size":2,"dilations":[1]})");
    json wide_input = narrow;
    // The single channel agrees with the plain array's head_size of 1, so the input width, 3
    // against 2 channels, is the mismatch left to report.
    wide_input["input_size"] = 3;
    const struct
    {
        json layers;
        std::string message;
    } cases[] = {
        { json::array({ array_config(R"({"input_size":2})") }), "input_size of layer 0 (2) doesn't match the model's input channels (1)" },
        { json::array({ array_config(R"({"condition_size":3})") }), "condition_size of layer 0 (3) doesn't match the condition channels (1)" },
        { json::array({ array_config(R"({"head_size":2})"), narrow }), "channels of layer 1 (1) doesn't match head_size of preceding layer (2!\n" },
        { json::array({ array_config(), wide_input }), "input_size of layer 1 (3) doesn't match the channels of the preceding layer (2)" },
        // Consistent channels, but the second array's head input is its bottleneck (1) while the
        // first array's head has 2 rows.
        { json::array({ array_config(R"({"head_size":2})"),
                        array_config(R"({"channels":2,"bottleneck":1,"kernel_size":2,"dilations":[1],"input_size":2})") }),
          "head_size of layer 0 (2) doesn't match the head input width of layer 1 (1)" },
    };
    // 4000 weights are far more than these arrays take. Getting the width message rather than a
    // weight mismatch shows that widths are checked before the count is settled.
    for (const auto& c : cases)
        EXPECT_EQ(error_of(description(wavenet_config(c.layers), 4000)), c.message) << c.layers;
}

TEST(WaveNet, StandardSizeProcessesWithoutAllocation)
{
    const json dilations = json::array({ 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 });
    json first = { { "input_size", 1 }, { "condition_size", 1 }, { "channels", 16 }, { "head_size", 8 },
                   { "head_bias", false }, { "kernel_size", 3 }, { "dilations", dilations }, { "activation", "Tanh" } };
    // The second array takes the first one's 16 channels as input, and its 8 channels equal the
    // first one's head_size, as the width checks require.
    json second = first;
    second["input_size"] = 16;
    second["channels"] = 8;
    second["head_size"] = 1;
    second["head_bias"] = true;
    const json config = wavenet_config(json::array({ first, second }));
    // Follows the order of the arrays: rechannel, ten layers, head, then the same for the second
    // array, and head_scale at the end. The first head has no bias, so it adds 16 * 8 alone, while
    // the second adds 8 + 1. The sum is 13802, and being off by one would make the load fail.
    const int count = 16 + 10 * (16 * 16 * 3 + 16 + 16 + 16 * 16 + 16) + 16 * 8 + 16 * 8 + 10 * (8 * 8 * 3 + 8 + 8 + 64 + 8)
                      + 8 + 1 + 1;
    auto model = neural::model_from_json(description(config, count));
    model->reset(48000.0, 256);
    // The buffers are created before the measured calls, so their own allocations are not counted
    // against process.
    std::vector<float> x(256, 0.1f), y(256);
    float* in = x.data();
    float* out = y.data();
    for (int n : { 256, 1, 100, 255 })
        QV_EXPECT_REALTIME_SAFE(model->process(&in, &out, n));
    EXPECT_TRUE(std::isfinite(y[0]));
}

// PReLU may weigh each channel apart and so keeps the general path; with one slope it is
// LeakyReLU, whose arrays of eight and sixteen channels run on the vector tiles. The two must
// agree to the bit, over blocks of every length the tiles split differently and across the
// rewinds of the longest histories.
TEST(WaveNet, WideArraysGiveTheGeneralPathsResultsBitForBit)
{
    auto tiled = neural::model_from_json(qvtest::standardCaptureDescription("Tanh", [](json& a, int) {
        a["activation"] = { { "type", "LeakyReLU" }, { "negative_slope", 0.05 } };
    }));
    auto general = neural::model_from_json(qvtest::standardCaptureDescription("Tanh", [](json& a, int) {
        a["activation"] = { { "type", "PReLU" }, { "negative_slope", 0.05 } };
    }));
    // A steady tone plus one of rising frequency exercises the activation on both sides of zero,
    // where a slope of 0.05 matters, and keeps the input from settling into a short repeating
    // pattern.
    std::vector<float> input(4000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.6f * std::sin(0.05f * static_cast<float>(i)) + 0.3f * std::sin(1e-4f * static_cast<float>(i * i));
    // Both models are reset with the same block size on each pass, so they start out alike and the
    // second pass does not inherit history from the first. The size 29 is not a multiple of eight.
    for (int block : { 64, 29 })
    {
        tiled->reset(48000.0, block);
        general->reset(48000.0, block);
        // The list mixes lengths below, at and between multiples of eight. The 300 exceeds both
        // prepared sizes, so it also goes through the cutting inside the model. For a block of 64,
        // one cycle covers 482 frames, so 4000 frames run through it more than eight times.
        const std::vector<int> cuts { block, 1, 7, 23, 16, 8, block - 1, 300 };
        const auto expected = run(*general, input, cuts);
        const auto output = run(*tiled, input, cuts);
        const auto [low, high] = std::minmax_element(expected.begin(), expected.end());
        // Two silent or constant outputs would also be equal, so the reference has to move by more
        // than 0.01 before the exact comparison means anything.
        ASSERT_GT(*high - *low, 0.01f);
        for (size_t i = 0; i < output.size(); ++i)
            ASSERT_EQ(output[i], expected[i]) << "block " << block << " frame " << i;
    }
}

TEST(Container, PlaysTheSubmodelForTheSize)
{
    const json sub = description(wavenet_config(json::array({ array_config() })), kPlainWeights);
    // The container has no weights of its own, hence the count of 0 below; each submodel is a
    // whole description with its own. The last max_value is left out of the breakpoints, so limits
    // of 0.5 and 1.0 give the single breakpoint 0.5.
    json config = { { "submodels", json::array({ { { "max_value", 0.5 }, { "model", sub } },
                                                 { { "max_value", 1.0 }, { "model", sub } } }) } };
    auto model = neural::model_from_json(description(config, 0, "SlimmableContainer"));
    auto& container = dynamic_cast<neural::container::ContainerModel&>(*model);
    EXPECT_EQ(container.active_index(), 1u);
    EXPECT_EQ(container.slimmable_breakpoints(), (std::vector<double> { 0.5 }));
    // A size equal to a breakpoint belongs to the next submodel: 0.3 picks index 0 and 0.5 picks
    // index 1. Sizes outside the range fall to the nearest end, so 2.0 gives 1 and -1.0 gives 0.
    const struct
    {
        double size;
        size_t index;
    } sizes[] = { { 0.3, 0 }, { 0.5, 1 }, { 2.0, 1 }, { -1.0, 0 } };
    model->reset(44100.0, 64);
    for (const auto& s : sizes)
    {
        container.set_slimmable_size(s.size);
        EXPECT_EQ(container.active_index(), s.index) << s.size;
        // The single reset above came before the switching, yet the chosen submodel must already
        // have the block size; selecting one needs no further reset by the caller.
        EXPECT_EQ(container.submodel(s.index).max_block_size(), 64);
    }
    std::vector<float> x(64, 0.2f), y(64);
    float* in = x.data();
    float* out = y.data();
    QV_EXPECT_REALTIME_SAFE(model->process(&in, &out, 64));
}

TEST(Container, RefusesBadSubmodelLists)
{
    const json sub = description(wavenet_config(json::array({ array_config() })), kPlainWeights);
    json stereo_sub = sub;
    // Two head outputs need 2 * 2 + 2 = 6 head weights instead of 3, hence the three extra below.
    // With the count right, the submodel loads and the container's channel check is what refuses
    // it.
    stereo_sub["config"]["layers"][0]["head_size"] = 2;
    stereo_sub["weights"] = std::vector<float>(kPlainWeights + 3, 0.1f);
    json rate_sub = sub;
    // The container description says 48000, so this one differs from its parent.
    rate_sub["sample_rate"] = 44100;
    const auto entry = [](double max, const json& model) { return json { { "max_value", max }, { "model", model } }; };
    const struct
    {
        json submodels;
        std::string message;
    } cases[] = {
        { json::array(), "SlimmableContainer: 'submodels' must be a non-empty array" },
        { json::array({ entry(0.5, sub), entry(0.5, sub), entry(1.0, sub) }),
          "ContainerModel: submodels must be sorted by ascending max_value" },
        { json::array({ entry(0.5, sub) }), "ContainerModel: last submodel max_value must be >= 1.0" },
        { json::array({ entry(1.0, rate_sub) }), "ContainerModel: submodel sample rate mismatch (expected 48000, got 44100)" },
        { json::array({ entry(1.0, stereo_sub) }), "ContainerModel: submodels must have 1 input and 1 output channel" },
    };
    // The case with 0.5 twice shows that the limits must rise strictly; equal neighbours are
    // refused as well.
    for (const auto& c : cases)
        EXPECT_EQ(error_of(description({ { "submodels", c.submodels } }, 0, "SlimmableContainer")), c.message);
    // The entry has no max_value, and the lookup of that key throws the JSON library's
    // out_of_range.
    EXPECT_THROW(neural::model_from_json(description(
                     { { "submodels", json::array({ { { "model", sub } } }) } }, 0, "SlimmableContainer")),
                 json::out_of_range);
}
