/*
 * Runs dilated residual layers over blocks of frames, one matrix column per frame. An array
 * rechannels its input, passes it through its layers or the lane stack, gathers their
 * contributions in one head sum and filters that sum with a last convolution. Each layer mixes its
 * convolution with the condition, activates the sum, and derives from it both a head contribution
 * and the input of the next layer. Buffers get their size in set_max_block_size, so that call
 * comes before process, and no block may be longer than the size given.
 */
#include "neural/WaveNetLayers.h"

#include <stdexcept>
#include <string>

namespace neural
{
// With shift the convolution yields two rows per channel, without it one: dim 8 gives 16 rows or
// 8.
FiLM::FiLM(int condition_size, int dim, bool shift, int groups)
    : conv_(condition_size, (shift ? 2 : 1) * dim, true, groups), shift_(shift), dim_(dim)
{
}

void FiLM::set_max_block_size(int m)
{
    conv_.set_max_block_size(m);
    output_ = Matrix::Zero(dim_, m);
}

// The convolution reads only the condition; x enters element by element afterwards, so x needs
// dim_ rows.
void FiLM::process(ConstMatrixRef x, ConstMatrixRef condition, int n)
{
    conv_.process(condition, n);
    const auto& c = conv_.output();
    // The upper dim_ rows of c are the scales and the next dim_ rows the shifts. A scale of 0.5
    // and a shift of 0.1 turn a sample of 2 into 1.1.
    if (shift_)
        output_.leftCols(n) = c.topLeftCorner(dim_, n).cwiseProduct(x.leftCols(n)) + c.block(dim_, 0, dim_, n);
    else
        output_.leftCols(n) = c.topLeftCorner(dim_, n).cwiseProduct(x.leftCols(n));
}

void FiLM::process_in_place(MatrixRef x, ConstMatrixRef condition, int n)
{
    process(x, condition, n);
    // Only the first n columns are written back, so columns of x beyond the block keep their old
    // values.
    x.leftCols(n) = output_.leftCols(n);
}

namespace wavenet
{
namespace
{
ActivationPtr required(ActivationPtr activation, int channels)
{
    // The null test has to come first, because the channel check below goes through the pointer.
    if (activation == nullptr)
        throw std::invalid_argument("WaveNet layer: missing activation");
    activation->check_channels(channels);
    return activation;
}
} // namespace

// channels is the width of one half, so the matrix given to apply needs twice as many rows.
GatingActivation::GatingActivation(ActivationPtr primary, ActivationPtr secondary, int channels)
    : channels_(channels)
{
    if (channels < 1)
        throw std::invalid_argument("GatingActivation: number of input channels must be positive");
    primary_ = required(std::move(primary), channels);
    secondary_ = required(std::move(secondary), channels);
}

void GatingActivation::apply(Matrix& z, int n) const
{
    // Element-wise, so whole blocks give what frame-by-frame copies would.
    auto top = z.topLeftCorner(channels_, n);
    auto bottom = z.block(channels_, 0, channels_, n);
    primary_->apply(MatrixRef(top));
    secondary_->apply(MatrixRef(bottom));
    // The product lands in the top half; the bottom half is left holding the secondary
    // activation's values. An activated top of 0.5 and bottom of 0.2 give 0.1.
    top.array() *= bottom.array();
}

BlendingActivation::BlendingActivation(ActivationPtr primary, ActivationPtr secondary, int channels)
    : channels_(channels)
{
    if (channels < 1)
        throw std::invalid_argument("BlendingActivation: number of input channels must be positive");
    primary_ = required(std::move(primary), channels);
    secondary_ = required(std::move(secondary), channels);
}

// Room for the unactivated top half of one block, which apply needs beside the activated one.
void BlendingActivation::set_max_block_size(int m) { scratch_ = Matrix::Zero(channels_, m); }

void BlendingActivation::apply(Matrix& z, int n)
{
    auto top = z.topLeftCorner(channels_, n);
    auto alpha = z.block(channels_, 0, channels_, n);
    auto x = scratch_.leftCols(n);
    // This copy must precede the primary activation, which overwrites top in place while the blend
    // still needs the raw values. With alpha 0.25, a raw 2 and an activated 1 give 0.75 * 2 + 0.25
    // * 1 = 1.75.
    x = top;
    primary_->apply(MatrixRef(top));
    secondary_->apply(MatrixRef(alpha));
    top.array() = (1.0f - alpha.array()) * x.array() + alpha.array() * top.array();
}

// An inactive FiLM becomes an empty optional, which the layer tests before each use; it takes no
// buffer and reads no weights.
std::optional<FiLM> Layer::make_film(const FiLMParams& p, int condition_size, int dim) const
{
    if (!p.active)
        return std::nullopt;
    return FiLM(condition_size, dim, p.shift, p.groups);
}

// The convolution and the mixin must give equally many rows, since they are summed: one
// bottleneck's worth without gating, two with it, so a gated bottleneck of 8 needs 16. The mixin's
// initialiser uses gate_factor_, which therefore has to stay declared before it. The at() calls
// throw when a per-layer list is too short.
Layer::Layer(const LayerArrayParams& p, int i)
    : channels_(p.channels), bottleneck_(p.bottleneck),
      gate_factor_(p.gating_modes.at(i) == GatingMode::none ? 1 : 2), gating_mode_(p.gating_modes.at(i)),
      input_mixin_(p.condition_size, gate_factor_ * p.bottleneck, false, p.groups_input_mixin)
{
    const int B = bottleneck_, C = channels_, gB = gate_factor_ * B;
    conv_.set_size(C, gB, p.kernel_sizes.at(i), true, p.dilations.at(i), p.groups_input);
    activation_ = activations::make_activation(p.activation_configs.at(i));
    // The gated and blended modes make the same check in their own constructors, further down.
    if (gating_mode_ == GatingMode::none)
        activation_ = required(activation_, B);

    if (p.layer1x1.active)
        layer1x1_.emplace(B, C, true, p.layer1x1.groups);
    else
    {
        // Without the 1x1 nothing converts between the two widths, so they have to agree.
        if (B != C)
            throw std::invalid_argument("When layer1x1.active is false, bottleneck (" + std::to_string(B)
                                        + ") must equal channels (" + std::to_string(C) + ")");
        if (p.layer1x1_post_film.active)
            throw std::invalid_argument("layer1x1_post_film cannot be active when layer1x1 is not active");
    }
    if (p.head1x1.active)
        head1x1_.emplace(B, p.head1x1.out_channels, true, p.head1x1.groups);
    else if (p.head1x1_post_film.active)
        throw std::invalid_argument("Do not use post-head 1x1 FiLM if there is no head 1x1");

    // Read in every mode, so the secondary list needs an entry for each layer even when no gating
    // uses it.
    const auto secondary = activations::make_activation(p.secondary_activation_configs.at(i));
    if (gating_mode_ == GatingMode::gated)
        gating_.emplace(activation_, secondary, B);
    else if (gating_mode_ == GatingMode::blended)
        blended_.emplace(activation_, secondary, B);

    const int K = p.condition_size;
    // Each FiLM is as wide as the signal it modulates: C for the layer's input and the 1x1 output,
    // K for the condition, gB for signals before the activation, and B once the activation has
    // folded the two halves into one.
    conv_pre_film_ = make_film(p.conv_pre_film, K, C);
    conv_post_film_ = make_film(p.conv_post_film, K, gB);
    input_mixin_pre_film_ = make_film(p.input_mixin_pre_film, K, K);
    input_mixin_post_film_ = make_film(p.input_mixin_post_film, K, gB);
    activation_pre_film_ = make_film(p.activation_pre_film, K, gB);
    activation_post_film_ = make_film(p.activation_post_film, K, B);
    if (layer1x1_)
        layer1x1_post_film_ = make_film(p.layer1x1_post_film, K, C);
    if (head1x1_)
        head1x1_post_film_ = make_film(p.head1x1_post_film, K, p.head1x1.out_channels);

    head_width_ = head1x1_ ? p.head1x1.out_channels : B;
    // Ungated, z_ has exactly B rows and can serve as the contribution without a copy. Gated, it
    // has 2B rows, of which only the upper half counts, so process copies that half out.
    head_is_z_ = !head1x1_ && gating_mode_ == GatingMode::none;
}

void Layer::set_max_block_size(int m)
{
    conv_.set_max_block_size(m);
    input_mixin_.set_max_block_size(m);
    if (layer1x1_)
        layer1x1_->set_max_block_size(m);
    if (head1x1_)
        head1x1_->set_max_block_size(m);
    if (blended_)
        blended_->set_max_block_size(m);
    for (auto* film : { &conv_pre_film_, &conv_post_film_, &input_mixin_pre_film_, &input_mixin_post_film_,
                        &activation_pre_film_, &activation_post_film_, &layer1x1_post_film_, &head1x1_post_film_ })
        if (*film)
            (*film)->set_max_block_size(m);
    z_ = Matrix::Zero(gate_factor_ * bottleneck_, m);
    output_next_layer_ = Matrix::Zero(channels_, m);
    head_output_ = Matrix::Zero(head_width_, m);
}

// The order of these reads is the layout of the weight vector: convolution, mixin, 1x1, head 1x1,
// then the FiLMs as listed. Swapping two of them would consume the same number of weights and
// raise no error, yet fill both with wrong values.
void Layer::set_weights(WeightIterator& it)
{
    conv_.set_weights(it);
    input_mixin_.set_weights(it);
    if (layer1x1_)
        layer1x1_->set_weights(it);
    if (head1x1_)
        head1x1_->set_weights(it);
    for (auto* film : { &conv_pre_film_, &conv_post_film_, &input_mixin_pre_film_, &input_mixin_post_film_,
                        &activation_pre_film_, &activation_post_film_, &layer1x1_post_film_, &head1x1_post_film_ })
        if (*film)
            (*film)->set_weights(it);
}

// The slower way to z_, taken when a FiLM has to modulate one of the two terms before they are
// summed, or when the mixin is depthwise. Both terms then stay in their own output matrices until
// the sum.
void Layer::mix_separately(ConstMatrixRef x, ConstMatrixRef condition, int n)
{
    if (conv_pre_film_)
    {
        conv_pre_film_->process(x, condition, n);
        conv_.process(conv_pre_film_->output(), n);
    }
    else
        conv_.process(x, n);
    if (conv_post_film_)
        conv_post_film_->process_in_place(conv_.output(), condition, n);

    if (input_mixin_pre_film_)
    {
        // The condition is both the signal and the modulator here.
        input_mixin_pre_film_->process(condition, condition, n);
        input_mixin_.process(input_mixin_pre_film_->output(), n);
    }
    else
        input_mixin_.process(condition, n);
    if (input_mixin_post_film_)
        input_mixin_post_film_->process_in_place(input_mixin_.output(), condition, n);

    z_.leftCols(n) = conv_.output().leftCols(n) + input_mixin_.output().leftCols(n);
}

// With a FiLM ahead of it the convolution reads that FiLM's output, so x must not be written into
// its history. The layer then lends output_next_layer_ as its input buffer, which is free because
// run_layers sends the layer's result elsewhere.
MatrixRef Layer::input_destination(int n)
{
    if (conv_pre_film_ || conv_.kernel_size() == 0)
        return output_next_layer_;
    return conv_.next_input_block(n);
}

void Layer::process(ConstMatrixRef x, ConstMatrixRef condition, int n, MatrixRef next)
{
    const int B = bottleneck_;
    if (!conv_pre_film_ && !conv_post_film_ && !input_mixin_pre_film_ && !input_mixin_post_film_
        && !input_mixin_.depthwise())
    {
        // z = conv(x) + mixin(condition), summed in one pass.
        const kernel::Operand mixin = input_mixin_.product(condition);
        conv_.process(x, n, &mixin, 1, z_);
    }
    else
        mix_separately(x, condition, n);
    if (activation_pre_film_)
        activation_pre_film_->process_in_place(z_, condition, n);

    if (gating_mode_ == GatingMode::none)
        activation_->apply(MatrixRef(z_.leftCols(n)));
    else if (gating_)
        gating_->apply(z_, n);
    else
        blended_->apply(z_, n);
    // In every mode the activated signal is now the top B rows of z.
    auto activated = z_.topRows(B);
    // activated is a view of z_, so the modulation also reaches the head contribution, even when
    // that is z_ itself.
    if (activation_post_film_)
        activation_post_film_->process_in_place(activated, condition, n);
    // A post-FiLM must see the bare 1x1 output, so x is added only at the end; without one,
    // process_adding does both in one pass.
    if (layer1x1_post_film_)
    {
        layer1x1_->process(activated, n);
        layer1x1_post_film_->process_in_place(layer1x1_->output(), condition, n);
    }

    if (head1x1_)
    {
        head1x1_->process(activated, n);
        if (head1x1_post_film_)
            head1x1_post_film_->process_in_place(head1x1_->output(), condition, n);
        copy_frames(head1x1_->output(), head_output_, n);
    }
    else if (!head_is_z_)
        head_output_.leftCols(n) = z_.topLeftCorner(B, n);

    // The residual step. With no 1x1 the next layer gets x unchanged, and the activated signal
    // goes to the head alone.
    if (layer1x1_post_film_)
        next.leftCols(n) = x.leftCols(n) + layer1x1_->output().leftCols(n);
    else if (layer1x1_)
        layer1x1_->process_adding(activated, x, next, n);
    else
        copy_frames(x, next, n);
}

// The comma expression makes validate run before the first member is built, so no part is sized
// from unchecked parameters.
LayerArray::LayerArray(const LayerArrayParams& p)
    : rechannel_((p.validate(), p.input_size), p.channels, false, 1), head_width_(p.head_input_width())
{
    layers_.reserve(p.dilations.size());
    for (int i = 0; i < p.num_layers(); ++i)
        layers_.emplace_back(p, i);
    if (LaneStack::suits(p))
        lanes_.emplace(p);
    head_rechannel_.set_size(head_width_, p.head_size, p.head_kernel_size, p.head_bias, 1, 1);
}

void LayerArray::set_max_block_size(int m)
{
    rechannel_.set_max_block_size(m);
    if (lanes_)
        lanes_->set_max_block_size(m);
    else
        for (auto& layer : layers_)
            layer.set_max_block_size(m);
    head_rechannel_.set_max_block_size(m);
    layer_outputs_ = Matrix::Zero(rechannel_.out_channels(), m);
    head_inputs_ = Matrix::Zero(head_width_, m);
}

void LayerArray::set_weights(WeightIterator& it)
{
    rechannel_.set_weights(it);
    for (auto& layer : layers_)
        layer.set_weights(it);
    // The lanes take their weights from the layers, so this has to follow the loop that fills
    // those.
    if (lanes_)
        lanes_->set_weights(layers_);
    head_rechannel_.set_weights(it);
}

// Starts a fresh head sum. Clearing is needed because the layers only add to it, and the last
// block's sum is still there.
void LayerArray::process(ConstMatrixRef x, ConstMatrixRef condition, int n)
{
    head_inputs_.leftCols(n).setZero();
    run_layers(x, condition, n);
}

// Continues the head sum of an earlier array, whose rows must number head_width_.
void LayerArray::process(ConstMatrixRef x, ConstMatrixRef condition, ConstMatrixRef previous_head, int n)
{
    copy_frames(previous_head, head_inputs_, n);
    run_layers(x, condition, n);
}

void LayerArray::run_layers(ConstMatrixRef x, ConstMatrixRef condition, int n)
{
    rechannel_.process(x, n);
    if (lanes_)
    {
        lanes_->process(rechannel_.output(), condition, head_inputs_, layer_outputs_, n);
        head_rechannel_.process(head_inputs_, n);
        return;
    }
    // Each layer writes its output where the next one keeps its input history (the last
    // into layer_outputs), so the residual stream is never copied.
    using Stream = Eigen::Map<const Matrix, 0, Eigen::OuterStride<>>;
    // Every layer takes and gives the same number of rows, so one count serves the whole chain.
    const auto rows = rechannel_.output().rows();
    const float* input = rechannel_.output().data();
    // A destination may lie inside a larger matrix whose columns are further apart than its rows,
    // so the stride travels along with the pointer.
    long stride = rechannel_.output().outerStride();
    for (size_t i = 0; i < layers_.size(); ++i)
    {
        // With three layers, the first writes into the second's input, the second into the
        // third's, and the third into layer_outputs_. The destination has to be asked for before
        // layer i runs, as that run fills it.
        MatrixRef next = i + 1 < layers_.size() ? layers_[i + 1].input_destination(n) : MatrixRef(layer_outputs_);
        layers_[i].process(Stream(input, rows, n, Eigen::OuterStride<>(stride)), condition, n, next);
        add_frames(layers_[i].head_contribution().topRows(head_width_), head_inputs_, n);
        input = next.data();
        stride = next.outerStride();
    }
    if (layers_.empty())
        copy_frames(rechannel_.output(), layer_outputs_, n);
    head_rechannel_.process(head_inputs_, n);
}
} // namespace wavenet
} // namespace neural
