#include "modelfiles/ModelLoading.h"
#include "modelfiles/ReceptiveField.h"
#include "neural/Container.h"

#include "DodiWriter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvanel::neural;
using nlohmann::json;

namespace
{
// A small model that loads as it stands. scale changes nothing but the weights, while dilation
// changes the structure and with it the receptive field. The weights follow a sine, so they differ
// from each other and are the same in each run.
json wavenet(double scale = 0.3, int dilation = 2)
{
    json layer = json::parse(R"({"input_size":1,"condition_size":1,"channels":2,"head_size":1,"head_bias":true,
                                 "kernel_size":3,"activation":"Tanh"})");
    layer["dilations"] = { 1, dilation };
    // The architecture above needs all 50: the damaged-file test removes one, and loading then
    // fails.
    std::vector<float> weights(50);
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = static_cast<float>(scale * std::sin(0.7 * static_cast<double>(i)));
    // In nlohmann::json a braced list of pairs that start with a string becomes an object, and
    // other lists become arrays. That is why "layers" holds an array with one layer.
    return { { "version", "0.5.4" }, { "architecture", "WaveNet" },
             { "config", { { "layers", { layer } }, { "head_scale", 1.0 } } }, { "weights", weights },
             { "sample_rate", 48000 }, { "metadata", { { "loudness", -12.5 } } } };
}

// Moves every "weights" array into the container's table.
void extract(json& value, std::vector<std::vector<float>>& arrays)
{
    // Object keys are visited in sorted order, so weights inside "config" get lower indices than
    // those at the top level. With a condition_dsp, its array is number 0 and the main one number
    // 1.
    if (value.is_object())
    {
        for (auto it = value.begin(); it != value.end(); ++it)
            if (it.key() == "weights" && it.value().is_array())
            {
                arrays.push_back(it.value().get<std::vector<float>>());
                // The array was just appended, so its index is the new size minus one.
                it.value() = arrays.size() - 1;
            }
            else
                extract(it.value(), arrays);
    }
    else if (value.is_array())
        for (auto& v : value)
            extract(v, arrays);
}

// Takes a copy, because extract replaces the arrays with indices. The writer's defaults give
// version 1 with 4-byte floats.
std::vector<uint8_t> toDodi(json d)
{
    DodiWriter w;
    extract(d, w.arrays);
    w.description = d.dump();
    return w.bytes();
}

std::vector<float> render(::neural::DSP& model)
{
    // Resetting first gives each model the same start, so equal models must return identical
    // samples. The block of 64 frames is also the maximum announced here.
    model.reset(48000.0, 64);
    std::vector<float> x(64), y(64);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * std::sin(0.1f * static_cast<float>(i));
    float* in = x.data();
    float* out = y.data();
    model.process(&in, &out, 64);
    return y;
}

// Returns the number of models created, which can be higher than count. models therefore needs two
// slots even for a count of 1.
int load(const std::vector<uint8_t>& bytes, int count, std::unique_ptr<::neural::DSP> models[2], ModelSummary& s)
{
    return loadModels(bytes.data(), bytes.size(), count, models, s);
}

std::vector<uint8_t> text(const json& d)
{
    const std::string t = d.dump();
    return { t.begin(), t.end() };
}

// Returns the text of the exception. A file that loads after all gives "no error", which then
// fails the comparison with the expected message.
std::string error_of(const std::vector<uint8_t>& bytes)
{
    std::unique_ptr<::neural::DSP> models[2];
    ModelSummary s;
    try
    {
        load(bytes, 1, models, s);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "no error";
}
} // namespace

