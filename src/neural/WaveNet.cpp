/*
 * Builds a WaveNet from layer-array settings and a flat weight list, and runs it block by block.
 * The constructor checks that neighbouring widths fit, hands out the weights in a fixed order and
 * works out the warm-up length. set_max_block_size then sizes the work buffers, which must happen
 * before process can produce anything but silence. For each block the input becomes a condition
 * signal, directly or through a nested model, and passes through the chain of arrays; the last
 * array's head output, optionally sent through a post-stack head, becomes the output.
 */
#include "neural/WaveNet.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace neural
{
namespace detail
{
// A const object at namespace scope has internal linkage by default; this extern declaration gives
// it external linkage, so other source files can refer to it.
extern const ModelConfigRegistration wavenet_registration;
const ModelConfigRegistration wavenet_registration("WaveNet", wavenet::parse_config);
} // namespace detail

namespace wavenet
{
namespace
{
// Runs while the base class is being initialised, before the constructor body, so the empty check
// here also protects the later uses of layers.back(). A head that disagrees with with_head falls
// through to head_size and is refused in the body.
int output_channels(const std::vector<LayerArrayParams>& layers, bool with_head, const std::optional<HeadConfig>& head)
{
    if (layers.empty())
        throw std::runtime_error("WaveNet requires at least one layer array");
    return with_head && head ? head->out_channels : layers.back().head_size;
}

std::string text(int value) { return std::to_string(value); }

// Caps the running sum at the int maximum, so the final cast to int cannot overflow: 2147483647
// plus 5 stays 2147483647.
void add_saturated(long long& sum, long long value)
{
    sum = std::min<long long>(sum + value, std::numeric_limits<int>::max());
}
} // namespace

// Chains one activation and one convolution per kernel size. With kernel sizes 3, 1, 5, in 8,
// channels 4 and out 1, the widths run 8 to 4, 4 to 4, 4 to 1. A single kernel goes straight from
// in to out and ignores channels.
Head::Head(const HeadConfig& config)
{
    if (config.kernel_sizes.empty())
        throw std::runtime_error("WaveNet Head: kernel_sizes must be non-empty");
    const size_t count = config.kernel_sizes.size();
    for (size_t i = 0; i < count; ++i)
    {
        const int kernel = config.kernel_sizes[i];
        if (kernel < 1)
            throw std::runtime_error("WaveNet Head: kernel_sizes entries must be >= 1");
        auto activation = activations::make_activation(config.activation);
        if (activation == nullptr)
            throw std::runtime_error("WaveNet Head: unsupported activation for post-stack head");
        const int in = i == 0 ? config.in_channels : config.channels;
        const int out = i + 1 == count ? config.out_channels : config.channels;
        // The activation runs before its convolution, so it is checked against the input width.
        activation->check_channels(in);
        Conv1D conv;
        conv.set_size(in, out, kernel, true, 1, 1);
        convs_.push_back(std::move(conv));
        activations_.push_back(std::move(activation));
    }
}

void Head::set_max_block_size(int m)
{
    for (auto& conv : convs_)
        conv.set_max_block_size(m);
}

// Weights are consumed in chain order; changing the order of the convolutions changes which
// weights each one gets.
void Head::set_weights(WeightIterator& it)
{
    for (auto& conv : convs_)
        conv.set_weights(it);
}

// Each activation works in place, so the caller's input is overwritten and must be a scratch
// matrix. Nothing is applied after the last convolution, whose output holds the result.
void Head::process(Matrix& input, int n)
{
    Matrix* x = &input;
    for (size_t i = 0; i < convs_.size(); ++i)
    {
        activations_[i]->apply(MatrixRef(x->leftCols(n)));
        convs_[i].process(*x, n);
        x = &convs_[i].output();
    }
}

// Counts the past frames needed beyond the current one: kernel sizes 3, 1, 5 give 2 + 0 + 4 = 6.
int Head::receptive_field() const
{
    int sum = 0;
    for (const auto& conv : convs_)
        sum += conv.kernel_size() - 1;
    return sum;
}

// Validates before any weight is read, so a bad configuration is reported as a width mismatch and
// not as a wrong weight count. Failures throw std::runtime_error.
WaveNet::WaveNet(int in_channels, const std::vector<LayerArrayParams>& layers, float head_scale, bool with_head,
                 std::optional<HeadConfig> head, std::vector<float> weights, std::unique_ptr<DSP> condition_dsp,
                 double expected_sample_rate)
    : DSP(in_channels, output_channels(layers, with_head, head), expected_sample_rate),
      condition_dsp_(std::move(condition_dsp)), head_scale_(head_scale)
{
    // The parameter has been moved from by now, so the member must be used from here on.
    if (condition_dsp_ && condition_dsp_->in_channels() != in_channels)
    {
        std::ostringstream message;
        message << "input channels of WaveNet (" << in_channels << ") don't match input channels of condition DSP ("
                << condition_dsp_->in_channels() << "!\n";
        throw std::runtime_error(message.str());
    }
    if (with_head && !head)
        throw std::runtime_error("WaveNet: with_head is true but head configuration is missing");
    if (head && !with_head)
        throw std::runtime_error("WaveNet: head configuration provided but with_head is false");
    if (head)
    {
        if (head->in_channels != layers.back().head_size)
            throw std::runtime_error("WaveNet head in_channels (" + text(head->in_channels)
                                     + ") must match last layer array head_size (" + text(layers.back().head_size)
                                     + ")");
        head_.emplace(*head);
    }

    // Without a nested model the raw input is the condition, so its width is the input channel
    // count.
    const int condition_rows = condition_dsp_ ? condition_dsp_->out_channels() : in_channels;
    layer_arrays_.reserve(layers.size());
    for (size_t i = 0; i < layers.size(); ++i)
    {
        const auto& p = layers[i];
        if (condition_dsp_ && p.condition_size != condition_rows)
        {
            std::ostringstream message;
            message << "condition_size of layer " << i << " (" << p.condition_size
                    << ") doesn't match output channels of condition DSP (" << condition_rows << "!\n";
            throw std::runtime_error(message.str());
        }
        layer_arrays_.emplace_back(p);
        // The previous array's head output is fed to this array as its head input. For arrays of
        // 16 and then 8 channels, the second needs input_size 16 and the first needs head_size 8.
        if (i > 0 && layers[i - 1].head_size != p.channels)
        {
            std::ostringstream message;
            message << "channels of layer " << i << " (" << p.channels << ") doesn't match head_size of preceding layer ("
                    << layers[i - 1].head_size << "!\n";
            throw std::runtime_error(message.str());
        }
        // Widths where the arrays meet; a mismatch would read or write outside a matrix.
        const int expected_input = i == 0 ? in_channels : layers[i - 1].channels;
        if (p.input_size != expected_input)
            throw std::runtime_error("input_size of layer " + text(static_cast<int>(i)) + " (" + text(p.input_size)
                                     + ") doesn't match the " + (i == 0 ? "model's input channels (" : "channels of the preceding layer (")
                                     + text(expected_input) + ")");
        // Also covers the case without a condition DSP, which the earlier check skips.
        if (p.condition_size != condition_rows)
            throw std::runtime_error("condition_size of layer " + text(static_cast<int>(i)) + " ("
                                     + text(p.condition_size) + ") doesn't match the condition channels ("
                                     + text(condition_rows) + ")");
        if (i > 0 && layers[i - 1].head_size != p.head_input_width())
            throw std::runtime_error("head_size of layer " + text(static_cast<int>(i) - 1) + " ("
                                     + text(layers[i - 1].head_size) + ") doesn't match the head input width of layer "
                                     + text(static_cast<int>(i)) + " (" + text(p.head_input_width()) + ")");
    }

    // The flat list is read in this order: the layer arrays from first to last, the post-stack
    // head if there is one, then one value for the head scale.
    WeightIterator it(weights);
    for (auto& array : layer_arrays_)
        array.set_weights(it);
    if (head_)
        head_->set_weights(it);
    // The last weight replaces the head_scale given to the constructor.
    head_scale_ = it.next();
    if (it.remaining() != 0)
        throw std::runtime_error("Weight mismatch: assigned " + std::to_string(it.consumed()) + " weights, but "
                                 + std::to_string(it.total()) + " were provided.");

    // Adds up how many frames reach back into the past. One array with head kernel 1, kernel sizes
    // of 3 and dilations 1, 2, 4 gives 1 + 0 + 2 + 4 + 8 = 15. A nested model contributes its own
    // warm-up length in place of the starting 1.
    long long frames = condition_dsp_ ? condition_dsp_->warm_up_length() : 1;
    for (const auto& p : layers)
    {
        add_saturated(frames, p.head_kernel_size - 1);
        // Widened before multiplying, since kernel size times dilation may exceed the int range.
        for (int l = 0; l < p.num_layers(); ++l)
            add_saturated(frames, static_cast<long long>(p.kernel_sizes[l] - 1) * p.dilations[l]);
    }
    if (head_)
        add_saturated(frames, head_->receptive_field());
    warm_up_frames_ = static_cast<int>(frames);
}

void WaveNet::set_warm_up_on_reset(bool warm_up_on_reset)
{
    DSP::set_warm_up_on_reset(warm_up_on_reset);
    if (condition_dsp_)
        condition_dsp_->set_warm_up_on_reset(warm_up_on_reset);
}

// Sizes the buffers that process_block fills without resizing, so a block longer than m must never
// reach it; process does the cutting.
void WaveNet::set_max_block_size(int m)
{
    if (m < 0)
        throw std::runtime_error("Block size must not be negative");
    DSP::set_max_block_size(m);
    input_ = Matrix::Zero(condition_input_channels(), m);
    if (condition_dsp_)
    {
        condition_dsp_->set_max_block_size(m);
        condition_ = Matrix::Zero(condition_dsp_->out_channels(), m);
        condition_inputs_.resize(static_cast<size_t>(condition_input_channels()));
        condition_outputs_.resize(static_cast<size_t>(condition_dsp_->out_channels()));
        // The pointer lists are rebuilt on each call because resizing a channel vector may move
        // its data. Each pointer is taken after its vector is resized.
        condition_input_ptrs_.clear();
        condition_output_ptrs_.clear();
        for (auto& v : condition_inputs_)
        {
            v.resize(static_cast<size_t>(m), 0.0f);
            condition_input_ptrs_.push_back(v.data());
        }
        for (auto& v : condition_outputs_)
        {
            v.resize(static_cast<size_t>(m), 0.0f);
            condition_output_ptrs_.push_back(v.data());
        }
    }
    else
        condition_ = Matrix::Zero(condition_input_channels(), m);
    for (auto& array : layer_arrays_)
        array.set_max_block_size(m);
    if (head_)
        head_->set_max_block_size(m);
    // The row count comes from the last array's head output, so this stays after the arrays have
    // been given their block size.
    head_input_ = Matrix::Zero(layer_arrays_.back().head_output().rows(), m);
    input_ptrs_.assign(static_cast<size_t>(in_channels_), nullptr);
    output_ptrs_.assign(static_cast<size_t>(out_channels_), nullptr);
}

void WaveNet::set_input(float** input, int n)
{
    for (int i = 0; i < in_channels_; ++i)
        input_.row(i).head(n) = Eigen::Map<const Eigen::RowVectorXf>(input[i], n);
}

// Fills the first n columns of condition_, which every layer array reads. A nested model works on
// one pointer per channel, so the input is copied out of the matrix and the result copied back row
// by row.
void WaveNet::process_condition(int n)
{
    if (!condition_dsp_)
    {
        condition_.leftCols(n) = input_.leftCols(n);
        return;
    }
    for (int i = 0; i < in_channels_; ++i)
        for (int j = 0; j < n; ++j)
            condition_input_ptrs_[i][j] = input_(i, j);
    condition_dsp_->process(condition_input_ptrs_.data(), condition_output_ptrs_.data(), n);
    for (int r = 0; r < condition_.rows(); ++r)
        condition_.row(r).head(n) = Eigen::Map<const Eigen::RowVectorXf>(condition_output_ptrs_[r], n);
}

void WaveNet::process(float** input, float** output, int num_frames)
{
    // Longer blocks than prepared are cut into prepared-size pieces; with no size prepared
    // there is no memory to work in, so the output is silence.
    const int block = max_block_size_;
    if (block <= 0)
    {
        // A negative frame count is treated as zero; otherwise the end of the fill would lie
        // before its start.
        for (int c = 0; c < out_channels_; ++c)
            std::fill(output[c], output[c] + std::max(num_frames, 0), 0.0f);
        return;
    }
    // With a prepared size of 64, 150 frames run as pieces of 64, 64 and 22 at offsets 0, 64 and
    // 128.
    for (int offset = 0; offset < num_frames; offset += block)
        process_block(input, output, offset, std::min(block, num_frames - offset));
}

void WaveNet::process_block(float** input, float** output, int offset, int n)
{
    for (int c = 0; c < in_channels_; ++c)
        input_ptrs_[c] = input[c] + offset;
    set_input(input_ptrs_.data(), n);
    process_condition(n);

    // The first array has no predecessor and so gets no head input. Each later one takes both the
    // layer outputs and the head output of the array before it, so they must run in order.
    layer_arrays_[0].process(input_, condition_, n);
    for (size_t k = 1; k < layer_arrays_.size(); ++k)
        layer_arrays_[k].process(layer_arrays_[k - 1].layer_outputs(), condition_,
                                 layer_arrays_[k - 1].head_output(), n);

    const auto& last_head = layer_arrays_.back().head_output();
    const Matrix* result = &last_head;
    float scale = head_scale_;
    if (head_)
    {
        // The scale goes in ahead of the head, whose activations would make scaling afterwards a
        // different result. The copy also keeps the in-place activation away from the last array's
        // own output. Scale then becomes 1 so that it is not applied twice.
        head_input_.leftCols(n) = head_scale_ * last_head.leftCols(n);
        head_->process(head_input_, n);
        result = &head_->output();
        scale = 1.0f;
    }
    // output_channels picked out_channels_ to match the row count of whichever matrix result
    // points to.
    for (int c = 0; c < out_channels_; ++c)
    {
        float* out = output[c] + offset;
        for (int j = 0; j < n; ++j)
            out[j] = scale * (*result)(c, j);
    }
}
} // namespace wavenet
} // namespace neural
