/*
 * Tests how a JSON description becomes a model, using a probe architecture registered by this
 * program itself. The registered factory receives the rate and returns a ProbeConfig, whose create
 * receives the weights and returns a ProbeModel. These steps write what they were given into the
 * shared seen object, which the tests read afterwards. Tests that depend on a fresh value clear it
 * first.
 */
#include "neural/Registry.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace
{
struct Seen
{
    double factory_rate = 0, create_rate = 0;
    std::vector<float> weights;
    // Starts as true, so a false value proves that the ProbeModel constructor ran and found no
    // loudness.
    bool constructor_saw_loudness = true;
};
Seen seen;

class ProbeModel : public neural::DSP
{
public:
    ProbeModel() : DSP(1, 1, 48000.0) { seen.constructor_saw_loudness = has_loudness(); }
};

class ProbeConfig : public neural::ModelConfig
{
public:
    // The weights end in seen and are not passed to the model, so the tests can compare them after
    // the build.
    std::unique_ptr<neural::DSP> create(std::vector<float> weights, double sample_rate) override
    {
        seen.create_rate = sample_rate;
        seen.weights = std::move(weights);
        return std::make_unique<ProbeModel>();
    }
};

// Registration happens during static initialisation, before the tests run. The name has to be
// unique within the program, because adding it a second time throws.
const neural::ModelConfigRegistration kProbe("RegistryProbe", [](const json&, double rate) {
    seen.factory_rate = rate;
    return std::make_unique<ProbeConfig>();
});

json description()
{
    return json::parse(R"({"version":"0.5.4","architecture":"RegistryProbe","config":{},"weights":[1,2.5]})");
}

// A description that is wrongly accepted gives "no error", which then fails the comparison with
// the expected message.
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
} // namespace

TEST(Registry, BuildsThroughTheRegisteredFactory)
{
    seen = {};
    auto d = description();
    d["sample_rate"] = 44100;
    auto model = neural::model_from_json(d);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(seen.factory_rate, 44100.0);
    EXPECT_EQ(seen.create_rate, 44100.0);
    EXPECT_EQ(seen.weights, (std::vector<float> { 1.0f, 2.5f }));

    // Cleared so that the 44100 of the first build cannot pass for a new value. Without a
    // "sample_rate" both steps are given -1.
    seen = {};
    neural::model_from_json(description());
    EXPECT_EQ(seen.factory_rate, -1.0);
    EXPECT_EQ(seen.create_rate, -1.0);
}

TEST(Registry, RefusesDuplicatesAndUnknownNames)
{
    try
    {
        // The null factory does not matter: the name is already taken, and that is what gets
        // reported.
        neural::ModelConfigRegistry::instance().add("RegistryProbe", nullptr);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Config parser already registered for: RegistryProbe");
    }
    auto d = description();
    // Lookup is case-sensitive, and the message repeats the name as given.
    d["architecture"] = "registryprobe";
    EXPECT_EQ(error_of(d), "No config parser registered for architecture: registryprobe");
}

TEST(Registry, RefusesIncompleteDescriptions)
{
    const struct
    {
        const char* drop_or_set;
        // Null means that the key is removed from the description; other values replace it.
        json value;
        std::string message;
    } cases[] = {
        { "weights", nullptr, "Corrupted model file is missing weights." },
        { "version", nullptr, "Model description is missing \"version\"" },
        { "architecture", nullptr, "Model description is missing \"architecture\"" },
        { "config", nullptr, "Model description is missing \"config\"" },
        { "version", "0.8.0", "Model config is an unsupported version 0.8.0." },
    };
    for (const auto& c : cases)
    {
        auto d = description();
        if (c.value.is_null())
            d.erase(c.drop_or_set);
        else
            d[c.drop_or_set] = c.value;
        EXPECT_EQ(error_of(d), c.message);
    }
    auto d = description();
    d["weights"] = "1,2";
    EXPECT_THROW(neural::model_from_json(d), json::type_error);
    d = description();
    d["version"] = 5;
    EXPECT_THROW(neural::model_from_json(d), json::type_error);
    EXPECT_EQ(error_of(json::array()), "Model description must be a JSON object");
}

TEST(Registry, AppliesMetadataLevelsAfterConstruction)
{
    auto d = description();
    d["metadata"] = json::parse(R"({"loudness":-20.5,"input_level_dbu":12.3,"output_level_dbu":null})");
    auto model = neural::model_from_json(d);
    // Levels are applied after the model has been constructed, so a constructor cannot rely on
    // them.
    EXPECT_FALSE(seen.constructor_saw_loudness);
    EXPECT_EQ(model->loudness(), -20.5);
    EXPECT_EQ(model->input_level(), 12.3f);
    EXPECT_FALSE(model->has_output_level());

    // A null level counts as absent, and metadata that is not an object is ignored. A level of the
    // wrong type is an error.
    d["metadata"] = json::parse(R"({"loudness":null})");
    EXPECT_FALSE(neural::model_from_json(d)->has_loudness());
    d["metadata"] = json::array({ 1, 2 });
    EXPECT_FALSE(neural::model_from_json(d)->has_loudness());
    d["metadata"] = json::parse(R"({"loudness":"loud"})");
    EXPECT_THROW(neural::model_from_json(d), json::type_error);
}

TEST(Registry, ModelFromConfigUsesTheGivenInfo)
{
    neural::ModelInfo info;
    info.expected_sample_rate = 48000.0;
    // No loudness is set in the info, so the model must report none.
    info.output_level_dbu = 4.0;
    auto model = neural::model_from_config(neural::make_model_config("RegistryProbe", json::object(), 48000.0),
                                           { 3.0f }, info);
    EXPECT_EQ(seen.create_rate, 48000.0);
    EXPECT_EQ(model->output_level(), 4.0f);
    EXPECT_FALSE(model->has_loudness());
}
