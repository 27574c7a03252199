/*
 * Runs a stack of recurrent layers one frame at a time, followed by a linear head. The constructor
 * compares the weight count with the configured sizes before allocating, then hands one iterator
 * to the cells in order and finally to the head. In each frame the first cell reads the input
 * vector, later cells read the hidden state of the cell before, and the head reads the last one.
 * Hidden and cell states persist between calls, so frames must arrive in order. Storage is padded
 * to whole vectors so that the inner loops need no scalar remainder.
 */
#include "neural/LSTM.h"

#include "neural/VectorMath.h"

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
    // Only an absent key gives the fallback; a key that is present with a non-numeric value still
    // throws.
    return config.contains(key) ? config.at(key).get<int>() : fallback;
}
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
    // The constructor has copied what it needs into the cells and the head, so this copy of the
    // weights can be released before returning.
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
        // Per layer: four gates of h rows by i + h columns, four bias vectors, then the initial
        // hidden and cell states. One layer with input 1 and hidden 8 needs 288 + 32 + 16 = 336; a
        // single-output head adds 8 + 1, giving 345.
        count += 4 * h * (i + h) + 4 * h + 2 * h;
        if (count > (1LL << 40))
            return count; // already more than any model file can hold
    }
    return count + out_channels * h + out_channels;
}

// Rounds the hidden size up to whole vectors: with 8 lanes, a hidden size of 10 pads to 16.
// Weights arrive row by row but are stored by column, since process scales one column at a time by
// one input value. Padding rows keep zero weights and biases. The reads must stay in the order
// weights, biases, hidden state, cell state.
LSTMCell::LSTMCell(int input_size_, int hidden_size_, WeightIterator& it)
    : input_size(input_size_), hidden_size(hidden_size_),
      padded_size((hidden_size_ + vmath::kLanes - 1) / vmath::kLanes * vmath::kLanes)
{
    const int rows = 4 * padded_size;
    const int cols = input_size + hidden_size;
    weights_.assign(static_cast<size_t>(rows) * static_cast<size_t>(cols), 0.0f);
    bias_.assign(static_cast<size_t>(rows), 0.0f);
    gates_.assign(static_cast<size_t>(rows), 0.0f);
    hidden_.assign(static_cast<size_t>(padded_size), 0.0f);
    cell_.assign(static_cast<size_t>(padded_size), 0.0f);
    // The file holds 4H rows in gate order; row r of gate g lands at g * padded_size + r.
    const auto row_of = [&](int r) { return (r / hidden_size) * padded_size + r % hidden_size; };
    for (int r = 0; r < 4 * hidden_size; ++r)
        for (int c = 0; c < cols; ++c)
            weights_[static_cast<size_t>(c) * static_cast<size_t>(rows) + static_cast<size_t>(row_of(r))] = it.next();
    for (int r = 0; r < 4 * hidden_size; ++r)
        bias_[static_cast<size_t>(row_of(r))] = it.next();
    for (int h = 0; h < hidden_size; ++h)
        hidden_[static_cast<size_t>(h)] = it.next();
    for (int h = 0; h < hidden_size; ++h)
        cell_[static_cast<size_t>(h)] = it.next();
}

namespace
{
// gates = bias + W * [x; h] over four vectors of rows at a time.
template <int Vectors>
void accumulate_rows(const float* w, int rows, const float* bias, const float* x, int nx, const float* h, int nh,
                     float* gates)
{
    using vmath::f8;
    // The sums stay in local vectors across all columns and are stored once at the end. Vectors is
    // a template argument, so the loops over k have a fixed length.
    f8 acc[Vectors];
    for (int k = 0; k < Vectors; ++k)
        acc[k] = vmath::load(bias + k * vmath::kLanes);
    // w steps by the full column stride, rows, even when only a slice of the rows is computed.
    for (int c = 0; c < nx; ++c, w += rows)
    {
        const f8 v = vmath::splat(x[c]);
        for (int k = 0; k < Vectors; ++k)
            acc[k] += vmath::load(w + k * vmath::kLanes) * v;
    }
    // Continues with w where the input loop left it, because the hidden-state columns directly
    // follow the nx input columns.
    for (int c = 0; c < nh; ++c, w += rows)
    {
        const f8 v = vmath::splat(h[c]);
        for (int k = 0; k < Vectors; ++k)
            acc[k] += vmath::load(w + k * vmath::kLanes) * v;
    }
    for (int k = 0; k < Vectors; ++k)
        vmath::store(gates + k * vmath::kLanes, acc[k]);
}
} // namespace

