/*
 * Runs a WaveNet whose layer arrays can be narrowed while it plays. The configuration is parsed
 * into full-size parameters plus a list of allowed channel counts per array; set_slimmable_size
 * picks one count for each array, and build cuts parameters and weights down to a smaller WaveNet.
 * Control calls hold mutex_ and hand finished models to process through mailbox_, a single atomic
 * word, so the audio side neither locks nor frees a model. The word is zero when empty, a plain
 * pointer for a waiting model, or a pointer tagged kRetired for one given back.
 */
#include "neural/SlimmableWaveNet.h"

#include "neural/WaveNet.h"
#include "neural/Weights.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace neural
{
namespace detail
{
// Installs the slimmable parser behind the WaveNet parser at start-up.
struct SlimmableWavenetRegistration
{
    SlimmableWavenetRegistration() { wavenet::slimmable_config_parser() = slimmable_wavenet::parse_config; }
};
extern const SlimmableWavenetRegistration slimmable_wavenet_registration;
const SlimmableWavenetRegistration slimmable_wavenet_registration;
} // namespace detail

namespace slimmable_wavenet
{
namespace
{
using nlohmann::json;
using wavenet::FiLMParams;
using wavenet::GatingMode;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("SlimmableWavenet: " + what); }

// An allowed count: booleans and integers as they are, floats truncated toward zero.
int read_count(const json& v)
{
    // The limits are exclusive and one beyond int, so 2147483647.9 is accepted and truncates to
    // 2147483647, while 2147483648.0 is refused. The negated test also catches NaN, for which both
    // comparisons are false.
    constexpr double lo = static_cast<double>(std::numeric_limits<int>::min()) - 1.0;
    constexpr double hi = static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
    if (v.is_number_float())
    {
        const double d = v.get<double>();
        if (!(d > lo && d < hi))
            fail("allowed_channels entry out of range");
        return static_cast<int>(d);
    }
    // Tested before the signed read below, because a very large unsigned value would turn negative
    // as int64_t and be judged by the wrong number.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        fail("allowed_channels entry out of range");
    if (v.is_number_integer())
    {
        const auto i = v.get<std::int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
            fail("allowed_channels entry out of range");
    }
    return v.get<int>(); // the JSON library's "type must be number" for anything else
}

int output_channels(const std::vector<LayerArrayParams>& layers)
{
    // The 1 for an empty stack only lets the base class be constructed; the constructor body then
    // rejects the stack, as no array has allowed channels.
    return layers.empty() ? 1 : layers.back().head_size;
}

// Copies the kept part of the full weights while walking them in the order the full model reads them.
class Slicer
{
public:
    Slicer(const std::vector<float>& full, std::vector<float>& out) : it_(full), out_(out) {}

    // A dense block laid out by row, column, then tap; keeps the leading rows and columns.
    void block(int rows, int cols, int taps, int keep_rows, int keep_cols)
    {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                for (int k = 0; k < taps; ++k)
                {
                    // Each value is read even when it is dropped, because the next block starts
                    // where this one ends. A block of 4 rows, 4 columns and 3 taps cut to 2 by 2
                    // reads 48 values and keeps 12.
                    const float v = it_.next();
                    if (r < keep_rows && c < keep_cols)
                        out_.push_back(v);
                }
    }
    void bias(int rows, int keep_rows) { block(rows, 1, 1, keep_rows, 1); }
    void copy_one() { out_.push_back(it_.next()); }
    size_t remaining() const { return it_.remaining(); }

private:
    WeightIterator it_;
    std::vector<float>& out_;
};
} // namespace

// An empty result means that the array keeps its full width at every size. Order and the last
// entry are checked later, in the SlimmableWavenet constructor.
std::vector<int> read_allowed_channels(const json& layer, size_t weight_count)
{
    if (!layer.is_object() || !layer.contains("slimmable") || !layer.at("slimmable").is_object())
        return {};
    const auto& slimmable = layer.at("slimmable");
    const std::string method = slimmable.value("method", std::string());
    if (method != slice_channels_uniform)
        fail("unsupported slimmable method '" + method + "'");

    const json* list = nullptr;
    if (slimmable.contains("kwargs") && slimmable.at("kwargs").is_object())
    {
        const auto& kwargs = slimmable.at("kwargs");
        if (kwargs.contains("allowed_channels") && !kwargs.at("allowed_channels").is_null())
            list = &kwargs.at("allowed_channels");
    }
    std::vector<int> allowed;
    // Without a usable list every count is allowed: 4 channels give 1, 2, 3, 4. The comparison
    // with weight_count comes first, so that an absurd channel count cannot grow an absurd list.
    if (list == nullptr)
    {
        const int channels = layer.at("channels").get<int>();
        // Every channel takes at least one weight of the array's input rechannel.
        if (channels > 0 && static_cast<size_t>(channels) > weight_count)
            throw std::runtime_error("Weight mismatch: provided " + std::to_string(weight_count)
                                     + " weights, but the model expects more.");
        for (int c = 1; c <= channels; ++c)
            allowed.push_back(c);
        return allowed;
    }
    if (!list->is_array())
        fail("allowed_channels must be a list of numbers");
    for (const auto& entry : *list)
        allowed.push_back(read_count(entry));
    return allowed;
}

std::unique_ptr<ModelConfig> parse_config(const json& config, double)
{
    // The real parse waits for create, because reading the allowed channels needs the number of
    // weights.
    return std::make_unique<SlimmableWavenetConfig>(config);
}

std::unique_ptr<DSP> SlimmableWavenetConfig::create(std::vector<float> weights, double sample_rate)
{
    // The network may sit under a "model" key or be the configuration itself.
    const json& config = config_.is_object() && config_.contains("model") ? config_.at("model") : config_;
    // The plain parse: the registered one would hand the configuration straight back here.
    const auto parsed = wavenet::parse_wavenet_config(config, sample_rate);

    std::vector<std::vector<int>> allowed;
    for (const auto& layer : config.at("layers"))
        allowed.push_back(read_allowed_channels(layer, weights.size()));

    json condition;
    if (config.contains("condition_dsp") && !config.at("condition_dsp").is_null())
        condition = config.at("condition_dsp");

    // weights may be moved only here, after the loop above has used its size. A missing
    // condition_dsp is passed on as JSON null, which build takes as no condition model.
    return std::make_unique<SlimmableWavenet>(parsed->layers, std::move(allowed), parsed->in_channels,
                                              parsed->head_scale, parsed->with_head, std::move(condition),
                                              std::move(weights), sample_rate);
}

// Bases are initialised before members, so output_channels still sees the whole list before
// layers_ takes it over.
SlimmableWavenet::SlimmableWavenet(std::vector<LayerArrayParams> layers,
                                   std::vector<std::vector<int>> per_array_allowed_channels, int in_channels,
                                   float head_scale, bool with_head, json condition_dsp, std::vector<float> weights,
                                   double expected_sample_rate)
    : DSP(in_channels, output_channels(layers), expected_sample_rate), layers_(std::move(layers)),
      per_array_allowed_channels_(std::move(per_array_allowed_channels)), head_scale_(head_scale),
      with_head_(with_head), condition_dsp_(std::move(condition_dsp)), weights_(std::move(weights))
{
    if (per_array_allowed_channels_.size() != layers_.size())
        fail("per_array_allowed_channels size must match number of layer arrays");
    bool any = false;
    for (size_t i = 0; i < layers_.size(); ++i)
    {
        const auto& allowed = per_array_allowed_channels_[i];
        if (allowed.empty())
            continue;
        any = true;
        // Strictly ascending order rules out duplicates and makes the last entry the largest.
        // Since that entry must be the full count, size 1.0 always selects the complete model.
        for (size_t k = 1; k < allowed.size(); ++k)
            if (!(allowed[k - 1] < allowed[k]))
                fail("allowed_channels must be sorted ascending");
        if (allowed.back() != layers_[i].channels)
            fail("last allowed_channels entry must equal the full channel count for that array");
    }
    if (!any)
        fail("at least one layer array must have allowed_channels");
    if (with_head_)
        fail("post-stack head is not supported");

    // Building comes last because build reads the members set above, and because active_ is a raw
    // pointer: nothing after it can throw and leak the model.
    std::vector<int> full;
    for (const auto& p : layers_)
        full.push_back(p.channels);
    active_ = build(full).release();
    playing_ = active_;
}

static_assert(alignof(SlimmableWavenet::StagedSlimModel) > 1, "the mailbox tags a pointer in its lowest bit");

SlimmableWavenet::~SlimmableWavenet()
{
    // The mailbox and active_ between them own every model still alive, whether the mailbox holds
    // a waiting or a retired one. playing_ and posted_ only point at these. No process call may be
    // running by now.
    delete reinterpret_cast<StagedSlimModel*>(mailbox_.load() & ~kRetired);
    delete active_;
}

// Empties the mailbox and brings the control side up to date; the caller must hold mutex_. It
// returns a model that was posted but not yet taken, or null. Afterwards playing_ equals active_
// and stays so until the next publish, since process swaps only when it finds a posted model.
std::unique_ptr<SlimmableWavenet::StagedSlimModel> SlimmableWavenet::reclaim()
{
    const std::uintptr_t word = mailbox_.exchange(0, std::memory_order_acq_rel);
    auto* model = reinterpret_cast<StagedSlimModel*>(word & ~kRetired);
    if (word & kRetired)
    {
        // The audio thread took the posted model and gave back the one it played before.
        delete model;
        playing_ = posted_;
        posted_ = nullptr;
        return nullptr;
    }
    posted_ = nullptr;
    return std::unique_ptr<StagedSlimModel>(model);
}

void SlimmableWavenet::publish(std::unique_ptr<StagedSlimModel> model)
{
    // Null is normal here: callers pass on whatever reclaim returned, and the mailbox simply stays
    // empty.
    if (!model)
        return;
    // Call only after reclaim, under the same lock. The plain store would otherwise overwrite, and
    // so leak, a pointer still in the mailbox. posted_ remembers the model so that a later reclaim
    // knows what the audio thread took. The release store pairs with the acquire load in process,
    // which makes the finished model visible there.
    posted_ = model.release();
    mailbox_.store(reinterpret_cast<std::uintptr_t>(posted_), std::memory_order_release);
}

void SlimmableWavenet::process(float** input, float** output, int num_frames)
{
    // A tagged word is the audio thread's own returned model, still waiting for the control side
    // to delete it, so it is left alone.
    std::uintptr_t word = mailbox_.load(std::memory_order_acquire);
    if (word != 0 && (word & kRetired) == 0)
    {
        auto* next = reinterpret_cast<StagedSlimModel*>(word);
        // Fails only when the control thread takes the model back at this moment.
        if (mailbox_.compare_exchange_strong(word, reinterpret_cast<std::uintptr_t>(active_) | kRetired,
                                             std::memory_order_acq_rel, std::memory_order_acquire))
            active_ = next;
    }
    active_->model->process(input, output, num_frames);
}

// Three cases follow once reclaim has settled what plays. Suppose 16 channels play and 8 wait:
// asking for 16 drops the waiting model, asking for 8 posts it again, and asking for 4 builds a
// new one that replaces it. Building happens under the lock, which process never takes.
void SlimmableWavenet::set_slimmable_size(double size)
{
    const auto channels = channels_for_size(size);
    std::lock_guard<std::mutex> lock(mutex_);
    auto waiting = reclaim();
    if (playing_->channels == channels)
        return; // a waiting model is dropped: what plays already fits
    if (waiting && waiting->channels == channels)
    {
        publish(std::move(waiting));
        return;
    }
    std::unique_ptr<StagedSlimModel> next;
    try
    {
        next = build(channels);
    }
    catch (...)
    {
        publish(std::move(waiting)); // nothing changes when the smaller model cannot be built
        throw;
    }
    publish(std::move(next));
}

std::vector<int> SlimmableWavenet::channels_for_size(double size) const
{
    // NaN would pass through clamp unchanged and must not reach the cast to an index, so it
    // selects the full size.
    const double s = std::isnan(size) ? 1.0 : std::clamp(size, 0.0, 1.0);
    std::vector<int> channels;
    for (size_t a = 0; a < layers_.size(); ++a)
    {
        const auto& allowed = per_array_allowed_channels_[a];
        if (allowed.empty())
        {
            channels.push_back(layers_[a].channels);
            continue;
        }
        const size_t n = allowed.size();
        // With allowed counts 2, 4, 8, 16 a size of 0.5 gives index 2 and so 8 channels. Size 1.0
        // gives index 4, one past the end, which the min below brings back to 3.
        const auto index = static_cast<size_t>(std::floor(static_cast<double>(n) * s));
        channels.push_back(allowed[std::min(n - 1, index)]);
    }
    return channels;
}

// Lists the sizes at which channels_for_size moves to another entry: four allowed counts give
// 0.25, 0.5 and 0.75. An array with a single count or none adds nothing.
std::vector<double> SlimmableWavenet::slimmable_breakpoints() const
{
    std::vector<double> points;
    for (const auto& allowed : per_array_allowed_channels_)
        for (size_t i = 1; i < allowed.size(); ++i)
            points.push_back(static_cast<double>(i) / static_cast<double>(allowed.size()));
    // Arrays can share a breakpoint. Equal fractions such as 1/2 and 2/4 divide to the same
    // double, so exact comparison is enough to merge them.
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

void SlimmableWavenet::reset(double sample_rate, int max_block_size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    external_sample_rate_ = sample_rate;
    has_external_sample_rate_ = true;
    DSP::set_max_block_size(max_block_size);
    // Remembered for build, so that a model made later starts with the same rate and block size.
    reset_rate_ = sample_rate;
    block_size_ = max_block_size;
    has_reset_ = true;
    // The waiting model is prepared too, since process may switch to it at any block. It is taken
    // out first and posted again only when ready, so the audio thread cannot pick it up half
    // prepared. The setters below follow the same pattern.
    auto waiting = reclaim();
    playing_->model->reset(sample_rate, max_block_size);
    if (waiting)
        waiting->model->reset(sample_rate, max_block_size);
    publish(std::move(waiting));
}

void SlimmableWavenet::warm_up()
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto waiting = reclaim();
    playing_->model->warm_up();
    if (waiting)
        waiting->model->warm_up();
    publish(std::move(waiting));
}

void SlimmableWavenet::set_warm_up_on_reset(bool warm_up_on_reset)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Set on this object as well as on the existing models, because build copies the flag to each
    // new one.
    DSP::set_warm_up_on_reset(warm_up_on_reset);
    auto waiting = reclaim();
    playing_->model->set_warm_up_on_reset(warm_up_on_reset);
    if (waiting)
        waiting->model->set_warm_up_on_reset(warm_up_on_reset);
    publish(std::move(waiting));
}

