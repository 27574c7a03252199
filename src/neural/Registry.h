/*
 * Declares how architectures plug in and how models are created from them. An architecture
 * supplies a factory that parses its JSON into a ModelConfig, and a ModelConfigRegistration object
 * adds that factory to the registry under a name. The free functions then go from JSON, from an
 * unpacked ModelDescription or from a finished configuration to a DSP.
 */
#pragma once

#include "neural/DSP.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace neural
{
// A parsed architecture configuration that creates a model from a weight vector.
class ModelConfig
{
public:
    // Configurations are owned and destroyed through pointers to this base.
    virtual ~ModelConfig() = default;
    virtual std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) = 0;
};

using ModelConfigFactory = std::function<std::unique_ptr<ModelConfig>(const nlohmann::json& config, double sample_rate)>;

// Architecture name -> configuration parser. Filled before main, read without a lock after.
class ModelConfigRegistry
{
public:
    static ModelConfigRegistry& instance();

    // Throws if the name is already taken; make throws if it is unknown.
    void add(const std::string& name, ModelConfigFactory factory);
    std::unique_ptr<ModelConfig> make(const std::string& name, const nlohmann::json& config,
                                      double sample_rate) const;

private:
    ModelConfigRegistry() = default;
    std::unordered_map<std::string, ModelConfigFactory> factories_;
};

// A start-up object that registers one architecture.
struct ModelConfigRegistration
{
    ModelConfigRegistration(const std::string& name, ModelConfigFactory factory);
};

struct ModelDescription
{
    std::string version;
    std::string architecture;
    nlohmann::json config;
    nlohmann::json metadata;
    std::vector<float> weights;
    // -1.0 stands for a description that names no sample rate.
    double expected_sample_rate = -1.0;
};

struct ModelInfo
{
    std::string version;
    double expected_sample_rate = -1.0;
    // An empty level is not applied, so the model keeps its own setting.
    std::optional<double> loudness;
    std::optional<double> input_level_dbu;
    std::optional<double> output_level_dbu;
};

std::unique_ptr<ModelConfig> make_model_config(const std::string& architecture, const nlohmann::json& config,
                                               double sample_rate);

std::unique_ptr<DSP> model_from_json(const nlohmann::json& description);
void read_model_description(const nlohmann::json& description, ModelDescription& d);
// Takes d by reference in order to move its weights out.
std::unique_ptr<DSP> model_from_description(ModelDescription& d);
std::vector<float> read_model_weights(const nlohmann::json& description);
std::unique_ptr<DSP> model_from_config(std::unique_ptr<ModelConfig> config, std::vector<float> weights,
                                       const ModelInfo& info);
} // namespace neural
