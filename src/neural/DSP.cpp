/*
 * Supplies the shared base of the models: channel checks, a pass-through process, silent warm-up
 * and level figures, plus an input history for models that look back in time. A reset records the
 * rate, sets the block size and then warms up through the virtual process call. In the history,
 * input_buffer_offset_ marks where the next samples go, with receptive_field_ older samples kept
 * before it. update_buffers writes at that offset but leaves advancing it to the derived model,
 * once its frames are processed.
 */
#include "neural/DSP.h"

#include <algorithm>
#include <stdexcept>

namespace neural
{
namespace
{
// Checks both counts but returns only the first, so that it can run inside the initialiser list
// before any derived class sizes storage from them.
int check_channels(int in_channels, int out_channels)
{
    if (in_channels <= 0 || out_channels <= 0)
        throw std::runtime_error("Channel counts must be positive");
    return in_channels;
}
} // namespace

DSP::DSP(int in_channels, int out_channels, double expected_sample_rate)
    : expected_sample_rate_(expected_sample_rate), in_channels_(check_channels(in_channels, out_channels)),
      out_channels_(out_channels)
{
}

void DSP::process(float** input, float** output, int num_frames)
{
    // Surplus inputs are ignored and surplus outputs are silenced: with one input and two outputs,
    // the second output is all zeros.
    const int copied = std::min(in_channels_, out_channels_);
    for (int c = 0; c < copied; ++c)
        std::copy(input[c], input[c] + num_frames, output[c]);
    for (int c = copied; c < out_channels_; ++c)
        std::fill(output[c], output[c] + num_frames, 0.0f);
}

void DSP::reset(double sample_rate, int max_block_size)
{
    external_sample_rate_ = sample_rate;
    has_external_sample_rate_ = true;
    // The block size must be set before warming up, because warm_up takes its block length from
    // it.
    set_max_block_size(max_block_size);
    if (warm_up_on_reset_)
        warm_up();
}

void DSP::warm_up()
{
    // Reached when warm_up is called before any block size was set.
    if (max_block_size_ == 0)
        set_max_block_size(4096);
    const int n = warm_up_length();
    if (n <= 0)
        return;
    const int block = std::max(max_block_size_, 1);

    std::vector<std::vector<float>> inputs(in_channels_, std::vector<float>(block, 0.0f));
    std::vector<std::vector<float>> outputs(out_channels_, std::vector<float>(block, 0.0f));
    std::vector<float*> in_ptrs, out_ptrs;
    for (auto& v : inputs)
        in_ptrs.push_back(v.data());
    for (auto& v : outputs)
        out_ptrs.push_back(v.data());
    // Feeds whole blocks, so the total is rounded up: 24000 frames with a block of 4096 take 6
    // calls, or 24576 frames.
    for (int fed = 0; fed < n; fed += block)
    {
        // The model may have written into the inputs; they must stay silent.
        for (auto& v : inputs)
            std::fill(v.begin(), v.end(), 0.0f);
        process(in_ptrs.data(), out_ptrs.data(), block);
    }
}

void DSP::set_warm_up_on_reset(bool warm_up_on_reset) { warm_up_on_reset_ = warm_up_on_reset; }

void DSP::set_max_block_size(int max_block_size) { max_block_size_ = max_block_size; }

double DSP::loudness() const
{
    if (!has_loudness_)
        throw std::runtime_error("Asked for loudness of a model that doesn't know how loud it is!");
    return loudness_;
}

void DSP::set_loudness(double loudness)
{
    loudness_ = loudness;
    has_loudness_ = true;
}

void DSP::set_input_level(double dbu)
{
    input_level_dbu_ = static_cast<float>(dbu);
    has_input_level_ = true;
}

void DSP::set_output_level(double dbu)
{
    output_level_dbu_ = static_cast<float>(dbu);
    has_output_level_ = true;
}

Buffer::Buffer(int in_channels, int out_channels, int receptive_field, double expected_sample_rate)
    : DSP(in_channels, out_channels, expected_sample_rate)
{
    // The upper bound keeps 32 * receptive_field at or below 2^29, which fits an int.
    if (receptive_field < 0 || receptive_field > (1 << 24))
        throw std::runtime_error("Receptive field out of range");
    set_receptive_field(receptive_field, 32 * receptive_field);
}

void Buffer::set_receptive_field(int receptive_field, int history_length)
{
    receptive_field_ = receptive_field;
    input_buffers_.assign(in_channels_, std::vector<float>(history_length, 0.0f));
    outputs_.assign(out_channels_, std::vector<float>());
    // Starting one receptive field in gives the first real sample a full past of zeros.
    input_buffer_offset_ = receptive_field;
}

void Buffer::grow_history(int needed)
{
    for (auto& history : input_buffers_)
    {
        if (static_cast<int>(history.size()) >= needed)
            continue;
        // Rounds up to a power of two: a receptive field of 4 and blocks of 512 need 32 * 512 + 4
        // = 16388 samples, which becomes 32768.
        size_t size = 2;
        while (size < static_cast<size_t>(needed))
            size *= 2;
        // Keep the receptive field that ends at the write offset, so a growth never loses
        // history; the offset moves to where rewind_buffers would put it.
        std::vector<float> grown(size, 0.0f);
        const int keep = std::min(receptive_field_, input_buffer_offset_);
        std::copy(history.begin() + (input_buffer_offset_ - keep), history.begin() + input_buffer_offset_,
                  grown.begin() + (receptive_field_ - keep));
        history.swap(grown);
    }
    if (!input_buffers_.empty())
        input_buffer_offset_ = std::min(input_buffer_offset_, receptive_field_);
}

void Buffer::set_max_block_size(int max_block_size)
{
    DSP::set_max_block_size(max_block_size);
    const int block = std::max(max_block_size, 0);
    // Room for 32 blocks after the receptive field means that the copy in rewind_buffers is needed
    // only once in many calls. A history of 32768 with a field of 4 takes 63 blocks of 512 before
    // the next one rewinds.
    const long needed = 32L * block + receptive_field_;
    if (needed < (1L << 30))
    {
        // Rewind first so that the kept history sits at the start of the grown storage.
        bool grows = false;
        for (const auto& history : input_buffers_)
            grows = grows || static_cast<long>(history.size()) < needed;
        if (grows)
        {
            rewind_buffers();
            grow_history(static_cast<int>(needed));
        }
    }
    // Reserving here lets the assign in update_buffers reuse the capacity for calls up to this
    // length.
    for (auto& out : outputs_)
        out.reserve(static_cast<size_t>(block));
}

void Buffer::update_buffers(float** input, int num_frames)
{
    const long needed = 32L * num_frames + receptive_field_;
    bool grows = false;
    for (const auto& history : input_buffers_)
        grows = grows || static_cast<long>(history.size()) < needed;
    if (grows)
    {
        rewind_buffers();
        grow_history(static_cast<int>(needed));
    }

    // The histories share one length, so the first stands for all. After a growth the offset is
    // back at receptive_field_ and this test fails.
    if (!input_buffers_.empty()
        && static_cast<long>(input_buffers_[0].size()) < static_cast<long>(input_buffer_offset_) + num_frames)
        rewind_buffers();

    for (int c = 0; c < in_channels_; ++c)
        std::copy(input[c], input[c] + num_frames, input_buffers_[c].begin() + input_buffer_offset_);
    for (auto& out : outputs_)
        out.assign(static_cast<size_t>(num_frames), 0.0f);
}

void Buffer::rewind_buffers()
{
    for (auto& history : input_buffers_)
    {
        // The samples move towards the front, so a forward copy is correct even when the two
        // ranges overlap.
        const int start = input_buffer_offset_ - receptive_field_;
        if (start > 0)
            std::copy(history.begin() + start, history.begin() + input_buffer_offset_, history.begin());
    }
    input_buffer_offset_ = receptive_field_;
}
} // namespace neural
