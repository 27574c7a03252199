/*
 * Turns the JSON of a WaveNet model into a checked WaveNetConfig and builds the model from it.
 * parse_config picks the route: a layer with the method "slice_channels_uniform" sends the config
 * to the installed slimmable parser, otherwise parse_wavenet_config reads the condition DSP, the
 * layer arrays and the head, in that order. Settings given once or per layer both end up as
 * vectors as long as dilations, which validate enforces. Bad input leaves as an exception, so no
 * half-filled config is returned.
 */
#include "neural/WaveNetConfig.h"

#include "neural/WaveNet.h"

#include <sstream>
#include <stdexcept>

namespace neural::wavenet
{
namespace
{
using nlohmann::json;

// Default stream formatting keeps six significant digits and drops trailing zeros: 48000.0 prints
// as 48000, where std::to_string would give 48000.000000. Two rates that differ further down, such
// as 44100 and 44100.01, print alike.
std::string number_text(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// Builds the exception and leaves the throw to the caller. The index counts from zero, as in the
// JSON array.
std::runtime_error array_error(size_t index, const std::string& tail)
{
    return std::runtime_error("Layer array " + std::to_string(index) + tail);
}

// Keys read with at() alone are required and throw when missing; those read with value() or behind
// contains() have defaults.
LayerArrayParams parse_layer_array(const json& layer, size_t index)
{
    LayerArrayParams p;
    p.groups_input = layer.value("groups_input", 1);
    p.groups_input_mixin = layer.value("groups_input_mixin", 1);
    p.channels = layer.at("channels").get<int>();
    // Needs channels to be read already, as that is the default: channels 16 without a bottleneck
    // gives 16.
    p.bottleneck = layer.contains("bottleneck") ? layer.at("bottleneck").get<int>() : p.channels;
    if (layer.contains("layer1x1"))
    {
        const auto& l = layer.at("layer1x1");
        p.layer1x1 = { l.at("active").get<bool>(), l.at("groups").get<int>() };
    }
    p.input_size = layer.at("input_size").get<int>();
    p.condition_size = layer.at("condition_size").get<int>();

    // A null head counts as absent and falls through to the older pair of keys. When the object is
    // there, head_size and head_bias are ignored.
    if (layer.contains("head") && !layer.at("head").is_null())
    {
        const auto& head = layer.at("head");
        if (!head.is_object())
            throw array_error(index, ": 'head' must be a JSON object");
        p.head_size = head.at("out_channels").get<int>();
        p.head_kernel_size = head.at("kernel_size").get<int>();
        p.head_bias = head.at("bias").get<bool>();
        if (p.head_kernel_size < 1)
            throw array_error(index, ": head.kernel_size must be >= 1");
    }
    else if (layer.contains("head_size"))
    {
        p.head_size = layer.at("head_size").get<int>();
        // The older form has no key for the kernel size, so it is fixed at one frame.
        p.head_kernel_size = 1;
        p.head_bias = layer.at("head_bias").get<bool>();
    }
    else
        throw array_error(index, ": expected 'head' object with out_channels, kernel_size, and bias, or legacy "
                                 "'head_size' and 'head_bias'");

    p.dilations = layer.at("dilations").get<std::vector<int>>();
    // Every per-layer list below is measured against n, so dilations must be read before them. An
    // empty dilations list can pass those checks with n = 0, but validate then refuses the empty
    // kernel_sizes.
    const size_t n = p.dilations.size();

    const bool has_size = layer.contains("kernel_size");
    const bool has_sizes = layer.contains("kernel_sizes");
    if (has_size && has_sizes)
        throw array_error(index, ": only one of kernel_size (int) or kernel_sizes (array) may be provided");
    if (has_sizes)
    {
        const auto& sizes = layer.at("kernel_sizes");
        if (!sizes.is_array())
            throw array_error(index, ": kernel_sizes must be an array");
        if (sizes.size() != n)
            throw array_error(index, ": kernel_sizes array size (" + std::to_string(sizes.size())
                                         + ") must match dilations size (" + std::to_string(n) + ")");
        p.kernel_sizes = sizes.get<std::vector<int>>();
    }
    else if (has_size)
        p.kernel_sizes.assign(n, layer.at("kernel_size").get<int>());
    else
        throw array_error(index, ": either kernel_size (int) or kernel_sizes (array) must be provided");

    const auto& activation = layer.at("activation");
    // A list gives each layer its own activation; a single value is parsed once and copied n
    // times, so dilations [1, 2, 4] get three equal configs.
    if (activation.is_array())
    {
        if (activation.size() != n)
            throw array_error(index, ": activation array size (" + std::to_string(activation.size())
                                         + ") must match dilations size (" + std::to_string(n) + ")");
        for (const auto& a : activation)
            p.activation_configs.push_back(ActivationConfig::from_json(a));
    }
    else
        p.activation_configs.assign(n, ActivationConfig::from_json(activation));

    // Fallback for gated or blended layers that name no secondary activation.
    const auto sigmoid = ActivationConfig::of(activations::ActivationType::Sigmoid);
    // The boolean 'gated' counts only when gating_mode is absent; with neither key, no layer is
    // gated.
    if (!layer.contains("gating_mode"))
    {
        const bool gated = layer.contains("gated") && layer.at("gated").get<bool>();
        p.gating_modes.assign(n, gated ? GatingMode::gated : GatingMode::none);
        p.secondary_activation_configs.assign(n, gated ? sigmoid : ActivationConfig {});
    }
    else if (layer.at("gating_mode").is_array())
    {
        const bool has_secondary = layer.contains("secondary_activation");
        // Without the key this is a null value, so the is_array test after the loop is false and
        // the length check is skipped.
        const json secondary = has_secondary ? layer.at("secondary_activation") : json();
        for (const auto& entry : layer.at("gating_mode"))
        {
            const GatingMode mode = parse_gating_mode(entry.get<std::string>());
            p.gating_modes.push_back(mode);
            // Counts the modes so far, this one included, so k - 1 is the layer's index. Layers
            // with mode none still use up a place in the secondary list: modes [none, gated] with
            // secondaries [A, B] give an empty config, then B.
            const size_t k = p.gating_modes.size();
            if (mode == GatingMode::none)
                p.secondary_activation_configs.emplace_back();
            else if (!has_secondary)
                p.secondary_activation_configs.push_back(sigmoid);
            else if (secondary.is_array())
            {
                // Tested before the lookup so that the error names the layer array. One secondary
                // for [gated, gated] stops at the second entry, with k = 2.
                if (secondary.size() < k)
                    throw array_error(index, ": secondary_activation array size must be at least " + std::to_string(k));
                p.secondary_activation_configs.push_back(ActivationConfig::from_json(secondary.at(k - 1)));
            }
            else
                p.secondary_activation_configs.push_back(ActivationConfig::from_json(secondary));
        }
        if (p.gating_modes.size() != n)
            throw array_error(index, ": gating_mode array size (" + std::to_string(p.gating_modes.size())
                                         + ") must match dilations size (" + std::to_string(n) + ")");
        // Catches what the loop lets through: a list that is too long, or a short one whose
        // missing entries belong to ungated layers, such as [A] for [gated, none].
        if (secondary.is_array() && secondary.size() != n)
            throw array_error(index, ": secondary_activation array size (" + std::to_string(secondary.size())
                                         + ") must match dilations size (" + std::to_string(n) + ")");
    }
    else
    {
        const GatingMode mode = parse_gating_mode(layer.at("gating_mode").get<std::string>());
        p.gating_modes.assign(n, mode);
        // Stays default-constructed for mode none, even if the file gives a secondary_activation.
        ActivationConfig secondary;
        if (mode != GatingMode::none)
            secondary = layer.contains("secondary_activation")
                            ? ActivationConfig::from_json(layer.at("secondary_activation"))
                            : sigmoid;
        p.secondary_activation_configs.assign(n, secondary);
    }

    // When the key is present, all three of its fields are required. Otherwise it is inactive, and
    // head_input_width uses the bottleneck rather than this out_channels.
    if (layer.contains("head1x1"))
    {
        const auto& h = layer.at("head1x1");
        p.head1x1 = { h.at("active").get<bool>(), h.at("out_channels").get<int>(), h.at("groups").get<int>() };
    }
    else
        p.head1x1 = { false, p.channels, 1 };

    p.conv_pre_film = parse_film_params(layer, "conv_pre_film");
    p.conv_post_film = parse_film_params(layer, "conv_post_film");
    p.input_mixin_pre_film = parse_film_params(layer, "input_mixin_pre_film");
    p.input_mixin_post_film = parse_film_params(layer, "input_mixin_post_film");
    p.activation_pre_film = parse_film_params(layer, "activation_pre_film");
    p.activation_post_film = parse_film_params(layer, "activation_post_film");
    p.layer1x1_post_film = parse_film_params(layer, "layer1x1_post_film");
    p.head1x1_post_film = parse_film_params(layer, "head1x1_post_film");
    if (p.layer1x1_post_film.active && !p.layer1x1.active)
        throw array_error(index, ": layer1x1_post_film cannot be active when layer1x1.active is false");

    // Runs last, once all the lists are filled, since it compares their lengths.
    p.validate();
    return p;
}
} // namespace

// Throws std::invalid_argument, which is a logic_error, while the parser's own checks throw
// std::runtime_error. A caller that wants both must catch a common base such as std::exception.
void LayerArrayParams::validate() const
{
    const auto size_error = [&](const char* what, size_t count) {
        return std::invalid_argument("LayerArrayParams: dilations size (" + std::to_string(dilations.size())
                                     + ") must match " + what + " size (" + std::to_string(count) + ")");
    };
    if (head_kernel_size < 1)
        throw std::invalid_argument("LayerArrayParams: head_kernel_size must be >= 1");
    if (kernel_sizes.empty())
        throw std::invalid_argument("LayerArrayParams: kernel_sizes must not be empty");
    // The four length checks must come before the final loop, which uses positions in dilations to
    // index kernel_sizes without a bounds check.
    if (dilations.size() != kernel_sizes.size())
        throw size_error("kernel_sizes", kernel_sizes.size());
    if (dilations.size() != activation_configs.size())
        throw size_error("activation_configs", activation_configs.size());
    if (dilations.size() != gating_modes.size())
        throw size_error("gating_modes", gating_modes.size());
    if (dilations.size() != secondary_activation_configs.size())
        throw size_error("secondary_activation_configs", secondary_activation_configs.size());
    // Sizes every later step relies on; a bad file must fail here rather than in a product.
    if (channels < 1 || bottleneck < 1 || input_size < 1 || condition_size < 0 || head_size < 1
        || (head1x1.active && head1x1.out_channels < 1))
        throw std::invalid_argument("LayerArrayParams: channel counts must be positive");
    for (size_t i = 0; i < dilations.size(); ++i)
        if (kernel_sizes[i] < 1 || dilations[i] < 1)
            throw std::invalid_argument("LayerArrayParams: kernel sizes and dilations must be >= 1");
}

// Matches exact lower-case text; anything else, the empty string included, throws.
GatingMode parse_gating_mode(const std::string& text)
{
    if (text == "gated")
        return GatingMode::gated;
    if (text == "blended")
        return GatingMode::blended;
    if (text == "none")
        return GatingMode::none;
    throw std::runtime_error("Invalid gating_mode: " + text);
}

// A missing key or false gives the inactive defaults. In an object, active and shift default to
// true, unlike in FiLMParams itself, so {"groups": 2} yields active, shifted, two groups.
FiLMParams parse_film_params(const json& layer, const std::string& key)
{
    if (!layer.contains(key) || layer.at(key) == json(false))
        return {};
    const auto& value = layer.at(key);
    if (!value.is_object())
        return { value.at("active").get<bool>(), true, 1 }; // the JSON library's error for a non-object
    return { value.value("active", true), value.value("shift", true), value.value("groups", 1) };
}

// Answers false for a malformed config instead of throwing, which leaves the error to
// parse_wavenet_config. The first matching layer settles the answer and later layers are not
// looked at.
bool is_slimmable_config(const json& config)
{
    if (!config.is_object() || !config.contains("layers") || !config.at("layers").is_array())
        return false;
    for (const auto& layer : config.at("layers"))
    {
        if (!layer.is_object() || !layer.contains("slimmable") || !layer.at("slimmable").is_object())
            continue;
        const auto& slimmable = layer.at("slimmable");
        const std::string method = slimmable.value("method", std::string());
        if (method == "slice_channels_uniform")
            return true;
        // An empty or missing method is passed over, but an unknown one met before a match stops
        // the load, so that the model is not parsed as a plain WaveNet.
        if (!method.empty())
            throw std::runtime_error("SlimmableWavenet: unsupported slimmable method '" + method + "'");
    }
    return false;
}

ModelConfigFactory& slimmable_config_parser()
{
    // Local to the function so that it is constructed on the first call, even if that call comes
    // from another unit's static initialiser.
    static ModelConfigFactory parser;
    return parser;
}

std::unique_ptr<ModelConfig> parse_config(const json& config, double sample_rate)
{
    if (is_slimmable_config(config))
    {
        const auto& parser = slimmable_config_parser();
        // Turns an uninstalled parser into a readable error before the call below.
        if (!parser)
            throw std::runtime_error("SlimmableWavenet: slimmable models are not supported by this build");
        return parser(config, sample_rate);
    }
    return parse_wavenet_config(config, sample_rate);
}

std::unique_ptr<WaveNetConfig> parse_wavenet_config(const json& config, double sample_rate)
{
    if (!config.is_object())
        throw std::runtime_error("WaveNet config must be a JSON object");
    auto result = std::make_unique<WaveNetConfig>();

    if (config.contains("condition_dsp") && !config.at("condition_dsp").is_null())
    {
        result->condition_dsp = model_from_json(config.at("condition_dsp"));
        const double rate = result->condition_dsp->expected_sample_rate();
        // The comparison is exact, with no tolerance: a 44100 condition model under a 48000
        // WaveNet is refused, and so is a NaN on either side.
        if (!(rate == sample_rate))
            throw std::runtime_error("Condition DSP expected sample rate (" + number_text(rate)
                                     + ") doesn't match WaveNet expected sample rate (" + number_text(sample_rate)
                                     + "!\n");
    }

    if (config.contains("layers") && !config.at("layers").is_null())
    {
        const auto& layers = config.at("layers");
        if (!layers.is_array())
            throw std::runtime_error("WaveNet config: 'layers' must be an array");
        for (size_t i = 0; i < layers.size(); ++i)
            result->layers.push_back(parse_layer_array(layers.at(i), i));
    }
    result->with_head = config.contains("head") && !config.at("head").is_null();
    result->head_scale = config.at("head_scale").get<float>();
    result->in_channels = config.value("in_channels", 1);
    // Must stay ahead of the head section, where back() on an empty vector would be undefined.
    if (result->layers.empty())
        throw std::runtime_error("WaveNet config requires at least one layer array");

    if (result->with_head)
    {
        const auto& head = config.at("head");
        const int last_head_size = result->layers.back().head_size;
        // The head's in_channels is optional and serves only as a cross-check. If the last array
        // has head_size 8, a stated 8, null or no key passes, and 4 throws.
        if (head.contains("in_channels") && !head.at("in_channels").is_null()
            && head.at("in_channels").get<int>() != last_head_size)
            throw std::runtime_error("WaveNet config: head.in_channels (" + head.at("in_channels").dump()
                                     + ") must equal last layer's head_size (" + std::to_string(last_head_size) + ")");
        HeadConfig h;
        h.in_channels = last_head_size;
        h.channels = head.at("channels").get<int>();
        h.out_channels = head.at("out_channels").get<int>();
        h.kernel_sizes = head.at("kernel_sizes").get<std::vector<int>>();
        h.activation = ActivationConfig::from_json(head.at("activation"));
        if (h.kernel_sizes.empty())
            throw std::runtime_error("WaveNet config: head.kernel_sizes must be non-empty");
        result->head = std::move(h);
    }
    return result;
}

// Moves condition_dsp into the model, so a second call on the same config would pass a null one.
// The layers and head settings stay in place.
std::unique_ptr<DSP> WaveNetConfig::create(std::vector<float> weights, double sample_rate)
{
    return std::make_unique<WaveNet>(in_channels, layers, head_scale, with_head, head, std::move(weights),
                                     std::move(condition_dsp), sample_rate);
}
} // namespace neural::wavenet
