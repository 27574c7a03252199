/*
 * Checks the pointwise and the dilated convolution by feeding known weights and comparing the
 * output with hand-worked numbers or plain sums. A WeightIterator hands the flat weight vector to
 * a layer, which takes as many values as its shape needs. The layer is then given its maximum
 * block size and processes blocks of up to that many frames, with one row per channel and one
 * column per frame. Conv1D also carries past frames from one block to the next, so several tests
 * cut the same signal in different ways.
 */
#include "neural/Conv.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

using neural::Conv1D;
using neural::Conv1x1;
using neural::Matrix;
using neural::WeightIterator;

namespace
{
// Gives each weight its position in the stream as its value, so an output shows directly which
// weight was used where.
std::vector<float> counting(int n, float start = 1.0f)
{
    std::vector<float> w(static_cast<size_t>(n));
    std::iota(w.begin(), w.end(), start);
    return w;
}
} // namespace

TEST(Conv1x1, RefusesGroupsThatDoNotDivide)
{
    // The first two rows break one divisibility each, so each message is reached by itself. Zero
    // groups must be caught before any division by the group count.
    const struct
    {
        int in, out, groups;
        const char* message;
    } cases[] = {
        { 6, 4, 4, "in_channels (6) must be divisible by numGroups (4)" },
        { 4, 6, 4, "out_channels (6) must be divisible by numGroups (4)" },
        { 4, 4, 0, "numGroups (0) must be at least 1" },
    };
    for (const auto& c : cases)
    {
        try
        {
            Conv1x1 conv(c.in, c.out, false, c.groups);
            ADD_FAILURE() << c.message;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Conv1x1 checks its shape in the constructor, Conv1D only in set_size, as it is created
        // without a shape.
        Conv1D conv;
        EXPECT_THROW(conv.set_size(c.in, c.out, 3, true, 1, c.groups), std::runtime_error);
    }
}

TEST(Conv1x1, WeightOrderOfDenseGroupedAndDepthwiseForms)
{
    // Grouped: rows 0-1 x columns 0-1 first, then rows 2-3 x columns 2-3.
    Conv1x1 grouped(4, 4, false, 2);
    // Two groups of 2 x 2 need 8 weights, where a dense 4 x 4 layer would need 16.
    auto w = counting(8);
    WeightIterator it(w);
    grouped.set_weights(it);
    EXPECT_EQ(it.consumed(), 8u);
    grouped.set_max_block_size(4);
    // With the identity as input the output is the weight matrix itself, and the zeros show that
    // groups do not mix.
    grouped.process(Matrix::Identity(4, 4), 4);
    Matrix expected(4, 4);
    expected << 1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 5, 6, 0, 0, 7, 8;
    EXPECT_EQ(grouped.output(), expected);

    // Depthwise with bias: 8 weights, then 8 bias values.
    Conv1x1 depthwise(8, 8, true, 8);
    EXPECT_TRUE(depthwise.depthwise());
    auto dw = counting(16);
    WeightIterator dit(dw);
    depthwise.set_weights(dit);
    EXPECT_EQ(dit.remaining(), 0u);
    depthwise.set_max_block_size(2);
    Matrix x = Matrix::Ones(8, 2);
    depthwise.process(x, 2);
    // Channel c has weight c + 1 and bias c + 9, and its input is 1: channel 0 gives 1 + 9 = 10,
    // channel 7 gives 8 + 16 = 24.
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(depthwise.output()(c, 1), static_cast<float>((c + 1) + (c + 9)));

    // A 1 -> 1 layer takes the depthwise form and gives the plain product.
    Conv1x1 single(1, 1, true, 1);
    EXPECT_TRUE(single.depthwise());
    std::vector<float> sw = { 2.0f, 0.5f };
    WeightIterator sit(sw);
    single.set_weights(sit);
    single.set_max_block_size(3);
    Matrix in(1, 3);
    in << 1, -2, 3;
    single.process(in, 3);
    // -2 * 2 + 0.5 = -3.5.
    EXPECT_EQ(single.output()(0, 1), -3.5f);
}

TEST(Conv1x1, ProcessesLeadingRowsOfALargerMatrixWithoutCopying)
{
    Conv1x1 conv(2, 3, true, 1);
    auto w = counting(9);
    WeightIterator it(w);
    conv.set_weights(it);
    conv.set_max_block_size(64);
    Matrix big = Matrix::Random(5, 64);
    // The view has two rows out of five, so its columns are not packed. The guard is there to
    // catch a temporary copy that allocates.
    QV_EXPECT_REALTIME_SAFE(conv.process(big.topRows(2), 64));
    // Weights 1 to 6 fill the matrix row by row, one row per output channel, and 7 to 9 are the
    // bias.
    Matrix weight(3, 2);
    weight << 1, 2, 3, 4, 5, 6;
    Eigen::Vector3f bias(7, 8, 9);
    Matrix expected = (weight * big.topRows(2)).colwise() + bias;
    EXPECT_TRUE(conv.output().isApprox(expected));
}

TEST(Conv1D, TapsReadDilatedPastFramesOldestFirst)
{
    Conv1D conv;
    std::vector<float> w = { 100.0f, 10.0f, 1.0f }; // taps 0, 1, 2
    WeightIterator it(w);
    conv.set_size_and_weights(1, 1, 3, 2, false, 1, it);
    conv.set_max_block_size(64);
    // Tap 0 reads (3 - 1) * 2 = 4 frames back. Writing starts at column 4, so the first frames
    // find four columns of history before them.
    EXPECT_EQ(conv.max_lookback(), 4);
    EXPECT_EQ(conv.ring_buffer().storage_columns(), 72);
    EXPECT_EQ(conv.ring_buffer().write_position(), 4);

    Matrix x = Matrix::Zero(1, 8);
    x(0, 0) = 1.0f;
    conv.process(x, 8);
    // Impulse at frame 0 is read as x(t) by tap 2, x(t-2) by tap 1, x(t-4) by tap 0.
    const float expected[8] = { 1, 0, 10, 0, 100, 0, 0, 0 };
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(conv.output()(0, t), expected[t]) << t;

    Conv1D two;
    std::vector<float> ab = { 2.0f, 3.0f }; // a (tap 0), b (tap 1)
    WeightIterator abit(ab);
    two.set_size_and_weights(1, 1, 2, 1, false, 1, abit);
    two.set_max_block_size(8);
    Matrix first(1, 3);
    first << 1, 0, 0;
    two.process(first, 3);
    // Frame 0 meets the impulse through tap 1 (3), frame 1 through tap 0 (2); by frame 2 it is out
    // of reach.
    EXPECT_EQ(two.output()(0, 0), 3.0f);
    EXPECT_EQ(two.output()(0, 1), 2.0f);
    EXPECT_EQ(two.output()(0, 2), 0.0f);

    // A new block size clears the history.
    two.set_max_block_size(8);
    Matrix zeros = Matrix::Zero(1, 2);
    two.process(zeros, 2);
    EXPECT_EQ(two.output()(0, 0), 0.0f);
}

TEST(Conv1D, WeightOrderIsRowColumnTapThenBias)
{
    Conv1D conv;
    conv.set_size(2, 2, 2, true, 1, 1);
    // Eight weights and two biases. Row 0 takes 1, 2 for column 0 and 3, 4 for column 1, row 1
    // takes 5 to 8 in the same way, and the biases are 9 and 10.
    auto w = counting(10);
    WeightIterator it(w);
    conv.set_weights(it);
    EXPECT_EQ(it.remaining(), 0u);
    conv.set_max_block_size(2);
    Matrix x(2, 2);
    x << 1, 0, 0, 0; // channel 0 impulse at frame 0
    conv.process(x, 2);
    // Frame 1 sees the impulse through tap 0 of (row, col 0): weights 1 (row 0) and 5 (row 1).
    EXPECT_EQ(conv.output()(0, 1), 1.0f + 9.0f);
    EXPECT_EQ(conv.output()(1, 1), 5.0f + 10.0f);
    // At frame 0 the impulse is the newest frame and so meets tap 1 of row 0, column 0: weight 2
    // plus bias 9.
    EXPECT_EQ(conv.output()(0, 0), 2.0f + 9.0f);

    Conv1D depthwise;
    // Two groups on two channels make the layer depthwise: it reads four weights, one run of taps
    // per channel, instead of eight.
    depthwise.set_size(2, 2, 2, false, 1, 2);
    auto dw = counting(4);
    WeightIterator dit(dw);
    depthwise.set_weights(dit);
    depthwise.set_max_block_size(2);
    Matrix y(2, 2);
    y << 1, 0, 1, 0;
    depthwise.process(y, 2);
    EXPECT_EQ(depthwise.output()(0, 0), 2.0f); // channel 0: taps 1, 2
    EXPECT_EQ(depthwise.output()(1, 1), 3.0f); // channel 1: taps 3, 4
}

TEST(Conv1D, OutputDoesNotDependOnTheBlockCut)
{
    const int kernel_sizes[] = { 1, 3 };
    for (int kernel : kernel_sizes)
    {
        // Each call builds a fresh layer with the same weights and an empty history, so the two
        // copies differ only in how the signal is cut.
        auto make = [&] {
            Conv1D conv;
            conv.set_size(3, 4, kernel, true, 7, 1);
            std::vector<float> w(static_cast<size_t>(3 * 4 * kernel + 4));
            for (size_t i = 0; i < w.size(); ++i)
                w[i] = std::sin(static_cast<float>(i) * 0.7f);
            WeightIterator it(w);
            conv.set_weights(it);
            conv.set_max_block_size(64);
            return conv;
        };
        Conv1D whole = make(), cut = make();
        EXPECT_EQ(whole.max_lookback(), (kernel - 1) * 7);
        // Ten full blocks, far more than one block plus the 14 frames kernel 3 looks back, so the
        // history has to be carried over many times.
        const int total = 640;
        Matrix signal = Matrix::Random(3, total);
        Matrix a(4, total), b(4, total);
        for (int pos = 0; pos < total; pos += 64)
        {
            whole.process(signal.middleCols(pos, 64), 64);
            a.middleCols(pos, 64) = whole.output().leftCols(64);
        }
        // No cut exceeds the maximum block size of 64. One round takes 190 frames, so after three
        // rounds, 1 and 63, the final cut of 64 is shortened to the 6 frames left.
        const int cuts[] = { 1, 63, 64, 5, 17, 40 };
        for (int pos = 0, k = 0; pos < total; ++k)
        {
            const int n = std::min(cuts[k % 6], total - pos);
            // Copied before the guarded call, so that this allocation is not counted against
            // process.
            Matrix block = signal.middleCols(pos, n);
            QV_EXPECT_REALTIME_SAFE(cut.process(block, n));
            b.middleCols(pos, n) = cut.output().leftCols(n);
            pos += n;
        }
        // Compared with a tolerance, since sums grouped differently may round differently.
        EXPECT_TRUE(a.isApprox(b, 1e-6f)) << "kernel " << kernel;
    }
}

TEST(WeightIterator, ShortVectorThrowsInsteadOfReadingPastTheEnd)
{
    Conv1D conv;
    conv.set_size(2, 2, 3, true, 1, 1);
    // 2 * 2 * 3 = 12 tap weights are still there, and so is the first bias. Only the second bias
    // is missing, so the check has to cover the bias values too.
    std::vector<float> w(13); // needs 14
    WeightIterator it(w);
    try
    {
        conv.set_weights(it);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Weight mismatch: provided 13 weights, but the model expects more.");
    }
}

// Widths that take every row band of the dense products (two and one full vectors, a half
// vector, single rows), frame counts with tails, the long-kernel and depthwise forms.
TEST(Conv1D, MatchesDirectSumsForEveryWidth)
{
    struct Case
    {
        int in, out, kernel, dilation, groups;
    };
    // Some look-backs are longer than the 13-frame block, such as (3 - 1) * 8 = 16 and 19 for
    // kernel 20, so one output can need frames from two blocks earlier. Kernel 0 leaves only the
    // bias.
    const Case cases[] = { { 1, 1, 3, 1, 1 },  { 3, 5, 2, 3, 1 },   { 16, 16, 3, 8, 1 }, { 8, 12, 3, 2, 1 },
                           { 5, 13, 1, 1, 1 }, { 16, 33, 3, 1, 1 }, { 6, 4, 20, 1, 2 },  { 7, 7, 3, 4, 7 },
                           { 4, 24, 17, 1, 1 }, { 2, 3, 0, 1, 1 } };
    for (const auto& c : cases)
    {
        Conv1D conv;
        conv.set_size(c.in, c.out, c.kernel, true, c.dilation, c.groups);
        const bool depthwise = c.in == c.groups && c.groups == c.out;
        const int per_in = c.in / c.groups, per_out = c.out / c.groups;
        // For 6 -> 4 with kernel 20 and 2 groups: 2 * 2 * 3 * 20 + 4 = 244 values.
        const int count = (depthwise ? c.in * c.kernel : c.groups * per_out * per_in * c.kernel) + c.out;
        std::vector<float> w(static_cast<size_t>(count));
        for (size_t i = 0; i < w.size(); ++i)
            w[i] = std::sin(static_cast<float>(i) * 1.3f);
        WeightIterator it(w);
        conv.set_weights(it);
        const int block = 13, total = 100;
        conv.set_max_block_size(block);
        const Matrix signal = Matrix::Random(c.in, total);

        // weight(r, i, k) in the file's order; depthwise layers have one weight per channel and tap.
        const auto weight = [&](int r, int i, int k) -> double {
            if (depthwise)
                return r == i ? w[static_cast<size_t>(r * c.kernel + k)] : 0.0;
            // Row and column have to lie in the same group, otherwise the weight is zero. With 6
            // -> 4, kernel 20 and 2 groups, row 3 and column 4 are both in group 1 and tap 0 is
            // found at ((2 + 1) * 3 + 1) * 20 = 200.
            const int g = r / per_out;
            if (i / per_in != g)
                return 0.0;
            return w[static_cast<size_t>((((g * per_out + r % per_out) * per_in) + i % per_in) * c.kernel + k)];
        };
        const int bias_start = count - c.out;
        double worst = 0.0;
        for (int pos = 0; pos < total; pos += block)
        {
            // The last block is short: seven blocks of 13 make 91, which leaves 9.
            const int n = std::min(block, total - pos);
            conv.process(signal.middleCols(pos, n), n);
            for (int t = 0; t < n; ++t)
                for (int r = 0; r < c.out; ++r)
                {
                    double sum = w[static_cast<size_t>(bias_start + r)];
                    for (int k = 0; k < c.kernel; ++k)
                    {
                        // The highest tap reads the current frame and lower taps read further
                        // back. With kernel 3 and dilation 8, frame 20 uses frames 4, 12 and 20.
                        // Frames before the start count as zero and are skipped.
                        const int frame = pos + t - (c.kernel - 1 - k) * c.dilation;
                        if (frame >= 0)
                            for (int i = 0; i < c.in; ++i)
                                sum += weight(r, i, k) * signal(i, frame);
                    }
                    worst = std::max(worst, std::abs(sum - conv.output()(r, t)));
                }
        }
        EXPECT_LT(worst, 1e-5) << c.in << " -> " << c.out << ", kernel " << c.kernel << ", groups " << c.groups;
    }
}

TEST(Conv1x1, MatchesDirectSumsAlsoWithAnAddend)
{
    const int widths[][2] = { { 1, 16 }, { 16, 16 }, { 16, 8 }, { 8, 1 }, { 4, 6 }, { 12, 20 } };
    for (const auto& [in, out] : widths)
    {
        Conv1x1 conv(in, out, true, 1);
        std::vector<float> w(static_cast<size_t>(in * out + out));
        for (size_t i = 0; i < w.size(); ++i)
            w[i] = std::cos(static_cast<float>(i) * 0.9f);
        WeightIterator it(w);
        conv.set_weights(it);
        const int n = 11;
        conv.set_max_block_size(n);
        // The input is the top rows of a taller matrix, as the layers pass it.
        const Matrix tall = Matrix::Random(in + 3, n);
        const Matrix addend = Matrix::Random(out, n);
        // process_adding writes to a matrix of the caller's. It runs after process, yet output()
        // is compared without the addend below, so it must not leave the addend there.
        Matrix summed(out, n);
        conv.process(tall.topRows(in), n);
        conv.process_adding(tall.topRows(in), addend, summed, n);
        for (int t = 0; t < n; ++t)
            for (int r = 0; r < out; ++r)
            {
                // The biases follow the in * out weights: for 4 -> 6 they start at 24, and the
                // weight of row 2, column 1 is at 2 * 4 + 1 = 9.
                double sum = w[static_cast<size_t>(in * out + r)];
                for (int i = 0; i < in; ++i)
                    sum += static_cast<double>(w[static_cast<size_t>(r * in + i)]) * tall(i, t);
                EXPECT_NEAR(conv.output()(r, t), sum, 1e-5) << in << " -> " << out;
                EXPECT_NEAR(summed(r, t), sum + addend(r, t), 1e-5) << in << " -> " << out;
            }
    }
}
