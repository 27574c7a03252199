/*
 * Declares the WaveNet model as a DSP that holds a run of layer arrays, an optional head after
 * them and an optional condition DSP. WaveNetConfig::create passes the parsed settings, the
 * weights and the condition DSP to the constructor. Audio then enters through process, and
 * set_max_block_size and set_warm_up_on_reset adjust a built model.
 */
#pragma once

#include "neural/DSP.h"
#include "neural/WaveNetLayers.h"

#include <memory>
#include <optional>
#include <vector>

namespace neural::wavenet
{
// The post-stack head: activation then convolution, per entry of its kernel sizes.
class Head
{
public:
    explicit Head(const HeadConfig& config);

    void set_max_block_size(int max_block_size);
    void set_weights(WeightIterator& it);
    // Activates the input in place, then runs the convolutions.
    void process(Matrix& input, int num_frames);
    // Hands out a reference into the last convolution, so a later process call may change what the
    // caller sees. At least one convolution must exist, since back() on an empty vector is
    // undefined; parse_wavenet_config refuses an empty kernel_sizes list.
    const Matrix& output() const { return convs_.back().output(); }
    int receptive_field() const;

private:
    std::vector<Conv1D> convs_;
    std::vector<ActivationPtr> activations_;
};

class WaveNet : public DSP
{
public:
    WaveNet(int in_channels, const std::vector<LayerArrayParams>& layers, float head_scale, bool with_head,
            std::optional<HeadConfig> head, std::vector<float> weights, std::unique_ptr<DSP> condition_dsp,
            double expected_sample_rate);

    void process(float** input, float** output, int num_frames) override;
    int warm_up_length() const override { return warm_up_frames_; }
    void set_warm_up_on_reset(bool warm_up_on_reset) override;
    void set_max_block_size(int max_block_size) override;

    virtual void process_condition(int num_frames);
    virtual void set_input(float** input, int num_frames);
    virtual int condition_input_channels() const { return in_channels_; }

    float head_scale() const { return head_scale_; }

private:
    void process_block(float** input, float** output, int offset, int num_frames);

    Matrix input_, condition_;
    // Sole owner, moved in from the config; null when the config has no condition_dsp.
    std::unique_ptr<DSP> condition_dsp_;
    std::vector<std::vector<float>> condition_inputs_, condition_outputs_;
    std::vector<float*> condition_input_ptrs_, condition_output_ptrs_;
    std::vector<LayerArray> layer_arrays_;
    float head_scale_;
    std::optional<Head> head_;
    Matrix head_input_;
    int warm_up_frames_ = 0;
    std::vector<float*> input_ptrs_, output_ptrs_;
};
} // namespace neural::wavenet
