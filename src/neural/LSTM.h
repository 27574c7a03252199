#pragma once

#include "neural/DSP.h"
#include "neural/Registry.h"
#include "neural/Weights.h"

#include <Eigen/Dense>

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

class LSTMCell
{
public:
    LSTMCell(int input_size, int hidden_size, WeightIterator& it);

    void process(const float* x);
    const float* hidden() const { return xh.data() + input_size; }

    int input_size, hidden_size;
    Eigen::MatrixXf weights; // 4H x (I + H)
    Eigen::VectorXf bias;    // 4H
    Eigen::VectorXf xh;      // cell input, then hidden state
    Eigen::VectorXf ifgo;    // gate pre-activations: input, forget, candidate, output
    Eigen::VectorXf cell_state;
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
    Eigen::MatrixXf head_weights_;
    Eigen::VectorXf head_bias_;
    Eigen::VectorXf output_;
};
} // namespace neural::lstm
