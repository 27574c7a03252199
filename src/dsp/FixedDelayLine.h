#pragma once

#include <cstddef>
#include <vector>

namespace dsp
{
// Whole-sample delay of a few channels into output rows of its own; the caller copies
// the rows back. No interpolation: a changed delay jumps.
class FixedDelayLine
{
public:
    // Sizes the ring (capacity at least 2) and the rows (maxBlock at least 1). Not on the audio thread.
    void prepare (int channels, int maxBlock, int capacity);
    // Zeroes the ring and the rows and restarts the write position.
    void clear() noexcept;
    // Delays the first numChannels inputs by delay samples (clamped to 0..capacity-1) into
    // the rows; channel and sample counts are clamped to the prepared maxima. Returns how
    // often the write position wrapped.
    int process (const float* const* inputs, int numChannels, int numSamples, int delay) noexcept;

    const float* output (int channel) const noexcept { return out.data() + static_cast<std::size_t> (channel) * static_cast<std::size_t> (maxBlock); }
    int getChannels() const noexcept { return channels; }
    int getCapacity() const noexcept { return capacity; }
    int getMaxBlock() const noexcept { return maxBlock; }

private:
    int channels = 1;
    int capacity = 2;
    int maxBlock = 1;
    std::vector<float> ring = std::vector<float> (2, 0.0f);
    std::vector<float> out = std::vector<float> (1, 0.0f);
    int writePos = 0;
};
} // namespace dsp