// Passed on, so that a model prepared by block size alone plays (and a later one is sized alike).
void SlimmableWavenet::set_max_block_size(int max_block_size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    DSP::set_max_block_size(max_block_size);
    block_size_ = max_block_size;
    auto waiting = reclaim();
    playing_->model->set_max_block_size(max_block_size);
    if (waiting)
        waiting->model->set_max_block_size(max_block_size);
    publish(std::move(waiting));
}

// Makes a complete, prepared model for one channel count per array. It changes no member, so a
// throw leaves the playing model as it is.
std::unique_ptr<SlimmableWavenet::StagedSlimModel> SlimmableWavenet::build(const std::vector<int>& channels) const
{
    bool full = true;
    for (size_t a = 0; a < layers_.size(); ++a)
        full = full && channels[a] == layers_[a].channels;
    std::vector<LayerArrayParams> params;
    std::vector<float> weights;
    // The full size uses the original parameters and weights and skips check_sliceable, so a
    // layout that cannot be cut still plays at full width.
    if (full)
    {
        params = layers_;
        weights = weights_;
    }
    else
    {
        // A count of zero or less would build an array without channels: such a size has no model.
        for (size_t a = 0; a < layers_.size(); ++a)
            if (channels[a] < 1)
                fail("allowed_channels entry " + std::to_string(channels[a]) + " leaves layer array "
                     + std::to_string(a) + " without channels");
        check_sliceable();
        params = sliced_params(channels);
        weights = sliced_weights(channels);
    }
    // Each built model gets a condition model of its own, and it is not narrowed.
    std::unique_ptr<DSP> condition = condition_dsp_.is_null() ? nullptr : model_from_json(condition_dsp_);
    // Before a reset with a positive rate, the rate from the description is used.
    const double rate = reset_rate_ > 0.0 ? reset_rate_ : expected_sample_rate_;
    auto model = std::make_shared<wavenet::WaveNet>(in_channels_, params, head_scale_, false, std::nullopt,
                                                    std::move(weights), std::move(condition), rate);
    // Set before reset, so that the flag is in place when reset runs. Preparing the model here
    // leaves process with nothing but the pointer swap.
    model->set_warm_up_on_reset(warm_up_on_reset_);
    if (has_reset_)
        model->reset(reset_rate_, block_size_);
    else if (block_size_ > 0)
        model->set_max_block_size(block_size_);
    return std::make_unique<StagedSlimModel>(StagedSlimModel { std::move(model), channels });
}

