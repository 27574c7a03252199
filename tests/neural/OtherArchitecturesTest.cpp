/*
 * Tests the ConvNet, LSTM and Linear models, built either from JSON descriptions through the
 * registry or directly by their constructors. describe assembles a description, run drives a model
 * block by block, and random_weights and noise supply repeatable data. Models carry state from one
 * process call to the next, so the tests that compare outputs build fresh models for each
 * comparison. The checks cover golden outputs, agreement of the two Linear methods, refusal of
 * ill-fitting descriptions, warm-up lengths, initial states and processing under the realtime
 * guard.
 */
#include "AudioThreadGuard.h"

#include "neural/ConvNet.h"
#include "neural/LSTM.h"
#include "neural/Linear.h"
#include "neural/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

namespace
{
using nlohmann::json;

json describe(const std::string& architecture, const json& config, const std::vector<float>& weights)
{
    return json { { "version", "0.5.4" },
                  { "architecture", architecture },
                  { "config", config },
                  { "weights", weights },
                  { "sample_rate", 48000.0 } };
}

// Runs the whole signal through the model in pieces of the given length.
std::vector<std::vector<float>> run(neural::DSP& model, const std::vector<std::vector<float>>& input, int cut)
{
    // The first channel sets the frame count, so the input needs at least one channel and channels
    // of equal length. cut must be above 0 or the loop would not advance. The last piece may be
    // shorter: 10 frames with a cut of 7 run as 7 and 3. The input is copied because process takes
    // non-const pointers.
    const int frames = static_cast<int>(input[0].size());
    std::vector<std::vector<float>> in = input;
    std::vector<std::vector<float>> out(model.out_channels(), std::vector<float>(frames, 0.0f));
    for (int first = 0; first < frames; first += cut)
    {
        std::vector<float*> ip, op;
        for (auto& c : in)
            ip.push_back(c.data() + first);
        for (auto& c : out)
            op.push_back(c.data() + first);
        model.process(ip.data(), op.data(), std::min(cut, frames - first));
    }
    return out;
}

std::vector<float> random_weights(size_t n, float scale, unsigned seed)
{
    // A fixed seed gives the same weights on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-scale, scale);
    std::vector<float> w(n);
    for (auto& v : w)
        v = d(gen);
    return w;
}

std::vector<std::vector<float>> noise(int channels, int frames, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<std::vector<float>> x(channels, std::vector<float>(frames));
    for (auto& c : x)
        for (auto& v : c)
            v = d(gen);
    return x;
}
} // namespace

// Outputs of an independent reference (tests/neural/reference/other_architectures.py), for
// several ways of cutting the signal into blocks.
TEST(OtherArchitectures, MatchIndependentReferenceForAnyBlockCut)
{
    std::ifstream file(std::string(QV_TEST_DATA_DIR) + "/neural/other_architectures.json");
    ASSERT_TRUE(file.good());
    const json golden = json::parse(file);
    ASSERT_GE(golden.at("cases").size(), 8u);

    for (const auto& c : golden.at("cases"))
    {
        const auto input = c.at("input").get<std::vector<std::vector<float>>>();
        const auto expected = c.at("output").get<std::vector<std::vector<double>>>();
        for (int cut : { 1, 7, 64, 1000 })
        {
            // The model is rebuilt for each cut, since history left by the previous pass would
            // change the first frames.
            auto model = neural::model_from_json(
                describe(c.at("architecture"), c.at("config"), c.at("weights").get<std::vector<float>>()));
            // With a cut of 1000 the announced maximum is 256, so a signal longer than that hands
            // process more frames than announced, and the output must still match.
            model->set_max_block_size(std::min(cut, 256));
            const auto out = run(*model, input, cut);
            ASSERT_EQ(out.size(), expected.size());
            // The loops run over the model's output, so the golden output must hold at least as
            // many frames per channel as the input.
            for (size_t ch = 0; ch < out.size(); ++ch)
                for (size_t i = 0; i < out[ch].size(); ++i)
                    ASSERT_NEAR(out[ch][i], expected[ch][i], 2e-4)
                        << c.at("name") << ", cut " << cut << ", channel " << ch << ", frame " << i;
        }
    }
}

