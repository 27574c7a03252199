/*
 * Keeps a history ring per channel, laid end to end in one vector, and writes each delayed block
 * into a separate row. All channels share one write position, which moves only after the last
 * channel is done, so each channel starts from the same place. Sizes are fixed by prepare, and
 * process clamps its arguments to them.
 */
#include "dsp/FixedDelayLine.h"

#include <algorithm>
#include <cstring>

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
    // The longest delay is capacity - 1, because a sample one full capacity old has just been
    // overwritten.
    const int d = std::clamp (delay, 0, capacity - 1);
    const int c = inputs == nullptr ? 0 : std::clamp (numChannels, 0, channels);
    const int m = std::clamp (numSamples, 0, maxBlock);
    for (int ch = 0; ch < c; ++ch)
    {
        const float* in = inputs[ch];
        // A skipped channel keeps its old ring and row, while the shared write position still
        // moves past it.
        if (in == nullptr)
            continue;
        float* r = ring.data() + static_cast<size_t> (ch) * static_cast<size_t> (capacity);
        float* o = out.data() + static_cast<size_t> (ch) * static_cast<size_t> (maxBlock);
        // When the input is the channel's own row, block copies would overwrite samples not yet
        // stored. Here each sample goes into the ring before its slot is overwritten, which also
        // makes a delay of 0 read back the current sample.
        if (in == o)
        {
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
            continue;
        }
        // The first d outputs come from the ring as it was, the rest straight from the input;
        // then the input goes into the ring. Copies of runs instead of a wrap test per sample.
        const int fromRing = std::min (d, m);
        int readPos = writePos - d;
        if (readPos < 0)
            readPos += capacity;
        for (int done = 0; done < fromRing;)
        {
            const int run = std::min (fromRing - done, capacity - readPos);
            std::memcpy (o + done, r + readPos, sizeof (float) * static_cast<size_t> (run));
            done += run;
            readPos = readPos + run == capacity ? 0 : readPos + run;
        }
        // With d = 3 and m = 8, three samples came from the ring and in[0..4] fill o[3..7].
        if (m > d)
            std::memcpy (o + d, in, sizeof (float) * static_cast<size_t> (m - d));
        // Only the last 'capacity' inputs can stay in the ring.
        const int kept = std::min (m, capacity);
        // Skips the slots that longer blocks would overwrite anyway. With capacity 4, writePos 1
        // and m = 6, the last four inputs start at slot 3, which is also the next write position.
        int p = (int) ((writePos + (long long) (m - kept)) % capacity);
        for (int done = m - kept; done < m;)
        {
            const int run = std::min (m - done, capacity - p);
            std::memcpy (r + p, in + done, sizeof (float) * static_cast<size_t> (run));
            done += run;
            p = p + run == capacity ? 0 : p + run;
        }
    }
    const int wraps = (writePos + m) / capacity;
    writePos = (writePos + m) % capacity;
    return wraps;
}
} // namespace dsp
