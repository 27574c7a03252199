/*
 * Bundles several complete models and plays one of them at a time, chosen by a size value. The
 * parser builds the submodels, the config moves them into the container, and the constructor
 * checks them and starts with the last. Processing and warm-up go to the active submodel, while a
 * size change resets the chosen one before publishing its index.
 */
#include "neural/Container.h"

#include <sstream>
#include <stdexcept>

namespace neural
{
namespace detail
{
// A namespace-scope const has internal linkage by default; this declaration makes it external so
// that the table in Architectures.cpp can take its address.
extern const ModelConfigRegistration container_registration;
const ModelConfigRegistration container_registration("SlimmableContainer", container::parse_config);
} // namespace detail

namespace container
{
ContainerModel::ContainerModel(std::vector<Submodel> submodels, double expected_sample_rate)
    : DSP(1, 1, expected_sample_rate), submodels_(std::move(submodels))
{
    if (submodels_.empty())
        throw std::runtime_error("ContainerModel: no submodels provided");
    // The negated comparison rejects equal limits and NaN too, since set_slimmable_size relies on
    // taking the first match in order.
    for (size_t i = 1; i < submodels_.size(); ++i)
        if (!(submodels_[i - 1].max_value < submodels_[i].max_value))
            throw std::runtime_error("ContainerModel: submodels must be sorted by ascending max_value");
    if (!(submodels_.back().max_value >= 1.0))
        throw std::runtime_error("ContainerModel: last submodel max_value must be >= 1.0");
    for (const auto& s : submodels_)
    {
        if (s.model == nullptr)
            throw std::runtime_error("ContainerModel: a submodel is missing its model");
        // A rate of -1.0 on either side skips the comparison: 48000 against 44100 throws, 48000
        // against -1.0 passes.
        const double rate = s.model->expected_sample_rate();
        if (rate != expected_sample_rate && rate != -1.0 && expected_sample_rate != -1.0)
        {
            std::ostringstream message;
            message << "ContainerModel: submodel sample rate mismatch (expected " << expected_sample_rate << ", got "
                    << rate << ")";
            throw std::runtime_error(message.str());
        }
        // The container plays one input into one output through whichever submodel is active.
        if (s.model->in_channels() != 1 || s.model->out_channels() != 1)
            throw std::runtime_error("ContainerModel: submodels must have 1 input and 1 output channel");
    }
    active_index_.store(submodels_.size() - 1);
}

void ContainerModel::warm_up() { active().warm_up(); }

void ContainerModel::process(float** input, float** output, int num_frames)
{
    active().process(input, output, num_frames);
}

int ContainerModel::warm_up_length() const { return active().warm_up_length(); }

void ContainerModel::reset(double sample_rate, int max_block_size)
{
    // set_max_block_size takes no lock, so calling it with mutex_ held cannot deadlock. Submodels
    // that are not active get the stored rate and block size when they are selected.
    std::lock_guard<std::mutex> lock(mutex_);
    external_sample_rate_ = sample_rate;
    has_external_sample_rate_ = true;
    set_max_block_size(max_block_size);
    active().reset(sample_rate, max_block_size);
}

void ContainerModel::set_warm_up_on_reset(bool warm_up_on_reset)
{
    DSP::set_warm_up_on_reset(warm_up_on_reset);
    // Inactive submodels need the flag too, because selecting one later resets it.
    for (auto& s : submodels_)
        s.model->set_warm_up_on_reset(warm_up_on_reset);
}

void ContainerModel::set_max_block_size(int max_block_size)
{
    DSP::set_max_block_size(max_block_size);
    active().set_max_block_size(max_block_size);
}

void ContainerModel::set_slimmable_size(double size)
{
    // Limits are exclusive: with 0.3, 0.6 and 1.0, size 0.3 selects index 1, while 1.0 matches
    // none and keeps the last index.
    size_t index = submodels_.size() - 1;
    for (size_t i = 0; i < submodels_.size(); ++i)
        if (size < submodels_[i].max_value)
        {
            index = i;
            break;
        }
    if (index == active_index())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    const double rate = has_external_sample_rate_ ? external_sample_rate_ : expected_sample_rate_;
    submodels_[index].model->reset(rate, max_block_size_);
    // The release store pairs with the acquire load in active_index, so a thread that sees the new
    // index also sees the finished reset.
    active_index_.store(index, std::memory_order_release);
}

std::vector<double> ContainerModel::slimmable_breakpoints() const
{
    std::vector<double> result;
    for (size_t i = 0; i + 1 < submodels_.size(); ++i)
        result.push_back(submodels_[i].max_value);
    return result;
}

std::unique_ptr<DSP> ContainerConfig::create(std::vector<float>, double sample_rate)
{
    // The weights argument is ignored, as each submodel was built from its own entry. The move
    // empties this config, so create works only once.
    return std::make_unique<ContainerModel>(std::move(submodels), sample_rate);
}

std::unique_ptr<ModelConfig> parse_config(const nlohmann::json& config, double sample_rate)
{
    if (!config.is_object() || !config.contains("submodels") || !config.at("submodels").is_array()
        || config.at("submodels").empty())
        throw std::runtime_error("SlimmableContainer: 'submodels' must be a non-empty array");
    auto result = std::make_unique<ContainerConfig>();
    for (const auto& entry : config.at("submodels"))
    {
        Submodel s;
        s.max_value = entry.at("max_value").get<double>();
        s.model = model_from_json(entry.at("model"));
        result->submodels.push_back(std::move(s));
    }
    return result;
}
} // namespace container
} // namespace neural