TEST(ModelLoading, JsonAndContainerGiveTheSameModel)
{
    json conditioned = wavenet();
    conditioned["config"]["condition_dsp"] = wavenet(0.2, 1);
    conditioned["config"]["condition_dsp"].erase("metadata");
    // The empty top-level "weights" is needed: without it the packed form is refused, as the first
    // damaged-file case shows.
    json container = { { "version", "0.5.4" }, { "architecture", "SlimmableContainer" }, { "weights", json::array() },
                       { "sample_rate", 48000 },
                       { "config", { { "submodels", { { { "max_value", 0.5 }, { "model", wavenet(0.1) } },
                                                      { { "max_value", 1.0 }, { "model", wavenet(0.4) } } } } } } };
    // Direct path, rebuild path (nested weights inside config), direct container path.
    for (const json& d : { wavenet(), conditioned, container })
    {
        std::unique_ptr<::neural::DSP> fromJson[2], fromDodi[2];
        ModelSummary a, b;
        ASSERT_EQ(load(text(d), 2, fromJson, a), 2);
        ASSERT_EQ(load(toDodi(d), 2, fromDodi, b), 2);
        EXPECT_EQ(a.fingerprint, b.fingerprint);
        EXPECT_EQ(a.receptiveField, b.receptiveField);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(render(*fromJson[i]), render(*fromDodi[i])) << d.at("architecture");
        // The metadata sits at the top level of the first two descriptions, but only inside the
        // submodels of the container, which therefore reports no loudness itself.
        EXPECT_EQ(fromDodi[1]->has_loudness(), d.at("architecture") == "WaveNet");
    }
    std::unique_ptr<::neural::DSP> one[2];
    ModelSummary s;
    EXPECT_EQ(load(toDodi(wavenet()), 1, one, s), 1);
    EXPECT_EQ(one[1], nullptr);
    EXPECT_EQ(one[0]->loudness(), -12.5);
    // A kernel of 3 reaches back 2 samples per unit of dilation, and the dilations 1 and 2 add up
    // to 3, so the figure is 7.
    EXPECT_EQ(s.receptiveField, 1 + 2 * 3);
    EXPECT_EQ(s.extraSettle, 0);
    EXPECT_FALSE(s.isLstm);
}

TEST(ModelLoading, AnLstmAlwaysGivesTwoModels)
{
    // One layer, one hidden unit: 4 x 2 weights, 4 biases, initial hidden and cell, head and bias.
    const json lstm = { { "version", "0.5.4" }, { "architecture", "LSTM" }, { "sample_rate", 48000 },
                        { "config", { { "num_layers", 1 }, { "input_size", 1 }, { "hidden_size", 1 } } },
                        { "weights", std::vector<float>(16, 0.1f) } };
    // That makes 8 + 4 + 2 + 2 = 16 weights. One model is requested and two come back, from text
    // and container alike.
    for (const auto& bytes : { text(lstm), toDodi(lstm) })
    {
        std::unique_ptr<::neural::DSP> models[2];
        ModelSummary s;
        EXPECT_EQ(load(bytes, 1, models, s), 2);
        EXPECT_TRUE(s.isLstm);
        EXPECT_NE(models[1], nullptr);
    }
    std::unique_ptr<::neural::DSP> models[2];
    ModelSummary s;
    // The same request for a WaveNet gives just one, so the second model depends on the
    // architecture.
    EXPECT_EQ(load(text(wavenet()), 1, models, s), 1);
}