// Refuses the layouts that sliced_weights does not describe. It walks dense matrices with a
// one-tap head; another kernel size or a grouped convolution would put different values at the
// same positions. Inactive parts have no weights and are not checked.
void SlimmableWavenet::check_sliceable() const
{
    for (const auto& p : layers_)
    {
        if (p.head_kernel_size != 1)
            fail("head rechannel kernel_size must be 1 (slimming with head kernel_size > 1 is not implemented)");
        if (p.groups_input != 1)
            fail("groups_input > 1 not supported");
        if (p.groups_input_mixin != 1)
            fail("groups_input_mixin > 1 not supported");
        if (p.layer1x1.active && p.layer1x1.groups != 1)
            fail("layer1x1 groups > 1 not supported");
        if (p.head1x1.active && p.head1x1.groups != 1)
            fail("head1x1 groups > 1 not supported");
        // The slices treat every FiLM convolution as dense; a grouped one has another layout.
        for (const FiLMParams* f : { &p.conv_pre_film, &p.conv_post_film, &p.input_mixin_pre_film,
                                     &p.input_mixin_post_film, &p.activation_pre_film, &p.activation_post_film,
                                     &p.layer1x1_post_film, &p.head1x1_post_film })
            if (f->active && f->groups != 1)
                fail("FiLM groups > 1 not supported");
    }
}

