/*
 * Implements the per-frame and the dilated convolution, and the ring buffer that keeps past input
 * for the latter. Sizes come first, then weights are read in a fixed order, and set_max_block_size
 * must allocate the buffers before process runs. Dense layers hand weight and input pointers to
 * the shared kernel, while depthwise layers and long kernels use Eigen expressions. Conv1D writes
 * each block to the buffer, reads it back at one offset per tap, then advances.
 */
#include "neural/Conv.h"

#include "neural/DenseKernel.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace neural
{
namespace
{
void check_groups(int in_channels, int out_channels, int groups)
{
    // This test comes first because the remainders below would divide by zero for zero groups.
    if (groups < 1)
        throw std::runtime_error("numGroups (" + std::to_string(groups) + ") must be at least 1");
    if (in_channels < 0 || out_channels < 0)
        throw std::runtime_error("Convolution channel counts must not be negative");
    if (in_channels % groups != 0)
        throw std::runtime_error("in_channels (" + std::to_string(in_channels) + ") must be divisible by numGroups ("
                                 + std::to_string(groups) + ")");
    if (out_channels % groups != 0)
        throw std::runtime_error("out_channels (" + std::to_string(out_channels)
                                 + ") must be divisible by numGroups (" + std::to_string(groups) + ")");
}

void check_block_size(int max_block_size)
{
    if (max_block_size < 0)
        throw std::runtime_error("Block size must not be negative");
}
} // namespace

namespace
{
// Equal row counts and no gap between columns make n columns one contiguous run of rows x n
// floats. A view of leading rows has a larger stride and fails this test.
bool flat(ConstMatrixRef src, MatrixRef dst)
{
    return src.rows() == dst.rows() && src.outerStride() == src.rows() && dst.outerStride() == dst.rows();
}
} // namespace

// dst sets the rows: a convolution without taps keeps a history of none.
void copy_frames(ConstMatrixRef src, MatrixRef dst, int n)
{
    if (flat(src, dst))
        std::copy_n(src.data(), dst.rows() * n, dst.data());
    else
        dst.leftCols(n) = src.topLeftCorner(dst.rows(), n);
}

void add_frames(ConstMatrixRef src, MatrixRef dst, int n)
{
    if (flat(src, dst))
        Eigen::Map<Eigen::ArrayXf>(dst.data(), dst.rows() * n) += Eigen::Map<const Eigen::ArrayXf>(src.data(), dst.rows() * n);
    else
        dst.leftCols(n) += src.topLeftCorner(dst.rows(), n);
}

Conv1x1::Conv1x1(int in_channels, int out_channels, bool bias, int groups)
    : in_channels_(in_channels), out_channels_(out_channels), groups_(groups), depthwise_(false), do_bias_(bias)
{
    check_groups(in_channels, out_channels, groups);
    // All three counts must agree, so a layer with 1 input, 1 output and 1 group is depthwise too,
    // while 2 inputs to 4 outputs in 2 groups stays dense.
    depthwise_ = in_channels == groups && groups == out_channels;
    if (depthwise_)
        depthwise_weight_ = Eigen::VectorXf::Zero(in_channels);
    else
        weight_ = Matrix::Zero(out_channels, in_channels);
    if (bias)
        bias_ = Eigen::VectorXf::Zero(out_channels);
}

void Conv1x1::set_max_block_size(int max_block_size)
{
    check_block_size(max_block_size);
    // weight_ is empty in the depthwise form, so the row count comes from the channels there.
    output_.resize(depthwise_ ? in_channels_ : weight_.rows(), max_block_size);
}

void Conv1x1::set_weights(WeightIterator& it)
{
    if (depthwise_)
    {
        for (int c = 0; c < in_channels_; ++c)
            depthwise_weight_(c) = it.next();
    }
    else
    {
        // With 4 inputs, 6 outputs and 2 groups, o is 3 and i is 2, so group 1 fills rows 3 to 5
        // of columns 2 to 3. Entries outside the group blocks stay zero, which lets the dense
        // product ignore grouping.
        const int o = out_channels_ / groups_;
        const int i = in_channels_ / groups_;
        for (int g = 0; g < groups_; ++g)
            for (int r = 0; r < o; ++r)
                for (int c = 0; c < i; ++c)
                    weight_(g * o + r, g * i + c) = it.next();
    }
    if (do_bias_)
        for (int r = 0; r < out_channels_; ++r)
            bias_(r) = it.next();
}

void Conv1x1::process(ConstMatrixRef input, int n)
{
    if (!depthwise_)
    {
        const kernel::Operand product { weight_.data(), input.data(), input.outerStride(), in_channels_ };
        kernel::dense(out_channels_, &product, 1, do_bias_ ? bias_.data() : nullptr, nullptr, 0, output_.data(),
                      output_.outerStride(), n);
        return;
    }
    auto out = output_.leftCols(n);
    out.noalias() = depthwise_weight_.asDiagonal() * input.leftCols(n);
    if (do_bias_)
        out.colwise() += bias_;
}

void Conv1x1::process_adding(ConstMatrixRef input, ConstMatrixRef addend, MatrixRef out, int n) const
{
    if (!depthwise_)
    {
        const kernel::Operand operand = product(input);
        kernel::dense(out_channels_, &operand, 1, do_bias_ ? bias_.data() : nullptr, addend.data(),
                      addend.outerStride(), out.data(), out.outerStride(), n);
        return;
    }
    auto result = out.leftCols(n);
    result = addend.leftCols(n) + depthwise_weight_.asDiagonal() * input.leftCols(n);
    if (do_bias_)
        result.colwise() += bias_;
}

void RingBuffer::reset(int channels, int max_block_size)
{
    max_block_size_ = max_block_size;
    // The zeros give the first blocks a silent past. Writing starts max_lookback columns in, so a
    // read that far back never lands before column 0.
    storage_ = Matrix::Zero(channels, max_block_size + 2 * max_lookback_);
    write_position_ = max_lookback_;
}

void RingBuffer::make_room(int n)
{
    // n must not exceed the block size given to reset. With lookback 6 and blocks of 64 there are
    // 76 columns: the first block moves the position from 6 to 70, the second no longer fits, so
    // columns 64 to 69 are copied to 0 to 5 and writing resumes at 6.
    if (storage_.cols() < write_position_ + n)
    {
        // The source lies after the first 2 x max_lookback columns, so the two never overlap.
        const long rows = storage_.rows();
        const float* history = storage_.data() + (write_position_ - max_lookback_) * rows;
        std::copy_n(history, max_lookback_ * rows, storage_.data());
        write_position_ = max_lookback_;
    }
}

MatrixRef RingBuffer::next_block(int n)
{
    make_room(n);
    return storage_.middleCols(write_position_, n);
}

void RingBuffer::write(ConstMatrixRef input, int n)
{
    make_room(n);
    auto block = storage_.middleCols(write_position_, n);
    // After next_block with the same n, make_room does not rewind again, so the addresses still
    // match.
    if (input.data() != block.data() || input.outerStride() != storage_.rows())
        copy_frames(input, block, n);
}

void Conv1D::set_size(int in_channels, int out_channels, int kernel_size, bool do_bias, int dilation, int groups)
{
    check_groups(in_channels, out_channels, groups);
    if (kernel_size < 0)
        throw std::runtime_error("Kernel size must not be negative");
    if (dilation < 1)
        throw std::runtime_error("Dilation (" + std::to_string(dilation) + ") must be at least 1");
    // The product is formed in 64 bits so that it cannot overflow here, and the limit keeps the
    // int product in set_max_block_size in range.
    if (kernel_size > 1 && static_cast<long long>(kernel_size - 1) * dilation > (1LL << 24))
        throw std::runtime_error("Convolution reach is too long");
    groups_ = groups;
    dilation_ = dilation;
    // At most one of the two weight lists is filled, and the size getters read the one that
    // depthwise_ selects. Buffer and output keep their old shape until set_max_block_size is
    // called.
    if (in_channels == groups && groups == out_channels)
    {
        depthwise_ = true;
        channels_ = in_channels;
        depthwise_weight_.assign(kernel_size, Eigen::VectorXf::Zero(in_channels));
        weight_.clear();
    }
    else
    {
        depthwise_ = false;
        weight_.assign(kernel_size, Matrix::Zero(out_channels, in_channels));
        depthwise_weight_.clear();
        channels_ = 0;
    }
    if (do_bias)
        bias_ = Eigen::VectorXf::Zero(out_channels);
    else
        bias_.resize(0);
}

void Conv1D::set_size_and_weights(int in_channels, int out_channels, int kernel_size, int dilation, bool do_bias,
                                  int groups, WeightIterator& it)
{
    set_size(in_channels, out_channels, kernel_size, do_bias, dilation, groups);
    set_weights(it);
}

void Conv1D::set_weights(WeightIterator& it)
{
    // The tap index runs fastest in the stream although storage is split by tap: 2 depthwise
    // channels with 3 taps read three values for channel 0, then three for channel 1.
    const int taps = kernel_size();
    if (depthwise_)
    {
        for (int c = 0; c < channels_; ++c)
            for (int k = 0; k < taps; ++k)
                depthwise_weight_[k](c) = it.next();
    }
    else if (taps > 0)
    {
        const int o = out_channels() / groups_;
        const int i = in_channels() / groups_;
        for (int g = 0; g < groups_; ++g)
            for (int r = 0; r < o; ++r)
                for (int c = 0; c < i; ++c)
                    for (int k = 0; k < taps; ++k)
                        weight_[k](g * o + r, g * i + c) = it.next();
    }
    for (int r = 0; r < bias_.size(); ++r)
        bias_(r) = it.next();
}

int Conv1D::kernel_size() const
{
    return static_cast<int>(depthwise_ ? depthwise_weight_.size() : weight_.size());
}

int Conv1D::in_channels() const
{
    if (depthwise_)
        return channels_;
    return weight_.empty() ? 0 : static_cast<int>(weight_[0].cols());
}

int Conv1D::out_channels() const
{
    if (depthwise_)
        return channels_;
    return weight_.empty() ? 0 : static_cast<int>(weight_[0].rows());
}

void Conv1D::set_max_block_size(int max_block_size)
{
    check_block_size(max_block_size);
    max_block_size_ = max_block_size;
    const int taps = kernel_size();
    // Kernel size 3 with dilation 4 reaches back (3 - 1) * 4 = 8 frames. The lookback must be set
    // before reset, which sizes the storage from it.
    buffer_.set_max_lookback(taps > 0 ? (taps - 1) * dilation_ : 0);
    buffer_.reset(in_channels(), max_block_size);
    // Without taps the output still has the bias's rows.
    const int rows = taps > 0 ? out_channels() : static_cast<int>(bias_.size());
    output_ = Matrix::Zero(rows, max_block_size);
}

void Conv1D::process(ConstMatrixRef input, int n) { process(input, n, nullptr, 0, output_); }

void Conv1D::process(ConstMatrixRef input, int n, const kernel::Operand* extra, int extra_count, MatrixRef out)
{
    const int taps = kernel_size();
    const int rows = static_cast<int>(output_.rows());
    // Taps and extras share one array of kMaxDenseTaps entries, so 15 taps with 2 extras already
    // take the general path.
    if (depthwise_ || taps + extra_count > kMaxDenseTaps)
    {
        process_general(input, n);
        // output_ now holds this layer's own sum and serves as the addend. Even without extras
        // this pass is needed to bring the result to a different out.
        if (extra_count > 0 || out.data() != output_.data())
            kernel::dense(rows, extra, extra_count, nullptr, output_.data(), output_.outerStride(), out.data(),
                          out.outerStride(), n);
        return;
    }
    buffer_.write(input, n);
    // All taps of a frame are summed in one pass, oldest first, then the extra products.
    kernel::Operand products[kMaxDenseTaps];
    // With 3 taps and dilation 2 the lookbacks are 4, 2 and 0 frames.
    for (int k = 0; k < taps; ++k)
        products[k] = { weight_[k].data(), buffer_.read(n, (taps - 1 - k) * dilation_).data(),
                        static_cast<long>(in_channels()), in_channels() };
    std::copy(extra, extra + extra_count, products + taps);
    kernel::dense(rows, products, taps + extra_count, bias_.size() > 0 ? bias_.data() : nullptr, nullptr, 0,
                  out.data(), out.outerStride(), n);
    // Advancing comes last, because the reads count back from the start of the current block.
    buffer_.advance(n);
}

void Conv1D::process_general(ConstMatrixRef input, int n)
{
    buffer_.write(input, n);
    const int taps = kernel_size();
    auto out = output_.leftCols(n);
    // The taps accumulate into out, so the previous block's result must be cleared first.
    out.setZero();
    for (int k = 0; k < taps; ++k)
    {
        const auto x = buffer_.read(n, (taps - 1 - k) * dilation_);
        if (depthwise_)
            out.noalias() += depthwise_weight_[k].asDiagonal() * x;
        else
            out.noalias() += weight_[k] * x;
    }
    if (bias_.size() > 0)
        out.colwise() += bias_;
    buffer_.advance(n);
}
} // namespace neural
