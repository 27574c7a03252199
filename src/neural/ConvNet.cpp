/*
 * Builds a stack of dilated convolution blocks from a flat weight list and runs audio through it.
 * The parser fills a config, whose create call constructs the network; construction reads the
 * weights strictly in order, block by block and then the head, through one shared iterator. A
 * process call first copies its input into the Buffer history, then sends pieces of at most chunk_
 * frames through the blocks, each reading the previous one's output, before a linear head writes
 * the caller's channels.
 */
#include "neural/ConvNet.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace neural
{
namespace detail
{
extern const ModelConfigRegistration convnet_registration;
const ModelConfigRegistration convnet_registration("ConvNet", convnet::parse_config);
} // namespace detail

namespace convnet
{
namespace
{
constexpr int default_block = 512;

// Runs in the constructor's base initialiser, so a bad list is rejected before the history is
// sized and before blocks_.back() could meet an empty stack.
int largest_dilation(const std::vector<int>& dilations)
{
    if (dilations.empty())
        throw std::runtime_error("ConvNet needs at least one dilation");
    for (int d : dilations)
        if (d < 1)
            throw std::runtime_error("Dilation (" + std::to_string(d) + ") must be at least 1");
    return *std::max_element(dilations.begin(), dilations.end());
}
} // namespace

std::unique_ptr<ModelConfig> parse_config(const nlohmann::json& config, double)
{
    auto c = std::make_unique<ConvNetConfig>();
    c->channels = config.at("channels").get<int>();
    c->dilations = config.at("dilations").get<std::vector<int>>();
    c->batchnorm = config.at("batchnorm").get<bool>();
    c->activation = activations::ActivationConfig::from_json(config.at("activation"));
    // The keys read with plain at() above are required and throw when absent; these three default
    // to 1.
    c->groups = config.contains("groups") ? config.at("groups").get<int>() : 1;
    c->in_channels = config.contains("in_channels") ? config.at("in_channels").get<int>() : 1;
    c->out_channels = config.contains("out_channels") ? config.at("out_channels").get<int>() : 1;
    return c;
}

std::unique_ptr<DSP> ConvNetConfig::create(std::vector<float> weights, double sample_rate)
{
    return std::make_unique<ConvNet>(in_channels, out_channels, channels, dilations, batchnorm, activation, weights,
                                     sample_rate, groups);
}

ConvNetBlock::ConvNetBlock(int in_channels, int channels, int dilation, bool batchnorm,
                           const activations::ActivationConfig& activation, int groups, WeightIterator& it)
    : batchnorm_(batchnorm), activation_(activations::make_activation(activation))
{
    conv_.set_size_and_weights(in_channels, channels, 2, dilation, !batchnorm, groups, it);
    if (batchnorm_)
    {
        // Four full vectors come first, in this order, then the single epsilon. The order is the
        // weight layout, so changing the reads would shift the values that follow.
        Eigen::VectorXf mean(channels), variance(channels), weight(channels), bias(channels);
        for (auto* v : { &mean, &variance, &weight, &bias })
            for (int c = 0; c < channels; ++c)
                (*v)(c) = it.next();
        const float epsilon = it.next();
        scale_.resize(channels);
        loc_.resize(channels);
        for (int c = 0; c < channels; ++c)
        {
            // Folds weight * (x - mean) / sqrt(epsilon + variance) + bias into scale * x + loc.
            // With weight 6, epsilon + variance 4, mean 1 and bias 0.5, scale is 3 and loc is
            // -2.5, so x = 2 gives 3.5.
            scale_(c) = weight(c) / std::sqrt(epsilon + variance(c));
            loc_(c) = bias(c) - mean(c) * scale_(c);
        }
    }
}

void ConvNetBlock::set_max_block_size(int max_block_size) { conv_.set_max_block_size(max_block_size); }

void ConvNetBlock::process(ConstMatrixRef input, int n)
{
    conv_.process(input, n);
    // The cast lets normalisation and activation overwrite the convolution's output in place, so
    // output() hands the next block finished values without a second matrix.
    auto& out = const_cast<Matrix&>(conv_.output());
    if (batchnorm_)
    {
        auto x = out.leftCols(n);
        x = (x.array().colwise() * scale_.array()).colwise() + loc_.array();
    }
    if (activation_ != nullptr)
        activation_->apply(MatrixRef(out.leftCols(n)));
}

ConvNet::ConvNet(int in_channels, int out_channels, int channels, const std::vector<int>& dilations, bool batchnorm,
                 const activations::ActivationConfig& activation, const std::vector<float>& weights,
                 double expected_sample_rate, int groups)
    : Buffer(in_channels, out_channels, largest_dilation(dilations), expected_sample_rate), channels_(channels)
{
    if (channels <= 0)
        throw std::runtime_error("ConvNet channels must be positive");
    WeightIterator it(weights);
    blocks_.reserve(dilations.size());
    for (size_t i = 0; i < dilations.size(); ++i)
        blocks_.emplace_back(i == 0 ? in_channels : channels, channels, dilations[i], batchnorm, activation, groups,
                             it);
    head_weights_.resize(out_channels, channels);
    for (int r = 0; r < out_channels; ++r)
        for (int c = 0; c < channels; ++c)
            head_weights_(r, c) = it.next();
    head_bias_.resize(out_channels);
    for (int r = 0; r < out_channels; ++r)
        head_bias_(r) = it.next();
    if (it.remaining() != 0)
        throw std::runtime_error("Didn't touch all the weights when initializing ConvNet");
    // Each two-tap layer looks back by its dilation, so dilations 1, 2 and 4 reach 1 + 1 + 2 + 4 =
    // 8 frames. The 1LL start value makes the sum 64-bit before it is clamped to an int.
    const long long frames = std::accumulate(dilations.begin(), dilations.end(), 1LL);
    warm_up_frames_ = static_cast<int>(std::min<long long>(frames, 1 << 30));
    ConvNet::set_max_block_size(default_block);
}

void ConvNet::set_max_block_size(int max_block_size)
{
    Buffer::set_max_block_size(max_block_size);
    // At least 1, since a chunk of zero would keep the loop in process from advancing.
    chunk_ = std::max(max_block_size, 1);
    for (auto& b : blocks_)
        b.set_max_block_size(chunk_);
    input_frames_ = Matrix::Zero(in_channels_, chunk_);
    head_output_ = Matrix::Zero(out_channels_, chunk_);
}

void ConvNet::process(float** input, float** output, int num_frames)
{
    update_buffers(input, num_frames);
    // Longer calls than prepared go through in prepared-size pieces: the layers never grow.
    for (int first = 0; first < num_frames; first += chunk_)
        process_chunk(output, first, std::min(chunk_, num_frames - first));
    // Moved only after the last piece, because process_chunk addresses frames relative to the
    // offset at the start of the call. With chunk_ 512, a call of 1200 frames runs as 512, 512 and
    // 176.
    input_buffer_offset_ += num_frames;
}

void ConvNet::process_chunk(float** output, int first, int n)
{
    for (int c = 0; c < in_channels_; ++c)
    {
        const float* x = input_buffers_[c].data() + input_buffer_offset_ + first;
        for (int j = 0; j < n; ++j)
            input_frames_(c, j) = x[j];
    }
    for (size_t b = 0; b < blocks_.size(); ++b)
    {
        if (b == 0)
            blocks_[b].process(input_frames_.leftCols(n), n);
        else
            blocks_[b].process(blocks_[b - 1].output().leftCols(n), n);
    }
    auto head = head_output_.leftCols(n);
    // noalias() skips Eigen's temporary, which is valid because the head writes to a matrix of its
    // own.
    head.noalias() = head_weights_ * blocks_.back().output().leftCols(n);
    head.colwise() += head_bias_;
    for (int c = 0; c < out_channels_; ++c)
        for (int j = 0; j < n; ++j)
            output[c][first + j] = head(c, j);
}
} // namespace convnet
} // namespace neural