TEST(OtherArchitectures, LinearDirectAndFftAgreeForEveryPartitionSize)
{
    for (int taps : { 300, 3000, 9000 })
    {
        // One weight more than there are taps, because the bias is switched on.
        const auto w = random_weights(static_cast<size_t>(taps) + 1, 0.05f, static_cast<unsigned>(taps));
        neural::Linear direct(1, 1, taps, true, w, 48000.0, neural::linear::Implementation::direct);
        neural::Linear fft(1, 1, taps, true, w, 48000.0, neural::linear::Implementation::fft);
        ASSERT_EQ(fft.active_implementation(), neural::linear::Implementation::fft);
        // The signal is more than three filter lengths long, 1417 frames for 300 taps, so the
        // comparison goes well past the point where the whole filter is filled. The different cuts
        // of 113 and 37 also keep the two models from sharing block boundaries.
        const auto x = noise(1, 3 * taps + 517, 5);
        const auto a = run(direct, x, 113);
        const auto b = run(fft, x, 37);
        for (size_t i = 0; i < a[0].size(); ++i)
            ASSERT_NEAR(a[0][i], b[0][i], 1e-4) << taps << " taps, frame " << i;
    }
}

TEST(OtherArchitectures, LinearImplementationChoice)
{
    using neural::linear::Implementation;
    // The enum is returned by value, so it outlives the local model. The cast to a reference
    // throws if the registry built something other than a Linear.
    const auto active = [](int taps, const char* name) {
        auto model = neural::model_from_json(describe(
            "Linear", { { "receptive_field", taps }, { "bias", false }, { "implementation", name } },
            std::vector<float>(static_cast<size_t>(taps), 0.0f)));
        return dynamic_cast<neural::Linear&>(*model).active_implementation();
    };
    // "auto" changes over between 256 and 257 taps. The explicit names below override that limit
    // in both directions: 8 taps can run as FFT and 4000 as direct.
    EXPECT_EQ(active(256, "auto"), Implementation::direct);
    EXPECT_EQ(active(257, "auto"), Implementation::fft);
    // Names are matched without regard to case.
    EXPECT_EQ(active(8, "FFT"), Implementation::fft);
    EXPECT_EQ(active(8, "Partitioned-FFT"), Implementation::fft);
    EXPECT_EQ(active(4000, "legacy"), Implementation::direct);
    // The inner handler checks the text, which repeats the name as written, and rethrows so that
    // EXPECT_THROW still sees the exception type. If nothing is thrown, the outer check fails.
    EXPECT_THROW(
        {
            try
            {
                active(8, "Winograd");
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_STREQ(e.what(), "Unsupported Linear implementation: Winograd");
                throw;
            }
        },
        std::runtime_error);
}

