/*
 * Declares a convolutional model in three layers: a config that creates the network, the network
 * itself, and the blocks it chains. The network inherits its input history from Buffer and owns
 * the blocks and the output head.
 */
#pragma once

#include "neural/Activations.h"
#include "neural/Conv.h"
#include "neural/DSP.h"
#include "neural/Registry.h"

#include <memory>

namespace neural::convnet
{
class ConvNetConfig : public ModelConfig
{
public:
    int channels = 0;
    std::vector<int> dilations;
    bool batchnorm = false;
    activations::ActivationConfig activation;
    int groups = 1;
    int in_channels = 1;
    int out_channels = 1;

    std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) override;
};

std::unique_ptr<ModelConfig> parse_config(const nlohmann::json& config, double sample_rate);

// One dilated two-tap convolution with optional batch normalisation and an activation.
class ConvNetBlock
{
public:
    ConvNetBlock(int in_channels, int channels, int dilation, bool batchnorm,
                 const activations::ActivationConfig& activation, int groups, WeightIterator& it);

    void set_max_block_size(int max_block_size);
    void process(ConstMatrixRef input, int num_frames);
    // Holds the result after normalisation and activation, not the raw convolution. Only the first
    // num_frames columns belong to the latest process call.
    const Matrix& output() const { return conv_.output(); }

private:
    Conv1D conv_;
    bool batchnorm_;
    // Per-channel gain and offset that replace the batch normalisation statistics; sized only when
    // batchnorm_ is set.
    Eigen::VectorXf scale_, loc_;
    std::shared_ptr<activations::Activation> activation_;
};

class ConvNet : public Buffer
{
public:
    ConvNet(int in_channels, int out_channels, int channels, const std::vector<int>& dilations, bool batchnorm,
            const activations::ActivationConfig& activation, const std::vector<float>& weights,
            double expected_sample_rate, int groups = 1);

    void process(float** input, float** output, int num_frames) override;
    // Reports one frame plus the sum of all dilations, which the constructor computes.
    int warm_up_length() const override { return warm_up_frames_; }
    void set_max_block_size(int max_block_size) override;

private:
    void process_chunk(float** output, int first, int num_frames);

    int channels_;
    std::vector<ConvNetBlock> blocks_;
    Matrix head_weights_;
    Eigen::VectorXf head_bias_;
    Matrix input_frames_;
    Matrix head_output_;
    int warm_up_frames_ = 1;
    // Largest number of frames the blocks are given at once; input_frames_ and head_output_ have
    // this many columns.
    int chunk_ = 0;
};
} // namespace neural::convnet
