/*
 * Turns a JSON model description into a ready DSP. read_model_description checks and unpacks the
 * JSON, model_from_description looks up the parser registered under the architecture name, and the
 * ModelConfig it returns creates the model from the weights. Loudness and levels are applied last,
 * and only those that were given. model_from_config joins the same path at the creation step for
 * callers that already hold a configuration. Failures are reported as exceptions, so a returned
 * model is never null.
 */
#include "neural/Registry.h"

#include "neural/Version.h"

#include <stdexcept>

namespace neural
{
namespace detail
{
// Architecture units only register themselves, and a static library member nobody refers to
// is left out by the linker. Architectures.cpp lists the registrations; referring to that
// list from here keeps every architecture in any program that creates models.
extern const void* const linked_registrations[];
// Declared extern first so that the const pointer has external linkage and is kept, although
// nothing in this file reads it.
extern const void* const* const registry_links;
const void* const* const registry_links = linked_registrations;
} // namespace detail

ModelConfigRegistry& ModelConfigRegistry::instance()
{
    // Built on first use, so registration objects in other files may run in whatever order
    // start-up gives them and still find a live registry.
    static ModelConfigRegistry registry;
    return registry;
}

void ModelConfigRegistry::add(const std::string& name, ModelConfigFactory factory)
{
    // A second registration of a name is refused, not merged. When it comes from a start-up
    // object, the exception leaves static initialisation and ends the program before main.
    if (factories_.count(name) != 0)
        throw std::runtime_error("Config parser already registered for: " + name);
    factories_.emplace(name, std::move(factory));
}

std::unique_ptr<ModelConfig> ModelConfigRegistry::make(const std::string& name, const nlohmann::json& config,
                                                       double sample_rate) const
{
    const auto found = factories_.find(name);
    if (found == factories_.end())
        throw std::runtime_error("No config parser registered for architecture: " + name);
    auto result = found->second(config, sample_rate);
    // A parser that returns null is treated as a failure here, which lets callers use the result
    // without a check.
    if (result == nullptr)
        throw std::runtime_error("Config parser for " + name + " gave no configuration");
    return result;
}

ModelConfigRegistration::ModelConfigRegistration(const std::string& name, ModelConfigFactory factory)
{
    ModelConfigRegistry::instance().add(name, std::move(factory));
}

std::unique_ptr<ModelConfig> make_model_config(const std::string& architecture, const nlohmann::json& config,
                                               double sample_rate)
{
    return ModelConfigRegistry::instance().make(architecture, config, sample_rate);
}

std::vector<float> read_model_weights(const nlohmann::json& description)
{
    if (!description.is_object() || !description.contains("weights"))
        throw std::runtime_error("Corrupted model file is missing weights.");
    const auto& weights = description.at("weights");
    if (!weights.is_array())
        return weights.get<std::vector<float>>(); // the JSON library's type error
    std::vector<float> result;
    result.reserve(weights.size());
    for (const auto& w : weights)
        result.push_back(w.get<float>());
    return result;
}

void read_model_description(const nlohmann::json& description, ModelDescription& d)
{
    if (!description.is_object())
        throw std::runtime_error("Model description must be a JSON object");
    for (const char* key : { "version", "architecture", "config" })
        if (!description.contains(key))
            throw std::runtime_error(std::string("Model description is missing \"") + key + "\"");

    // The version is checked before the weights are converted, and both steps come before d is
    // written, so an unsupported version or unreadable weights leave d as it was.
    const std::string version = description.at("version").get<std::string>();
    check_model_version(version);
    nlohmann::json config = description.at("config");
    std::vector<float> weights = read_model_weights(description);
    d.version = version;
    d.architecture = description.at("architecture").get<std::string>();
    d.config = std::move(config);
    d.metadata = description.contains("metadata") ? description.at("metadata") : nlohmann::json();
    d.weights = std::move(weights);
    // A missing sample rate becomes -1.0, the value that marks the rate as unknown.
    d.expected_sample_rate = description.contains("sample_rate") ? description.at("sample_rate").get<double>() : -1.0;
}

namespace
{
// A missing key, a null value and metadata that is not an object all count as "not given". A value
// of the wrong type, such as a string, throws the JSON library's type error.
std::optional<double> level_of(const nlohmann::json& metadata, const char* key)
{
    if (!metadata.is_object() || !metadata.contains(key) || metadata.at(key).is_null())
        return std::nullopt;
    return metadata.at(key).get<double>();
}

void apply_levels(DSP& model, const std::optional<double>& loudness, const std::optional<double>& input_level,
                  const std::optional<double>& output_level)
{
    if (loudness)
        model.set_loudness(*loudness);
    if (input_level)
        model.set_input_level(*input_level);
    if (output_level)
        model.set_output_level(*output_level);
}

// Both creation paths pass through here before apply_levels dereferences the model.
std::unique_ptr<DSP> checked(std::unique_ptr<DSP> model)
{
    if (model == nullptr)
        throw std::runtime_error("Model configuration created no model");
    return model;
}
} // namespace

std::unique_ptr<DSP> model_from_description(ModelDescription& d)
{
    check_model_version(d.version);
    // Levels are read before anything is built, so a badly typed one fails before the weights have
    // been moved out of d.
    std::optional<double> loudness, input_level, output_level;
    if (!d.metadata.is_null())
    {
        loudness = level_of(d.metadata, "loudness");
        input_level = level_of(d.metadata, "input_level_dbu");
        output_level = level_of(d.metadata, "output_level_dbu");
    }
    auto config = make_model_config(d.architecture, d.config, d.expected_sample_rate);
    // Moves the weights out and leaves d.weights empty: d must be filled again before it can
    // create a second model.
    auto model = checked(config->create(std::move(d.weights), d.expected_sample_rate));
    apply_levels(*model, loudness, input_level, output_level);
    return model;
}

std::unique_ptr<DSP> model_from_json(const nlohmann::json& description)
{
    ModelDescription d;
    read_model_description(description, d);
    return model_from_description(d);
}

std::unique_ptr<DSP> model_from_config(std::unique_ptr<ModelConfig> config, std::vector<float> weights,
                                       const ModelInfo& info)
{
    if (config == nullptr)
        throw std::runtime_error("No model configuration given");
    auto model = checked(config->create(std::move(weights), info.expected_sample_rate));
    apply_levels(*model, info.loudness, info.input_level_dbu, info.output_level_dbu);
    return model;
}
} // namespace neural
