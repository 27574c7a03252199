#pragma once

#include "neural/Activations.h"
#include "neural/Registry.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace neural::wavenet
{
enum class GatingMode
{
    none = 0,
    gated = 1,
    blended = 2
};

struct Layer1x1Params
{
    bool active = true;
    int groups = 1;
};

struct Head1x1Params
{
    bool active = false;
    int out_channels = 0;
    int groups = 1;
};

struct FiLMParams
{
    bool active = false;
    bool shift = false;
    int groups = 1;
};

using activations::ActivationConfig;

// One layer array of a WaveNet. The number of layers is the length of `dilations`.
struct LayerArrayParams
{
    int input_size = 0;
    int condition_size = 0;
    int head_size = 0;
    int head_kernel_size = 1;
    int channels = 0;
    int bottleneck = 0;
    std::vector<int> kernel_sizes;
    std::vector<int> dilations;
    std::vector<ActivationConfig> activation_configs;
    std::vector<GatingMode> gating_modes;
    bool head_bias = false;
    int groups_input = 1;
    int groups_input_mixin = 1;
    Layer1x1Params layer1x1;
    Head1x1Params head1x1;
    std::vector<ActivationConfig> secondary_activation_configs;
    FiLMParams conv_pre_film, conv_post_film, input_mixin_pre_film, input_mixin_post_film, activation_pre_film,
        activation_post_film, layer1x1_post_film, head1x1_post_film;

    // Throws std::invalid_argument when the per-layer lists do not fit together.
    void validate() const;
    int num_layers() const { return static_cast<int>(dilations.size()); }
    // Rows the head convolution of the array reads.
    int head_input_width() const { return head1x1.active ? head1x1.out_channels : bottleneck; }
};

// The post-stack head.
struct HeadConfig
{
    int in_channels = 0;
    int channels = 0;
    int out_channels = 0;
    std::vector<int> kernel_sizes;
    ActivationConfig activation;
};

class WaveNetConfig : public ModelConfig
{
public:
    std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) override;

    int in_channels = 1;
    std::vector<LayerArrayParams> layers;
    float head_scale = 1.0f;
    bool with_head = false;
    std::optional<HeadConfig> head;
    std::unique_ptr<DSP> condition_dsp;
};

// The parser registered under "WaveNet": slimmable configurations go to the slimmable parser.
std::unique_ptr<ModelConfig> parse_config(const nlohmann::json& config, double sample_rate);
// The plain WaveNet parse, never handing over to the slimmable parser.
std::unique_ptr<WaveNetConfig> parse_wavenet_config(const nlohmann::json& config, double sample_rate);
bool is_slimmable_config(const nlohmann::json& config);
GatingMode parse_gating_mode(const std::string& text);
FiLMParams parse_film_params(const nlohmann::json& layer, const std::string& key);

// Parser for slimmable configurations, installed at start-up by the slimmable WaveNet's unit.
// Empty until then, and such configurations are refused.
ModelConfigFactory& slimmable_config_parser();
} // namespace neural::wavenet