std::vector<LayerArrayParams> SlimmableWavenet::sliced_params(const std::vector<int>& channels) const
{
    std::vector<LayerArrayParams> sliced = layers_;
    const size_t last = layers_.size() - 1;
    for (size_t i = 0; i < sliced.size(); ++i)
    {
        auto& p = sliced[i];
        const int c = channels[i];
        const long long full_c = layers_[i].channels, full_b = layers_[i].bottleneck;
        p.channels = c;
        // The bottleneck shrinks in proportion, rounded down but never below 1: with 16 channels
        // and a bottleneck of 8, 3 channels give 24 / 16 = 1, and 1 channel gives 0, raised to 1.
        // Without layer1x1 no matrix maps one width to the other, so both are the same.
        p.bottleneck = p.layer1x1.active ? std::max(1, static_cast<int>(c * full_b / full_c)) : c;
        // Neighbouring arrays must agree on their widths. If two arrays are cut to 4 and 2
        // channels, the second takes 4 inputs and the first has a head size of 2. The outer input
        // and the last head keep their full size, so the model's own channel counts do not change.
        p.input_size = i == 0 ? layers_[0].input_size : channels[i - 1];
        p.head_size = i < last ? channels[i + 1] : layers_[i].head_size;
    }
    return sliced;
}

