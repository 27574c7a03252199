/*
 * Changes the sample rate by a whole factor with one set of low-pass taps, and delays signals by
 * whole samples. A successful prepare builds the taps and silent histories; until then upsample
 * and downsample return without writing. Both work through each channel in short pieces: history
 * and new samples go reversed into one shared scratch buffer, dot4 filters them, and the newest
 * samples are kept as history for the next piece or call. The delay lines are independent of this
 * and need resize before use.
 */
#include "dsp/Oversampler.h"

#include "dsp/FastMath.h"
#include "dsp/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dsp
{
namespace
{
constexpr double pi = 3.141592653589793;

// A multiple of four stays as it is: 12 gives 12, 10 gives 12. The added places hold zeros, so
// dot4 needs no scalar tail.
int roundUp4 (int n) noexcept { return (n + 3) & ~3; }

// The upper limits keep factor * tapsPerPhase within 65536; the lower ones keep N - 1, a divisor
// in prepare, above zero.
bool inRange (int factor, int tapsPerPhase) noexcept
{
    return factor >= 2 && factor <= 64 && tapsPerPhase >= 4 && tapsPerPhase <= 1024;
}

typedef float Float4 __attribute__ ((vector_size (16), aligned (4)));
typedef float Float8 __attribute__ ((vector_size (32), aligned (4)));

// Dot product of n floats (a multiple of four): eight lanes at a time, then a last four.
inline float dot4 (const float* a, const float* b, int n) noexcept
{
    // Unaligned vector loads (the types' alignment is that of a float).
    // Two running sums, so that the chain of dependent additions is half as long.
    Float8 even = {}, odd = {};
    // The order of additions depends on n alone, so a sample is rounded the same way wherever it
    // falls in a block.
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        even += *reinterpret_cast<const Float8*> (a + i) * *reinterpret_cast<const Float8*> (b + i);
        odd += *reinterpret_cast<const Float8*> (a + i + 8) * *reinterpret_cast<const Float8*> (b + i + 8);
    }
    // At most one group of eight and one of four remain: n = 28 is taken as 16, 8 and 4.
    if (i + 8 <= n)
    {
        even += *reinterpret_cast<const Float8*> (a + i) * *reinterpret_cast<const Float8*> (b + i);
        i += 8;
    }
    const Float8 acc8 = even + odd;
    Float4 acc = { acc8[0] + acc8[4], acc8[1] + acc8[5], acc8[2] + acc8[6], acc8[3] + acc8[7] };
    if (i < n)
        acc += *reinterpret_cast<const Float4*> (a + i) * *reinterpret_cast<const Float4*> (b + i);
    return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

double sinOf (double x) noexcept
{
    return fastmath::sin (x);
}
} // namespace

// The prototype is padded once but the phases row by row, so the two counts can differ: factor 2
// with 5 taps gives 12 and 16.
bool Oversampler::sizes (int factor, int channels, int tapsPerPhase, Sizes& out) noexcept
{
    if (! inRange (factor, tapsPerPhase))
        return false;
    const std::int64_t c = std::clamp (channels, 1, 16);
    const std::int64_t k4 = roundUp4 (tapsPerPhase);
    const std::int64_t n4 = roundUp4 (factor * tapsPerPhase);
    out.prototype = n4;
    out.phaseRows = factor * k4;
    out.upHistory = k4 * c;
    out.downHistory = n4 * c;
    out.indexArrays = c;
    return true;
}

bool Oversampler::prepare (int factor, int channels, int tapsPerPhase)
{
    if (! inRange (factor, tapsPerPhase))
        return false;
    L = factor;
    K = tapsPerPhase;
    N = L * K;
    C = std::clamp (channels, 1, 16);
    K4 = roundUp4 (K);
    N4 = roundUp4 (N);

    taps.assign (static_cast<std::size_t> (N4), 0.0f);
    // In cycles per raised sample: 0.1125 for L = 4.
    const double fc = 0.45 / L;
    const double centre = (N - 1) / 2.0;
    const double i0Nine = besselI0 (9.0);
    double sum = 0.0;
    for (int i = 0; i < N; ++i)
    {
        const double m = i - centre;
        // An odd N puts a tap exactly on the centre (N = 15, i = 7), where the quotient would be 0
        // / 0; 2 * fc is its limit.
        const double sinc = std::abs (m) < 1e-9 ? 2.0 * fc : sinOf (2.0 * pi * fc * m) / (pi * m);
        // Runs from -1 at the first tap to 1 at the last. The max below keeps a rounding error
        // there from giving sqrt a negative argument.
        const double u = (2.0 * i - N + 1.0) / (N - 1.0);
        const double window = besselI0 (9.0 * std::sqrt (std::max (0.0, 1.0 - u * u))) / i0Nine;
        const double tap = window * sinc;
        taps[static_cast<std::size_t> (i)] = static_cast<float> (tap);
        sum += tap;
    }
    const float norm = static_cast<float> (1.0 / sum);
    for (int i = 0; i < N; ++i)
        taps[static_cast<std::size_t> (i)] *= norm;

    phases.assign (static_cast<std::size_t> (L) * static_cast<std::size_t> (K4), 0.0f);
    // Row p takes every L-th tap from p on: with L = 4, row 1 holds taps 1, 5, 9 and so on.
    for (int p = 0; p < L; ++p)
        for (int j = 0; j < K; ++j)
            phases[static_cast<std::size_t> (p * K4 + j)] = taps[static_cast<std::size_t> (p + j * L)];

    upHistory.assign (static_cast<std::size_t> (C) * static_cast<std::size_t> (K4), 0.0f);
    downHistory.assign (static_cast<std::size_t> (C) * static_cast<std::size_t> (N4), 0.0f);
    reversed.assign (static_cast<std::size_t> (std::max (K4 + run, N4 + run * L)), 0.0f);
    return true;
}

void Oversampler::reset() noexcept
{
    std::fill (upHistory.begin(), upHistory.end(), 0.0f);
    std::fill (downHistory.begin(), downHistory.end(), 0.0f);
}

// A scalar write followed at once by a vector read over it stalls the load; so each run of up to
// 'run' samples is first laid out newest first after its history, and only then filtered. The
// dot products (and so every output bit) are those of a ring read one sample at a time.
void Oversampler::upsample (const float* const* input, int numChannels, int numSamples, float* const* output) noexcept
{
    if (C == 0 || input == nullptr || output == nullptr)
        return;
    // Channels past this count keep their old history.
    const int channelsNow = std::min (numChannels, C);
    // The taps sum to one over all L rows, so a single row sums to about 1 / L; the gain restores
    // the level.
    const float gain = static_cast<float> (L);
    const float* phase = phases.data();
    float* rev = reversed.data();
    for (int ch = 0; ch < channelsNow; ++ch)
    {
        const float* in = input[ch];
        // Must not overlap the input: the first run writes m * L samples, over input that later
        // runs still have to read.
        float* out = output[ch];
        float* hist = upHistory.data() + static_cast<std::size_t> (ch) * static_cast<std::size_t> (K4);
        for (int pos = 0; pos < numSamples; pos += run)
        {
            const int m = std::min (run, numSamples - pos);
            const int total = K4 + m;
            // rev[total - 1 - i] is the i-th sample of history then input, oldest first.
            for (int i = 0; i < K4; ++i)
                rev[total - 1 - i] = hist[i];
            for (int i = 0; i < m; ++i)
                rev[m - 1 - i] = in[pos + i];
            for (int k = 0; k < m; ++k)
            {
                const float* h = rev + (m - 1 - k); // h[j]: the input j samples before sample k
                float* o = out + static_cast<std::size_t> (pos + k) * static_cast<std::size_t> (L);
                for (int p = 0; p < L; ++p)
                    o[p] = gain * dot4 (h, phase + static_cast<std::size_t> (p) * static_cast<std::size_t> (K4), K4);
            }
            // Also right when m is below K4: with K4 = 8 and m = 3, the last five old samples move
            // to the front and the three new ones follow.
            for (int i = 0; i < K4; ++i)
                hist[i] = rev[K4 - 1 - i];
        }
    }
}

void Oversampler::downsample (const float* const* input, int numChannels, int numOutput, float* const* output) noexcept
{
    if (C == 0 || input == nullptr || output == nullptr)
        return;
    const int channelsNow = std::min (numChannels, C);
    float* rev = reversed.data();
    for (int ch = 0; ch < channelsNow; ++ch)
    {
        const float* in = input[ch];
        float* out = output[ch];
        float* hist = downHistory.data() + static_cast<std::size_t> (ch) * static_cast<std::size_t> (N4);
        for (int pos = 0; pos < numOutput; pos += run)
        {
            const int m = std::min (run, numOutput - pos);
            const int raised = m * L;
            const int total = N4 + raised;
            const float* x = in + static_cast<std::size_t> (pos) * static_cast<std::size_t> (L);
            for (int i = 0; i < N4; ++i)
                rev[total - 1 - i] = hist[i];
            for (int i = 0; i < raised; ++i)
                rev[raised - 1 - i] = x[i];
            // Output k ends on raised sample (k + 1) * L - 1, the last of its group. This takes L
            // - 1 off the N - 1 raised samples of filter delay, leaving (K - 1) * L, or K - 1 base
            // samples.
            for (int k = 0; k < m; ++k)
                out[pos + k] = dot4 (rev + (m - 1 - k) * L, taps.data(), N4);
            for (int i = 0; i < N4; ++i)
                hist[i] = rev[N4 - 1 - i];
        }
    }
}

void DelayLineBank::Line::processBlock (const float* in, float* out, int n) noexcept
{
    const std::int32_t size = capacity + 1;
    const std::int32_t d = delay < 0 ? 0 : (delay > capacity ? capacity : delay);
    // A longer run would wrap onto samples not yet read. With capacity 7 and delay 5 the run is 3;
    // at full delay it is 1.
    const int run = size - d; // at least 1
    for (int done = 0; done < n;)
    {
        const int m = std::min (run, n - done);
        const std::int32_t first = writePos;
        // A run never exceeds size, so it wraps at most once and takes at most two copies.
        for (int i = 0; i < m;)
        {
            const int part = std::min (m - i, size - writePos);
            std::memcpy (samples.data() + writePos, in + done + i, sizeof (float) * static_cast<std::size_t> (part));
            i += part;
            writePos = writePos + part == size ? 0 : writePos + part;
        }
        std::int32_t read = first - d;
        if (read < 0)
            read += size;
        for (int i = 0; i < m;)
        {
            const int part = std::min (m - i, size - read);
            std::memcpy (out + done + i, samples.data() + read, sizeof (float) * static_cast<std::size_t> (part));
            i += part;
            read = read + part == size ? 0 : read + part;
        }
        done += m;
    }
}

// Keeps the delay setting, unlike resize.
void DelayLineBank::Line::clear() noexcept
{
    std::fill (samples.begin(), samples.end(), 0.0f);
    writePos = 0;
}

// Sets each delay back to 0, so delays must be set afterwards. Capacity 0 leaves one slot, which
// passes the input straight through.
void DelayLineBank::resize (int count, int capacity)
{
    lines.resize (static_cast<std::size_t> (std::max (count, 0)));
    for (auto& line : lines)
    {
        line.capacity = std::max (capacity, 0);
        line.samples.assign (static_cast<std::size_t> (line.capacity) + 1, 0.0f);
        line.delay = 0;
        line.writePos = 0;
    }
}

int samplesForMs (double ms, double sampleRate, int factor) noexcept
{
    return factor * std::max (1L, std::lround (ms * 0.001 * sampleRate));
}
} // namespace dsp
