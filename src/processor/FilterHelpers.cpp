#include "processor/FilterHelpers.h"

#include "dsp/SeriesKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dunmere
{
bool statesFinite (const SvfFilter& filter) noexcept
{
    for (int c = 0; c < filter.channels; ++c)
        if (! std::isfinite (filter.ic1[c]) || ! std::isfinite (filter.ic2[c]))
            return false;
    return true;
}

void CrossoverFilter::init (double sampleRate, int channels) noexcept
{
    for (auto& f : filters)
        f.init (sampleRate, channels);
}

void CrossoverFilter::setFrequency (float f) noexcept
{
    frequency = f;
    constexpr double q = 0.7071067811865476;
    filters[0].design (SvfFilter::lowPass, f, q, 0.0);
    filters[1].design (SvfFilter::lowPass, f, q, 0.0);
    filters[2].design (SvfFilter::highPass, f, q, 0.0);
    filters[3].design (SvfFilter::highPass, f, q, 0.0);
}

PhaserSettings PhaserSettings::fromParameters (const PhaserParameters& raw) noexcept
{
    auto finiteOr = [] (float v, double fallback) { return std::isfinite (v) ? (double) v : fallback; };
    PhaserSettings s;
    s.mix = std::clamp (finiteOr (raw.mix, 0.0), 0.0, 1.0);
    s.depth = std::clamp (finiteOr (raw.depth, 0.0), 0.0, 1.0);
    s.feedback = std::clamp (finiteOr (raw.feedback, 0.0), 0.0, 0.5);
    s.sixStages = raw.stages == 6 ? 1.0 : 0.0;
    s.rateHz = std::clamp (finiteOr (raw.rate, 0.05), 0.0, 8.0);
    return s;
}

void PhaserStage::prepare (double rate) noexcept
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    smoothing = std::exp (-1.0 / (sampleRate * 0.02));
    rateSmoothing = std::exp (-1.0 / (sampleRate * 0.05));
}

void PhaserStage::reset (const PhaserParameters& raw) noexcept
{
    for (auto& channel : state)
        channel.fill (0.0);
    activeChannels = 0;
    phase = 0.0;
    settings = PhaserSettings::fromParameters (raw);
}

namespace
{
double feedbackFor (double mix, double feedback) noexcept
{
    return mix > 0.5 ? std::min (1.0 / (2.0 * mix + 1.0), feedback) : feedback;
}

// Four samples at a time for the sweep, two channels at a time for the all-pass cascade.
using Double4 = double __attribute__ ((vector_size (32)));
using Int4 = std::int64_t __attribute__ ((vector_size (32)));
using Double2 = double __attribute__ ((vector_size (16)));

inline Double4 splat4 (double x) noexcept { return Double4 {} + x; }

// Rounds to the nearest integer (|x| < 2^51) and gives it as an integer too.
inline Double4 roundNearest (Double4 x, Int4& integer) noexcept
{
    constexpr double shifter = 6755399441055744.0; // 1.5 * 2^52
    const Double4 t = x + shifter;
    Int4 bits, shifterBits;
    std::memcpy (&bits, &t, sizeof bits);
    const Double4 s = splat4 (shifter);
    std::memcpy (&shifterBits, &s, sizeof shifterBits);
    integer = bits - shifterBits;
    return t - shifter;
}

using fastmath::series::cosSeries;
using fastmath::series::sinSeries;

// sin(2 pi p) for p in [0, 1): the quadrant is read off 4p.
inline Double4 lfoSine (Double4 p) noexcept
{
    const Double4 x = 4.0 * p;
    Int4 k;
    const Double4 r = (x - roundNearest (x, k)) * 1.5707963267948966;
    const Double4 s = sinSeries (r), c = cosSeries (r);
    const Double4 v = (k & 1) != 0 ? c : s;
    return (k & 2) != 0 ? -v : v;
}

// 2^x for |x| below a few units: 2^round(x) from bits times the Taylor series of e^(frac ln 2).
inline Double4 exp2Small (Double4 x) noexcept
{
    Int4 n;
    const Double4 y = (x - roundNearest (x, n)) * 0.6931471805599453;
    const Double4 p = fastmath::series::expSeries (y);
    const Int4 bits = (n + 1023) << 52;
    Double4 scale;
    std::memcpy (&scale, &bits, sizeof scale);
    return p * scale;
}

// tan(w) / (1 + tan(w)) = sin(w) / (sin(w) + cos(w)) for w in [0, pi/2).
inline Double4 allPassCoefficient (Double4 w) noexcept
{
    const auto upper = w > 0.7853981633974483;
    const Double4 r = upper ? 1.5707963267948966 - w : w;
    const Double4 a = sinSeries (r), b = cosSeries (r);
    const Double4 s = upper ? b : a, c = upper ? a : b;
    return s / (s + c);
}

inline Double4 load4 (const double* p) noexcept
{
    Double4 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

inline void store4 (double* p, Double4 v) noexcept { std::memcpy (p, &v, sizeof v); }

void smoothTowards (double& current, double target, double factor) noexcept
{
    current = target + (current - target) * factor;
    if (std::fabs (current - target) <= 1.0e-9)
        current = target;
}

// Bitwise, so that a zero of the other sign still counts as a change.
bool sameBits (const PhaserSettings& a, const PhaserSettings& b) noexcept
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}
} // namespace

