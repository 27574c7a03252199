#include "neural/LSTM.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace neural
{
namespace detail
{
extern const ModelConfigRegistration lstm_registration;
const ModelConfigRegistration lstm_registration("LSTM", lstm::parse_config);
} // namespace detail

namespace lstm
{
namespace
{
int optional_int(const nlohmann::json& config, const char* key, int fallback)
{
    return config.contains(key) ? config.at(key).get<int>() : fallback;
}

inline float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }
} // namespace

std::unique_ptr<ModelConfig> parse_config(const nlohmann::json& config, double)
{
    auto c = std::make_unique<LSTMConfig>();
    c->num_layers = config.at("num_layers").get<int>();
    c->input_size = config.at("input_size").get<int>();
    c->hidden_size = config.at("hidden_size").get<int>();
    c->in_channels = optional_int(config, "in_channels", 1);
    c->out_channels = optional_int(config, "out_channels", 1);
    return c;
}

std::unique_ptr<DSP> LSTMConfig::create(std::vector<float> weights, double sample_rate)
{
    auto model = std::make_unique<LSTM>(in_channels, out_channels, num_layers, input_size, hidden_size, weights,
                                        sample_rate);
    weights.clear();
    weights.shrink_to_fit();
    return model;
}

long long expected_weight_count(int num_layers, int input_size, int hidden_size, int out_channels)
{
    const long long h = hidden_size;
    long long count = 0;
    for (int k = 0; k < num_layers; ++k)
    {
        const long long i = k == 0 ? input_size : hidden_size;
        count += 4 * h * (i + h) + 4 * h + 2 * h;
        if (count > (1LL << 40))
            return count; // already more than any model file can hold
    }
    return count + out_channels * h + out_channels;
}

LSTMCell::LSTMCell(int input_size_, int hidden_size_, WeightIterator& it)
    : input_size(input_size_), hidden_size(hidden_size_), weights(4 * hidden_size_, input_size_ + hidden_size_),
      bias(4 * hidden_size_), xh(Eigen::VectorXf::Zero(input_size_ + hidden_size_)), ifgo(4 * hidden_size_),
      cell_state(hidden_size_)
{
    for (int r = 0; r < weights.rows(); ++r)
        for (int c = 0; c < weights.cols(); ++c)
            weights(r, c) = it.next();
    for (int r = 0; r < bias.size(); ++r)
        bias(r) = it.next();
    for (int h = 0; h < hidden_size; ++h)
        xh(input_size + h) = it.next();
    for (int h = 0; h < hidden_size; ++h)
        cell_state(h) = it.next();
}

void LSTMCell::process(const float* x)
{
    const int h = hidden_size;
    std::copy(x, x + input_size, xh.data());
    ifgo.noalias() = weights * xh;
    ifgo += bias;
    for (int i = 0; i < h; ++i)
        cell_state(i) = sigmoid(ifgo(h + i)) * cell_state(i) + sigmoid(ifgo(i)) * std::tanh(ifgo(2 * h + i));
    for (int i = 0; i < h; ++i)
        xh(input_size + i) = sigmoid(ifgo(3 * h + i)) * std::tanh(cell_state(i));
}

LSTM::LSTM(int in_channels, int out_channels, int num_layers, int input_size, int hidden_size,
           const std::vector<float>& weights, double expected_sample_rate)
    : DSP(in_channels, out_channels, expected_sample_rate)
{
    if (num_layers < 0 || input_size < 0 || hidden_size < 0)
        throw std::runtime_error("LSTM sizes must not be negative");
    if (num_layers > 0 && hidden_size == 0)
        throw std::runtime_error("LSTM hidden_size must be positive");
    if (in_channels > input_size && num_layers > 0)
        throw std::runtime_error("LSTM in_channels (" + std::to_string(in_channels) + ") exceeds input_size ("
                                 + std::to_string(input_size) + ")");

    // Checked before anything is sized, so a damaged file can neither read past its weights
    // nor make us allocate for a model it does not hold.
    const long long expected = expected_weight_count(num_layers, input_size, hidden_size, out_channels);
    if (static_cast<long long>(weights.size()) != expected)
        throw std::runtime_error("Weight mismatch: provided " + std::to_string(weights.size())
                                 + " weights, but the model expects " + std::to_string(expected) + ".");

    WeightIterator it(weights);
    input_ = Eigen::VectorXf::Zero(std::max(input_size, in_channels));
    layers_.reserve(static_cast<size_t>(num_layers));
    for (int k = 0; k < num_layers; ++k)
        layers_.emplace_back(k == 0 ? input_size : hidden_size, hidden_size, it);
    head_weights_.resize(out_channels, hidden_size);
    for (int r = 0; r < out_channels; ++r)
        for (int c = 0; c < hidden_size; ++c)
            head_weights_(r, c) = it.next();
    head_bias_.resize(out_channels);
    for (int r = 0; r < out_channels; ++r)
        head_bias_(r) = it.next();
    output_ = Eigen::VectorXf::Zero(out_channels);
}

void LSTM::process(float** input, float** output, int num_frames)
{
    const int passed = std::min(in_channels_, out_channels_);
    for (int i = 0; i < num_frames; ++i)
    {
        for (int j = 0; j < in_channels_; ++j)
            input_(j) = input[j][i];

        if (layers_.empty())
        {
            for (int c = 0; c < out_channels_; ++c)
                output_(c) = c < passed ? input_(c) : 0.0f;
        }
        else
        {
            layers_[0].process(input_.data());
            for (size_t k = 1; k < layers_.size(); ++k)
                layers_[k].process(layers_[k - 1].hidden());
            const auto& last = layers_.back();
            output_.noalias() = head_weights_ * Eigen::Map<const Eigen::VectorXf>(last.hidden(), last.hidden_size);
            output_ += head_bias_;
        }

        for (int c = 0; c < out_channels_; ++c)
            output[c][i] = output_(c);
    }
}

int LSTM::warm_up_length() const
{
    return std::max(1, static_cast<int>(0.5 * expected_sample_rate_));
}
} // namespace lstm
} // namespace neural