// Walks the full weights in reading order and copies the part each matrix keeps. Every block is
// described twice, by its full size to step over it and by its kept size to copy from it, so the
// order of calls must match the full model exactly.
std::vector<float> SlimmableWavenet::sliced_weights(const std::vector<int>& channels) const
{
    const auto sliced = sliced_params(channels);
    std::vector<float> out;
    out.reserve(weights_.size());
    Slicer s(weights_, out);
    for (size_t i = 0; i < layers_.size(); ++i)
    {
        const auto& p = layers_[i];
        const auto& q = sliced[i];
        const int C = p.channels, c = q.channels, B = p.bottleneck, b = q.bottleneck;
        // The condition width K and the head1x1 output H are the same at every size, so their rows
        // and columns are kept whole.
        const int K = p.condition_size, H = p.head1x1.out_channels;
        s.block(C, p.input_size, 1, c, q.input_size);
        for (int l = 0; l < p.num_layers(); ++l)
        {
            const int g = p.gating_modes[l] == GatingMode::none ? 1 : 2;
            // With no gating, a kernel of 3 and channels and bottleneck cut from 4 to 2, this
            // reads 48 weights and keeps 12.
            s.block(g * B, C, p.kernel_sizes[l], g * b, c);
            s.bias(g * B, g * b);
            s.block(g * B, K, 1, g * b, K);
            if (p.layer1x1.active)
            {
                s.block(C, B, 1, c, b);
                s.bias(C, c);
            }
            if (p.head1x1.active)
            {
                s.block(H, B, 1, H, b);
                s.bias(H, H);
            }
            // The rows stand in the order in which the weights are stored. The last two entries
            // depend on their 1x1 layer: without it they are skipped even if the film itself is
            // marked active.
            const struct
            {
                const FiLMParams& film;
                int dim, kept;
                bool present;
            } films[] = {
                { p.conv_pre_film, C, c, true },
                { p.conv_post_film, g * B, g * b, true },
                { p.input_mixin_pre_film, K, K, true },
                { p.input_mixin_post_film, g * B, g * b, true },
                { p.activation_pre_film, g * B, g * b, true },
                { p.activation_post_film, B, b, true },
                { p.layer1x1_post_film, C, c, p.layer1x1.active },
                { p.head1x1_post_film, H, H, p.head1x1.active },
            };
            for (const auto& f : films)
            {
                if (!f.present || !f.film.active)
                    continue;
                const int shift = f.film.shift ? 2 : 1;
                s.block(shift * f.dim, K, 1, shift * f.kept, K);
                s.bias(shift * f.dim, shift * f.kept);
            }
        }
        // The head reads the head1x1 output if there is one, which is never narrowed, and
        // otherwise the bottleneck, which is.
        const int head_in = p.head1x1.active ? H : B;
        const int head_in_kept = p.head1x1.active ? H : b;
        s.block(p.head_size, head_in, 1, q.head_size, head_in_kept);
        if (p.head_bias)
            s.bias(p.head_size, q.head_size);
    }
    s.copy_one(); // the value that replaces head_scale
    return out;
}
} // namespace slimmable_wavenet
} // namespace neural
