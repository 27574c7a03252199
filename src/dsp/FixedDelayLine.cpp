#include "dsp/FixedDelayLine.h"

#include <algorithm>

namespace dsp
{
void FixedDelayLine::prepare (int newChannels, int newMaxBlock, int newCapacity)
{
    channels = std::max (1, newChannels);
    maxBlock = std::max (1, newMaxBlock);
    capacity = std::max (2, newCapacity);
    ring.assign (static_cast<size_t> (channels) * static_cast<size_t> (capacity), 0.0f);
    out.assign (static_cast<size_t> (channels) * static_cast<size_t> (maxBlock), 0.0f);
    writePos = 0;
}

void FixedDelayLine::clear() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    std::fill (out.begin(), out.end(), 0.0f);
    writePos = 0;
}

int FixedDelayLine::process (const float* const* inputs, int numChannels, int numSamples, int delay) noexcept
{
    const int d = std::clamp (delay, 0, capacity - 1);
    const int c = inputs == nullptr ? 0 : std::clamp (numChannels, 0, channels);
    const int m = std::clamp (numSamples, 0, maxBlock);
    for (int ch = 0; ch < c; ++ch)
    {
        const float* in = inputs[ch];
        if (in == nullptr)
            continue;
        float* r = ring.data() + static_cast<size_t> (ch) * static_cast<size_t> (capacity);
        float* o = out.data() + static_cast<size_t> (ch) * static_cast<size_t> (maxBlock);
        int p = writePos;
        int readPos = p - d;
        if (readPos < 0)
            readPos += capacity;
        for (int i = 0; i < m; ++i)
        {
            r[p] = in[i];
            o[i] = r[readPos];
            if (++p == capacity)
                p = 0;
            if (++readPos == capacity)
                readPos = 0;
        }
    }
    const int wraps = (writePos + m) / capacity;
    writePos = (writePos + m) % capacity;
    return wraps;
}
} // namespace dsp
