#pragma once

#include "neural/DSP.h"
#include "neural/Registry.h"
#include "neural/Weights.h"

#include <Eigen/Dense>

#include <vector>

namespace neural::lstm
{
class LSTMConfig : public ModelConfig
{
public:
    int num_layers = 0;
    int input_size = 0;
    int hidden_size = 0;
    int in_channels = 1;
    int out_channels = 1;

    std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) override;
};

std::unique_ptr<ModelConfig> parse_config(const nlohmann::json& config, double sample_rate);

// Weights a stack of this shape reads, in 64 bits so that absurd sizes cannot wrap.
long long expected_weight_count(int num_layers, int input_size, int hidden_size, int out_channels);

// One cell. Each gate's block of rows is padded to a whole number of vector lanes, with zero
// weights in the padding, so the gate maths runs on full vectors and the padding stays zero.
class LSTMCell
{
public:
    LSTMCell(int input_size, int hidden_size, WeightIterator& it);

    void process(const float* x);
    const float* hidden() const { return hidden_.data(); }

    int input_size, hidden_size, padded_size;

private:
    std::vector<float> weights_; // column-major, 4 * padded_size rows, input_size + hidden_size columns
    std::vector<float> bias_;    // 4 * padded_size: input, forget, candidate, output
    std::vector<float> gates_;
    std::vector<float> hidden_;  // padded_size
    std::vector<float> cell_;    // padded_size
};

// A stack of LSTM cells run once per sample, then a linear head.
class LSTM : public DSP
{
public:
    LSTM(int in_channels, int out_channels, int num_layers, int input_size, int hidden_size,
         const std::vector<float>& weights, double expected_sample_rate);

    void process(float** input, float** output, int num_frames) override;
    int warm_up_length() const override;

private:
    Eigen::VectorXf input_;
    std::vector<LSTMCell> layers_;
    std::vector<float> head_weights_; // out_channels rows of head_stride_
    int head_stride_ = 0;
    Eigen::VectorXf head_bias_;
    Eigen::VectorXf output_;
};
} // namespace neural::lstm
