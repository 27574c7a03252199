#pragma once

namespace neural::kernel
{
// One weight matrix (rows x inner, column-major) applied to the frames of one input.
struct Operand
{
    const float* weight;
    const float* input; // column t starts at input + t * input_stride and holds inner floats
    long input_stride;
    int inner;
};

// For every frame t < n: out(:, t) = addend(:, t) + sum of the operands' products, then + bias.
// addend and bias may be null (zero). The small sizes of our layers make a general matrix
// product spend most of its time packing; this keeps a few frames' sums in registers instead.
// out may be the addend; it must not be any operand's input.
void dense(int rows, const Operand* operands, int count, const float* bias, const float* addend, long addend_stride,
           float* out, long out_stride, int n);
} // namespace neural::kernel
