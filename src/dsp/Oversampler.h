#pragma once

#include <cstdint>
#include <vector>

namespace dsp
{
// Polyphase FIR oversampler: up by L with the phases of one Kaiser-windowed sinc prototype
// (beta 9, cut-off at 0.9 of the base Nyquist frequency, unity DC gain), down through the
// same low-pass. A round trip delays by N - 1 raised-rate samples; stages report K - 1.
class Oversampler
{
public:
    struct Sizes
    {
        std::int64_t prototype = 0, phaseRows = 0, upHistory = 0, downHistory = 0, indexArrays = 0;
    };

    // Element counts that prepare would allocate; false under the same range rules.
    static bool sizes (int factor, int channels, int tapsPerPhase, Sizes& out) noexcept;

    // factor 2..64, tapsPerPhase 4..1024 (else false, nothing changed); channels clamped to 1..16.
    bool prepare (int factor, int channels, int tapsPerPhase);
    void reset() noexcept;

    // Writes numSamples * L samples per channel for the first min(numChannels, C) channels.
    void upsample (const float* const* input, int numChannels, int numSamples, float* const* output) noexcept;
    // Consumes numOutput * L raised samples per channel and writes numOutput samples.
    void downsample (const float* const* input, int numChannels, int numOutput, float* const* output) noexcept;

    int factor() const noexcept { return L; }
    int tapsPerPhase() const noexcept { return K; }
    int totalTaps() const noexcept { return N; }
    int channels() const noexcept { return C; }
    // Round-trip latency in base-rate samples as the stages report it.
    int latency() const noexcept { return K > 0 ? K - 1 : 0; }
    const std::vector<float>& prototype() const noexcept { return taps; }

private:
    int L = 0, K = 0, N = 0, C = 0, K4 = 0, N4 = 0;
    std::vector<float> taps;   // N4
    std::vector<float> phases; // L rows of K4
    // The last K4 inputs and the last N4 raised samples per channel, oldest first.
    std::vector<float> upHistory;   // per channel K4
    std::vector<float> downHistory; // per channel N4
    // A run of history and new samples laid out newest first, so that each output is one
    // forward dot product over memory written before it is read.
    static constexpr int run = 64;
    std::vector<float> reversed;
};

// Integer delay lines sized in samples (look-ahead of the limiter and the compressor).
struct DelayLineBank
{
    struct Line
    {
        std::vector<float> samples; // capacity + 1
        std::int32_t capacity = 0;
        std::int32_t delay = 0;
        std::int32_t writePos = 0;

        // Writes x and returns the sample of 'delay' samples earlier (delay clamped to capacity).
        float process (float x) noexcept
        {
            const std::int32_t size = capacity + 1;
            samples[static_cast<std::size_t> (writePos)] = x;
            std::int32_t read = writePos - (delay < 0 ? 0 : (delay > capacity ? capacity : delay));
            if (read < 0)
                read += size;
            if (++writePos == size)
                writePos = 0;
            return samples[static_cast<std::size_t> (read)];
        }
        // The same for n samples (in place allowed): in runs short enough that no sample is
        // overwritten before it is read, each written whole and then read whole.
        void processBlock (const float* in, float* out, int n) noexcept;
        void clear() noexcept;
    };

    std::vector<Line> lines;

    void resize (int count, int capacity);
};

// factor * max(1, lround(ms * 0.001 * sampleRate)).
int samplesForMs (double ms, double sampleRate, int factor) noexcept;
} // namespace dsp
