#pragma once

#include <vector>

namespace neural
{
// Base of every model: the processing call, warm-up after a reset and the level figures a
// model description may carry. Built on a loader thread, then driven by one audio thread.
class DSP
{
public:
    DSP(int in_channels, int out_channels, double expected_sample_rate);
    virtual ~DSP() = default;

    DSP(const DSP&) = delete;
    DSP& operator=(const DSP&) = delete;

    // Feeds warm_up_length() frames of silence (allocates: preparation only).
    virtual void warm_up();
    // input: in_channels pointers of num_frames samples; output: out_channels pointers.
    virtual void process(float** input, float** output, int num_frames);
    virtual int warm_up_length() const { return 0; }
    virtual void reset(double sample_rate, int max_block_size);
    virtual void set_warm_up_on_reset(bool warm_up_on_reset);
    virtual void set_max_block_size(int max_block_size);

    bool has_loudness() const { return has_loudness_; }
    // Throws std::runtime_error when the loudness is not known.
    double loudness() const;
    void set_loudness(double loudness);
    bool has_input_level() const { return has_input_level_; }
    float input_level() const { return input_level_dbu_; }
    void set_input_level(double dbu);
    bool has_output_level() const { return has_output_level_; }
    float output_level() const { return output_level_dbu_; }
    void set_output_level(double dbu);

    bool warm_up_on_reset() const { return warm_up_on_reset_; }
    double expected_sample_rate() const { return expected_sample_rate_; }
    bool has_external_sample_rate() const { return has_external_sample_rate_; }
    double external_sample_rate() const { return external_sample_rate_; }
    int max_block_size() const { return max_block_size_; }
    int in_channels() const { return in_channels_; }
    int out_channels() const { return out_channels_; }

protected:
    bool has_loudness_ = false;
    double loudness_ = 0.0;
    double expected_sample_rate_;
    bool has_external_sample_rate_ = false;
    double external_sample_rate_ = -1.0;
    int max_block_size_ = 0;
    bool warm_up_on_reset_ = true;
    int in_channels_;
    int out_channels_;
    bool has_input_level_ = false;
    float input_level_dbu_ = 0.0f;
    bool has_output_level_ = false;
    float output_level_dbu_ = 0.0f;
};

// A model that keeps a history of past input samples (its receptive field).
class Buffer : public DSP
{
public:
    Buffer(int in_channels, int out_channels, int receptive_field, double expected_sample_rate);

    // Also sizes the history for blocks of this length, so that processing never grows it.
    void set_max_block_size(int max_block_size) override;

    virtual void update_buffers(float** input, int num_frames);
    virtual void rewind_buffers();

    int receptive_field() const { return receptive_field_; }

protected:
    void set_receptive_field(int receptive_field, int history_length);
    void grow_history(int needed);

    int receptive_field_ = 0;
    int input_buffer_offset_ = 0;
    std::vector<std::vector<float>> input_buffers_;
    std::vector<std::vector<float>> outputs_;
};
} // namespace neural
