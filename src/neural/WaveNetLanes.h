#pragma once

#include "neural/Conv.h"
#include "neural/WaveNetConfig.h"

#include <memory>
#include <vector>

namespace neural::wavenet
{
class Layer;

// The residual layers of an array of eight or sixteen channels, run with the samples in the
// vector lanes. With the channels in the lanes, eight channels fill one vector and every
// frame's input must be broadcast for each weight column; here each weight is broadcast once
// for a tile of samples, the sums of a group of channels stay in registers, and the taps are
// plain loads from a history kept one row per channel. The stream between the layers keeps
// that layout, so the array turns its signals around only at its edges.
//
// Every sum runs in the order the general path uses (taps oldest first, then the condition,
// then the bias; the residual first, then the 1x1, then its bias) and the activations are
// the same kernels, so the results are the same to the bit.
class LaneStack
{
public:
    // Plain layers only: dense convolutions, no gating, no FiLM, a 1x1 and no head 1x1, an
    // activation that treats every channel alike, and a width the kernels are built for.
    static bool suits(const LayerArrayParams& params);

    explicit LaneStack(const LayerArrayParams& params);

    void set_max_block_size(int max_block_size);
    // The weights as the layers read them.
    void set_weights(const std::vector<Layer>& layers);
    // x: the rechanneled input, channels x num_frames. head: the array's head sum, which the
    // layers add to. out: the last layer's output.
    void process(ConstMatrixRef x, ConstMatrixRef condition, MatrixRef head, MatrixRef out, int num_frames);

private:
    struct Stage
    {
        int kernel = 0, dilation = 1, lookback = 0;
        // Weights grouped for the kernels: per tap, per group of output rows, per input row.
        std::vector<float> conv, mixin, bias, layer1x1, layer1x1_bias;
        std::shared_ptr<activations::Activation> activation;
        // Tanh is applied in the tiles, on the sums still in registers.
        bool tanh = false;
        // One row (column of this matrix) per channel: lookback frames, then room for blocks.
        Matrix history;
        int write_position = 0;

        float* next_block(int channels, int num_frames);
        const float* current() const { return history.data() + write_position; }
    };

    int channels_, condition_rows_;
    long stride_ = 0;
    std::vector<Stage> stages_;
    // One row per channel (a column of these matrices); z for one stretch of frames.
    Matrix z_, head_, out_, condition_;
};
} // namespace neural::wavenet
