#pragma once

#include "neural/DenseKernel.h"
#include "neural/Weights.h"

#include <Eigen/Dense>
#include <vector>

namespace neural
{
// Signals are channel-by-frame, one column per frame.
using Matrix = Eigen::MatrixXf;
// A read view of a matrix or of some of its leading rows (no copy for either).
using ConstMatrixRef = Eigen::Ref<const Matrix, 0, Eigen::OuterStride<>>;
using MatrixRef = Eigen::Ref<Matrix, 0, Eigen::OuterStride<>>;

// The first num_frames columns of src copied or added to those of dst (its rows). Whole
// columns go as one flat run: narrow signals would otherwise be walked a few rows at a time.
void copy_frames(ConstMatrixRef src, MatrixRef dst, int num_frames);
void add_frames(ConstMatrixRef src, MatrixRef dst, int num_frames);

// Per-frame dense (optionally grouped or depthwise) layer.
class Conv1x1
{
public:
    Conv1x1(int in_channels, int out_channels, bool bias, int groups);

    void set_max_block_size(int max_block_size);
    void set_weights(WeightIterator& it);
    // input: in_channels rows; result in the first num_frames columns of output().
    void process(ConstMatrixRef input, int num_frames);
    // out = addend + this layer's result, in one pass; output() is left as it was.
    void process_adding(ConstMatrixRef input, ConstMatrixRef addend, MatrixRef out, int num_frames) const;
    // The weight product alone, for joining another layer's sum (dense form, no bias).
    kernel::Operand product(ConstMatrixRef input) const
    {
        return { weight_.data(), input.data(), static_cast<long>(input.outerStride()), in_channels_ };
    }

    const Matrix& output() const { return output_; }
    Matrix& output() { return output_; }
    int in_channels() const { return in_channels_; }
    int out_channels() const { return out_channels_; }
    bool depthwise() const { return depthwise_; }
    // Dense form only; the bias is empty without one.
    const Matrix& weight() const { return weight_; }
    const Eigen::VectorXf& bias() const { return bias_; }

private:
    int in_channels_, out_channels_, groups_;
    bool depthwise_;
    Matrix weight_;
    Eigen::VectorXf depthwise_weight_;
    bool do_bias_;
    Eigen::VectorXf bias_;
    Matrix output_;
};

// Keeps the past input frames that a dilated convolution reads.
class RingBuffer
{
public:
    void set_max_lookback(int max_lookback) { max_lookback_ = max_lookback; }
    int max_lookback() const { return max_lookback_; }
    void reset(int channels, int max_block_size);
    // Where the next num_frames frames go (rewinding first when needed): a producer may put
    // them there itself, and the write that follows then copies nothing.
    MatrixRef next_block(int num_frames);
    void write(ConstMatrixRef input, int num_frames);
    // num_frames columns starting lookback frames before the write position.
    auto read(int num_frames, int lookback) const
    {
        return storage_.middleCols(write_position_ - lookback, num_frames);
    }
    void advance(int num_frames) { write_position_ += num_frames; }

    int write_position() const { return write_position_; }
    long storage_columns() const { return storage_.cols(); }

private:
    void make_room(int num_frames);

    Matrix storage_;
    int write_position_ = 0;
    int max_lookback_ = 0;
    int max_block_size_ = 0;
};

// Dilated 1-D convolution. Tap 0 weighs the oldest frame, the last tap the current one.
class Conv1D
{
public:
    void set_size(int in_channels, int out_channels, int kernel_size, bool do_bias, int dilation, int groups);
    void set_size_and_weights(int in_channels, int out_channels, int kernel_size, int dilation, bool do_bias,
                              int groups, WeightIterator& it);
    void set_weights(WeightIterator& it);
    void set_max_block_size(int max_block_size);
    // input: exactly in_channels rows; result in the first num_frames columns of output().
    void process(ConstMatrixRef input, int num_frames);
    // As process, with further products (of other signals) joining the sum, and the result
    // written to out (out_channels rows) instead of output().
    void process(ConstMatrixRef input, int num_frames, const kernel::Operand* extra, int extra_count, MatrixRef out);
    // Where the next input block may be written in place (see RingBuffer::next_block); only
    // with taps, since without them no history is kept.
    MatrixRef next_input_block(int num_frames) { return buffer_.next_block(num_frames); }

    const Matrix& output() const { return output_; }
    Matrix& output() { return output_; }
    int in_channels() const;
    int out_channels() const;
    int kernel_size() const;
    int dilation() const { return dilation_; }
    // Dense form only: the weights of tap k (out x in).
    const Matrix& weight(int k) const { return weight_[static_cast<size_t>(k)]; }
    const Eigen::VectorXf& bias() const { return bias_; }
    int max_lookback() const { return buffer_.max_lookback(); }
    const RingBuffer& ring_buffer() const { return buffer_; }

private:
    // Longer kernels take the general product (rare; keeps the tap list on the stack).
    static constexpr int kMaxDenseTaps = 16;
    // Depthwise and long kernels: the matrix products of the library.
    void process_general(ConstMatrixRef input, int num_frames);

    std::vector<Matrix> weight_;
    std::vector<Eigen::VectorXf> depthwise_weight_;
    bool depthwise_ = false;
    int channels_ = 0;
    Eigen::VectorXf bias_;
    int dilation_ = 1;
    int groups_ = 1;
    RingBuffer buffer_;
    Matrix output_;
    int max_block_size_ = 0;
};
} // namespace neural
