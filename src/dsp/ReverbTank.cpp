/*
 * Feeds the scaled input to eight parallel damped combs per channel, passes their sum through a
 * chain of allpasses and mixes the result with the dry signal under smoothed gains. setSampleRate
 * sizes the lines and must come before processing, which returns at once while they are empty.
 * setSettings moves only targets and the input gain. The block functions cut the audio into runs
 * that end before any line wraps, which lets the combs run as vector lanes and still give the
 * values of the per-sample tick functions.
 */
#include "dsp/ReverbTank.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dsp
{
namespace
{
// Smaller magnitudes are stored as exact +0. This keeps a fading tail far above the slow denormal
// range and lets it end in true zeros, which ReverbStage waits for before it rests.
constexpr float storeFloor = 1.0e-15f;

inline float flushTiny (float v) noexcept
{
    return std::fabs (v) < storeFloor ? 0.0f : v;
}

void resizeAndClear (std::vector<float>& buffer, std::int64_t& index, int length)
{
    // A repeated call with the same length keeps the storage and only clears it.
    if (static_cast<int> (buffer.size()) != length)
    {
        buffer.resize (static_cast<std::size_t> (length));
        index = 0;
    }
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    index = 0;
}
} // namespace

// The slot at index holds the oldest sample, so the delay equals the buffer length. last is a
// one-pole low-pass inside the loop: a higher damp dulls each pass further, and fb sets how much
// returns.
float ReverbTank::DampedComb::tick (float x, float damp, float fb) noexcept
{
    const float out = buffer[static_cast<std::size_t> (index)];
    last = flushTiny (out * (1.0f - damp) + last * damp);
    buffer[static_cast<std::size_t> (index)] = flushTiny (last * fb + x);
    if (++index >= static_cast<std::int64_t> (buffer.size()))
        index = 0;
    return out;
}

// A single 1 comes out as -1 at once, then as 1, 0.5, 0.25 and so on, one line length apart.
float ReverbTank::DiffusionAllpass::tick (float x) noexcept
{
    const float b = buffer[static_cast<std::size_t> (index)];
    buffer[static_cast<std::size_t> (index)] = flushTiny (b * 0.5f + x);
    if (++index >= static_cast<std::int64_t> (buffer.size()))
        index = 0;
    return b - x;
}

// Tunings are lengths at 44100 Hz, scaled and truncated: 1640 at 48000 Hz gives 1785. The minimum
// of 1 keeps index 0 valid.
int ReverbTank::lineLength (double rate, int tuning) noexcept
{
    const auto r = static_cast<std::int64_t> (rate);
    return static_cast<int> (std::max<std::int64_t> (1, r * tuning / 44100));
}

ReverbTank::ReverbTank()
{
    setSettings (Settings {});
    resetSmoothing (44100.0);
}

bool ReverbTank::setSampleRate (double rate)
{
    // Stays false when the rate is refused; the lines then keep their earlier size and content.
    ready = false;
    if (! (rate >= 1000.0 && rate <= 768000.0))
        return false;

    for (int ch = 0; ch < 2; ++ch)
    {
        // The second channel's lines are longer by the spread, so the same input gives the two
        // sides different tails.
        const int spread = ch == 0 ? 0 : stereoSpread;
        for (int i = 0; i < numCombs; ++i)
        {
            auto& c = combs[(std::size_t) ch][(std::size_t) i];
            resizeAndClear (c.buffer, c.index, lineLength (rate, combTunings[(std::size_t) i] + spread));
            c.last = 0.0f;
        }
        for (int i = 0; i < numAllpasses; ++i)
        {
            auto& a = allpasses[(std::size_t) ch][(std::size_t) i];
            resizeAndClear (a.buffer, a.index, lineLength (rate, allpassTunings[(std::size_t) i] + spread));
        }
    }

    resetSmoothing (rate);
    ready = true;
    return true;
}

void ReverbTank::resetSmoothing (double rate) noexcept
{
    sampleRate = rate;
    // 10 ms in whole samples, 480 at 48000 Hz.
    const int steps = static_cast<int> (std::floor (0.01 * rate));
    forEachSmoother ([steps] (LinearSmoother& s) { s.reset (steps); });
}

void ReverbTank::clearChannel (int channel) noexcept
{
    if (channel != 0 && channel != 1)
        return;
    for (auto& c : combs[(std::size_t) channel])
    {
        std::fill (c.buffer.begin(), c.buffer.end(), 0.0f);
        c.last = 0.0f;
        c.index = 0;
    }
    for (auto& a : allpasses[(std::size_t) channel])
    {
        std::fill (a.buffer.begin(), a.buffer.end(), 0.0f);
        a.index = 0;
    }
}

void ReverbTank::setSettings (const Settings& s) noexcept
{
    const float wet = s.wetLevel * 3.0f;
    dryGain.setTarget (s.dryLevel * 2.0f);
    // Width divides the wet signal between a channel's own side and the opposite one. With wet at
    // 1, a width of 0.8 gives 0.9 and 0.1, a width of 1 gives no crossfeed, and a width of 0 gives
    // both sides the same mix.
    wetGain1.setTarget (0.5f * wet * (1.0f + s.width));
    wetGain2.setTarget (0.5f * wet * (1.0f - s.width));
    // Freeze shuts the input and, once the smoothers arrive, recirculates the combs without
    // damping or loss. The input gain itself changes at once.
    if (s.freezeMode >= 0.5f)
    {
        inputGain = 0.0f;
        damping.setTarget (0.0f);
        feedback.setTarget (1.0f);
    }
    else
    {
        inputGain = 0.015f;
        damping.setTarget (s.damping * 0.4f);
        // Room sizes from 0 to 1 map to a feedback of 0.7 to 0.98. ReverbStage::updateTail repeats
        // this formula.
        feedback.setTarget (s.roomSize * 0.28f + 0.7f);
    }
}

namespace
{
// The eight combs of one channel as the lanes of one vector; every lane rounds as tick() does.
using Float8 = float __attribute__ ((vector_size (32)));
using Int8 = std::int32_t __attribute__ ((vector_size (32)));
static_assert (ReverbTank::numCombs == 8);

inline Float8 flushTiny (Float8 v) noexcept
{
    // Masking off the sign bit gives the absolute value of each lane. A NaN fails the comparison
    // and is kept, as in the scalar version.
    const Float8 magnitude = (Float8) ((Int8) v & 0x7fffffff);
    return magnitude < storeFloor ? Float8 {} : v;
}

// Also the size of the stack arrays in the process functions, so no run may be longer.
constexpr int chunkLimit = 64;

// Samples until the first line of the tank wraps: within a run that short no line reads a slot
// it wrote in the same run, so each line can be run over the whole run in turn.
template <typename Lines>
int untilWrap (const Lines& lines, int limit) noexcept
{
    // A line of 1640 at index 1600 limits the run to 40 samples. An empty line gives 0, which
    // callers treat as a stop.
    for (const auto& line : lines)
        limit = std::min (limit, (int) ((std::int64_t) line.buffer.size() - line.index));
    return limit;
}

template <typename Line>
void advance (Line& line, int n) noexcept
{
    // untilWrap has bounded n, so the index can reach the end but not pass it, and one reset is
    // enough.
    line.index += n;
    if (line.index >= (std::int64_t) line.buffer.size())
        line.index = 0;
}

using CombBank = std::array<ReverbTank::DampedComb, ReverbTank::numCombs>;
using AllpassChain = std::array<ReverbTank::DiffusionAllpass, ReverbTank::numAllpasses>;

// The combs of one or both channels over a run, the channels side by side so that their
// feedback steps overlap: sums into acc[c] (each sample from +0, comb by comb, as callers of
// tick() add them).
template <int Channels>
void runCombs (CombBank* const* banks, const float* x, const float* damp, const float* fb, float* const* acc,
               int n) noexcept
{
    float* line[Channels][8];
    Float8 last[Channels];
    for (int c = 0; c < Channels; ++c)
    {
        float lasts[8];
        for (int k = 0; k < 8; ++k)
        {
            auto& comb = (*banks[c])[(std::size_t) k];
            // Points at the current slot, so slot i of the run needs no wrap test.
            line[c][k] = comb.buffer.data() + comb.index;
            lasts[k] = comb.last;
        }
        std::memcpy (&last[c], lasts, sizeof lasts);
    }
    for (int i = 0; i < n; ++i)
    {
        const float d = damp[i];
        for (int c = 0; c < Channels; ++c)
        {
            float* const* l = line[c];
            // The old samples are gathered before the loop below overwrites the same slots.
            const Float8 out { l[0][i], l[1][i], l[2][i], l[3][i], l[4][i], l[5][i], l[6][i], l[7][i] };
            last[c] = flushTiny (out * (1.0f - d) + last[c] * d);
            const Float8 w = flushTiny (last[c] * fb[i] + x[i]);
            for (int k = 0; k < 8; ++k)
                l[k][i] = w[k];
            // Added in comb order, because float addition rounds differently in another order.
            float sum = 0.0f;
            for (int k = 0; k < 8; ++k)
                sum += out[k];
            acc[c][i] = sum;
        }
    }
    for (int c = 0; c < Channels; ++c)
        for (int k = 0; k < 8; ++k)
        {
            auto& comb = (*banks[c])[(std::size_t) k];
            // The filter memory lived in the vector during the run and has to be put back for the
            // next one.
            comb.last = last[c][k];
            advance (comb, n);
        }
}

// One channel's allpasses in series over a run, each over the whole run in turn.
void runAllpasses (AllpassChain& chain, float* acc, int n) noexcept
{
    // acc is both input and output, so each allpass works on what the one before it left. Running
    // them in turn is valid because no slot is read again after being written within the run.
    for (auto& a : chain)
    {
        float* p = a.buffer.data() + a.index;
        for (int i = 0; i < n; ++i)
        {
            const float b = p[i];
            const float v = b * 0.5f + acc[i];
            p[i] = std::fabs (v) < storeFloor ? 0.0f : v;
            acc[i] = b - acc[i];
        }
        advance (a, n);
    }
}
} // namespace

void ReverbTank::processMono (float* samples, int numSamples) noexcept
{
    float x[chunkLimit], d[chunkLimit], f[chunkLimit], acc[chunkLimit];
    for (int first = 0; first < numSamples;)
    {
        const int n = untilWrap (allpasses[0], untilWrap (combs[0], std::min (chunkLimit, numSamples - first)));
        // Without this return the loop would never advance.
        if (n <= 0)
            return; // lines not made yet
        float* s = samples + first;
        for (int i = 0; i < n; ++i)
        {
            // Stepped once per sample into arrays, so that all combs see the same values.
            d[i] = damping.next();
            f[i] = feedback.next();
            x[i] = s[i] * inputGain;
        }
        CombBank* banks[1] = { &combs[0] };
        float* sums[1] = { acc };
        runCombs<1> (banks, x, d, f, sums, n);
        runAllpasses (allpasses[0], acc, n);
        // wetGain2 is not stepped for mono; ReverbStage::restSubBlock mirrors this.
        for (int i = 0; i < n; ++i)
        {
            const float dry = dryGain.next();
            const float w1 = wetGain1.next();
            s[i] = dry * s[i] + w1 * acc[i];
        }
        first += n;
    }
}

void ReverbTank::processStereo (float* left, float* right, int numSamples) noexcept
{
    float x[chunkLimit], d[chunkLimit], f[chunkLimit], accL[chunkLimit], accR[chunkLimit];
    for (int first = 0; first < numSamples;)
    {
        int n = std::min (chunkLimit, numSamples - first);
        // The shortest remaining stretch over the lines of both channels, since their lengths and
        // positions differ.
        for (int c = 0; c < 2; ++c)
            n = untilWrap (allpasses[(std::size_t) c], untilWrap (combs[(std::size_t) c], n));
        if (n <= 0)
            return; // lines not made yet
        float* l = left + first;
        float* r = right + first;
        for (int i = 0; i < n; ++i)
        {
            d[i] = damping.next();
            f[i] = feedback.next();
            // Both banks receive the same sum of left and right; the stereo image comes from the
            // line lengths and the width gains.
            x[i] = (l[i] + r[i]) * inputGain;
        }
        CombBank* banks[2] = { &combs[0], &combs[1] };
        float* sums[2] = { accL, accR };
        runCombs<2> (banks, x, d, f, sums, n);
        runAllpasses (allpasses[0], accL, n);
        runAllpasses (allpasses[1], accR, n);
        for (int i = 0; i < n; ++i)
        {
            const float dry = dryGain.next();
            const float w1 = wetGain1.next();
            const float w2 = wetGain2.next();
            const float li = l[i], ri = r[i];
            l[i] = w1 * accL[i] + w2 * accR[i] + dry * li;
            r[i] = w1 * accR[i] + w2 * accL[i] + dry * ri;
        }
        first += n;
    }
}
} // namespace dsp
