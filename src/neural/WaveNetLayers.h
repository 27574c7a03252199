#pragma once

#include "neural/Activations.h"
#include "neural/Conv.h"
#include "neural/WaveNetLanes.h"
#include "neural/WaveNetConfig.h"

#include <memory>
#include <optional>
#include <vector>

namespace neural
{
// Feature-wise modulation of x by a 1x1 convolution of the condition: scale, plus shift.
class FiLM
{
public:
    FiLM(int condition_size, int dim, bool shift, int groups);

    void set_max_block_size(int max_block_size);
    void set_weights(WeightIterator& it) { conv_.set_weights(it); }
    void process(ConstMatrixRef x, ConstMatrixRef condition, int num_frames);
    void process_in_place(MatrixRef x, ConstMatrixRef condition, int num_frames);
    const Matrix& output() const { return output_; }

private:
    Conv1x1 conv_;
    bool shift_;
    int dim_;
    Matrix output_;
};

namespace wavenet
{
using ActivationPtr = std::shared_ptr<activations::Activation>;

// output(r) = primary(top(r)) * secondary(bottom(r)) for the C top and C bottom rows.
class GatingActivation
{
public:
    GatingActivation(ActivationPtr primary, ActivationPtr secondary, int channels);
    // In place: the top C rows of z receive the result.
    void apply(Matrix& z, int num_frames) const;

private:
    ActivationPtr primary_, secondary_;
    int channels_;
};

// output(r) = (1 - a(r)) * top(r) + a(r) * primary(top(r)), a = secondary(bottom).
class BlendingActivation
{
public:
    BlendingActivation(ActivationPtr primary, ActivationPtr secondary, int channels);
    void set_max_block_size(int max_block_size);
    void apply(Matrix& z, int num_frames);

private:
    ActivationPtr primary_, secondary_;
    int channels_;
    Matrix scratch_;
};

// One dilated residual layer.
class Layer
{
public:
    Layer(const LayerArrayParams& params, int layer_index);

    void set_max_block_size(int max_block_size);
    void set_weights(WeightIterator& it);
    void process(ConstMatrixRef x, ConstMatrixRef condition, int num_frames) { process(x, condition, num_frames, output_next_layer_); }
    // As process, with the output for the next layer written to next instead of output_next_layer().
    void process(ConstMatrixRef x, ConstMatrixRef condition, int num_frames, MatrixRef next);
    // Where this layer's input is best written: straight into its convolution's history
    // when the convolution reads x itself, else a matrix of its own.
    MatrixRef input_destination(int num_frames);

    const Matrix& output_next_layer() const { return output_next_layer_; }
    // What the layer adds to the array's head: z itself, or head_output.
    const Matrix& head_contribution() const { return head_is_z_ ? z_ : head_output_; }
    int head_width() const { return head_width_; }

    const Conv1D& conv() const { return conv_; }
    const Conv1x1& input_mixin() const { return input_mixin_; }
    const Conv1x1* layer1x1() const { return layer1x1_ ? &*layer1x1_ : nullptr; }
    const ActivationPtr& activation() const { return activation_; }

private:
    std::optional<FiLM> make_film(const FiLMParams& p, int condition_size, int dim) const;
    // z from the conv and mixin outputs, each with its FiLMs.
    void mix_separately(ConstMatrixRef x, ConstMatrixRef condition, int num_frames);

    int channels_, bottleneck_, gate_factor_;
    GatingMode gating_mode_;
    Conv1D conv_;
    Conv1x1 input_mixin_;
    std::optional<Conv1x1> layer1x1_;
    std::optional<Conv1x1> head1x1_;
    ActivationPtr activation_;
    std::optional<GatingActivation> gating_;
    std::optional<BlendingActivation> blended_;
    std::optional<FiLM> conv_pre_film_, conv_post_film_, input_mixin_pre_film_, input_mixin_post_film_,
        activation_pre_film_, activation_post_film_, layer1x1_post_film_, head1x1_post_film_;
    Matrix z_, output_next_layer_, head_output_;
    int head_width_;
    bool head_is_z_;
};

// A stack of layers with its own input rechannel and head convolution.
class LayerArray
{
public:
    explicit LayerArray(const LayerArrayParams& params);

    void set_max_block_size(int max_block_size);
    void set_weights(WeightIterator& it);
    void process(ConstMatrixRef x, ConstMatrixRef condition, int num_frames);
    void process(ConstMatrixRef x, ConstMatrixRef condition, ConstMatrixRef previous_head, int num_frames);

    const Matrix& layer_outputs() const { return layer_outputs_; }
    const Matrix& head_output() const { return head_rechannel_.output(); }
    int head_input_width() const { return head_width_; }

private:
    void run_layers(ConstMatrixRef x, ConstMatrixRef condition, int num_frames);

    Conv1x1 rechannel_;
    std::vector<Layer> layers_;
    // Runs the layers instead when they suit it (the layers then only hold the weights).
    std::optional<LaneStack> lanes_;
    Conv1D head_rechannel_;
    int head_width_;
    Matrix layer_outputs_, head_inputs_;
};
} // namespace wavenet
} // namespace neural