TEST(ModelLoading, RefusesDamagedFilesWithClearMessages)
{
    json noTopWeights = { { "version", "0.5.4" }, { "architecture", "SlimmableContainer" }, { "sample_rate", 48000 },
                          { "config", { { "submodels", { { { "max_value", 1.0 }, { "model", wavenet() } } } } } } };
    json badVersion = wavenet();
    badVersion["version"] = "0.9.0";
    json shortWeights = wavenet();
    // Removes the last of the 50 weights, so the message has to report 49.
    shortWeights["weights"].erase(49);
    auto dodi = toDodi(wavenet());
    auto truncated = dodi;
    // Three bytes less leave the last float incomplete.
    truncated.resize(dodi.size() - 3);
    const std::string plain = wavenet().dump();
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // Messages are compared whole, so a change of wording in the loader shows up here. The four
    // letters alone already count as a container and get its error, not that of the JSON parser.
    const struct
    {
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        { toDodi(noTopWeights), "Corrupted model file is missing weights." },
        { truncated, "dodi: not a capture" },
        { { 'D', 'O', 'D', 'I' }, "dodi: not a capture" },
        { toDodi(badVersion), "Model config is an unsupported version 0.9.0." },
        { text(badVersion), "Model config is an unsupported version 0.9.0." },
        { toDodi(shortWeights), "Weight mismatch: provided 49 weights, but the model expects more." },
        { text(shortWeights), "Weight mismatch: provided 49 weights, but the model expects more." },
        { { deep.begin(), deep.end() }, "model file: JSON nested deeper than 128 levels" },
        { text(json::array({ 1 })), "Model description must be a JSON object" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(c.bytes), c.message);

    // Text that is not JSON at all, or cut short, fails with the JSON library's parse error.
    for (const std::string& bad : { std::string(), std::string("DOD"), plain.substr(0, plain.size() / 2),
                                    plain + "x" })
    {
        std::unique_ptr<::neural::DSP> models[2];
        ModelSummary s;
        EXPECT_THROW(loadModels(bad.data(), bad.size(), 1, models, s), json::parse_error) << bad.size();
    }
}

TEST(ModelLoading, FingerprintIgnoresWeightsFloatsAndMetadata)
{
    const json base = wavenet();
    json otherWeights = wavenet(0.9);
    json otherFloat = base;
    // Replaces one float by another. The changes that must alter the fingerprint, further down,
    // are to integers and a string.
    otherFloat["config"]["head_scale"] = 0.25;
    json otherMetadata = base;
    otherMetadata["metadata"] = { { "loudness", -3.0 } };
    json otherKernel = base;
    otherKernel["config"]["layers"][0]["kernel_size"] = 2;
    json otherRate = base;
    otherRate["sample_rate"] = 44100;
    json otherActivation = base;
    otherActivation["config"]["layers"][0]["activation"] = "ReLU";
    const int32_t f = fingerprintOf(base);
    EXPECT_NE(f, 0);
    EXPECT_EQ(fingerprintOf(otherWeights), f);
    EXPECT_EQ(fingerprintOf(otherFloat), f);
    EXPECT_EQ(fingerprintOf(otherMetadata), f);
    EXPECT_NE(fingerprintOf(otherKernel), f);
    EXPECT_NE(fingerprintOf(otherRate), f);
    EXPECT_NE(fingerprintOf(otherActivation), f);
}

TEST(ModelLoading, ReceptiveFieldFigures)
{
    // A lone "dilations" list counts with a kernel of 2: 1 + 1 + 2 + 4 + 8 = 16. A bare
    // "receptive_field" gives its value minus one. Submodels contribute their maximum, max(4, 8) =
    // 8, whereas a condition_dsp is added: 5 + 3 = 8.
    const struct
    {
        const char* config;
        int figure;
        // Set when the figure cannot be relied on, such as for a kernel size given as a string, a
        // dilation beyond the int range, or a "receptive_field" next to "layers".
        bool unknown;
    } cases[] = {
        { R"({"dilations":[1,2,4,8]})", 16, false },
        { R"({"layers":[{"kernel_size":3,"dilations":[1,2,4]}]})", 15, false },
        { R"({"layers":[{"kernel_size":3,"dilations":[1,2,4]}],"receptive_field":100})", 15, true },
        { R"({"layers":[{"kernel_size":"3","dilations":[1,2,4]}]})", 0, true },
        { R"({"layers":[{"kernel_sizes":[2,3],"dilations":[1,2,4],"head":{"kernel_size":4}}],"head":{"kernel_sizes":[2,1]}})", 1 + 1 + 4 + 3 + 1, false },
        { R"({"receptive_field":256})", 255, false },
        { R"({"receptive_field":1})", 0, false },
        { R"({"hidden_size":16,"num_layers":1})", 0, false },
        { R"({"submodels":[{"max_value":1,"model":{"config":{"dilations":[1,2]}}},{"model":{"config":{"receptive_field":9}}}]})", 8, false },
        { R"({"layers":[{"kernel_size":2,"dilations":[4]}],"condition_dsp":{"config":{"layers":[{"kernel_size":2,"dilations":[2]}]}}})", 5 + 3, false },
        { R"({"layers":[{"kernel_size":2,"dilations":[1],"extra":{"model":{}}}]})", 2, true },
        { R"({"layers":[{"kernel_size":2,"dilations":[3000000000]}]})", 0, true },
    };
    for (const auto& c : cases)
    {
        // Passed by reference, so it starts as false for each case.
        bool unknown = false;
        EXPECT_EQ(receptiveFieldOf(json::parse(c.config), unknown), c.figure) << c.config;
        EXPECT_EQ(unknown, c.unknown) << c.config;
    }

    json d = wavenet();
    d["config"]["receptive_field"] = 100; // unknown: +48000 and extra settle
    const auto s = summaryOf(d);
    // 7 is the figure from the layers, which is kept and enlarged.
    EXPECT_EQ(s.receptiveField, 7 + 48000);
    EXPECT_EQ(s.extraSettle, 2048);
    EXPECT_EQ(summaryOf(json::parse(R"({"architecture":"LSTM"})")).receptiveField, 0);
    EXPECT_TRUE(summaryOf(json::parse(R"({"architecture":"LSTM","config":{}})")).isLstm);
    const auto nested = summaryOf(json::parse(
        R"({"architecture":"SlimmableContainer","config":{"submodels":[{"max_value":1,"model":{"architecture":"Linear","config":{"receptive_field":32}}}]}})"));
    // The extra settling also applies here, although the figure is known: 32 - 1 = 31, without the
    // 48000.
    EXPECT_EQ(nested.extraSettle, 2048);
    EXPECT_EQ(nested.receptiveField, 31);
    // The outer object names no architecture, so the search has to go down into condition_dsp.
    EXPECT_TRUE(containsArchitecture(json::parse(R"({"layers":[],"condition_dsp":{"architecture":"LSTM"}})"), "LSTM"));
}