// Damaged descriptions are refused at construction, before anything reads or writes out of range.
TEST(OtherArchitectures, RefusesWeightsAndWidthsThatDoNotFit)
{
    const json lstm = { { "num_layers", 1 }, { "input_size", 1 }, { "hidden_size", 2 } };
    const size_t lstm_count = static_cast<size_t>(neural::lstm::expected_weight_count(1, 1, 2, 1));
    const json convnet = { { "channels", 2 }, { "dilations", { 1, 2 } }, { "batchnorm", false }, { "activation", "Tanh" } };
    // First layer 4 weights and 2 biases, second layer 8 and 2, head 2 and 1: 19 in all. The
    // leading factor 2 in the first layer and the last one in the second are the kernel length.
    const size_t convnet_count = 2 * 1 * 2 + 2 + 2 * 2 * 2 + 2 + 2 + 1;

    struct Case
    {
        const char* what;
        json description;
        const char* message;
    };
    // Some cases have a weight count that does fit, so that a different check must refuse them: a
    // ConvNet of 2 channels without layers would need just the 3 head weights, and a Linear
    // without taps or bias needs none. The absurd LSTM would have a recurrent matrix of about 2^60
    // entries, a count that 32-bit arithmetic could not hold. json::array() is spelled out because
    // empty braces would give null.
    const std::vector<Case> cases = {
        { "LSTM one weight short", describe("LSTM", lstm, std::vector<float>(lstm_count - 1)), "Weight mismatch" },
        { "LSTM one weight too many", describe("LSTM", lstm, std::vector<float>(lstm_count + 1)), "Weight mismatch" },
        { "LSTM no weights", describe("LSTM", lstm, std::vector<float>()), "Weight mismatch" },
        { "LSTM input wider than the cell",
          describe("LSTM", { { "num_layers", 1 }, { "input_size", 0 }, { "hidden_size", 2 } }, std::vector<float>(30)),
          "exceeds input_size" },
        { "LSTM absurd size", describe("LSTM", { { "num_layers", 1 }, { "input_size", 1 }, { "hidden_size", 1 << 30 } },
                                       std::vector<float>(4)),
          "Weight mismatch" },
        { "ConvNet one weight too many", describe("ConvNet", convnet, std::vector<float>(convnet_count + 1)),
          "Didn't touch all the weights when initializing ConvNet" },
        { "ConvNet one weight short", describe("ConvNet", convnet, std::vector<float>(convnet_count - 1)),
          "Weight mismatch" },
        { "ConvNet without dilations",
          describe("ConvNet", { { "channels", 2 }, { "dilations", json::array() }, { "batchnorm", false }, { "activation", "Tanh" } },
                   std::vector<float>(3)),
          "dilation" },
        { "Linear weight count", describe("Linear", { { "receptive_field", 4 }, { "bias", true } }, std::vector<float>(4)),
          "Params vector does not match expected size based on architecture parameters" },
        { "Linear without taps", describe("Linear", { { "receptive_field", 0 }, { "bias", false } }, std::vector<float>()),
          "receptive_field" },
    };
    for (const auto& c : cases)
    {
        // A description that is accepted is recorded as a failure without ending the loop, so the
        // remaining cases still run. Messages are matched as substrings.
        try
        {
            neural::model_from_json(c.description);
            ADD_FAILURE() << c.what << ": accepted";
        }
        catch (const std::exception& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }

    // A "bias" that is not a boolean is the JSON library's type error.
    EXPECT_THROW(neural::model_from_json(describe("Linear", { { "receptive_field", 1 }, { "bias", 1 } }, { 0.5f, 0.0f })),
                 nlohmann::json::type_error);
    // The same holds for "dilations" given as a single number in place of a list.
    EXPECT_THROW(neural::model_from_json(describe("ConvNet", { { "channels", 1 }, { "dilations", 4 }, { "batchnorm", false }, { "activation", "Tanh" } },
                                                  std::vector<float>(8))),
                 nlohmann::json::type_error);
}

TEST(OtherArchitectures, WarmUpLengths)
{
    // Half a second at 48000 Hz is 24000 frames. With the rate unknown, given as -1, the length is
    // 1.
    neural::lstm::LSTM at48k(1, 1, 1, 1, 2, std::vector<float>(neural::lstm::expected_weight_count(1, 1, 2, 1)), 48000.0);
    EXPECT_EQ(at48k.warm_up_length(), 24000);
    neural::lstm::LSTM unknown(1, 1, 1, 1, 2, std::vector<float>(neural::lstm::expected_weight_count(1, 1, 2, 1)), -1.0);
    EXPECT_EQ(unknown.warm_up_length(), 1);

    const std::vector<int> dilations { 1, 2, 4, 8 };
    // Four layers of 10 weights, less the 8 of a two-channel first kernel, plus the 4 of its real
    // one-channel kernel, plus 3 for the head: 39.
    const size_t count = 4 * (2 * 2 * 2 + 2) - 2 * 2 * 2 + 2 * 1 * 2 + 3 - 0;
    neural::convnet::ConvNet convnet(1, 1, 2, dilations, false,
                                     neural::activations::ActivationConfig::of(neural::activations::ActivationType::Tanh),
                                     std::vector<float>(count), 48000.0);
    // One frame plus the sum of the dilations: 1 + 1 + 2 + 4 + 8 = 16.
    EXPECT_EQ(convnet.warm_up_length(), 16);
}

TEST(OtherArchitectures, InitialStatesSoundFromTheFirstSample)
{
    // Zero cell weights but a non-zero initial hidden state and head: the output is the head
    // applied to that state, from the very first sample of silence.
    const size_t count = static_cast<size_t>(neural::lstm::expected_weight_count(1, 1, 1, 1));
    // The last four weights are addressed from the end, which holds for this size because hidden
    // state, cell state, head weight and head bias are one number each.
    std::vector<float> w(count, 0.0f);
    w[count - 4] = 0.5f; // initial hidden state
    w[count - 3] = 0.0f; // initial cell state
    w[count - 2] = 2.0f; // head weight
    w[count - 1] = 0.1f; // head bias
    // With the hidden state at 0 the head gives 2.0 * 0 + 0.1 = 0.1. If the initial 0.5 reached
    // the head unchanged, the result would be 2.0 * 0.5 + 0.1 = 1.1.
    neural::lstm::LSTM model(1, 1, 1, 1, 1, w, 48000.0);
    const auto out = run(model, { std::vector<float>(4, 0.0f) }, 4);
    // All gates sit at 0.5 and the candidate at 0: the cell state stays 0, so the hidden state
    // becomes 0.5 * tanh(0) = 0 after the first step.
    EXPECT_NEAR(out[0][0], 0.1f, 1e-6);
    EXPECT_NEAR(out[0][3], 0.1f, 1e-6);

    // Without layers the input channels go straight to the outputs, and the third output, which
    // has no input to copy, is silent.
    std::vector<float> no_layers(static_cast<size_t>(neural::lstm::expected_weight_count(0, 2, 2, 3)), 0.0f);
    neural::lstm::LSTM pass(2, 3, 0, 2, 2, no_layers, 48000.0);
    const auto through = run(pass, { { 0.25f, -0.5f }, { 0.75f, 1.0f } }, 2);
    EXPECT_EQ(through[0], (std::vector<float> { 0.25f, -0.5f }));
    EXPECT_EQ(through[1], (std::vector<float> { 0.75f, 1.0f }));
    EXPECT_EQ(through[2], (std::vector<float> { 0.0f, 0.0f }));
}

TEST(OtherArchitectures, ProcessingAllocatesNothing)
{
    constexpr int block = 128;
    std::vector<std::unique_ptr<neural::DSP>> models;
    models.push_back(std::make_unique<neural::lstm::LSTM>(
        1, 1, 2, 1, 16, random_weights(neural::lstm::expected_weight_count(2, 1, 16, 1), 0.2f, 1), 48000.0));
    models.push_back(std::make_unique<neural::Linear>(1, 1, 4096, true, random_weights(4097, 0.01f, 2), 48000.0));
    models.push_back(std::make_unique<neural::Linear>(1, 1, 64, false, random_weights(64, 0.1f, 3), 48000.0));
    // A first layer from 1 to 4 channels (12), three layers from 4 to 4 (36 each) and a head of 4
    // weights and a bias: 125.
    const size_t convnet_count = (1 * 4 * 2 + 4) + 3 * (4 * 4 * 2 + 4) + 4 + 1;
    models.push_back(std::make_unique<neural::convnet::ConvNet>(
        1, 1, 4, std::vector<int> { 1, 2, 4, 8 }, false,
        neural::activations::ActivationConfig::of(neural::activations::ActivationType::Tanh),
        random_weights(convnet_count, 0.3f, 4), 48000.0));

    auto x = noise(1, block, 9);
    std::vector<float> y(block);
    float* in[] = { x[0].data() };
    float* out[] = { y.data() };
    for (auto& m : models)
    {
        m->set_max_block_size(block);
        m->process(in, out, block); // first block after preparation
        // The 40 guarded blocks make 5120 frames, more than the 4096 taps of the longest filter,
        // so work that falls due once in several blocks also happens under the guard.
        for (int i = 0; i < 40; ++i)
            QV_EXPECT_REALTIME_SAFE(m->process(in, out, block));
        for (float v : y)
            ASSERT_TRUE(std::isfinite(v));
    }
}
