/*
 * Declares a model that holds several complete models and forwards processing to one of them,
 * chosen at run time by a size value. A parsed config owns the submodels until create moves them
 * into the container, which owns them from then on.
 */
#pragma once

#include "neural/DSP.h"
#include "neural/Registry.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace neural
{
// Models whose size can be changed at run time.
class SlimmableModel
{
public:
    virtual ~SlimmableModel() = default;
    virtual void set_slimmable_size(double size) = 0;
    virtual std::vector<double> slimmable_breakpoints() const = 0;
};

namespace container
{
struct Submodel
{
    // Exclusive upper limit of the sizes this model serves, except that the last one also takes
    // everything above.
    double max_value = 0.0;
    std::unique_ptr<DSP> model;
};

// Several complete models of one amplifier, each valid up to a size; one of them plays.
class ContainerModel : public DSP, public SlimmableModel
{
public:
    ContainerModel(std::vector<Submodel> submodels, double expected_sample_rate);

    void warm_up() override;
    void process(float** input, float** output, int num_frames) override;
    int warm_up_length() const override;
    void reset(double sample_rate, int max_block_size) override;
    void set_warm_up_on_reset(bool warm_up_on_reset) override;
    void set_max_block_size(int max_block_size) override;

    void set_slimmable_size(double size) override;
    // A size equal to a breakpoint already selects the next submodel.
    std::vector<double> slimmable_breakpoints() const override;

    size_t active_index() const { return active_index_.load(std::memory_order_acquire); }
    const DSP& submodel(size_t index) const { return *submodels_.at(index).model; }

private:
    DSP& active() const { return *submodels_[active_index()].model; }

    std::vector<Submodel> submodels_;
    std::atomic<size_t> active_index_ { 0 };
    // Held by reset and while a switch prepares the next submodel; process does not take it.
    std::mutex mutex_;
};

class ContainerConfig : public ModelConfig
{
public:
    std::unique_ptr<DSP> create(std::vector<float> weights, double sample_rate) override;

    std::vector<Submodel> submodels;
};

std::unique_ptr<ModelConfig> parse_config(const nlohmann::json& config, double sample_rate);
} // namespace container
} // namespace neural