double PhaserStage::feedbackInUse() const noexcept { return feedbackFor (settings.mix, settings.feedback); }

bool PhaserStage::process (float* const* channels, int channelCount, int sampleCount, const PhaserParameters& raw) noexcept
{
    if (channelCount > 2 || sampleCount < 0 || channels == nullptr)
        return false;
    for (int c = 0; c < channelCount; ++c)
        if (channels[c] == nullptr)
            return false;
    if (sampleCount == 0)
        return true;
    channelCount = std::max (0, channelCount);

    for (int c = 0; c < 2; ++c)
        if ((c >= activeChannels && c < channelCount) || (c >= channelCount && c < activeChannels))
            state[(size_t) c].fill (0.0);
    activeChannels = channelCount;

    const auto target = PhaserSettings::fromParameters (raw);
    constexpr double pi = 3.141592653589793;
    const double sweep = std::log2 (12.5) / 2.0;
    const double cutoffLimit = 0.45 * sampleRate;
    const double piOverRate = pi / sampleRate;

    // Both channels' states as lanes of one vector; a channel that is not processed runs on
    // silence and keeps its zero state.
    std::array<Double2, 6> st;
    for (int k = 0; k < 6; ++k)
        st[(size_t) k] = Double2 { state[0][(size_t) k], state[1][(size_t) k] };

    constexpr int span = 64;
    alignas (32) double phases[span], depths[span], fbs[span], blends[span], mixes[span];
    alignas (32) double coefficients[2][span];
    for (int first = 0; first < sampleCount; first += span)
    {
        const int m = std::min (span, sampleCount - first);
        // The phase stays in [0, 1), so it needs wrapping only once it reaches 1.
        const auto advancePhase = [this] (double step) noexcept {
            phase += step;
            if (phase >= 1.0)
                phase -= std::floor (phase);
        };
        if (sameBits (settings, target))
        {
            // Settled: smoothing would leave every setting as it is.
            const double fb = feedbackFor (settings.mix, settings.feedback);
            const double depth = std::clamp (settings.depth, 0.0, 1.0);
            const double step = settings.rateHz / sampleRate;
            for (int i = 0; i < m; ++i)
            {
                fbs[i] = fb;
                blends[i] = settings.sixStages;
                mixes[i] = settings.mix;
                depths[i] = depth;
                phases[i] = phase;
                advancePhase (step);
            }
        }
        else
        {
            // The smoothed settings and the LFO phase, sample by sample.
            for (int i = 0; i < m; ++i)
            {
                smoothTowards (settings.mix, target.mix, smoothing);
                smoothTowards (settings.depth, target.depth, smoothing);
                smoothTowards (settings.feedback, target.feedback, smoothing);
                smoothTowards (settings.sixStages, target.sixStages, smoothing);
                smoothTowards (settings.rateHz, target.rateHz, rateSmoothing);
                fbs[i] = feedbackFor (settings.mix, settings.feedback);
                blends[i] = settings.sixStages;
                mixes[i] = settings.mix;
                depths[i] = std::clamp (settings.depth, 0.0, 1.0);
                phases[i] = phase;
                advancePhase (settings.rateHz / sampleRate);
            }
        }
        for (int i = m; i < (m + 3) / 4 * 4; ++i)
            phases[i] = depths[i] = 0.0;
        // Every sample's and channel's all-pass coefficient from its own LFO value, four samples
        // of both channels at a time.
        const auto sweepGroup = [&] (int i) noexcept {
            for (int j = 0; j < 2; ++j)
            {
                Double4 p = load4 (phases + i) + (j == 1 ? 0.25 : 0.0);
                p = p >= 1.0 ? p - 1.0 : p;
                Double4 lfo = lfoSine (p);
                lfo = lfo > 1.0 ? splat4 (1.0) : (lfo < -1.0 ? splat4 (-1.0) : lfo);
                Double4 cutoff = 707.1067811865476 * exp2Small (lfo * load4 (depths + i) * sweep);
                cutoff = cutoff < cutoffLimit ? cutoff : splat4 (cutoffLimit);
                store4 (coefficients[j] + i, allPassCoefficient (cutoff * piOverRate));
            }
        };
        // Four stages settled for the whole span: the loop input then needs only the fourth
        // stage's sum, so the next sample waits on four stages instead of six.
        bool fourOnly = true;
        for (int i = 0; i < m; ++i)
            fourOnly = fourOnly && blends[i] == 0.0;
        float* left = channels[0] + first;
        float* right = channelCount > 1 ? channels[1] + first : nullptr;
        // The next group's sweep goes in ahead of each group of the cascade, whose steps wait on
        // one another and leave the core room for it.
        sweepGroup (0);
        for (int i = 0; i < m; ++i)
        {
            if (i % 4 == 0 && i + 4 < m)
                sweepGroup (i + 4);
            const Double2 H { coefficients[0][i], coefficients[1][i] };
            const Double2 P = 2.0 * H - 1.0, Q = 2.0 * (1.0 - H);
            const double fb = fbs[i], b = blends[i];
            const Double2 P2 = P * P, P4 = P2 * P2, P6 = P4 * P2;
            const Double2 x { (double) left[i], right != nullptr ? (double) right[i] : 0.0 };
            const Double2 loopGain = 1.0 - (b * P6 + (1.0 - b) * P4) * fb;
            Double2 S {};
            for (int k = 0; k < 4; ++k)
                S = P * S + Q * st[(size_t) k];
            const Double2 S4 = S;
            Double2 u;
            // With b == 0 and a finite six-stage sum, the blend below is 1 * S4 plus a zero, which
            // leaves a nonzero S4 exactly as it is.
            if (fourOnly && S4[0] != 0.0 && S4[1] != 0.0)
                u = (S4 * fb + x) / loopGain;
            else
            {
                for (int k = 4; k < 6; ++k)
                    S = P * S + Q * st[(size_t) k];
                u = ((b * S + (1.0 - b) * S4) * fb + x) / loopGain;
            }

            Double2 in = u, y4 {};
            for (int k = 0; k < 6; ++k)
            {
                const Double2 v = (in - st[(size_t) k]) * H;
                const Double2 lp = st[(size_t) k] + v;
                st[(size_t) k] = lp + v;
                in = 2.0 * lp - in;
                if (k == 3)
                    y4 = in;
            }
            const Double2 y = x + mixes[i] * ((1.0 + fb) * ((1.0 - b) * y4 + b * in) - x);
            left[i] = (float) y[0];
            if (right != nullptr)
                right[i] = (float) y[1];
        }
    }
    for (int k = 0; k < 6; ++k)
    {
        state[0][(size_t) k] = st[(size_t) k][0];
        if (channelCount > 1)
            state[1][(size_t) k] = st[(size_t) k][1];
    }

    for (int c = 0; c < activeChannels; ++c)
        for (auto& v : state[(size_t) c])
            if (! std::isfinite (v) || std::fabs (v) < 1.0e-15)
                v = 0.0;
    return true;
}

