#pragma once

#include "neural/Container.h"
#include "neural/WaveNetConfig.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace neural::slimmable_wavenet
{
// The one slimming method: every array keeps its leading channels.
inline constexpr const char* slice_channels_uniform = "slice_channels_uniform";

using wavenet::LayerArrayParams;

// Keeps the configuration; everything is parsed when the model is created.
class SlimmableWavenetConfig : public ModelConfig
{
public:
    explicit SlimmableWavenetConfig(nlohmann::json config) : config_(std::move(config)) {}
    std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) override;

private:
    nlohmann::json config_;
};

// The parser the WaveNet parser hands slimmable configurations to.
std::unique_ptr<ModelConfig> parse_config(const nlohmann::json& config, double sample_rate);

// Allowed channel counts of one layer array of a configuration; empty when it is not slimmable.
// A default list (1 .. channels) longer than `weight_count` cannot belong to a valid model and
// is refused before it is made.
std::vector<int> read_allowed_channels(const nlohmann::json& layer, size_t weight_count);

// A WaveNet whose layer arrays can play with fewer channels, built from slices of the full weights.
//
// Threads: set_slimmable_size, reset, warm_up and the other set-up calls run on a control thread
// (serialised by a mutex the audio thread never takes). A model for new sizes is built and
// prepared there and handed over through a one-word mailbox; process picks it up with one
// compare-exchange and hands the model it replaces back through the same word, so the audio
// thread neither allocates nor frees.
class SlimmableWavenet : public DSP, public SlimmableModel
{
public:
    struct StagedSlimModel
    {
        std::shared_ptr<DSP> model;
        std::vector<int> channels;
    };

    SlimmableWavenet(std::vector<LayerArrayParams> layers, std::vector<std::vector<int>> per_array_allowed_channels,
                     int in_channels, float head_scale, bool with_head, nlohmann::json condition_dsp,
                     std::vector<float> weights, double expected_sample_rate);
    ~SlimmableWavenet() override;

    void warm_up() override;
    void process(float** input, float** output, int num_frames) override;
    void reset(double sample_rate, int max_block_size) override;
    void set_warm_up_on_reset(bool warm_up_on_reset) override;
    void set_max_block_size(int max_block_size) override;

    // Builds (on the calling thread) the model for this size; the next process plays it.
    void set_slimmable_size(double size) override;
    std::vector<double> slimmable_breakpoints() const override;

    // Per-array channel counts for a size (sizes outside [0, 1] are clamped; NaN is full size).
    std::vector<int> channels_for_size(double size) const;
    const std::vector<std::vector<int>>& allowed_channels() const { return per_array_allowed_channels_; }
    // Counts of the model that plays. Call from the audio thread, or while it is stopped.
    const std::vector<int>& active_channels() const { return active_->channels; }

private:
    static constexpr std::uintptr_t kRetired = 1;

    // The model for per-array counts, prepared like the one that plays (allocates; under the mutex).
    std::unique_ptr<StagedSlimModel> build(const std::vector<int>& channels) const;

    void check_sliceable() const;
    std::vector<LayerArrayParams> sliced_params(const std::vector<int>& channels) const;
    std::vector<float> sliced_weights(const std::vector<int>& channels) const;
    // Control side, under the mutex: empties the mailbox. Returns the model still waiting there
    // (the caller owns it), or frees the one the audio thread retired and notes what it plays.
    std::unique_ptr<StagedSlimModel> reclaim();
    void publish(std::unique_ptr<StagedSlimModel> model);

    std::vector<LayerArrayParams> layers_;
    std::vector<std::vector<int>> per_array_allowed_channels_;
    float head_scale_;
    bool with_head_;
    nlohmann::json condition_dsp_;
    std::vector<float> weights_;

    // Played by process; replaced only there (set-up calls touch it while audio is stopped).
    StagedSlimModel* active_ = nullptr;
    // A waiting model, or (tagged kRetired) the one process replaced; 0 when empty.
    std::atomic<std::uintptr_t> mailbox_ { 0 };

    std::mutex mutex_;
    // Control-side knowledge: what plays (once the mailbox is reclaimed) and what was posted.
    StagedSlimModel* playing_ = nullptr;
    StagedSlimModel* posted_ = nullptr;
    double reset_rate_ = 0.0;
    int block_size_ = 0;
    bool has_reset_ = false;
};
} // namespace neural::slimmable_wavenet
