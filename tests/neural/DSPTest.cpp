/*
 * Checks the base model and the history buffer through two small subclasses. CountingModel records
 * how process is called, which shows how warm-up and reset split their work into blocks.
 * HistoryModel turns the buffer into a plain delay, so a wrong offset or a lost history sample
 * appears as a wrong output value.
 */
#include "neural/DSP.h"

#include "AudioThreadGuard.h"

#include <gtest/gtest.h>

namespace
{
class CountingModel : public neural::DSP
{
public:
    CountingModel(int in, int out, int warm_up) : DSP(in, out, 48000.0), warm_up_frames(warm_up) {}
    int warm_up_length() const override { return warm_up_frames; }
    void process(float** input, float** output, int num_frames) override
    {
        ++calls;
        last_frames = num_frames;
        DSP::process(input, output, num_frames);
    }
    int warm_up_frames;
    int calls = 0;
    int last_frames = 0;
};

class HistoryModel : public neural::Buffer
{
public:
    explicit HistoryModel(int receptive_field) : Buffer(1, 1, receptive_field, 48000.0) {}
    // Writes input delayed by the receptive field, read back from the history.
    void process(float** input, float** output, int n) override
    {
        // The new block has to be in the history before it is read, and the offset moves on by n
        // only after the loop has used it. With a receptive field and a starting offset of 100,
        // the first output reads index 0, which must hold silence.
        update_buffers(input, n);
        for (int i = 0; i < n; ++i)
            output[0][i] = input_buffers_[0][input_buffer_offset_ + i - receptive_field_];
        input_buffer_offset_ += n;
    }
    size_t history_size() const { return input_buffers_[0].size(); }
    int offset() const { return input_buffer_offset_; }
};
} // namespace

TEST(DSP, BaseCopiesSharedChannelsAndSilencesTheRest)
{
    neural::DSP model(1, 2, -1.0);
    float in[3] = { 1, 2, 3 }, out0[3] = {}, out1[3] = { 9, 9, 9 };
    float* ins[] = { in };
    float* outs[] = { out0, out1 };
    model.process(ins, outs, 3);
    EXPECT_EQ(out0[2], 3.0f);
    EXPECT_EQ(out1[0], 0.0f);
    EXPECT_EQ(out1[2], 0.0f);
    EXPECT_THROW(neural::DSP(0, 1, 48000.0), std::runtime_error);
    EXPECT_THROW(neural::Buffer(1, -1, 4, 48000.0), std::runtime_error);
}

TEST(DSP, WarmUpFeedsWholeBlocks)
{
    // 10000 frames take three blocks of 4096, 12288 in all: the last block is not cut down to the
    // remaining 1808. A block size of 0 falls back to 4096.
    CountingModel model(1, 1, 10000);
    model.set_max_block_size(0);
    model.warm_up();
    EXPECT_EQ(model.max_block_size(), 4096);
    EXPECT_EQ(model.calls, 3);
    EXPECT_EQ(model.last_frames, 4096);

    CountingModel quiet(1, 1, 0);
    quiet.reset(44100.0, 256);
    EXPECT_EQ(quiet.calls, 0);
    EXPECT_TRUE(quiet.has_external_sample_rate());
    EXPECT_EQ(quiet.external_sample_rate(), 44100.0);

    // The warm-up length is 100 here, so zero calls can only come from the switch.
    CountingModel no_warm_up(1, 1, 100);
    no_warm_up.set_warm_up_on_reset(false);
    no_warm_up.reset(48000.0, 64);
    EXPECT_EQ(no_warm_up.calls, 0);
}

TEST(DSP, LevelsAndLoudness)
{
    neural::DSP model(1, 1, 48000.0);
    EXPECT_THROW(model.loudness(), std::runtime_error);
    model.set_loudness(-18.5);
    EXPECT_EQ(model.loudness(), -18.5);
    model.set_input_level(12.3);
    EXPECT_TRUE(model.has_input_level());
    // The level comes back rounded to float, and 12.3 as a double is a different number.
    EXPECT_EQ(model.input_level(), 12.3f);
    EXPECT_FALSE(model.has_output_level());
}

TEST(Buffer, HistoryStartsAtTheReceptiveFieldAndSurvivesAnyBlockCut)
{
    HistoryModel model(100);
    EXPECT_EQ(model.history_size(), 3200u);
    EXPECT_EQ(model.offset(), 100);

    model.set_max_block_size(512);
    std::vector<float> signal(5000), out(5000);
    // Values start at 1, so no input sample equals the silence expected in the first 100 outputs.
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float>(i + 1);
    size_t pos = 0;
    const int cuts[] = { 1, 512, 77, 300, 512, 5 };
    for (int k = 0; pos < signal.size(); ++k)
    {
        const int n = std::min<int>(cuts[k % 6], static_cast<int>(signal.size() - pos));
        float* in = signal.data() + pos;
        float* o = out.data() + pos;
        QV_EXPECT_REALTIME_SAFE(model.process(&in, &o, n));
        pos += static_cast<size_t>(n);
    }
    for (size_t i = 0; i < signal.size(); ++i)
        ASSERT_EQ(out[i], i < 100 ? 0.0f : signal[i - 100]) << i;
}