void AnalyserStream::reset() noexcept
{
    written = lastSnapshotAt = 0;
    lastOrder = -1;
    snapshotReady.store (0);
}

void AnalyserStream::push (const float* data, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        ring[(size_t) (written++ & (ringSize - 1))] = data[i];
}

void AnalyserStream::pushSilence (int n) noexcept
{
    for (int i = 0; i < n; ++i)
        ring[(size_t) (written++ & (ringSize - 1))] = 0.0f;
}

void AnalyserStream::takeSnapshot (int order, int hop) noexcept
{
    order = std::clamp (order, 0, 14);
    const std::uint64_t length = std::uint64_t (1) << order;
    if (written < length)
        return;
    if (order == lastOrder && written - lastSnapshotAt < (std::uint64_t) std::max (hop, 1))
        return;
    if (snapshotReady.load (std::memory_order_acquire) != 0)
        return;
    const auto start = (size_t) ((written - length) & (ringSize - 1));
    const auto first = std::min ((size_t) length, (size_t) ringSize - start);
    std::copy_n (ring.begin() + (std::ptrdiff_t) start, first, snapshot.begin());
    std::copy_n (ring.begin(), (size_t) length - first, snapshot.begin() + (std::ptrdiff_t) first);
    snapshotLength = (std::int32_t) length;
    snapshotOrder = order;
    snapshotNewSamples = (std::int32_t) std::min<std::uint64_t> (written - lastSnapshotAt, ringSize);
    lastSnapshotAt = written;
    lastOrder = order;
    snapshotReady.store (1, std::memory_order_release);
}

void fill63 (std::array<std::uint32_t, 63>& table, std::uint32_t value) noexcept { table.fill (value); }
} // namespace dunmere
