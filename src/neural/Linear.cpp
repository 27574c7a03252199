/*
 * Registers and runs a "Linear" model: one set of FIR taps convolved with each channel that has
 * both an input and an output, plus a constant bias. parse_config turns JSON into a LinearConfig,
 * whose create passes the weights to the constructor, which picks one of two ways to compute the
 * same sum. The direct way takes a full dot product per sample. The FFT way takes a dot product
 * over the first taps only and adds tails that block_step queued earlier in a ring. Both read the
 * shared input history at input_buffer_offset_, which process advances last.
 */
#include "neural/Linear.h"

#include <Eigen/Core>
#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace neural
{
namespace detail
{
// A const at namespace scope is local to its file by default; this declaration gives it external
// linkage, so other files can refer to it.
extern const ModelConfigRegistration linear_registration;
const ModelConfigRegistration linear_registration("Linear", linear::parse_config);
} // namespace detail

namespace linear
{
Implementation implementation_from_name(const std::string& name)
{
    std::string lower = name;
    // The unsigned char parameter matters: tolower is undefined for negative values other than
    // EOF, and a plain char may be negative.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "auto")
        return Implementation::automatic;
    if (lower == "direct" || lower == "legacy" || lower == "old")
        return Implementation::direct;
    if (lower == "fft" || lower == "partitioned_fft" || lower == "partitioned-fft")
        return Implementation::fft;
    throw std::runtime_error("Unsupported Linear implementation: " + name);
}

std::unique_ptr<ModelConfig> parse_config(const nlohmann::json& config, double)
{
    auto c = std::make_unique<LinearConfig>();
    c->receptive_field = config.at("receptive_field").get<int>();
    c->bias = config.at("bias").get<bool>();
    // Missing channel counts mean mono. receptive_field and bias have no default, so at() throws
    // without them.
    c->in_channels = config.contains("in_channels") ? config.at("in_channels").get<int>() : 1;
    c->out_channels = config.contains("out_channels") ? config.at("out_channels").get<int>() : 1;
    if (config.contains("implementation"))
        c->implementation = implementation_from_name(config.at("implementation").get<std::string>());
    return c;
}

std::unique_ptr<DSP> LinearConfig::create(std::vector<float> weights, double sample_rate)
{
    return std::make_unique<Linear>(in_channels, out_channels, receptive_field, bias, weights, sample_rate,
                                    implementation);
}
} // namespace linear

using Complex = std::complex<float>;

namespace
{
// Vectorised dot product of two contiguous runs.
inline float dot(const float* a, const float* b, int n)
{
    return Eigen::Map<const Eigen::VectorXf>(a, n).dot(Eigen::Map<const Eigen::VectorXf>(b, n));
}
} // namespace

// Everything the FFT path needs, sized once at set-up.
struct Linear::FftState
{
    int partition_size = 0, fft_size = 0, head_length = 0, partition_count = 0, ring_length = 0;
    int bins = 0;
    // Index of the current sample since set-up, reduced modulo ring_length on use. The ring
    // lengths are powers of two, so even a wrapped counter would keep its place in the ring.
    std::uint64_t sample_counter = 0;
    Eigen::FFT<float> fft;
    std::vector<std::vector<Complex>> partitions;
    std::vector<Complex> accumulator;
    std::vector<float> time;
    std::vector<float> head_reversed;

    // Running state of one channel. New samples fill the front half of block while the back half
    // stays zero; delay_line is a circle of the spectra of recent blocks; ring holds output that
    // is computed but not yet played.
    struct Channel
    {
        std::vector<float> block;
        int fill = 0;
        std::vector<std::vector<Complex>> delay_line;
        int write_index = 0;
        std::vector<float> ring;
    };
    std::vector<Channel> channels;

    FftState(const std::vector<float>& taps, int channel_count)
    {
        const int rf = static_cast<int>(taps.size());
        if (rf <= 2048)
            partition_size = 256, fft_size = 512, ring_length = 1024;
        else if (rf <= 8192)
            partition_size = 512, fft_size = 1024, ring_length = 2048;
        else
            partition_size = 1024, fft_size = 2048, ring_length = 4096;
        // For 1000 taps the partition and the head are 256 long, and (744 + 255) / 256 gives 3
        // partitions, the last with 232 taps. A filter no longer than one partition is all head
        // and has no partitions.
        head_length = std::min(partition_size, rf);
        partition_count = (rf - head_length + partition_size - 1) / partition_size;
        bins = fft_size / 2 + 1;
        head_reversed.assign(taps.rend() - head_length, taps.rend());

        // The spectrum of a real signal is symmetric, so fft_size / 2 + 1 bins hold all of it, and
        // every spectrum here is sized for that.
        fft.SetFlag(Eigen::FFT<float>::HalfSpectrum);
        time.assign(static_cast<size_t>(fft_size), 0.0f);
        accumulator.assign(static_cast<size_t>(bins), Complex());
        partitions.assign(static_cast<size_t>(partition_count), std::vector<Complex>(static_cast<size_t>(bins)));
        for (int p = 0; p < partition_count; ++p)
        {
            // The zeros behind the taps leave room for the result: 256 taps against 256 samples
            // give 511 values, which fit a transform of 512 without wrapping round.
            std::fill(time.begin(), time.end(), 0.0f);
            const int first = head_length + p * partition_size;
            const int count = std::min(partition_size, rf - first);
            std::copy(taps.begin() + first, taps.begin() + first + count, time.begin());
            fft.fwd(partitions[p].data(), time.data(), fft_size);
        }

        channels.resize(static_cast<size_t>(channel_count));
        for (auto& ch : channels)
        {
            ch.block.assign(static_cast<size_t>(fft_size), 0.0f);
            ch.delay_line.assign(static_cast<size_t>(std::max(partition_count, 1)),
                                 std::vector<Complex>(static_cast<size_t>(bins)));
            ch.ring.assign(static_cast<size_t>(ring_length), 0.0f);
        }

        // The transforms keep their plans in maps; make them now, not on the audio thread.
        std::fill(time.begin(), time.end(), 0.0f);
        fft.fwd(accumulator.data(), time.data(), fft_size);
        fft.inv(time.data(), accumulator.data(), fft_size);
    }

    // Turns a full block into output for later samples by overlap-add. The index arithmetic
    // divides by partition_count, so process_fft calls this only when there is at least one
    // partition.
    void block_step(Channel& ch)
    {
        const int w = ch.write_index;
        fft.fwd(ch.delay_line[w].data(), ch.block.data(), fft_size);
        std::fill(accumulator.begin(), accumulator.end(), Complex());
        for (int p = 0; p < partition_count; ++p)
        {
            // Partition p meets the block from p steps ago. With 3 partitions and w = 0 the slots
            // read are 0, 2 and 1; adding partition_count keeps the index from going negative.
            const auto& x = ch.delay_line[(w - p + partition_count) % partition_count];
            const auto& h = partitions[p];
            for (int k = 0; k < bins; ++k)
                accumulator[k] += h[k] * x[k];
        }
        fft.inv(time.data(), accumulator.data(), fft_size); // scaled by 1/fft_size
        // The block began partition_size - 1 samples ago and partition 0 starts at tap
        // head_length, which together give the time of the first result. Partitions exist only
        // when the head is a whole partition long, so base is the very next sample: at counter 255
        // with a partition of 256 it is 256. The tail is therefore ready just when it is needed.
        const std::uint64_t base = sample_counter + static_cast<std::uint64_t>(head_length) + 1
                                   - static_cast<std::uint64_t>(partition_size);
        for (int i = 0; i < fft_size - 1; ++i)
            ch.ring[(base + static_cast<std::uint64_t>(i)) % static_cast<std::uint64_t>(ring_length)] += time[i];
        std::fill(ch.block.begin(), ch.block.begin() + partition_size, 0.0f);
        ch.fill = 0;
        ch.write_index = (w + 1) % partition_count;
    }
};

Linear::Linear(int in_channels, int out_channels, int receptive_field, bool bias, const std::vector<float>& params,
               double expected_sample_rate, linear::Implementation implementation)
    : Buffer(in_channels, out_channels, receptive_field, expected_sample_rate),
      requested_implementation_(implementation)
{
    if (receptive_field < 1)
        throw std::runtime_error("Linear receptive_field must be at least 1");
    // The bias, if present, is the one value after the taps: 4 taps with a bias need exactly 5
    // values.
    const size_t expected = static_cast<size_t>(receptive_field) + (bias ? 1 : 0);
    if (params.size() != expected)
        throw std::runtime_error("Params vector does not match expected size based on architecture parameters");
    raw_weights_.assign(params.begin(), params.begin() + receptive_field);
    reversed_weights_.assign(raw_weights_.rbegin(), raw_weights_.rend());
    bias_ = bias ? params[static_cast<size_t>(receptive_field)] : 0.0f;
    choose_implementation();
}

Linear::~Linear() = default;

void Linear::choose_implementation()
{
    using linear::Implementation;
    active_implementation_ = requested_implementation_;
    // 256 taps still run directly, 257 use the FFT. The requested choice is kept apart so that
    // this can be decided again.
    if (active_implementation_ == Implementation::automatic)
        active_implementation_ = receptive_field_ <= 256 ? Implementation::direct : Implementation::fft;
    if (active_implementation_ == Implementation::fft)
        fft_ = std::make_unique<FftState>(raw_weights_, std::min(in_channels_, out_channels_));
    else
        fft_.reset();
}

void Linear::set_max_block_size(int max_block_size)
{
    Buffer::set_max_block_size(max_block_size);
    // Builds a new FftState when the FFT is active, which allocates memory, drops the queued tails
    // and restarts the sample counter.
    choose_implementation();
}

void Linear::process(float** input, float** output, int num_frames)
{
    update_buffers(input, num_frames);
    const int channels = std::min(in_channels_, out_channels_);
    if (active_implementation_ == linear::Implementation::fft)
        process_fft(output, num_frames);
    else
    {
        const int taps = receptive_field_;
        for (int c = 0; c < channels; ++c)
        {
            // history[offset + k - t] is x[n - t]; the reversed taps make that one forward dot product.
            const float* history = input_buffers_[c].data() + input_buffer_offset_ - taps + 1;
            for (int k = 0; k < num_frames; ++k)
                output[c][k] = dot(reversed_weights_.data(), history + k, taps) + bias_;
        }
    }
    // Outputs without a matching input are silenced: with 1 input and 2 outputs only the first
    // carries sound.
    for (int c = channels; c < out_channels_; ++c)
        std::fill(output[c], output[c] + num_frames, 0.0f);
    input_buffer_offset_ += num_frames;
}

void Linear::process_fft(float** output, int num_frames)
{
    auto& s = *fft_;
    const int channels = static_cast<int>(s.channels.size());
    const auto ring = static_cast<std::uint64_t>(s.ring_length);
    for (int k = 0; k < num_frames; ++k)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto& ch = s.channels[c];
            // Taking the tail must clear the slot, because block_step adds to it and the same slot
            // serves again ring_length samples later.
            float& slot = ch.ring[s.sample_counter % ring];
            const float tail = slot;
            slot = 0.0f;
            const float* x = input_buffers_[c].data() + input_buffer_offset_ + k; // x[n]
            // The head taps, reversed, against the newest head_length samples.
            const float head = dot(s.head_reversed.data(), x - s.head_length + 1, s.head_length);
            output[c][k] = head + bias_ + tail;
            if (s.partition_count > 0)
            {
                ch.block[ch.fill++] = *x;
                // Comes before the counter moves on, since block_step works out its base from the
                // index of the block's last sample.
                if (ch.fill == s.partition_size)
                    s.block_step(ch);
            }
        }
        ++s.sample_counter;
    }
}
} // namespace neural