// Computes all four gates from the previous hidden state into gates_, and only then overwrites
// hidden_ and cell_. Updating the state earlier would mix old and new values within one frame.
void LSTMCell::process(const float* x)
{
    const int rows = 4 * padded_size;
    const float* w = weights_.data();
    const float* b = bias_.data();
    const float* h = hidden_.data();
    float* out = gates_.data();
    // Common sizes in one pass over the columns, so each weight column is read once.
    switch (rows / vmath::kLanes)
    {
    case 4: accumulate_rows<4>(w, rows, b, x, input_size, h, hidden_size, out); break;
    case 8: accumulate_rows<8>(w, rows, b, x, input_size, h, hidden_size, out); break;
    case 12: accumulate_rows<12>(w, rows, b, x, input_size, h, hidden_size, out); break;
    default:
        // Larger layers are cut into slices of four vectors, and each slice passes over all
        // columns again.
        for (int r = 0; r < rows; r += 4 * vmath::kLanes)
            accumulate_rows<4>(w + r, rows, b + r, x, input_size, h, hidden_size, out + r);
        break;
    }

    const float* g = gates_.data();
    const int p = padded_size;
    for (int k = 0; k < p; k += vmath::kLanes)
    {
        // The gates lie one after another, p floats apart: input, forget, candidate, output. This
        // must match the gate order in which the constructor places its rows.
        const auto input_gate = vmath::sigmoid(vmath::load(g + k));
        const auto forget_gate = vmath::sigmoid(vmath::load(g + p + k));
        const auto candidate = vmath::tanh(vmath::load(g + 2 * p + k));
        const auto output_gate = vmath::sigmoid(vmath::load(g + 3 * p + k));
        // The new cell state is the old one scaled by the forget gate plus the gated candidate;
        // the hidden state is then derived from this new value, not the old.
        const auto c = forget_gate * vmath::load(cell_.data() + k) + input_gate * candidate;
        vmath::store(cell_.data() + k, c);
        vmath::store(hidden_.data() + k, output_gate * vmath::tanh(c));
    }
}

LSTM::LSTM(int in_channels, int out_channels, int num_layers, int input_size, int hidden_size,
           const std::vector<float>& weights, double expected_sample_rate)
    : DSP(in_channels, out_channels, expected_sample_rate)
{
    // Zero layers are allowed and make process a pass-through, which is why the next two checks
    // apply only when there are layers.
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
    // The larger size matters without layers, where input_size may be below the number of channels
    // process writes. When input_size is larger, the entries beyond the channels stay zero.
    input_ = Eigen::VectorXf::Zero(std::max(input_size, in_channels));
    layers_.reserve(static_cast<size_t>(num_layers));
    for (int k = 0; k < num_layers; ++k)
        layers_.emplace_back(k == 0 ? input_size : hidden_size, hidden_size, it);
    // Rows padded like the cells' hidden state, so the head is whole-vector dot products.
    head_stride_ = layers_.empty() ? hidden_size : layers_.back().padded_size;
    head_weights_.assign(static_cast<size_t>(out_channels) * static_cast<size_t>(head_stride_), 0.0f);
    for (int r = 0; r < out_channels; ++r)
        for (int c = 0; c < hidden_size; ++c)
            head_weights_[static_cast<size_t>(r * head_stride_ + c)] = it.next();
    head_bias_.resize(out_channels);
    for (int r = 0; r < out_channels; ++r)
        head_bias_(r) = it.next();
    output_ = Eigen::VectorXf::Zero(out_channels);
}

void LSTM::process(float** input, float** output, int num_frames)
{
    // Used only without layers: outputs beyond the input channels are set to zero.
    const int passed = std::min(in_channels_, out_channels_);
    for (int i = 0; i < num_frames; ++i)
    {
        // Gathers one sample from each channel before this frame's outputs are written.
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
            const float* h = last.hidden();
            for (int c = 0; c < out_channels_; ++c)
            {
                const float* w = head_weights_.data() + c * head_stride_;
                // Starting with a full vector is valid because a positive hidden size pads to at
                // least one vector. The zero weights in the padding add nothing for finite states.
                vmath::f8 acc = vmath::load(w) * vmath::load(h);
                for (int k = vmath::kLanes; k < head_stride_; k += vmath::kLanes)
                    acc += vmath::load(w + k) * vmath::load(h + k);
                output_(c) = vmath::sum(acc) + head_bias_(c);
            }
        }

        for (int c = 0; c < out_channels_; ++c)
            output[c][i] = output_(c);
    }
}

int LSTM::warm_up_length() const
{
    // Half a second at the expected rate, so 48000 gives 24000 frames. A rate of zero or below
    // still yields one frame, which makes the base class run one block.
    return std::max(1, static_cast<int>(0.5 * expected_sample_rate_));
}
} // namespace lstm
} // namespace neural
