#pragma once

#include "neural/DSP.h"
#include "neural/Registry.h"

#include <complex>
#include <cstdint>
#include <memory>

namespace neural
{
namespace linear
{
enum class Implementation
{
    automatic = 0,
    direct = 1,
    fft = 2
};

// Throws std::runtime_error for a name it does not know.
Implementation implementation_from_name(const std::string& name);

class LinearConfig : public ModelConfig
{
public:
    int receptive_field = 0;
    bool bias = false;
    int in_channels = 1;
    int out_channels = 1;
    Implementation implementation = Implementation::automatic;

    std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) override;
};

std::unique_ptr<ModelConfig> parse_config(const nlohmann::json& config, double sample_rate);
} // namespace linear

// One FIR filter (plus an optional bias) applied alike to each channel, evaluated directly or
// by a zero-latency partitioned FFT convolution.
class Linear : public Buffer
{
public:
    Linear(int in_channels, int out_channels, int receptive_field, bool bias, const std::vector<float>& params,
           double expected_sample_rate, linear::Implementation implementation = linear::Implementation::automatic);
    ~Linear() override;

    void process(float** input, float** output, int num_frames) override;
    void set_max_block_size(int max_block_size) override;

    linear::Implementation active_implementation() const { return active_implementation_; }

private:
    struct FftState;

    void choose_implementation();
    void process_direct(int num_frames);
    void process_fft(float** output, int num_frames);

    std::vector<float> raw_weights_;
    std::vector<float> reversed_weights_;
    float bias_ = 0.0f;
    linear::Implementation requested_implementation_;
    linear::Implementation active_implementation_ = linear::Implementation::direct;
    std::unique_ptr<FftState> fft_;
};
} // namespace neural
